// The transfer tests' helpers over the shared simulator fixture: command
// headers and keyed records.
#pragma once

#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "scalelink.h"
#include "support/bytes.h"
#include "support/simulator_fixture.h"

namespace scalelink::testing {

using Bytes = std::vector<std::uint8_t>;
using test::HostLog;
using test::SimulatorFixture;
using test::toHex;

inline CMDHEADER header(std::uint16_t type, std::uint16_t command) {
    CMDHEADER h{};
    h.dataType = type;
    h.command = command;
    h.midWord = 1;
    h.tailByte = 1;
    return h;
}

// A record of size bytes whose key (width bytes at offset 0) is key.
inline Bytes keyed(std::size_t size, std::uint32_t key, int width, std::uint8_t fill = 0) {
    Bytes r(size, fill);
    storeLE(r.data(), width, key);
    return r;
}

}  // namespace scalelink::testing
