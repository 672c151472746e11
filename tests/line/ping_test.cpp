/*
 * Tests ping() against a scripted ICMP facility and resolver, so the outcomes do not depend on a
 * network. The fixture puts the functions of FakeIcmp into the backend and resets the script
 * before each of its tests. A test then edits the script, calls ping() and checks the result, the
 * last error or the calls that were recorded. The script is static and shared by the fixture's
 * tests, so without the reset one test's settings would reach the next. The last test stands
 * outside the fixture and needs ICMP from the machine itself.
 */
#include "line/ping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scalelink.h"
#include "support/backend.h"

namespace scalelink::line {
namespace {

// A scripted ICMP facility and resolver in place of the system's.
struct FakeIcmp {
    static inline bool available = true;
    static inline bool handle = true;
    static inline platform::EchoResult reply{};
    static inline std::vector<std::uint32_t> echoed;
    static inline std::vector<int> timeouts;
    static inline std::vector<std::string> resolved;
    static inline bool resolves = true;

    static bool isAvailable() { return available; }
    static bool echo(std::uint32_t address, const void*, int, int, int timeoutMs,
                     platform::EchoResult* result) {
        // Recorded before the outcome is decided, so an echo whose handle is scripted to fail
        // still counts as an attempt.
        echoed.push_back(address);
        timeouts.push_back(timeoutMs);
        *result = reply;
        return handle;
    }
    // The address is written even when resolving is scripted to fail, so a caller that ignored the
    // return value would show up by its echo.
    static bool resolve(const char* name, std::uint32_t* address) {
        resolved.push_back(name);
        *address = 0x0A0B0C0D;
        return resolves;
    }
};

platform::EchoResult replyWith(int replies, std::vector<unsigned char> data) {
    platform::EchoResult r{};
    r.replies = replies;
    r.dataSize = static_cast<int>(data.size());
    // The bytes must fit into r.data, as nothing here checks it. An empty vector may hand out a
    // null pointer, hence the test before the copy.
    if (!data.empty()) std::memcpy(r.data, data.data(), data.size());
    return r;
}

class PingFake : public test::BackendOverride {
  protected:
    void SetUp() override {
        BackendOverride::SetUp();
        os().icmpAvailable = FakeIcmp::isAvailable;
        os().icmpEcho = FakeIcmp::echo;
        os().resolveHost = FakeIcmp::resolve;
        FakeIcmp::available = true;
        FakeIcmp::handle = true;
        FakeIcmp::resolves = true;
        FakeIcmp::reply = replyWith(1, std::vector<unsigned char>(32, 0x45));
        FakeIcmp::echoed.clear();
        FakeIcmp::timeouts.clear();
        FakeIcmp::resolved.clear();
        os().setLastError(0);
    }
};

TEST_F(PingFake, Outcomes) {
    std::vector<unsigned char> spoiled(32, 0x45);
    // Only the last of the 32 bytes differs, so a comparison that stops early would miss it.
    spoiled[31] = 0x46;
    struct Case {
        const char* why;
        bool available;
        bool handle;
        platform::EchoResult reply;
        bool result;
        unsigned lastError;  // 0: left as it was
    };
    const Case cases[] = {
        {"matching reply", true, true, replyWith(1, std::vector<unsigned char>(32, 0x45)), true, 0},
        {"no ICMP facility", false, true, replyWith(1, {}), false, 2},
        {"no ICMP handle", true, false, replyWith(1, {}), false, 0},
        {"no reply in time", true, true, replyWith(0, {}), false, 0},
        {"two replies", true, true, replyWith(2, std::vector<unsigned char>(32, 0x45)), false, 0},
        {"reply data differ", true, true, replyWith(1, spoiled), false, 59},
        {"short reply of the right bytes", true, true, replyWith(1, {0x45, 0x45}), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        FakeIcmp::available = c.available;
        FakeIcmp::handle = c.handle;
        FakeIcmp::reply = c.reply;
        // Rows that expect 0 need this: without it the 2 left by "no ICMP facility" would still
        // stand in the next row.
        platform::backend().setLastError(0);
        EXPECT_EQ(ping("127.0.0.1", 150), c.result);
        EXPECT_EQ(platform::backend().getLastError(), c.lastError);
    }
}

TEST_F(PingFake, ReplyDataSizeIsNeverTrusted) {
    FakeIcmp::reply = replyWith(1, std::vector<unsigned char>(64, 0x45));
    // The size claims far more than the 64 bytes put in, then a negative count; the matching bytes
    // must decide both times.
    FakeIcmp::reply.dataSize = 100000;
    EXPECT_TRUE(ping("127.0.0.1", 150));
    FakeIcmp::reply.dataSize = -3;
    EXPECT_TRUE(ping("127.0.0.1", 150));
}

TEST_F(PingFake, DottedAddressIsUsedWithoutResolving) {
    EXPECT_TRUE(ping("10.1.2.3", 999));
    EXPECT_TRUE(FakeIcmp::resolved.empty());
    ASSERT_EQ(FakeIcmp::echoed.size(), 1u);
    const unsigned char expected[4] = {10, 1, 2, 3};
    // Compared as bytes in memory, so 10 must come first whatever the byte order of the host.
    EXPECT_EQ(std::memcmp(&FakeIcmp::echoed[0], expected, 4), 0);
    EXPECT_EQ(FakeIcmp::timeouts, (std::vector<int>{999}));
}

TEST_F(PingFake, HostNamesAreResolved) {
    EXPECT_TRUE(ping("scale-7", 150));
    EXPECT_EQ(FakeIcmp::resolved, (std::vector<std::string>{"scale-7"}));
    EXPECT_EQ(FakeIcmp::echoed, (std::vector<std::uint32_t>{0x0A0B0C0D}));

    FakeIcmp::resolves = false;
    // Emptied so that the check below speaks only of the failed lookup, which must end before an
    // echo is sent.
    FakeIcmp::echoed.clear();
    EXPECT_FALSE(ping("nowhere", 150));
    EXPECT_TRUE(FakeIcmp::echoed.empty());
}

TEST_F(PingFake, NullHostIsFalse) {
    EXPECT_FALSE(ping(nullptr, 150));
}

TEST(PingReal, LoopbackAnswers) {
    if (!platform::nativeBackend().icmpAvailable()) {
        GTEST_SKIP() << "this machine allows neither ICMP datagram nor raw sockets "
                        "(not root, and outside net.ipv4.ping_group_range)";
    }
    EXPECT_TRUE(ping("127.0.0.1", 1000));
    EXPECT_TRUE(ping("localhost", 1000));
}

}  // namespace
}  // namespace scalelink::line
