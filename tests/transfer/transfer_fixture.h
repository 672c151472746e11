// The transfer tests' helpers over the shared simulator fixture: keyed
// records, and the shared command header builder.
#pragma once

#include <cstdint>
#include <string>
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

// A text file of PLU lines (load mode 2), keys 1 to lines.
inline std::string pluFile(int lines) {
    std::string text;
    for (int k = 1; k <= lines; ++k) {
        text += std::to_string(k) + ",123,7,2.99,2,5,1,4,3,1.500,1,0,1,Item " + std::to_string(k) +
                "\n";
    }
    return text;
}

// The text the last call left, as the host reads it.
inline std::string lastErrorText() {
    char text[512] = {};
    scalelink_last_error_text(text, sizeof text);
    return text;
}

}  // namespace scalelink::testing
