// A host may stop a line from another thread while a receive waits on it,
// and may use different lines from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "line/line.h"
#include "line/line_fakes.h"
#include "scalelink.h"
#include "support/tcp_listener.h"

namespace scalelink::line {
namespace {

using scalelink::testing::FakeProbeTest;
using scalelink::testing::MessageLog;
using scalelink::testing::TcpListener;
using Clock = std::chrono::steady_clock;

// Watches the native socket calls: whether a receive is waiting, and whether
// a descriptor was released while one still waited on it.
struct SocketWatch {
    static inline std::atomic<int> waiting{0};
    static inline std::atomic<int> closes{0};
    static inline std::atomic<bool> closedWhileWaiting{false};

    static int receive(platform::Socket s, char* buf, int size, int timeoutMs, bool bounded) {
        ++waiting;
        const int r = platform::nativeBackend().socketReceive(s, buf, size, timeoutMs, bounded);
        --waiting;
        return r;
    }
    static void close(platform::Socket s) {
        if (waiting.load() > 0) closedWhileWaiting = true;
        ++closes;
        platform::nativeBackend().socketClose(s);
    }
};

class LineConcurrency : public FakeProbeTest {
  protected:
    void SetUp() override {
        FakeProbeTest::SetUp();
        os().socketReceive = SocketWatch::receive;
        os().socketClose = SocketWatch::close;
        SocketWatch::waiting = 0;
        SocketWatch::closes = 0;
        SocketWatch::closedWhileWaiting = false;
    }
    void TearDown() override {
        for (int h : m_used) kill_line(h);
        FakeProbeTest::TearDown();
    }
    int open(int handle) {
        const int h =
            setup_line(m_listener.descriptor().c_str(), MessageLog::record, nullptr, 0, handle);
        if (h) m_used.push_back(h);
        EXPECT_TRUE(m_listener.accept());
        return h;
    }
    // Runs recv_data on another thread, waits until it blocks, runs stop and
    // gives back what the receive returned and how long it took after stop.
    template <class Stop>
    std::pair<int, Clock::duration> stopWaitingRecv(int handle, Stop stop) {
        std::atomic<int> result{1};
        std::thread receiver([&] {
            char buf[16];
            result = recv_data(handle, buf, sizeof buf);
        });
        const auto limit = Clock::now() + std::chrono::seconds(2);
        while (SocketWatch::waiting.load() == 0 && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(SocketWatch::waiting.load(), 1) << "the receive never started waiting";
        const auto stopped = Clock::now();
        stop();
        receiver.join();
        return {result.load(), Clock::now() - stopped};
    }

    TcpListener m_listener;
    std::vector<int> m_used;
};

TEST_F(LineConcurrency, SetActiveStopsAWaitingRecv) {
    const int h = open(61);
    const auto [result, took] = stopWaitingRecv(h, [&] { EXPECT_EQ(Set_Active(h, false), 1); });
    EXPECT_LE(result, 0);
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_FALSE(findLine(h)->m_bActive.load());
    EXPECT_FALSE(SocketWatch::closedWhileWaiting.load())
        << "the descriptor was released while the receive still used it";
    EXPECT_EQ(SocketWatch::closes.load(), 1);
}

TEST_F(LineConcurrency, KillLineStopsAWaitingRecv) {
    const int h = open(62);
    const auto [result, took] = stopWaitingRecv(h, [&] { EXPECT_TRUE(kill_line(h)); });
    EXPECT_LE(result, 0);
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_EQ(findLine(h), nullptr);
    EXPECT_FALSE(SocketWatch::closedWhileWaiting.load());
    EXPECT_EQ(SocketWatch::closes.load(), 1);
}

TEST_F(LineConcurrency, LinesOfSeveralThreads) {
    // Each thread sets up, uses and kills lines of its own handles while the
    // others do the same, and pokes handles nobody owns.
    constexpr int kThreads = 4;
    constexpr int kRounds = 20;
    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    std::thread acceptor([&] {
        while (!done.load()) m_listener.accept(20);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string descriptor = m_listener.descriptor();
            for (int i = 0; i < kRounds; ++i) {
                const int handle = 1000 + t;
                if (setup_line(descriptor.c_str(), nullptr, nullptr, 0, handle) != handle) {
                    ++failures;
                    continue;
                }
                if (send_data(handle, "x", 1) != 1) ++failures;
                if (Set_Active(handle, i % 2 == 0) != 1) ++failures;
                if (send_data(2000 + t, "x", 1) != -1) ++failures;
                if (!kill_line(handle)) ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    done = true;
    acceptor.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace scalelink::line
