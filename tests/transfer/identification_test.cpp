// Check_Scale_type with the clock fixed at 5 March 2024 14:07:09, against
// the simulator and against a scale scripted byte by byte.
#include <string>
#include <thread>

#include "line/line.h"
#include "platform/platform.h"
#include "protocol/crc16.h"
#include "support/tcp_listener.h"
#include "transfer/transfer_fixture.h"

namespace scalelink::testing {
namespace {

// Drives Check_Scale_type with a replaced platform clock, so that the clock record inside the
// request has known bytes. ClockFixed puts FixedClock::localTime into the process-wide backend for
// the life of a test and puts the old function back afterwards. Identification talks to the
// simulator, while ScriptedScale plays fixed replies from a plain listener. Both start with an
// empty registry, so the number of entries afterwards shows whether the call filled it.
struct FixedClock {
    // Static because the backend holds a plain function pointer, which can carry no object.
    static inline platform::LocalTime now{2024, 3, 5, 14, 7, 9};
    static inline bool available = true;
    static bool localTime(platform::LocalTime* out) {
        if (!available) return false;
        *out = now;
        return true;
    }
};

class ClockFixed {
  public:
    ClockFixed() : m_saved(platform::backend().localTime) {
        FixedClock::now = {2024, 3, 5, 14, 7, 9};
        FixedClock::available = true;
        platform::backend().localTime = &FixedClock::localTime;
    }
    ~ClockFixed() { platform::backend().localTime = m_saved; }

  private:
    bool (*m_saved)(platform::LocalTime*);
};

// The clock record is day, month, year less 2000, hour, minute, second: 05 03 18 0E 07 09. The
// second frame differs in its command word, 0xFF instead of 0, and therefore in its CRC.
constexpr const char* kFirstFrame =
    "02 0E 00 01 00 06 00 00 EE 00 00 00 01 00 01 05 03 18 0E 07 09 05 FA";
constexpr const char* kSecondFrame =
    "02 0E 00 01 00 06 00 00 EE 00 FF 00 01 00 01 05 03 18 0E 07 09 BC F1";

class Identification : public SimulatorFixture {
  protected:
    void SetUp() override {
        SimulatorFixture::SetUp();
        registry::clearRegistry();
    }
    std::uint16_t variant() const { return line::findLine(handle)->GetVariantNumber(); }
    ClockFixed m_clock;
};

TEST_F(Identification, AcknowledgeFillsTheRegistry) {
    EXPECT_EQ(Check_Scale_type(handle), 6);
    const auto f = frames();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(toHex(f[0].bytes), kFirstFrame);
    EXPECT_EQ(registry::registeredCount(), 28u);
    EXPECT_EQ(variant(), 0);
}

// The byte 0x66, returned as 102, leads to a second request before the variant number is stored;
// the registry stays empty.
TEST_F(Identification, VariantAnswerTwiceSetsTheVariantNumber) {
    sim.setVariantMode(true, 35);
    EXPECT_EQ(Check_Scale_type(handle), 102);
    const auto f = frames();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(toHex(f[0].bytes), kFirstFrame);
    EXPECT_EQ(toHex(f[1].bytes), kSecondFrame);
    EXPECT_EQ(variant(), 35);
    EXPECT_EQ(registry::registeredCount(), 0u);
}

// 21 is 0x15, the NAK; it ends the exchange without a second request.
TEST_F(Identification, RefusalIsReturnedAsItsByte) {
    sim.setNak(scalesim::NakMode::All);
    EXPECT_EQ(Check_Scale_type(handle), 21);
    EXPECT_EQ(frames().size(), 1u);
    EXPECT_EQ(registry::registeredCount(), 0u);
}

TEST_F(Identification, NoReplyAndUnknownHandle) {
    EXPECT_EQ(Check_Scale_type(handle + 1), -1);
    EXPECT_TRUE(frames().empty());
    sim.closeAfterFrames(1);  // the scale hangs up instead of answering
    EXPECT_EQ(Check_Scale_type(handle), -1);
    EXPECT_EQ(registry::registeredCount(), 0u);
    EXPECT_EQ(variant(), 0);
}

// The year byte holds the year less 2000 modulo 256: 2255 gives FF and 2256 wraps to 00. A second
// of 60 passes through as 3C. When the clock fails, the year byte is 30, which is -2000 modulo
// 256, the time is FF FF FF, and the request is still sent.
TEST_F(Identification, ClockRecordBytes) {
    struct Case {
        platform::LocalTime now;
        bool available;
        const char* record;
    } cases[] = {
        {{2024, 3, 5, 14, 7, 9}, true, "05 03 18 0E 07 09"},
        {{2000, 1, 31, 0, 0, 0}, true, "1F 01 00 00 00 00"},
        {{2255, 12, 1, 23, 59, 60}, true, "01 0C FF 17 3B 3C"},
        {{2256, 6, 15, 12, 30, 45}, true, "0F 06 00 0C 1E 2D"},
        {{}, false, "00 00 30 FF FF FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        FixedClock::now = c.now;
        FixedClock::available = c.available;
        EXPECT_EQ(Check_Scale_type(handle), 6);
        EXPECT_EQ(toHex(sim.clock()), c.record);
    }
}

// A scale that answers each request with the next reply of a script.
class ScriptedScale : public ::testing::Test {
  protected:
    void SetUp() override {
        handle = setup_line(listener.descriptor().c_str(), nullptr, nullptr, 0, 0);
        ASSERT_NE(handle, 0);
        ASSERT_TRUE(listener.accept());
        registry::clearRegistry();
    }
    void TearDown() override {
        kill_line(handle);
        registry::clearRegistry();
    }
    // Runs call on another thread while the script is played; the frames received.
    template <class Call>
    std::vector<std::string> play(Call call, const std::vector<std::string>& replies) {
        // The call needs its own thread because it blocks for a reply that this one sends. Results
        // captured by reference may be read only after the join.
        std::thread t(call);
        std::vector<std::string> received;
        for (const std::string& reply : replies) {
            received.push_back(listener.receive());
            if (received.back().empty()) break;
            listener.send(reply);
        }
        t.join();
        return received;
    }

    TcpListener listener;
    int handle = 0;
    ClockFixed m_clock;
};

// 0x66 and a frame whose command word is 0x1234.
std::string variantReply() {
    // The explicit lengths keep the embedded NULs. The CRC covers the 20 bytes behind 0x66 and
    // 0x02 and goes out high byte first.
    std::string r =
        std::string("\x66\x02\x0E\x00\x01\x00\x06\x00\x00\xEE\x00\x34\x12\x01\x00\x01", 16) +
        std::string(6, '\0');
    const std::uint16_t crc = protocol::crc16(r.data() + 2, 20);
    r += static_cast<char>(crc >> 8);
    r += static_cast<char>(crc & 0xFF);
    return r;
}

TEST_F(ScriptedScale, VariantAnswerThenAcknowledge) {
    int result = 0;
    const auto frames = play([&] { result = Check_Scale_type(handle); }, {"\x66", "\x06"});
    EXPECT_EQ(result, 6);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].size(), 23u);
    EXPECT_EQ(static_cast<std::uint8_t>(frames[1][10]), 0xFF);
    EXPECT_EQ(registry::registeredCount(), 28u);
    EXPECT_EQ(line::findLine(handle)->GetVariantNumber(), 0);
}

TEST_F(ScriptedScale, VariantNumberFromTheCommandWord) {
    int result = 0;
    play([&] { result = Check_Scale_type(handle); }, {"\x66", variantReply()});
    EXPECT_EQ(result, 102);
    // 35 is 0x23, the middle eight bits of the command word: (0x1234 >> 4) & 0xFF.
    EXPECT_EQ(line::findLine(handle)->GetVariantNumber(), 35);
    EXPECT_EQ(registry::registeredCount(), 0u);
}

// A lone 6 may be a glitch rather than the end: the same key is asked once
// more, and a second lone 6 ends the range.
TEST_F(ScriptedScale, ReadGreaterOrEqualAnsweredByAnAcknowledgeTwiceEnds) {
    registry::RegisterHandlers(6);
    const CMDHEADER h = header(215, 3);
    std::array<unsigned char, 2048> bin{};
    std::array<char, 2048> text{};
    int result = -9;
    const auto frames = play(
        [&] {
            result = ProcStrStream(&h, "0,100", 5, bin.data(), 2048, text.data(), 2048, handle, 0,
                                   "\t", ",");
        },
        {"\x06", "\x06"});
    EXPECT_EQ(result, 0);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1], frames[0]) << "the same request once more";
    EXPECT_TRUE(listener.receive(50).empty()) << "no third request";
}

}  // namespace
}  // namespace scalelink::testing
