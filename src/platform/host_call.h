// Calls of the host's callbacks. They are declared with the library's
// calling convention; on 32-bit Windows the Win32 backend makes these calls
// tolerant of a callback built with the other convention.
#pragma once

#include <cstdint>

#include "scalelink.h"

namespace scalelink::platform {

int callMessageCallback(LineMessageCallback fn, int handle, const char* text, int kind);
int callDataCallback(LineDataCallback fn, int handle, std::intptr_t value1, int value2);

}  // namespace scalelink::platform
