// What a scalectl test checks on the simulated scale: the PLU records it
// holds by key, the record a file line writes, and the frames that reached it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "scalelink.h"
#include "simulator.h"
#include "support/data_types.h"

namespace scalelink::test {

inline const std::string kPluMarker = "[QZ_STAND_FIRE,PLU,WRITE,0,0,0,0]\r\n";

// The record a file line writes (its line end is no part of the name).
inline std::vector<std::uint8_t> pluRecord(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::vector<std::uint8_t> r(68, 0);
    EXPECT_EQ(StrToBinPlu(line.c_str(), line.size(), r.data(), r.size(), ","), 68) << line;
    return r;
}

// PLU records on the scale, by key.
inline std::map<std::uint32_t, std::vector<std::uint8_t>> pluStore(const scalesim::Simulator& sim) {
    std::map<std::uint32_t, std::vector<std::uint8_t>> out;
    for (auto& r : sim.records(kPlu)) {
        out[r[0] | r[1] << 8 | r[2] << 16 | static_cast<std::uint32_t>(r[3]) << 24] = r;
    }
    return out;
}

// Frames other than the clock frame that reached the scale.
inline std::size_t dataFrames(const scalesim::Simulator& sim) {
    std::size_t n = 0;
    for (const auto& f : sim.frames()) n += f.dataType != 238;
    return n;
}

}  // namespace scalelink::test
