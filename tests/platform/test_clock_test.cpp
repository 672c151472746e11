// The test clock that lets tests of time-outs run in milliseconds: library
// time and the waits move together, and a wait still ends at once when
// something happens on the socket.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/platform.h"
#include "support/tcp_listener.h"
#include "support/test_clock.h"

namespace scalelink::platform {
namespace {

using scalelink::testing::TcpListener;
using std::chrono::milliseconds;
using RealClock = std::chrono::steady_clock;

class TestClockOnASocket : public ::testing::Test {
  protected:
    void SetUp() override {
        const Backend& real = nativeBackend();
        ASSERT_TRUE(real.startNetworking());
        m_s = real.socketCreate();
        ASSERT_NE(m_s, kInvalidSocket);
        ASSERT_EQ(real.socketConnect(m_s, real.inetAddr("127.0.0.1"),
                                     static_cast<std::uint16_t>(m_listener.port()), 5000),
                  0);
        ASSERT_TRUE(m_listener.accept());
    }
    void TearDown() override {
        if (m_s != kInvalidSocket) nativeBackend().socketClose(m_s);
    }
    TcpListener m_listener;
    Socket m_s = kInvalidSocket;
};

// Each wait lasts its library time by the scaled clock, and a thousandth of
// it in real time; the receive on a socket whose own time-out was set by the
// real clock too.
TEST_F(TestClockOnASocket, EveryWaitLastsItsTimeInLibraryTime) {
    ASSERT_EQ(nativeBackend().socketSetRecvTimeout(m_s, 5000), 0);
    Backend os = nativeBackend();
    installTestClock(os, 1000);
    char buf[8];
    struct Case {
        const char* what;
        std::function<void()> wait;
    } cases[] = {
        {"receive, bounded",
         [&] { EXPECT_EQ(os.socketReceive(m_s, buf, sizeof buf, 5000, true), kRecvTimedOut); }},
        {"receive",
         [&] { EXPECT_EQ(os.socketReceive(m_s, buf, sizeof buf, 5000, false), kRecvTimedOut); }},
        {"wait readable", [&] { EXPECT_EQ(os.socketWaitReadable(m_s, 5000), 0); }},
        {"sleep", [&] { os.sleepMs(5000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t start = os.monotonicMs();
        const auto realStart = RealClock::now();
        c.wait();
        EXPECT_GE(os.monotonicMs() - start, 5000);
        EXPECT_LT(RealClock::now() - realStart, milliseconds(1000));
    }
}

// A long wait of the test clock ends when bytes come or the peer closes,
// not when its time is up.
TEST_F(TestClockOnASocket, AWaitingReceiveEndsAtOnceWhenSomethingHappens) {
    Backend os = nativeBackend();
    installTestClock(os, 10);  // 60 s of library time: 6 s of real time
    char buf[8];
    struct Case {
        const char* what;
        std::function<void()> peer;
        int result;
    } cases[] = {
        {"bytes come", [&] { m_listener.send("pong"); }, 4},
        {"the peer closes", [&] { m_listener.closePeer(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto realStart = RealClock::now();
        std::thread peer([&] {
            std::this_thread::sleep_for(milliseconds(20));
            c.peer();
        });
        EXPECT_EQ(os.socketReceive(m_s, buf, sizeof buf, 60000, true), c.result);
        peer.join();
        EXPECT_LT(RealClock::now() - realStart, milliseconds(3000));
    }
}

int gSleptMs = -1;

// The real time of a wait: scaled down, rounded up, never 0 for a wait that
// was asked and never one where none was; fakes in the table stay under it.
TEST(TestClock, WaitsAreScaledDownRoundedUpOverTheEntriesInPlace) {
    Backend os = nativeBackend();
    os.sleepMs = [](int ms) { gSleptMs = ms; };
    installTestClock(os, 50);
    const struct {
        int libraryMs;
        int realMs;
    } cases[] = {{5000, 100}, {200, 4}, {20, 1}, {1, 1}, {0, 0}, {-5, -5}};
    for (const auto& c : cases) {
        os.sleepMs(c.libraryMs);
        EXPECT_EQ(gSleptMs, c.realMs) << c.libraryMs << " ms";
    }
    installTestClock(os, 1);
    os.sleepMs(5000);
    EXPECT_EQ(gSleptMs, 100) << "a scale of 1 changes nothing";
}

// The guard tests use: the clock's entries come back as they were, and
// entries it does not wrap are left alone.
TEST(TestClock, TheScopeGivesTheRealEntriesBack) {
    Backend& os = backend();
    const Backend before = os;
    {
        test::TestClock clock;
        EXPECT_NE(os.monotonicMs, before.monotonicMs);
        EXPECT_NE(os.socketReceive, before.socketReceive);
        EXPECT_EQ(os.socketSend, before.socketSend);
        os.socketSend = [](Socket, const char*, int) { return -1; };
    }
    EXPECT_NE(os.socketSend, before.socketSend) << "a fake put in under the clock stays";
    os.socketSend = before.socketSend;
    EXPECT_EQ(os.monotonicMs, before.monotonicMs);
    EXPECT_EQ(os.sleepMs, before.sleepMs);
    EXPECT_EQ(os.socketWaitReadable, before.socketWaitReadable);
    EXPECT_EQ(os.socketSetRecvTimeout, before.socketSetRecvTimeout);
    EXPECT_EQ(os.socketReceive, before.socketReceive);
    EXPECT_EQ(os.icmpEcho, before.icmpEcho);
    EXPECT_EQ(os.socketConnect, before.socketConnect);
}

}  // namespace
}  // namespace scalelink::platform
