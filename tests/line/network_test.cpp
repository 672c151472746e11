/*
 * Tests a network line from address check to close, first as a bare CNetwork and then, in the last
 * part, through setup_line and scalelink_set_probe. Open refuses a bad port or address, converts
 * the address, sends echo probes and only then connects, and the tests follow that order by
 * looking at which messages and probes a failure leaves behind. Echoes and sleeps come from
 * FakeProbe, whose static script and call list are shared by the tests, while the TCP side is a
 * real listener. The script must be filled before Open, because an empty one answers every probe.
 */
#include "line/network.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "base/last_error.h"
#include "line/line_fakes.h"
#include "platform/full_backlog.h"
#include "support/tcp_listener.h"
#include "support/test_clock.h"

namespace scalelink::line {
namespace {

using scalelink::testing::FakeProbe;
using scalelink::testing::FakeProbeTest;
using scalelink::testing::Message;
using scalelink::testing::MessageLog;
using scalelink::testing::TcpListener;

constexpr int kHandle = 7;

std::uint32_t loopback() {
    // The four bytes are copied in memory order, so the value is in network byte order on every
    // host; a little-endian machine reads it as 0x0100007F.
    const unsigned char bytes[4] = {127, 0, 0, 1};
    std::uint32_t a;
    std::memcpy(&a, bytes, 4);
    return a;
}

TEST(AddressCheck, Cases) {
    struct Case {
        const char* address;
        bool passes;
        const char* why;
    };
    const Case cases[] = {
        {"192.168.1.20", true, "plain dotted decimal"},
        {"255.255.255.0", true, "255 before a dot is allowed"},
        {"256.1.1.1", false, "group above 255 before a dot"},
        {"1.2.3.300", true, "last group is left to inet_addr"},
        {"1..2.3", true, "empty groups pass"},
        {"...", true, "three dots and nothing else"},
        {"1.2.3", false, "two dots"},
        {"1.2.3.4.", false, "four dots"},
        {"1.2.a.4", false, "a letter"},
        {" 1.2.3.4", false, "leading blank"},
        {"1.2.3.4 ", false, "trailing blank"},
        {"", false, "empty text has no dots"},
        {"99999999999999999999.1.1.1", false, "huge group does not wrap around"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(addressCheckPasses(c.address), c.passes) << c.why << ": \"" << c.address << "\"";
    }
}

class NetworkOpen : public FakeProbeTest {
  protected:
    std::unique_ptr<CNetwork> makeLine(const std::string& address, int port) {
        // The handle is set before Open, because messages raised while opening carry it.
        auto line = std::make_unique<CNetwork>(address, port, MessageLog::record, nullptr);
        line->SetHandle(kHandle);
        return line;
    }
};

// "failed! last error=N\n" with any decimal N, kind 0, the line's handle.
bool isFailedMessage(const Message& m) {
    const std::string prefix = "failed! last error=";
    if (m.handle != kHandle || m.kind != 0 || m.text.rfind(prefix, 0) != 0) return false;
    // For "failed! last error=-5\n" the rest is "-5\n"; the newline goes first, then the sign, and
    // "5" passes. With no digits at all nothing is left after the newline, and the final empty
    // check rejects it.
    std::string number = m.text.substr(prefix.size());
    if (number.empty() || number.back() != '\n') return false;
    number.pop_back();
    if (!number.empty() && number[0] == '-') number.erase(0, 1);
    return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
}

TEST_F(NetworkOpen, RefusedBeforeConnecting) {
    // How far Open gets: stopped by its own checks, stopped by the address conversion, or through
    // to the probes. The first two send no probe.
    enum Outcome { Silent, AddressError, ProbesFailed };
    struct Case {
        const char* address;
        int port;
        Outcome outcome;
        const char* why;
    };
    const Case cases[] = {
        {"127.0.0.1", 0, Silent, "port 0"},
        {"127.0.0.1", 65535, Silent, "port 65535 is refused"},
        {"127.0.0.1", -5, Silent, "negative port"},
        {"127.0.0.1", 1, ProbesFailed, "port 1 is in range"},
        {"127.0.0.1", 65534, ProbesFailed, "port 65534 is in range"},
        {"256.0.0.1", 3001, Silent, "group above 255"},
        {"127.0.0", 3001, Silent, "two dots"},
        {"127.0.0.x", 3001, Silent, "a letter"},
        {" 127.0.0.1", 3001, Silent, "leading blank"},
        {"", 3001, Silent, "empty address"},
        {"1.2.3.300", 3001, AddressError, "passes the check, inet_addr refuses"},
        {"1..2.3", 3001, AddressError, "empty group, inet_addr refuses"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        FakeProbe::reset();
        // Three refusals use up the default number of tries. With an empty script the probe would
        // be answered, and the port 1 and 65534 cases would go on to a real connection.
        FakeProbe::script.assign(3, false);
        const auto line = makeLine(c.address, c.port);
        EXPECT_FALSE(line->Open());
        EXPECT_FALSE(line->IsOpen());
        const std::vector<Message> messages = MessageLog::take();
        switch (c.outcome) {
            case Silent:
                EXPECT_TRUE(messages.empty());
                EXPECT_TRUE(FakeProbe::calls.empty());
                break;
            case AddressError:
                EXPECT_EQ(
                    messages,
                    (std::vector<Message>{{kHandle, "ipv4 address is error! check it.\n", 0}}));
                EXPECT_TRUE(FakeProbe::calls.empty());
                break;
            case ProbesFailed:
                ASSERT_EQ(messages.size(), 1u);
                EXPECT_TRUE(isFailedMessage(messages[0])) << messages[0].text;
                EXPECT_EQ(FakeProbe::calls.size(), 3u);
                break;
        }
    }
}

TEST_F(NetworkOpen, UnansweredProbesGiveUpAfterThree) {
    TcpListener listener;
    // A fourth probe would find the script empty and be answered, so both the call count and the
    // missing connection show that Open stops at three.
    FakeProbe::script.assign(3, false);
    const auto line = makeLine("127.0.0.1", listener.port());
    EXPECT_FALSE(line->Open());
    EXPECT_FALSE(line->IsOpen());

    ASSERT_EQ(FakeProbe::calls.size(), 3u);
    for (const auto& call : FakeProbe::calls) {
        EXPECT_EQ(call.address, loopback());
        EXPECT_EQ(call.data, std::vector<unsigned char>(32, 0x45));
        EXPECT_EQ(call.ttl, 30);
        EXPECT_EQ(call.timeoutMs, 150);
    }
    // Each missed probe is followed by a pause, the last one included: three misses give three
    // pauses, and two misses before an answer give two in the next test.
    EXPECT_EQ(FakeProbe::sleeps, (std::vector<int>{20, 20, 20}));
    const auto messages = MessageLog::take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(isFailedMessage(messages[0])) << messages[0].text;
    EXPECT_FALSE(listener.accept(100)) << "no connection after failed probes";
}

TEST_F(NetworkOpen, ConnectsAfterALateAnswer) {
    TcpListener listener;
    FakeProbe::script = {false, false, true};
    const auto line = makeLine("127.0.0.1", listener.port());
    EXPECT_TRUE(line->Open());
    EXPECT_TRUE(line->IsOpen());
    EXPECT_EQ(FakeProbe::calls.size(), 3u);
    EXPECT_EQ(FakeProbe::sleeps, (std::vector<int>{20, 20}));
    EXPECT_TRUE(MessageLog::take().empty());
    EXPECT_TRUE(listener.accept());
    EXPECT_TRUE(line->Close());
}

// A process that may send no ICMP at all cannot probe: the connection
// attempt alone decides, and the ping export still reports the missing
// facility.
TEST_F(NetworkOpen, WithoutAnyIcmpTheConnectionDecides) {
    os().icmpAvailable = [] { return false; };
    TcpListener listener;
    const auto line = makeLine("127.0.0.1", listener.port());
    EXPECT_TRUE(line->Open());
    EXPECT_TRUE(FakeProbe::calls.empty());
    EXPECT_TRUE(FakeProbe::sleeps.empty());
    EXPECT_TRUE(MessageLog::take().empty());
    EXPECT_TRUE(listener.accept());
    EXPECT_TRUE(line->Close());

    // The same line is opened again with nobody listening, so the connection alone produces the
    // one message. ping has no connection to fall back on and fails with the error for the missing
    // facility.
    listener.stopListening();
    EXPECT_FALSE(line->Open());
    EXPECT_EQ(MessageLog::take().size(), 1u);
    EXPECT_FALSE(ping("127.0.0.1", 150));
    EXPECT_EQ(platform::backend().getLastError(), platform::kErrorFileNotFound);
}

TEST_F(NetworkOpen, ConnectionRefusedGivesOneMessage) {
    TcpListener listener;
    const int port = listener.port();
    listener.stopListening();
    const auto line = makeLine("127.0.0.1", port);
    EXPECT_FALSE(line->Open());
    EXPECT_FALSE(line->IsOpen());
    // The empty script answers the first probe, so no second is sent before the connection is
    // tried and refused with 10061.
    EXPECT_EQ(FakeProbe::calls.size(), 1u);
    EXPECT_EQ(MessageLog::take(),
              (std::vector<Message>{{kHandle, "failed! last error=10061\n", 0}}));
}

// A port that drops the handshake holds the connect for the line's time-out,
// not for the system's retries (about two minutes).
TEST_F(NetworkOpen, ASilentPortFailsAtTheLineTimeOut) {
    const scalelink::testing::FullBacklog silent;
    if (!silent.full()) GTEST_SKIP() << "this system accepts every handshake: no silent port";
    const auto line = makeLine("127.0.0.1", silent.port());
    // The 5 s of library time on the test clock; the platform's own test
    // gives up a real connect at its time-out.
    const scalelink::test::TestClock clock;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(line->Open());
    const auto waited = std::chrono::steady_clock::now() - start;
    // The line waits 5000 ms of library time, which the test clock shortens by kFastClock. The
    // bounds are scaled the same way, and the extra 200 ms is real time for scheduling: a factor
    // of 10 would give 490 to 850 ms.
    EXPECT_GE(waited, std::chrono::milliseconds(4900 / scalelink::test::kFastClock));
    EXPECT_LT(waited, std::chrono::milliseconds(6500 / scalelink::test::kFastClock + 200));
    EXPECT_FALSE(line->IsOpen());
    EXPECT_EQ(lastErrorCode(), SCALELINK_E_CONNECT_FAILED);
    EXPECT_EQ(std::string(lastErrorText()),
              "connect to 127.0.0.1:" + std::to_string(silent.port()) +
                  ": no answer within 5000 ms (10060)");
    EXPECT_EQ(MessageLog::take(),
              (std::vector<Message>{{kHandle, "failed! last error=10060\n", 0}}));
}

TEST_F(NetworkOpen, NoMessageCallbackStillFails) {
    TcpListener listener;
    const int port = listener.port();
    listener.stopListening();
    CNetwork line("127.0.0.1", port, nullptr, nullptr);
    EXPECT_FALSE(line.Open());
    EXPECT_FALSE(line.IsOpen());
}

// A line connected to a listener that has accepted it.
class ConnectedLine : public FakeProbeTest {
  protected:
    void SetUp() override {
        FakeProbeTest::SetUp();
        // line_ is created before the first ASSERT, since TearDown runs and uses it even when
        // SetUp stops early.
        line_ = std::make_unique<CNetwork>("127.0.0.1", listener_.port(), MessageLog::record,
                                           recordData);
        line_->SetHandle(kHandle);
        ASSERT_TRUE(line_->Open());
        ASSERT_TRUE(listener_.accept());
        // The list is static and would otherwise keep the calls of an earlier test.
        dataCalls_.clear();
    }
    void TearDown() override {
        line_->Close();
        FakeProbeTest::TearDown();
    }

    struct DataCall {
        int handle;
        std::intptr_t value1;
        int value2;
    };
    static inline std::vector<DataCall> dataCalls_;
    static int SCALELINK_CALL recordData(int handle, std::intptr_t value1, int value2) {
        dataCalls_.push_back({handle, value1, value2});
        // A value other than 0 lets CallbacksCarryTheHandle see that NotifyData passes on the
        // callback's own result, since 0 is what a missing callback gives.
        return 42;
    }

    TcpListener listener_;
    std::unique_ptr<CNetwork> line_;
};

TEST_F(ConnectedLine, SendAndReceive) {
    EXPECT_EQ(line_->Send("\x02hello", 6), 6);
    EXPECT_EQ(listener_.receive(), "\x02hello");

    ASSERT_TRUE(listener_.send("0123456789"));
    // Only size bytes are written: the rest of the buffer keeps its fill.
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    // Wait until all ten bytes are there so the first read is not a short one.
    ASSERT_EQ(line_->RecvWithin(buf, 0, 2000), 0);
    EXPECT_EQ(line_->Recv(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 16), "0123############");
    EXPECT_EQ(line_->Recv(buf, 16), 6);
    EXPECT_EQ(std::string(buf, 6), "456789");
}

TEST_F(ConnectedLine, RecvGivesZeroWhenThePeerCloses) {
    listener_.closePeer();
    char buf[8];
    // A closed peer gives the same 0 as a time-out, and the line still counts as open until Close.
    EXPECT_EQ(line_->Recv(buf, sizeof buf), 0);
    EXPECT_TRUE(line_->IsOpen()) << "Recv never changes the connected flag";
}

TEST_F(ConnectedLine, RecvWithinZeroTakesOnlyWhatIsThere) {
    char buf[8];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(line_->RecvWithin(buf, sizeof buf, 0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));

    ASSERT_TRUE(listener_.send("ab"));
    EXPECT_EQ(line_->RecvWithin(buf, sizeof buf, 2000), 2);
    EXPECT_EQ(std::string(buf, 2), "ab");
}

TEST_F(ConnectedLine, BadBuffersAreNeverTouched) {
    char buf[4] = {'#', '#', '#', '#'};
    // Data is left waiting so that a refused Recv has something it could wrongly take; the last
    // read finds all 3 bytes.
    ASSERT_TRUE(listener_.send("xyz"));
    EXPECT_EQ(line_->Send(nullptr, 3), -1);
    EXPECT_EQ(line_->Send("abc", -1), -1);
    EXPECT_EQ(line_->Recv(nullptr, 4), -1);
    EXPECT_EQ(line_->Recv(buf, -1), -1);
    EXPECT_EQ(line_->RecvWithin(buf, -4, 0), -1);
    EXPECT_EQ(std::string(buf, 4), "####");
    EXPECT_EQ(listener_.receive(100), "") << "nothing was sent";
    // The bytes that were waiting are still there.
    EXPECT_EQ(line_->Recv(buf, 4), 3);
}

TEST_F(ConnectedLine, CloseTwiceThenCallsFailQuietly) {
    EXPECT_TRUE(line_->Close());
    EXPECT_FALSE(line_->IsOpen());
    EXPECT_TRUE(listener_.peerClosed());
    EXPECT_TRUE(line_->Close());

    EXPECT_EQ(line_->Send("a", 1), -1);
    char buf[4];
    const auto start = std::chrono::steady_clock::now();
    // On a closed line Recv returns 0 at once, where an open line without data would wait about 5
    // s; Send gives -1.
    EXPECT_EQ(line_->Recv(buf, sizeof buf), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST_F(ConnectedLine, OpensAgainAfterClose) {
    ASSERT_TRUE(line_->Close());
    ASSERT_TRUE(line_->Open());
    EXPECT_TRUE(line_->IsOpen());
    ASSERT_TRUE(listener_.accept());
    EXPECT_EQ(line_->Send("z", 1), 1);
    EXPECT_EQ(listener_.receive(), "z");
}

TEST_F(ConnectedLine, OpenOnAnOpenLineLetsTheOldSocketGo) {
    ASSERT_TRUE(line_->Open());
    // Asked before the second accept, so it speaks of the first connection.
    EXPECT_TRUE(listener_.peerClosed()) << "the first connection was left open";
    ASSERT_TRUE(listener_.accept());
    EXPECT_EQ(line_->Send("n", 1), 1);
    EXPECT_EQ(listener_.receive(), "n");
}

TEST_F(ConnectedLine, CallbacksCarryTheHandle) {
    EXPECT_EQ(line_->NotifyMessage("12"), 0);
    EXPECT_EQ(MessageLog::take(), (std::vector<Message>{{kHandle, "12", 1}}));
    EXPECT_EQ(line_->NotifyData(1234, 5), 42);
    ASSERT_EQ(dataCalls_.size(), 1u);
    EXPECT_EQ(dataCalls_[0].handle, kHandle);
    EXPECT_EQ(dataCalls_[0].value1, 1234);
    EXPECT_EQ(dataCalls_[0].value2, 5);

    CNetwork silent("127.0.0.1", 1, nullptr, nullptr);
    EXPECT_EQ(silent.NotifyMessage("x"), 0);
    EXPECT_EQ(silent.NotifyData(1, 2), 0);
}

TEST_F(ConnectedLine, VariantNumberIsKept) {
    EXPECT_EQ(line_->GetVariantNumber(), 0);
    line_->SetVariantNumber(35);
    EXPECT_EQ(line_->GetVariantNumber(), 35);
    EXPECT_EQ(line_->GetHandle(), kHandle);
}

// The one test of the full receive wait.
TEST_F(ConnectedLine, RecvTimesOutAfterFiveSeconds) {
    // No test clock is set here, so this test really takes about 5 s; the bounds allow 100 ms
    // below and 1500 ms above.
    char buf[8];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(line_->Recv(buf, sizeof buf), 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(4900));
    EXPECT_LT(waited, std::chrono::milliseconds(6500));
}

}  // namespace
}  // namespace scalelink::line

namespace scalelink::line {
namespace {

// scalelink_set_probe: the tries and waits of one line, or of the lines set
// up after it; tries 0 connects without a probe.
class ProbeSettings : public FakeProbeTest {
  protected:
    void TearDown() override {
        // The default is the process's: the next test finds it as it was.
        EXPECT_EQ(scalelink_set_probe(0, kDefaultProbeTries, kDefaultProbeTimeoutMs), 0);
        for (int h : handles) kill_line(h);
        FakeProbeTest::TearDown();
    }
    int setUp() {
        // Handle 0 lets setup_line choose, so several lines can live side by side in one test. The
        // line is already open on return, its first probe answered by the empty script.
        const int h = setup_line(listener.descriptor().c_str(), nullptr, nullptr, 0, 0);
        EXPECT_NE(h, 0);
        handles.push_back(h);
        return h;
    }
    // Opens the line with every echo unanswered: the waits of the probes sent.
    std::vector<int> probesOfAFailedOpen(int h) {
        FakeProbe::reset();
        // Twenty is more than the 10 tries a line may have, so the script cannot run out and
        // answer a late probe.
        FakeProbe::script.assign(20, false);
        const LinePtr line = findLine(h);
        EXPECT_FALSE(line->Open());
        std::vector<int> waits;
        // One entry per probe: the length gives the tries and the values give the wait, so {40,
        // 40} means 2 tries of 40 ms.
        for (const auto& call : FakeProbe::calls) waits.push_back(call.timeoutMs);
        FakeProbe::reset();  // later opens are answered
        return waits;
    }

    TcpListener listener;
    std::vector<int> handles;
};

TEST_F(ProbeSettings, TakesSaneValuesAndKeepsTheSettingOnRefusal) {
    const int h = setUp();
    // A setting unlike the default is made first, so a refused call that still changed or reset it
    // would be noticed.
    ASSERT_EQ(scalelink_set_probe(h, 2, 40), 0);
    struct Case {
        int handle;
        int tries;
        int timeoutMs;
        int error;  // NONE: set
    } cases[] = {
        {h, -1, 150, SCALELINK_E_BAD_ARGUMENT},
        {h, 11, 150, SCALELINK_E_BAD_ARGUMENT},
        {h, 3, 0, SCALELINK_E_BAD_ARGUMENT},
        {h, 3, 10001, SCALELINK_E_BAD_ARGUMENT},
        {h + 1000, 3, 150, SCALELINK_E_UNKNOWN_HANDLE},
        {0, 11, 150, SCALELINK_E_BAD_ARGUMENT},
        {0, 3, -5, SCALELINK_E_BAD_ARGUMENT},
    };
    // Accepted are 0 to 10 tries and waits of 1 to 10000 ms; the refused -1 and 11 tries and the
    // waits 0 and 10001 lie just outside. A refusal with handle 0 must leave the default for later
    // lines alone, which the check on a new line shows.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.handle) + " " + std::to_string(c.tries) + " " +
                     std::to_string(c.timeoutMs));
        EXPECT_EQ(scalelink_set_probe(c.handle, c.tries, c.timeoutMs), -1);
        EXPECT_EQ(scalelink_last_error(), c.error);
    }
    EXPECT_EQ(probesOfAFailedOpen(h), (std::vector<int>{40, 40})) << "as set before";
    EXPECT_EQ(probesOfAFailedOpen(setUp()), (std::vector<int>{150, 150, 150}))
        << "the default as it was";
    ASSERT_EQ(scalelink_set_probe(h, 10, 10000), 0);
    // The parentheses make ten elements of 10000, not a list of two numbers. The fake echo returns
    // at once, so the waits cost no time.
    EXPECT_EQ(probesOfAFailedOpen(h), std::vector<int>(10, 10000)) << "the bounds are taken";
}

TEST_F(ProbeSettings, NoTriesConnectsWithoutProbing) {
    const int h = setUp();
    ASSERT_EQ(scalelink_set_probe(h, 0, 1), 0);
    // The reset drops the probe sent while the line was set up; the three refusals then make sure
    // that an open that did probe would fail.
    FakeProbe::reset();
    FakeProbe::script.assign(3, false);
    const LinePtr line = findLine(h);
    EXPECT_TRUE(line->Open()) << "a scale that drops echo requests is still reached";
    EXPECT_TRUE(FakeProbe::calls.empty());
    EXPECT_TRUE(listener.accept());
    line->Close();
}

TEST_F(ProbeSettings, HandleZeroSetsTheLinesSetUpAfterIt) {
    // A line takes the default in force when it is set up: before keeps three tries of 150 ms,
    // after gets one of 75 ms, until its own setting of two at 30 ms replaces that.
    const int before = setUp();
    ASSERT_EQ(scalelink_set_probe(0, 1, 75), 0);
    const int after = setUp();
    EXPECT_EQ(probesOfAFailedOpen(after), (std::vector<int>{75}));
    EXPECT_EQ(probesOfAFailedOpen(before), (std::vector<int>{150, 150, 150}))
        << "a line set up before keeps its probe";
    ASSERT_EQ(scalelink_set_probe(after, 2, 30), 0);
    EXPECT_EQ(probesOfAFailedOpen(after), (std::vector<int>{30, 30})) << "its own setting wins";
}

}  // namespace
}  // namespace scalelink::line
