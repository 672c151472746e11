// The fault table: how a fault is named and set, and what each does to an
// answer. The simulator test drives the same faults over TCP.
#include "faults.h"

#include "support/bytes.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using scalesim::Answer;
using scalesim::FaultStage;
using scalesim::FrameRecord;

// 215 is 0xD7, the type byte in kDataReply. In the cases below command 0 is a write, 1 and 8 are
// deletes and 2 is a read.
FrameRecord frameWithCommand(std::uint16_t command) {
    FrameRecord f;
    f.dataType = 215;
    f.command = command;
    return f;
}

// The answer a frame gets from the faults: the Instead stage on an empty
// answer, then, unless that decided it, the Reply stage on `reply`.
Answer run(scalesim::Faults& faults, std::uint16_t command, const Bytes& reply) {
    // Counters live in the Faults object, so successive calls with the same one act like
    // successive frames.
    const FrameRecord f = frameWithCommand(command);
    Answer a;
    faults.act(FaultStage::Instead, f, a);
    // An answer that closes, resets, is lost or already has bytes is final, and `reply` is not
    // used. An empty answer with no flag set goes on to the Reply stage.
    if (a.close || a.reset || a.lost || !a.bytes.empty()) return a;
    a.bytes = reply;
    faults.act(FaultStage::Reply, f, a);
    return a;
}

const Bytes kAck = {0x06};
// 24 bytes, low byte first except for the CRC: the length 0x000E at 2, the record size 6 at 6, the
// record at 16 to 21 (number 1, value 1000) and the CRC at 22, high byte first. The length counts
// the 14 bytes from 8 to 21.
const Bytes kDataReply = {0x00, 0x02, 0x0E, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00, 0xD7, 0x00, 0x02,
                          0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0xE8, 0x03, 0x00, 0x00, 0x12, 0x82};

TEST(FaultTable, EveryRowCanBeNamedAndSet) {
    std::set<std::string> names;
    for (const scalesim::FaultKind& kind : scalesim::faultKinds()) {
        SCOPED_TRACE(kind.name);
        EXPECT_TRUE(names.insert(kind.name).second) << "a second row of this name is unreachable";
        EXPECT_NE(kind.act, nullptr);
        const std::vector<std::string> choices = scalesim::faultChoices(kind);
        if (kind.value == scalesim::FaultValue::Choice)
            EXPECT_GE(choices.size(), 2u) << "an off word and at least one more";
        else
            EXPECT_TRUE(choices.empty());
        // Any fault can be turned off by its name.
        scalesim::Faults faults;
        // The Faults object is new for each row, so a row must accept "=off" even when it was
        // never turned on.
        std::string error;
        EXPECT_TRUE(faults.set(std::string(kind.name) + "=off", error)) << error;
    }
}

TEST(FaultTable, RefusesWhatItDoesNotTakeAndKeepsTheSetting) {
    struct Case {
        const char* setting;
        const char* message;  // part of the reason given
    };
    // Each message is matched as a part of the whole text. The one for "bogus" lists six names in
    // table order, so reordering those rows breaks it, while adding a row after them does not.
    const Case cases[] = {
        {"", "no fault is called \"\""},
        {"bogus", "the faults are drop, delay, split, corrupt-crc, nak, close-after"},
        {"=3", "no fault is called"},
        {"Drop=1", "no fault is called \"Drop\""},  // names are exact
        {"drop", "needs a value: drop=N"},
        {"drop=", "does not take \"\""},
        {"drop=-1", "does not take \"-1\""},
        {"drop=1x", "does not take \"1x\""},
        {"delay=0.5", "does not take \"0.5\""},
        {"nak", "needs a value: nak=none|all|deletes"},
        {"nak=some", "write nak=none|all|deletes"},
        {"corrupt-crc=1", "write corrupt-crc or corrupt-crc=off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        scalesim::Faults faults;
        std::string error;
        // nak=all serves as a witness: if a refused setting cleared or replaced it, the run below
        // would answer 0x06 instead of 0x15.
        ASSERT_TRUE(faults.set("nak=all", error)) << error;
        EXPECT_FALSE(faults.set(c.setting, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(run(faults, 0, kAck).bytes, Bytes{0x15}) << "the earlier setting holds";
    }
}

// The steps of a case are consecutive frames through one Faults object, so their order matters:
// with drop=2 the first two frames get nothing and the third gets its own reply.
TEST(FaultTable, EachFaultChangesTheAnswerAsItsRowSays) {
    struct Step {
        std::uint16_t command;
        Bytes reply;     // what the frame would get without faults
        Bytes expected;  // what goes out
        bool close;
    };
    struct Case {
        const char* what;
        std::vector<const char*> settings;
        std::vector<Step> steps;
    };
    // Flipping every bit turns the CRC 12 82 into ED 7D, which can never equal the right one.
    const Bytes spoilt = [] {
        Bytes b = kDataReply;
        b[22] ^= 0xFF;
        b[23] ^= 0xFF;
        return b;
    }();
    // The counted write faults must skip other commands. With lose-write=2 the read and the delete
    // do not count, so the fourth frame, the second with command 0, is the one lost. Nearly every
    // counted case ends with an ordinary frame, to show that the fault does not repeat.
    const Case cases[] = {
        {"drop counts down, then replies come again",
         {"drop=2"},
         {{0, kAck, {}, false}, {2, kDataReply, {}, false}, {0, kAck, kAck, false}}},
        {"drop=0 is no fault", {"drop=0"}, {{0, kAck, kAck, false}}},
        {"NAK to deletes only (1 and 8), the rest carried out",
         {"nak=deletes"},
         {{1, kAck, {0x15}, false}, {8, kAck, {0x15}, false}, {0, kAck, kAck, false}}},
        {"NAK to every frame", {"nak=all"}, {{2, kDataReply, {0x15}, false}}},
        {"nak=none undoes nak=all", {"nak=all", "nak=none"}, {{0, kAck, kAck, false}}},
        {"close on the second frame only",
         {"close-after=2"},
         {{0, kAck, kAck, false}, {0, kAck, {}, true}, {0, kAck, kAck, false}}},
        {"a close wins over a NAK", {"nak=all", "close-after=1"}, {{0, kAck, {}, true}}},
        {"CRC spoilt where there is one; one status byte stays",
         {"corrupt-crc"},
         {{2, kDataReply, spoilt, false}, {0, kAck, kAck, false}}},
        {"corrupt-crc=off",
         {"corrupt-crc", "corrupt-crc=off"},
         {{2, kDataReply, kDataReply, false}}},
        {"a dropped reply has no CRC left to spoil",
         {"drop=1", "corrupt-crc"},
         {{2, kDataReply, {}, false}, {2, kDataReply, spoilt, false}}},
        {"from the second frame on, each gets the one before's answer",
         {"previous-reply"},
         {{0, kAck, kAck, false}, {2, kDataReply, kAck, false}, {0, kAck, kDataReply, false}}},
        {"garbage in front of every reply",
         {"garbage=3"},
         {{0, kAck, {0xA5, 0xA5, 0xA5, 0x06}, false}}},
        {"a length of 0xFFFF: in a data reply, or as the start of one",
         {"huge-length"},
         {{2, kDataReply,
           [] {
               // Only the length changes; the CRC stays that of the original reply.
               Bytes b = kDataReply;
               b[2] = b[3] = 0xFF;
               return b;
           }(),
           false},
          {0, kAck, {0x00, 0x02, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false}}},
        {"the second write is lost: neither carried out nor answered, once",
         {"lose-write=2"},
         {{2, kDataReply, kDataReply, false},
          {0, kAck, kAck, false},
          {1, kAck, kAck, false},
          {0, kAck, {}, false},
          {0, kAck, kAck, false}}},
        {"NAK to the second write only",
         {"nak-write=2"},
         {{0, kAck, kAck, false},
          {8, kAck, kAck, false},
          {0, kAck, {0x15}, false},
          {0, kAck, kAck, false}}},
        {"the first write's answer again, in front of the next frame's, once",
         {"duplicate-ack=1"},
         {{2, kDataReply, kDataReply, false},
          {0, kAck, kAck, false},
          {2, kDataReply,
           [] {
               // The repeated status byte comes first, so the read gets 25 bytes: 06, then the 24
               // of its own reply.
               Bytes b = kAck;
               b.insert(b.end(), kDataReply.begin(), kDataReply.end());
               return b;
           }(),
           false},
          {0, kAck, kAck, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scalesim::Faults faults;
        std::string error;
        // Settings are applied in the order listed, which the cases that turn a fault on and off
        // again depend on.
        for (const char* setting : c.settings)
            ASSERT_TRUE(faults.set(setting, error)) << setting << ": " << error;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i + 1));
            const Step& s = c.steps[i];
            const Answer a = run(faults, s.command, s.reply);
            EXPECT_EQ(a.close, s.close);
            // The bytes of a closing answer are not compared, so the expected bytes in those steps
            // have no effect.
            if (!a.close) {
                EXPECT_EQ(a.bytes, s.expected);
            }
        }
    }
}

TEST(FaultTable, WrongRecordSizeKeepsTheReplyWellFormed) {
    scalesim::Faults faults;
    std::string error;
    ASSERT_TRUE(faults.set("wrong-size", error)) << error;
    const Answer a = run(faults, 2, kDataReply);
    // The 6-byte tare record padded to 8, length and CRC made to match.
    ASSERT_EQ(a.bytes.size(), 26u) << scalelink::test::toHex(a.bytes);
    // The length grows with the record, from 14 to 16.
    EXPECT_EQ(scalesim::getU16(&a.bytes[2]), 0x10) << "length";
    EXPECT_EQ(scalesim::getU16(&a.bytes[6]), 8) << "record size";
    EXPECT_EQ(Bytes(a.bytes.begin() + 16, a.bytes.begin() + 24),
              (Bytes{0x01, 0x00, 0xE8, 0x03, 0x00, 0x00, 0x00, 0x00}));
    // The CRC runs over the length field, the four bytes after it and the 16 counted bytes: 22
    // bytes from index 2 to 23, without the two leading bytes.
    const std::uint16_t crc = scalesim::crc16(&a.bytes[2], 0x10 + 6);
    EXPECT_EQ(a.bytes[24], crc >> 8);
    EXPECT_EQ(a.bytes[25], crc & 0xFF);
    EXPECT_EQ(run(faults, 0, kAck).bytes, kAck) << "no records, nothing to widen";
}

TEST(FaultTable, ResetAfterCountsFramesLikeCloseAfter) {
    scalesim::Faults faults;
    std::string error;
    ASSERT_TRUE(faults.set("reset-after=2", error)) << error;
    EXPECT_FALSE(run(faults, 0, kAck).reset);
    const Answer second = run(faults, 0, kAck);
    EXPECT_TRUE(second.reset);
    // Reset and close are separate flags, and this fault must set only the first.
    EXPECT_FALSE(second.close);
    EXPECT_FALSE(run(faults, 0, kAck).reset) << "once";
}

TEST(FaultTable, DelayAndSplitSayHowTheReplyGoesOut) {
    scalesim::Faults faults;
    std::string error;
    // Taken with nothing set, this is the baseline that clear() has to bring back at the end.
    Answer a = run(faults, 0, kAck);
    EXPECT_EQ(a.delay.count(), 0);
    EXPECT_FALSE(a.split);

    ASSERT_TRUE(faults.set("delay=80", error)) << error;
    ASSERT_TRUE(faults.set("split=0", error)) << error;  // on, with no pause
    a = run(faults, 0, kAck);
    EXPECT_EQ(a.delay.count(), 80);
    EXPECT_TRUE(a.split);
    EXPECT_EQ(a.pause.count(), 0);
    // Both faults change only how the reply is sent, not its bytes.
    EXPECT_EQ(a.bytes, kAck);

    faults.clear();
    a = run(faults, 0, kAck);
    EXPECT_EQ(a.delay.count(), 0);
    EXPECT_FALSE(a.split);
}

}  // namespace
