/*
 * Outside 32-bit Windows, calls the host's callback directly and returns its result, or 0 when the
 * callback is null.
 */
#include "platform/host_call.h"

namespace scalelink::platform {

#if !(defined(_WIN32) && !defined(_WIN64))
int callMessageCallback(LineMessageCallback fn, int handle, const char* text, int kind) {
    return fn ? fn(handle, text, kind) : 0;
}

int callDataCallback(LineDataCallback fn, int handle, std::intptr_t value1, int value2) {
    return fn ? fn(handle, value1, value2) : 0;
}
#endif

}  // namespace scalelink::platform
