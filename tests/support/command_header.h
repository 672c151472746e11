// The command header a host fills in before a stream call.
#pragma once

#include <cstdint>

#include "scalelink.h"

namespace scalelink::test {

// The header of one command on a type, as a host writes it: head byte 0,
// mid word and tail byte 1.
CMDHEADER header(std::uint16_t type, std::uint16_t command);

}  // namespace scalelink::test
