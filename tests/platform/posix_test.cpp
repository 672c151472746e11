/*
 * Runs the native backend against real sockets on the loopback address and checks that its results
 * and error codes are those of Windows Sockets. Most socket tests call the fixture's connect(),
 * which starts networking, creates the socket and lets the listener accept it, while the tests of
 * refused and silent ports connect by themselves; TearDown closes the socket in either case. The
 * receive tests tell apart data, a time-out, the end of the stream and an error. The ICMP tests
 * are skipped where the system gives no access to ICMP.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/full_backlog.h"
#include "platform/platform.h"
#include "support/refused_port.h"
#include "support/tcp_listener.h"

namespace scalelink::platform {
namespace {

using scalelink::testing::TcpListener;

const Backend& os() {
    return nativeBackend();
}

std::uint32_t fromBytes(unsigned a, unsigned b, unsigned c, unsigned d) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                                    static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
    std::uint32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

TEST(PosixInetAddr, Forms) {
    struct Case {
        const char* text;
        std::uint32_t address;
        const char* why;
    };
    // The accepted texts follow the classic inet_addr rules, where the last part fills all the
    // bytes that are left. 3232235796 is 192 * 2^24 + 168 * 2^16 + 1 * 256 + 20, that is
    // 192.168.1.20. Whatever is malformed, null included, must give kNoAddress.
    const Case cases[] = {
        {"192.168.1.20", fromBytes(192, 168, 1, 20), "four decimal parts"},
        {"127.1", fromBytes(127, 0, 0, 1), "two parts: the last fills three bytes"},
        {"10.1.2", fromBytes(10, 1, 0, 2), "three parts: the last fills two bytes"},
        {"3232235796", fromBytes(192, 168, 1, 20), "one part: the whole address"},
        {"010.0.0.1", fromBytes(8, 0, 0, 1), "leading 0 is octal"},
        {"0x7f.0.0.1", fromBytes(127, 0, 0, 1), "0x is hexadecimal"},
        {"1.2.3.300", kNoAddress, "last of four parts above 255"},
        {"256.1.1.1", kNoAddress, "part above 255"},
        {"1..2.3", kNoAddress, "empty part"},
        {"1.2.3.4.5", kNoAddress, "five parts"},
        {"09.1.1.1", kNoAddress, "9 is no octal digit"},
        {"", kNoAddress, "empty text"},
        {"scale", kNoAddress, "a name"},
        {nullptr, kNoAddress, "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(os().inetAddr(c.text), c.address) << c.why;
    }
}

TEST(PosixResolve, Localhost) {
    std::uint32_t address = 0;
    ASSERT_TRUE(os().resolveHost("localhost", &address));
    // The resolver must give an address in the same byte order as inetAddr, as either can be
    // handed to socketConnect.
    EXPECT_EQ(address, fromBytes(127, 0, 0, 1));
}

class PosixSocket : public ::testing::Test {
  protected:
    void TearDown() override {
        // A test may end before it has a socket, so the close depends on there being one. Tests
        // that create the socket themselves store it in m_s for this reason.
        if (m_s != kInvalidSocket) os().socketClose(m_s);
    }
    void connect() {
        ASSERT_TRUE(os().startNetworking());
        m_s = os().socketCreate();
        ASSERT_NE(m_s, kInvalidSocket);
        // This can succeed before accept() is called, because the kernel completes the handshake
        // for a listening socket by itself. One thread can therefore play both sides, in this
        // order.
        ASSERT_EQ(os().socketConnect(m_s, fromBytes(127, 0, 0, 1),
                                     static_cast<std::uint16_t>(m_listener.port()), 2000),
                  0);
        ASSERT_TRUE(m_listener.accept());
    }
    TcpListener m_listener;
    Socket m_s = kInvalidSocket;
};

TEST_F(PosixSocket, NoDelayIsSet) {
    // The socket is never connected: the option must be there from its creation on.
    m_s = os().socketCreate();
    int value = 0;
    socklen_t size = sizeof value;
    ASSERT_EQ(getsockopt(static_cast<int>(m_s), IPPROTO_TCP, TCP_NODELAY, &value, &size), 0);
    // Any value other than 0 means the option is on, so no particular number is expected.
    EXPECT_NE(value, 0);
}

TEST_F(PosixSocket, SendWaitReceive) {
    connect();
    // A wait of 0 asks and returns at once; 0 means nothing to read and 1 that a receive will not
    // block.
    EXPECT_EQ(os().socketWaitReadable(m_s, 0), 0) << "nothing there yet";
    EXPECT_EQ(os().socketSend(m_s, "ping", 4), 4);
    EXPECT_EQ(m_listener.receive(), "ping");
    ASSERT_TRUE(m_listener.send("pong"));
    EXPECT_EQ(os().socketWaitReadable(m_s, 2000), 1);
    char buf[8];
    EXPECT_EQ(os().socketRecv(m_s, buf, sizeof buf), 4);
    // The bytes received carry no terminating zero, so the length is given.
    EXPECT_EQ(std::string(buf, 4), "pong");
    m_listener.closePeer();
    EXPECT_EQ(os().socketWaitReadable(m_s, 2000), 1) << "end of stream counts as readable";
    // 0 bytes is how the end of the stream shows, once the wait has reported the socket as
    // readable.
    EXPECT_EQ(os().socketRecv(m_s, buf, sizeof buf), 0);
}

TEST_F(PosixSocket, ShutdownMakesTheSocketReadable) {
    connect();
    // The socket is shut down but not closed, so it can still be waited on and read from; TearDown
    // closes it.
    os().socketShutdown(m_s);
    EXPECT_EQ(os().socketWaitReadable(m_s, 2000), 1);
    char buf[4];
    EXPECT_EQ(os().socketRecv(m_s, buf, sizeof buf), 0);
    EXPECT_TRUE(m_listener.peerClosed());
}

// What a receive gives, and in how many system calls is the line's business:
// here only that each kind of wait ends as it should.
TEST_F(PosixSocket, ReceiveWaitsAsAsked) {
    connect();
    char buf[8];
    EXPECT_EQ(os().socketReceive(m_s, buf, sizeof buf, 0, false), kRecvTimedOut) << "nothing waits";
    // The wait that the next receive relies on is set here on the socket itself, and has to be the
    // same 100 ms that the call then names.
    ASSERT_EQ(os().socketSetRecvTimeout(m_s, 100), 0);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(os().socketReceive(m_s, buf, sizeof buf, 100, true), kRecvTimedOut)
        << "the socket's own time-out";
    EXPECT_EQ(os().socketReceive(m_s, buf, sizeof buf, 50, false), kRecvTimedOut)
        << "a shorter wait";
    // The two waits add up to 100 + 50 ms. There is no upper limit, so a busy machine does not
    // fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));

    ASSERT_TRUE(m_listener.send("pong"));
    // Takes 2 of the 4 bytes. The other two stay with the socket, and the next call returns them
    // at once although it has room for six.
    EXPECT_EQ(os().socketReceive(m_s, buf, 2, 2000, true), 2);
    EXPECT_EQ(os().socketReceive(m_s, buf + 2, 6, 0, false), 2) << "what already waits";
    EXPECT_EQ(std::string(buf, 4), "pong");
    m_listener.closePeer();
    EXPECT_EQ(os().socketReceive(m_s, buf, sizeof buf, 2000, true), 0) << "end of stream";
    EXPECT_EQ(os().socketReceive(m_s, buf, sizeof buf, 0, false), 0) << "end of stream, no wait";
    EXPECT_EQ(os().socketReceive(kInvalidSocket, buf, sizeof buf, 0, false), -1);
    // A negative length is an error, even on a socket that has reached its end and would otherwise
    // give 0.
    EXPECT_EQ(os().socketReceive(m_s, buf, -1, 0, false), -1);
}

TEST_F(PosixSocket, ShutdownEndsABlockingReceive) {
    connect();
    ASSERT_EQ(os().socketSetRecvTimeout(m_s, 5000), 0);
    std::thread stopper([this] {
        // Gives the main thread time to enter the receive, so that the shutdown meets a receive
        // already waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        os().socketShutdown(m_s);
    });
    const auto t0 = std::chrono::steady_clock::now();
    char buf[4];
    EXPECT_EQ(os().socketReceive(m_s, buf, sizeof buf, 5000, true), 0);
    // Joined before the test can end, since the thread uses the fixture's socket.
    stopper.join();
    // Far below the 5 seconds of the time-out: the receive was ended by the shutdown and did not
    // run out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

TEST_F(PosixSocket, ConnectRefused) {
    const scalelink::testing::RefusedPort refused;
    const int port = refused.port();
    m_s = os().socketCreate();
    EXPECT_EQ(
        os().socketConnect(m_s, fromBytes(127, 0, 0, 1), static_cast<std::uint16_t>(port), 2000),
        -1);
    // The refusal arrives as ECONNREFUSED, and the backend must hand on its Windows Sockets
    // number.
    EXPECT_EQ(os().lastSocketError(), 10061) << "the Windows Sockets code, not errno";
}

// A port that drops the handshake: the connect gives up at its own wait,
// not after the kernel's retries, and the socket blocks again afterwards.
TEST_F(PosixSocket, ConnectGivesUpAtItsTimeOut) {
    const scalelink::testing::FullBacklog silent;
    // Where the queue did not fill, the connect below would be answered and there would be no
    // time-out to measure.
    if (!silent.full()) GTEST_SKIP() << "this system accepts every handshake: no silent port";
    m_s = os().socketCreate();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(os().socketConnect(m_s, fromBytes(127, 0, 0, 1), silent.port(), 300), -1);
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(os().lastSocketError(), 10060);
    // The lower limit allows 50 ms for inexact timers. The upper one is wide enough for a slow
    // machine and still shows that the 300 ms ended the wait.
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::seconds(2));
    EXPECT_EQ(fcntl(static_cast<int>(m_s), F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(PosixSocket, ConnectedSocketBlocksAgain) {
    connect();
    // The same check as after a time-out, here for a connect that succeeded: the blocking mode
    // must be back on both ways out.
    EXPECT_EQ(fcntl(static_cast<int>(m_s), F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(PosixSocket, SendToAResetPeerRaisesNoSignal) {
    connect();
    // Close the peer with a reset; without MSG_NOSIGNAL the sends below
    // would end the test program with SIGPIPE.
    m_listener.resetPeer();
    // The first failing send may report the reset itself (10054); the ones
    // after it a broken pipe (10058), which is where SIGPIPE would be raised.
    int result = 0;
    int error = 0;
    // The reset needs a moment to arrive, so early sends may still succeed; after each of those
    // the loop pauses 5 ms. It ends at the first 10058 or after 20 tries.
    for (int i = 0; i < 20 && error != 10058; ++i) {
        result = os().socketSend(m_s, "data", 4);
        // The error is read straight after the send that failed, and is set back to 0 when a send
        // succeeds, so it belongs to the latest result.
        error = result < 0 ? os().lastSocketError() : 0;
        if (result >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, 10058);
}

// Codes as the Windows Sockets error list numbers them.
TEST(PosixSocketErrors, ErrnoBecomesTheWindowsSocketsCode) {
    struct Case {
        int posix;
        int winsock;
        const char* name;
    };
    // The errno names are used and not their numbers, which differ between systems. EAGAIN and
    // EWOULDBLOCK share one code, EPIPE becomes the code for a send after shutdown, and an errno
    // without a counterpart is passed on unchanged.
    const Case cases[] = {
        {ECONNREFUSED, 10061, "WSAECONNREFUSED"},
        {ETIMEDOUT, 10060, "WSAETIMEDOUT"},
        {EHOSTUNREACH, 10065, "WSAEHOSTUNREACH"},
        {ENETUNREACH, 10051, "WSAENETUNREACH"},
        {ECONNRESET, 10054, "WSAECONNRESET"},
        {ECONNABORTED, 10053, "WSAECONNABORTED"},
        {EPIPE, 10058, "WSAESHUTDOWN: a send after the line was shut down"},
        {ENOTCONN, 10057, "WSAENOTCONN"},
        {EADDRINUSE, 10048, "WSAEADDRINUSE"},
        {EADDRNOTAVAIL, 10049, "WSAEADDRNOTAVAIL"},
        {EINPROGRESS, 10036, "WSAEINPROGRESS"},
        {EWOULDBLOCK, 10035, "WSAEWOULDBLOCK"},
        {EAGAIN, 10035, "WSAEWOULDBLOCK"},
        {EINTR, 10004, "WSAEINTR"},
        {EINVAL, 10022, "WSAEINVAL"},
        {EBADF, 10009, "WSAEBADF"},
        {EACCES, 10013, "WSAEACCES"},
        {EMFILE, 10024, "WSAEMFILE"},
        {EMSGSIZE, 10040, "WSAEMSGSIZE"},
        {EAFNOSUPPORT, 10047, "WSAEAFNOSUPPORT"},
        {ENOTSOCK, 10038, "WSAENOTSOCK"},
        {ENOBUFS, 10055, "WSAENOBUFS"},
        {ENETDOWN, 10050, "WSAENETDOWN"},
        {EHOSTDOWN, 10064, "WSAEHOSTDOWN"},
        {0, 0, "no error stays no error"},
        {ENOENT, ENOENT, "no socket code: errno passes through"},
        {EDOM, EDOM, "no socket code: errno passes through"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(socketErrorOf(c.posix), c.winsock) << c.name << " (errno " << c.posix << ")";
    }
}

TEST_F(PosixSocket, BadArgumentsFail) {
    connect();
    // The socket is connected, so it is the length that makes the call fail; taken as an unsigned
    // size, -1 would be enormous.
    EXPECT_EQ(os().socketSend(m_s, "x", -1), -1);
    char buf[4];
    EXPECT_EQ(os().socketRecv(m_s, buf, -1), -1);
    EXPECT_EQ(os().socketWaitReadable(kInvalidSocket, 0), -1);
}

class PosixIcmp : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test's body from running, so the tests below need no check of
        // their own.
        if (!os().icmpAvailable())
            GTEST_SKIP() << "this machine allows neither ICMP datagram nor raw sockets "
                            "(not root, and outside net.ipv4.ping_group_range)";
    }
};

TEST_F(PosixIcmp, ReplyCarriesTheRequestData) {
    std::vector<unsigned char> data(32);
    // The values run from 0 to 31 * 7 = 217, all different and within a byte, so data that is
    // shifted or cut short cannot pass as equal.
    for (int i = 0; i < 32; ++i) data[i] = static_cast<unsigned char>(i * 7);
    EchoResult result{};
    ASSERT_TRUE(os().icmpEcho(fromBytes(127, 0, 0, 1), data.data(), 32, 30, 1000, &result));
    EXPECT_EQ(result.replies, 1);
    // The size must be right before 32 bytes are read from the result, so a wrong one ends the
    // test here.
    ASSERT_EQ(result.dataSize, 32);
    EXPECT_EQ(std::vector<unsigned char>(result.data, result.data + 32), data);
}

TEST_F(PosixIcmp, RefusesAnOversizedRequest) {
    std::vector<unsigned char> data(4096, 0x45);
    EchoResult result{};
    // The buffer really has 4096 bytes; the refusal is about the size of the request.
    EXPECT_FALSE(os().icmpEcho(fromBytes(127, 0, 0, 1), data.data(), 4096, 30, 100, &result));
    EXPECT_FALSE(os().icmpEcho(fromBytes(127, 0, 0, 1), data.data(), -1, 30, 100, &result));
}

// Raw ICMP sockets see every reply of the host: each request must still get
// its own.
TEST_F(PosixIcmp, ConcurrencyEachRequestGetsItsOwnReply) {
    constexpr int kThreads = 4;
    constexpr int kPings = 5;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPings; ++i) {
                // Every request is filled with a value of its own: ping 3 of thread 2 sends 2 * 16
                // + 3 = 35. As there are fewer than 16 pings to a thread, no two requests share a
                // value, and a reply given to the wrong caller shows in the comparison.
                std::vector<unsigned char> data(32, static_cast<unsigned char>(t * 16 + i));
                EchoResult result{};
                if (os().icmpEcho(fromBytes(127, 0, 0, 1), data.data(), 32, 30, 1000, &result) &&
                    result.replies == 1 && result.dataSize == 32 &&
                    std::memcmp(result.data, data.data(), 32) == 0)
                    ++good;
            }
        });
    }
    for (auto& th : threads) th.join();
    // Counted by the threads and checked after the join: 4 * 5 = 20 requests, all answered with
    // their own data.
    EXPECT_EQ(good.load(), kThreads * kPings);
}

}  // namespace
}  // namespace scalelink::platform
