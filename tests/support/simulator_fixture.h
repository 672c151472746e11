// The simulator started in-process on 127.0.0.1 (a free port), alone or with
// a line of the library to it, the registry filled and the host callbacks
// recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "registry/registry.h"
#include "scalelink.h"
#include "simulator.h"
#include "support/temp_files.h"

namespace scalelink::test {

// ASSERT_TRUE(started(sim)): starts it, or fails saying why not.
::testing::AssertionResult started(scalesim::Simulator& sim);

// What the host callbacks of the fixture's line received.
struct HostLog {
    std::mutex mutex;
    std::vector<std::string> messages;  // kind 1 texts
    std::vector<std::string> data;      // texts handed to the data callback
    std::vector<int> dataNumbers;

    std::vector<std::string> takeMessages();
    std::size_t messageCount();
};

// A simulator with a line to it for each test.
class SimulatorFixture : public ::testing::Test {
  protected:
    static HostLog* m_log;

    static int SCALELINK_CALL onMessage(int, const char* text, int kind);
    static int SCALELINK_CALL onData(int, std::intptr_t value1, int value2);

    void SetUp() override;
    void TearDown() override;

    // A file in the test's temporary folder, removed after the test.
    std::string writeFile(const std::string& name, const std::string& content);
    std::string writeFile(const std::string& name, const std::vector<std::uint8_t>& content);

    std::vector<scalesim::FrameRecord> frames() const { return sim.frames(); }

    // The frame log once it holds n frames (a write reads only its first
    // frame's answer, so the simulator may still be taking the others).
    std::vector<scalesim::FrameRecord> framesOnceThere(std::size_t n) const;

    scalesim::Simulator sim;
    HostLog log;
    TempDir temp;
    int handle = 0;
};

}  // namespace scalelink::test
