// The transfer tests' helpers over the shared simulator fixture: keyed
// records, and the shared command header builder.
#pragma once

#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "scalelink.h"
#include "support/bytes.h"
#include "support/command_header.h"
#include "support/simulator_fixture.h"

namespace scalelink::testing {

using Bytes = std::vector<std::uint8_t>;
using test::header;
using test::HostLog;
using test::SimulatorFixture;
using test::toHex;

// A record of size bytes whose key (width bytes at offset 0) is key.
inline Bytes keyed(std::size_t size, std::uint32_t key, int width, std::uint8_t fill = 0) {
    Bytes r(size, fill);
    storeLE(r.data(), width, key);
    return r;
}

}  // namespace scalelink::testing
