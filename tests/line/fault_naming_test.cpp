// A scale that closes, resets, refuses or answers garbage: the call fails at
// once, and the last error names what happened rather than a time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "registry/registry.h"
#include "scalelink.h"
#include "support/command_header.h"
#include "support/data_types.h"
#include "support/tcp_listener.h"

namespace scalelink::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::string lastText() {
    char text[512];
    scalelink_last_error_text(text, sizeof text);
    return text;
}

// What the fake scale does once the request is in.
enum class Fault { Close, Reset, Refuse, Garbage };

struct Case {
    const char* what;
    Fault fault;
    std::string answerFirst;  // sent before the fault (Close, Reset)
    int code;
    std::string detail;  // a part of the detail text
};

// One line to a listener that plays a fault against the first request.
class FaultyScale : public ::testing::Test {
  protected:
    void TearDown() override { registry::clearRegistry(); }

    // Runs call against a fresh scale playing c; the call's result.
    int play(const Case& c, const std::function<int(int)>& call) {
        TcpListener listener;
        const int handle = setup_line(listener.descriptor().c_str(), nullptr, nullptr, 0, 0);
        EXPECT_NE(handle, 0);
        EXPECT_TRUE(listener.accept());
        m_port = listener.port();
        if (c.fault == Fault::Refuse) {
            // The scale went away between the set-up and the call.
            listener.closePeer();
            listener.stopListening();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::thread scale([&] {
            if (c.fault == Fault::Refuse || listener.receive().empty()) return;
            if (!c.answerFirst.empty()) listener.send(c.answerFirst);
            if (c.fault == Fault::Garbage) return;
            // The answer's bytes arrive before the end of the connection.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (c.fault == Fault::Close) listener.closePeer();
            if (c.fault == Fault::Reset) listener.resetPeer();
        });
        const auto start = Clock::now();
        const int result = call(handle);
        m_waited = Clock::now() - start;
        scale.join();
        m_code = scalelink_last_error();
        m_text = lastText();
        kill_line(handle);
        return result;
    }

    void expectNamed(const Case& c) {
        EXPECT_EQ(m_code, c.code) << scalelink_error_name(m_code) << ": " << m_text;
        EXPECT_NE(m_text.find(c.detail), std::string::npos) << m_text;
        EXPECT_LT(m_waited, std::chrono::seconds(1)) << "the call waited for a time-out";
    }

    std::string peer() const { return "127.0.0.1:" + std::to_string(m_port); }

    int m_port = 0;
    int m_code = 0;
    std::string m_text;
    Clock::duration m_waited{};
};

TEST_F(FaultyScale, IdentificationNamesTheFirstFramesFault) {
    const Case cases[] = {
        {"closed", Fault::Close, "", SCALELINK_E_CONNECTION_CLOSED, "closed the connection"},
        {"reset", Fault::Reset, "", SCALELINK_E_CONNECTION_CLOSED, "connection reset (10054)"},
        {"refused", Fault::Refuse, "", SCALELINK_E_CONNECT_FAILED, "connection refused (10061)"},
        {"garbage", Fault::Garbage, "HTTP/1.0 400 Bad Request\r\n\r\n", SCALELINK_E_BAD_REPLY,
         "clock frame: a malformed answer of 28 bytes"},
        {"the second clock frame closed", Fault::Close, "\x66", SCALELINK_E_CONNECTION_CLOSED,
         "closed the connection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(play(c, [](int h) { return Check_Scale_type(h); }), -1);
        expectNamed(c);
    }
}

// A reply or the status bytes of a transfer cut short by the end of the
// connection: the close or reset is the cause, not a malformed reply or a
// time-out.
TEST_F(FaultyScale, ATransferCutShortNamesTheEnd) {
    // The start of a data reply to a tare read: status, STX, length 26.
    const std::string partReply("\x00\x02\x1A\x00\x01", 5);
    struct Transfer {
        Case c;
        std::uint16_t command;  // 0 write, 2 read
    };
    const Transfer transfers[] = {
        {{"read, closed mid-reply", Fault::Close, partReply, SCALELINK_E_CONNECTION_CLOSED,
          "a reply cut short after 5 bytes: "},
         2},
        {{"read, reset mid-reply", Fault::Reset, partReply, SCALELINK_E_CONNECTION_CLOSED,
          "a reply cut short after 5 bytes: receive from "},
         2},
        {{"write of 3, closed after 1 answer", Fault::Close, "\x06", SCALELINK_E_CONNECTION_CLOSED,
          "write: 1 of 3 frames answered: "},
         0},
        {{"write of 3, reset after 1 answer", Fault::Reset, "\x06", SCALELINK_E_CONNECTION_CLOSED,
          "write: 1 of 3 frames answered: receive from "},
         0},
        {{"write of 3, garbage answers", Fault::Garbage, "\x06\x41\x06", SCALELINK_E_BAD_REPLY,
          "write: the scale answered 0x41"},
         0},
    };
    const unsigned char tares[18] = {1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 3};
    for (const Transfer& t : transfers) {
        SCOPED_TRACE(t.c.what);
        registry::RegisterHandlers(6);
        const CMDHEADER h = scalelink::test::header(scalelink::test::kTare, t.command);
        const int count = t.command == 0 ? 3 : 1;
        unsigned char bin[256];
        char text[256];
        EXPECT_EQ(play(t.c,
                       [&](int handle) {
                           return ProcBinStream(&h, tares, 6 * count, count, bin, sizeof bin, text,
                                                sizeof text, handle, ",");
                       }),
                  -1);
        expectNamed(t.c);
    }
}

}  // namespace
}  // namespace scalelink::testing
