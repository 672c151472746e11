#include "line/line_table.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "line/line_fakes.h"
#include "scalelink.h"
#include "support/refused_port.h"
#include "support/tcp_listener.h"

namespace scalelink::line {
namespace {

using scalelink::testing::FakeProbeTest;
using scalelink::testing::Message;
using scalelink::testing::MessageLog;
using scalelink::testing::RefusedPort;
using scalelink::testing::TcpListener;

class LineExports : public FakeProbeTest {
  protected:
    void TearDown() override {
        // Lines are killed while the fixture's platform functions are still in place. A handle can
        // be listed twice, as 5 is in SameHandleAgainClosesTheEarlierLine, or be dead already;
        // kill_line returns true for a handle it does not know.
        for (int h : m_used) kill_line(h);
        FakeProbeTest::TearDown();
    }
    // setup_line against the listener's port, remembering the handle for
    // clean-up.
    int setup(const std::string& descriptor, int handle) {
        const int h = setup_line(descriptor.c_str(), MessageLog::record, nullptr, 0, handle);
        // Zero is the only failure value, so a negative handle such as -12 is recorded too.
        if (h) m_used.push_back(h);
        return h;
    }
    std::string refusedDescriptor() const { return m_refused.descriptor(); }

    TcpListener m_listener;
    RefusedPort m_refused;
    std::vector<int> m_used;
};

TEST_F(LineExports, DescriptorForms) {
    const std::string port = std::to_string(m_listener.port());
    struct Case {
        std::optional<std::string> descriptor;
        bool accepted;
        const char* why;
    };
    const Case cases[] = {
        {std::nullopt, false, "null descriptor"},
        {"network:127.0.0.1:" + port, true, "plain"},
        {"n:127.0.0.1:" + port, true, "short kind"},
        {" Network :127.0.0.1:" + port, true, "kind lower-cased and stripped"},
        {"\r\nNETWORK\n:127.0.0.1:" + port, true, "CR and LF around the kind"},
        {"n:127.0.0.1: +" + port, true, "port read as atol does: blank and sign"},
        {"n:127.0.0.1:" + port + "xyz", true, "port digits up to the first other character"},
        {"tcp:127.0.0.1:" + port, false, "other kind"},
        {"net:127.0.0.1:" + port, false, "kind abbreviated otherwise"},
        {"n e t w o r k:127.0.0.1:" + port, false, "blanks inside the kind"},
        {"network:127.0.0.1", false, "two pieces"},
        {"network:127.0.0.1:" + port + ":", false, "trailing colon makes four pieces"},
        {"network: 127.0.0.1:" + port, false, "address keeps its leading blank"},
        {"network:127.0.0.1:abc", false, "no digits give port 0"},
        {"", false, "empty descriptor"},
    };
    int handle = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh handle per case, from 501 on, means the send after a refused descriptor cannot
        // reach a line from an earlier case.
        ++handle;
        const char* text = c.descriptor ? c.descriptor->c_str() : nullptr;
        const int h = setup_line(text, MessageLog::record, nullptr, 0, handle);
        // The refusals in this table raise no message; they are decided before the address
        // conversion and the connection, which do report.
        EXPECT_TRUE(MessageLog::take().empty());
        if (c.accepted) {
            EXPECT_EQ(h, handle);
            EXPECT_TRUE(m_listener.accept());
            EXPECT_EQ(send_data(h, "k", 1), 1);
            EXPECT_EQ(m_listener.receive(), "k");
            EXPECT_TRUE(kill_line(h));
        } else {
            EXPECT_EQ(h, 0);
            EXPECT_EQ(send_data(handle, "k", 1), -1) << "no entry is left behind";
        }
    }
}

TEST_F(LineExports, FailedOpensReportThroughTheCallback) {
    struct Case {
        std::string descriptor;
        std::string message;
    };
    // The first address passes the line's own check, since no dot follows 300, and fails in the
    // conversion; the second gets as far as a refused connection.
    const Case cases[] = {
        {"network:1.2.3.300:3001", "ipv4 address is error! check it.\n"},
        {refusedDescriptor(), "failed! last error=10061\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptor);
        EXPECT_EQ(setup(c.descriptor, 77), 0);
        EXPECT_EQ(MessageLog::take(), (std::vector<Message>{{77, c.message, 0}}));
        EXPECT_EQ(send_data(77, "k", 1), -1);
    }
}

TEST_F(LineExports, HandleZeroGetsAChosenHandle) {
    const int a = setup(m_listener.descriptor(), 0);
    ASSERT_NE(a, 0);
    ASSERT_TRUE(m_listener.accept());
    EXPECT_EQ(send_data(a, "a", 1), 1);
    EXPECT_EQ(m_listener.receive(), "a");
    findLine(a)->NotifyMessage("3");
    EXPECT_EQ(MessageLog::take(), (std::vector<Message>{{a, "3", 1}}));

    const int b = setup(m_listener.descriptor(), 0);
    ASSERT_NE(b, 0);
    EXPECT_NE(a, b);
    ASSERT_TRUE(m_listener.accept());

    // Messages raised while opening already carry the chosen handle.
    EXPECT_EQ(setup(refusedDescriptor(), 0), 0);
    const auto messages = MessageLog::take();
    ASSERT_EQ(messages.size(), 1u);
    // The failed line is not left in the table, yet its message needs a handle that neither live
    // line holds.
    EXPECT_NE(messages[0].handle, 0);
    EXPECT_NE(messages[0].handle, a);
    EXPECT_NE(messages[0].handle, b);
}

TEST_F(LineExports, HostChosenHandleIsUsedAsGiven) {
    const int h = setup(m_listener.descriptor(), -12);
    EXPECT_EQ(h, -12);
    ASSERT_TRUE(m_listener.accept());
    findLine(h)->NotifyMessage("1");
    EXPECT_EQ(MessageLog::take(), (std::vector<Message>{{-12, "1", 1}}));
    EXPECT_TRUE(findLine(h)->m_bActive.load());
}

TEST_F(LineExports, UnknownHandles) {
    // Closing or killing an unknown line counts as success, while the data calls return -1 and
    // Set_Active returns 0.
    for (int h : {0, 1, -1, 424242}) {
        SCOPED_TRACE(h);
        char buf[4];
        EXPECT_EQ(send_data(h, "a", 1), -1);
        EXPECT_EQ(recv_data(h, buf, sizeof buf), -1);
        EXPECT_TRUE(close_line(h));
        EXPECT_TRUE(kill_line(h));
        EXPECT_EQ(Set_Active(h, false), 0);
        EXPECT_EQ(Set_Active(h, true), 0);
        EXPECT_EQ(findLine(h), nullptr) << "a look-up never adds an entry";
    }
}

TEST_F(LineExports, CloseLineTwiceKeepsTheEntry) {
    const int h = setup(m_listener.descriptor(), 31);
    ASSERT_TRUE(m_listener.accept());
    EXPECT_TRUE(close_line(h));
    EXPECT_TRUE(m_listener.peerClosed());
    EXPECT_TRUE(close_line(h));
    ASSERT_NE(findLine(h), nullptr);
    EXPECT_FALSE(findLine(h)->IsOpen());
    char buf[4];
    // recv_data gives 0 here but -1 for an unknown handle, whereas send_data gives -1 for both.
    EXPECT_EQ(recv_data(h, buf, sizeof buf), 0) << "a known line without a socket";
    EXPECT_EQ(send_data(h, "a", 1), -1);
}

TEST_F(LineExports, KillLineForgetsTheHandle) {
    const int h = setup(m_listener.descriptor(), 32);
    ASSERT_TRUE(m_listener.accept());
    EXPECT_TRUE(kill_line(h));
    EXPECT_TRUE(m_listener.peerClosed());
    char buf[4];
    EXPECT_EQ(send_data(h, "a", 1), -1);
    EXPECT_EQ(recv_data(h, buf, sizeof buf), -1);
    EXPECT_TRUE(close_line(h));
    EXPECT_EQ(Set_Active(h, true), 0);
    EXPECT_TRUE(kill_line(h));
}

TEST_F(LineExports, SetActive) {
    const int h = setup(m_listener.descriptor(), 33);
    ASSERT_TRUE(m_listener.accept());
    const LinePtr line = findLine(h);
    ASSERT_TRUE(line->m_bActive.load());

    // Deactivating also closes the connection; activating again only sets the flag, so the line
    // stays closed.
    EXPECT_EQ(Set_Active(h, false), 1);
    EXPECT_FALSE(line->m_bActive.load());
    EXPECT_FALSE(line->IsOpen());
    EXPECT_TRUE(m_listener.peerClosed());

    EXPECT_EQ(Set_Active(h, true), 1);
    EXPECT_TRUE(line->m_bActive.load());
    EXPECT_FALSE(line->IsOpen()) << "Set_Active never opens a line";
    EXPECT_FALSE(m_listener.accept(100));

    EXPECT_EQ(Set_Active(34, false), 0);
    EXPECT_EQ(send_data(34, "a", 1), -1) << "Set_Active creates no entry";
}

TEST_F(LineExports, SameHandleAgainClosesTheEarlierLine) {
    ASSERT_EQ(setup(m_listener.descriptor(), 5), 5);
    ASSERT_TRUE(m_listener.accept());
    // Holding the pointer keeps the replaced line alive for IsOpen, and stops a new line from
    // taking the same address, which would spoil the comparison with findLine(5).
    const LinePtr first = findLine(5);

    ASSERT_EQ(setup(m_listener.descriptor(), 5), 5);
    EXPECT_TRUE(m_listener.peerClosed()) << "the earlier line's connection was left open";
    EXPECT_FALSE(first->IsOpen());
    ASSERT_TRUE(m_listener.accept());
    EXPECT_NE(findLine(5), first);
    EXPECT_EQ(send_data(5, "q", 1), 1);
    EXPECT_EQ(m_listener.receive(), "q");
}

TEST_F(LineExports, FailedSetupKeepsTheEarlierLine) {
    ASSERT_EQ(setup(m_listener.descriptor(), 6), 6);
    ASSERT_TRUE(m_listener.accept());
    // The replacement takes effect only when the new line opens, so the connection under 6
    // survives this failure.
    EXPECT_EQ(setup("network:1.2.3.300:3001", 6), 0);
    EXPECT_EQ(send_data(6, "s", 1), 1);
    EXPECT_EQ(m_listener.receive(), "s");
}

// Being [[noreturn]], it lets the functions below leave out a return value; each has the signature
// of the platform entry it replaces.
[[noreturn]] void throwBadAlloc() {
    throw std::bad_alloc();
}
platform::Socket throwingCreate() {
    throwBadAlloc();
}
int throwingSend(platform::Socket, const char*, int) {
    throwBadAlloc();
}
int throwingReceive(platform::Socket, char*, int, int, bool) {
    throwBadAlloc();
}
void throwingShutdown(platform::Socket) {
    throwBadAlloc();
}
bool throwingAvailable() {
    throwBadAlloc();
}

// Both lines must be open before the platform functions start to throw. Two are needed because
// close_line is tried on 40 and kill_line on 42.
TEST_F(LineExports, ExceptionsGiveTheFailureValues) {
    ASSERT_EQ(setup(m_listener.descriptor(), 40), 40);
    ASSERT_TRUE(m_listener.accept());
    ASSERT_EQ(setup(m_listener.descriptor(), 42), 42);
    ASSERT_TRUE(m_listener.accept());
    char buf[4];

    os().socketCreate = throwingCreate;
    EXPECT_EQ(setup(m_listener.descriptor(), 41), 0);
    EXPECT_EQ(send_data(41, "a", 1), -1);
    os().socketSend = throwingSend;
    EXPECT_EQ(send_data(40, "a", 1), 0);
    os().socketReceive = throwingReceive;
    EXPECT_EQ(recv_data(40, buf, sizeof buf), 0);
    os().icmpAvailable = throwingAvailable;
    EXPECT_FALSE(ping("127.0.0.1", 150));
    os().socketShutdown = throwingShutdown;
    EXPECT_FALSE(close_line(40));
    EXPECT_FALSE(kill_line(42));
    // TearDown still kills 40 and 42, so the throwing shutdown has to be gone by then.
    restoreBackend();
}

}  // namespace
}  // namespace scalelink::line
