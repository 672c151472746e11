// An in-process simulator on 127.0.0.1 with a line to it, the registry
// filled, and a recorder of what the host callbacks receive.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "base/bytes.h"
#include "registry/registry.h"
#include "scalelink.h"
#include "simulator.h"
#include "support/bytes.h"

namespace scalelink::testing {

using Bytes = std::vector<std::uint8_t>;

inline CMDHEADER header(std::uint16_t type, std::uint16_t command) {
    CMDHEADER h{};
    h.dataType = type;
    h.command = command;
    h.midWord = 1;
    h.tailByte = 1;
    return h;
}

using test::toHex;
inline std::string hex(const Bytes& b) {
    return toHex(b);
}

// A record of size bytes whose key (width bytes at offset 0) is key.
inline Bytes keyed(std::size_t size, std::uint32_t key, int width, std::uint8_t fill = 0) {
    Bytes r(size, fill);
    storeLE(r.data(), width, key);
    return r;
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
        ASSERT_TRUE(sim.start());
        registry::RegisterHandlers(6);
        handle = setup_line(sim.descriptor().c_str(), &onMessage, &onData, 0, 0);
        ASSERT_NE(handle, 0);
    }
    void TearDown() override {
        kill_line(handle);
        registry::clearRegistry();
        sim.stop();
        for (const auto& p : files_) std::filesystem::remove(p);
        log_ = nullptr;
    }

    // A file in the temporary directory, removed after the test.
    std::string writeFile(const std::string& name, const std::string& content) {
        const auto path = std::filesystem::temp_directory_path() /
                          // The process id keeps test programs that ctest runs side by side
                          // apart; addresses alone repeat across processes under ASan.
                          ("scalelink_" + std::to_string(::getpid()) + "_" +
                           std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "_" + name);
        std::FILE* f = std::fopen(path.string().c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(content.data(), 1, content.size(), f);
            std::fclose(f);
        }
        files_.push_back(path);
        return path.string();
    }
    std::string writeFile(const std::string& name, const Bytes& content) {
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
    int handle = 0;

  private:
    std::vector<std::filesystem::path> files_;
};

}  // namespace scalelink::testing
