#include "support/command_header.h"

namespace scalelink::test {

CMDHEADER header(std::uint16_t type, std::uint16_t command) {
    CMDHEADER h{};
    h.dataType = type;
    h.command = command;
    h.midWord = 1;
    h.tailByte = 1;
    return h;
}

}  // namespace scalelink::test
