// Test doubles of the line tests: a fake ICMP probe and sleep put into the
// platform table (restored after each test by the shared override), and a recorder of the host's
// message callback.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scalelink.h"
#include "support/backend.h"

namespace scalelink::testing {

struct EchoCall {
    std::uint32_t address;
    std::vector<unsigned char> data;
    int ttl;
    int timeoutMs;
};

// Answers echo requests from a script: true answers with the request's own
// data, false leaves the request unanswered. With the script empty every
// request is answered.
struct FakeProbe {
    static inline std::mutex mutex;
    static inline std::deque<bool> script;
    static inline std::vector<EchoCall> calls;
    static inline std::vector<int> sleeps;

    static bool echo(std::uint32_t address, const void* data, int len, int ttl, int timeoutMs,
                     platform::EchoResult* result) {
        std::lock_guard lock(mutex);
        const auto* bytes = static_cast<const unsigned char*>(data);
        calls.push_back({address, {bytes, bytes + len}, ttl, timeoutMs});
        bool answer = true;
        if (!script.empty()) {
            answer = script.front();
            script.pop_front();
        }
        *result = {};
        if (answer) {
            result->replies = 1;
            result->dataSize = len;
            for (int i = 0; i < len && i < static_cast<int>(sizeof result->data); ++i)
                result->data[i] = bytes[i];
        }
        return true;
    }
    static bool available() { return true; }
    static void sleep(int ms) {
        std::lock_guard lock(mutex);
        sleeps.push_back(ms);
    }
    static void reset() {
        std::lock_guard lock(mutex);
        script.clear();
        calls.clear();
        sleeps.clear();
    }
};

struct Message {
    int handle;
    std::string text;
    int kind;
    bool operator==(const Message&) const = default;
};

inline void PrintTo(const Message& m, std::ostream* os) {
    *os << "{" << m.handle << ", \"" << m.text << "\", " << m.kind << "}";
}

struct MessageLog {
    static inline std::mutex mutex;
    static inline std::vector<Message> messages;
    static int SCALELINK_CALL record(int handle, const char* text, int kind) {
        std::lock_guard lock(mutex);
        messages.push_back({handle, text ? text : "(null)", kind});
        return 0;
    }
    static std::vector<Message> take() {
        std::lock_guard lock(mutex);
        return std::exchange(messages, {});
    }
};

// Puts the fake probe and sleep in place; everything else stays native.
class FakeProbeTest : public test::BackendOverride {
  protected:
    void SetUp() override {
        BackendOverride::SetUp();
        os().icmpAvailable = FakeProbe::available;
        os().icmpEcho = FakeProbe::echo;
        os().sleepMs = FakeProbe::sleep;
        FakeProbe::reset();
        MessageLog::take();
    }
};

}  // namespace scalelink::testing
