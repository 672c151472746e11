// scalectl as a person runs it (support/scalectl_runner.h): the built
// program, started from the source tree's root, against in-process
// simulators on 127.0.0.1; checked by its exit code, its output and what the
// simulator stored.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "simulator.h"
#include "support/data_types.h"
#include "support/scalectl_runner.h"
#include "support/simulator_fixture.h"
#include "support/temp_files.h"

namespace scalectl::test {

namespace fs = std::filesystem;
using scalelink::test::started;

using Outcome = scalelink::test::CommandOutcome;

inline std::string slurp(const fs::path& path) {
    return scalelink::test::fileText(path.string());
}

class Scalectl : public ::testing::Test {
  protected:
    // Runs scalectl with the arguments as one shell line (so they may
    // quote), input on its standard input, SCALECTL_SCALE unset unless
    // environment (NAME=VALUE ...) sets it.
    Outcome run(const std::string& args, const std::string& input = {},
                const std::string& environment = {}) {
        return scalelink::test::runScalectl(exe(), args, m_temp,
                                            {SCALELINK_SOURCE_DIR, input, environment});
    }
    static std::string exe() { return SCALECTL_EXECUTABLE; }

    static std::string scaleOf(const scalesim::Simulator& sim) {
        return "--scale " + sim.descriptor();
    }

    // A file in the test's folder, quoted for the shell line.
    std::string file(const std::string& name, const std::string& content) {
        const fs::path path = m_dir / name;
        std::ofstream(path, std::ios::binary) << content;
        std::string quoted = path.string();
        quoted.insert(quoted.begin(), '\'');
        quoted.push_back('\'');
        return quoted;
    }

    scalelink::test::TempDir m_temp;
    const fs::path& m_dir = m_temp.dir();
};

inline std::vector<std::uint32_t> keysOf(const std::vector<std::vector<std::uint8_t>>& records) {
    std::vector<std::uint32_t> keys;
    for (const auto& r : records) keys.push_back(r.at(0));
    return keys;
}

using scalelink::test::kPlu;
using scalelink::test::kTare;

}  // namespace scalectl::test
