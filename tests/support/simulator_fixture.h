// The simulator started in-process on 127.0.0.1 (a free port), alone or with
// a line of the library to it, the registry filled and the host callbacks
// recorded.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "registry/registry.h"
#include "scalelink.h"
#include "simulator.h"
#include "support/temp_files.h"

namespace scalelink::test {

// ASSERT_TRUE(started(sim)): starts it, or fails saying why not.
inline ::testing::AssertionResult started(scalesim::Simulator& sim) {
    if (sim.start()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the simulator did not start: " << sim.error();
}

// What the host callbacks of the fixture's line received.
struct HostLog {
    std::mutex mutex;
    std::vector<std::string> messages;  // kind 1 texts
    std::vector<std::string> data;      // texts handed to the data callback
    std::vector<int> dataNumbers;

    std::vector<std::string> takeMessages() {
        std::lock_guard lock(mutex);
        return messages;
    }
    std::size_t messageCount() {
        std::lock_guard lock(mutex);
        return messages.size();
    }
};

// A simulator with a line to it for each test.
class SimulatorFixture : public ::testing::Test {
  protected:
    static inline HostLog* log_ = nullptr;

    static int SCALELINK_CALL onMessage(int, const char* text, int kind) {
        if (kind != 1 || !log_) return 0;
        std::lock_guard lock(log_->mutex);
        log_->messages.emplace_back(text ? text : "");
        return 0;
    }
    static int SCALELINK_CALL onData(int, std::intptr_t value1, int value2) {
        if (!log_) return 0;
        const auto* text = reinterpret_cast<const char*>(value1);
        std::lock_guard lock(log_->mutex);
        log_->data.emplace_back(text ? std::string(text, strnlen(text, 2048)) : std::string());
        log_->dataNumbers.push_back(value2);
        return 0;
    }

    void SetUp() override {
        log_ = &log;
        ASSERT_TRUE(started(sim));
        registry::RegisterHandlers(6);
        handle = setup_line(sim.descriptor().c_str(), &onMessage, &onData, 0, 0);
        ASSERT_NE(handle, 0);
    }
    void TearDown() override {
        kill_line(handle);
        registry::clearRegistry();
        sim.stop();
        log_ = nullptr;
    }

    // A file in the test's temporary folder, removed after the test.
    std::string writeFile(const std::string& name, const std::string& content) {
        const std::string path = temp.write(name, content);
        EXPECT_FALSE(path.empty()) << "cannot write " << temp.path(name);
        return path;
    }
    std::string writeFile(const std::string& name, const std::vector<std::uint8_t>& content) {
        return writeFile(name, std::string(content.begin(), content.end()));
    }

    std::vector<scalesim::FrameRecord> frames() const { return sim.frames(); }

    // The frame log once it holds n frames (a write reads only its first
    // frame's answer, so the simulator may still be taking the others).
    std::vector<scalesim::FrameRecord> framesOnceThere(std::size_t n) const {
        for (int i = 0; i < 100 && sim.frames().size() < n; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return sim.frames();
    }

    scalesim::Simulator sim;
    HostLog log;
    TempDir temp;
    int handle = 0;
};

}  // namespace scalelink::test
