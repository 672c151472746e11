// Frame builder and reply parser family, checked against hand-built frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "protocol/crc16.h"
#include "registry/frame_family.h"
#include "registry/registry.h"
#include "scalelink.h"
#include "support/command_header.h"

namespace {

using scalelink::protocol::crc16;
using scalelink::registry::buildFrames;
using scalelink::registry::parseReply;
using Bytes = std::vector<std::uint8_t>;

using scalelink::test::header;

// A status byte followed by one frame of n records, CRC as the scale sends it.
Bytes dataReply(std::uint8_t status, std::uint16_t type, std::uint16_t command,
                const Bytes& records, std::uint16_t n, std::uint16_t size) {
    // The 16 bytes are the status at 0, the 0x02 start byte at 1 and a 14-byte header from 2 on;
    // the records follow at 16. Two-byte fields are little-endian.
    Bytes r(16);
    r.reserve(16 + records.size() + 2);
    r[0] = status;
    r[1] = 0x02;
    // The length field counts the record bytes plus 8, not the whole frame: one 6-byte record
    // gives 14.
    scalelink::storeLE16(&r[2], records.size() + 8);
    scalelink::storeLE16(&r[4], n);
    scalelink::storeLE16(&r[6], size);
    r[8] = 0;
    scalelink::storeLE16(&r[9], type);
    scalelink::storeLE16(&r[11], command);
    scalelink::storeLE16(&r[13], 1);
    r[15] = 1;
    r.insert(r.end(), records.begin(), records.end());
    // The CRC runs from the length field to the last record byte, so the status and the 0x02 are
    // left out: 16 + records - 2 = records + 14. Unlike the header fields it goes high byte first.
    const std::uint16_t crc = crc16(&r[2], records.size() + 14);
    r.push_back(static_cast<std::uint8_t>(crc >> 8));
    r.push_back(static_cast<std::uint8_t>(crc));
    return r;
}

// A report reply has no status byte and no count or size fields: 0x02, two fixed bytes, the kind
// in little-endian order, the data, then the CRC over everything after the 0x02. That makes data +
// 7 bytes.
Bytes reportReply(std::uint16_t kind, const Bytes& data) {
    Bytes r{0x02, 0x8D, 0x03, static_cast<std::uint8_t>(kind),
            static_cast<std::uint8_t>(kind >> 8)};
    r.insert(r.end(), data.begin(), data.end());
    const std::uint16_t crc = crc16(&r[1], data.size() + 4);
    r.push_back(static_cast<std::uint8_t>(crc >> 8));
    r.push_back(static_cast<std::uint8_t>(crc));
    return r;
}

// Takes a frame as the host builds it, with 0x02 at 0 and the length at 1. The length is records +
// 8, so length + 6 covers the header and records, and the CRC follows at length + 7. For one
// 6-byte record the length is 14, 20 bytes are summed and the CRC sits at 21 and 22. The length is
// trusted, so check it separately.
bool crcOk(const std::uint8_t* frame) {
    const std::size_t length = scalelink::loadLE16(frame + 1);
    const std::uint16_t crc = crc16(frame + 1, length + 6);
    return frame[length + 7] == (crc >> 8) && frame[length + 8] == (crc & 0xFF);
}

// The registry is shared state, so each test registers the handlers afresh and clears them
// afterwards; buildFrames and parseReply are then called with a record size as their first
// argument.
class FrameFamily : public ::testing::Test {
  protected:
    void SetUp() override { scalelink::registry::RegisterHandlers(6); }
    void TearDown() override { scalelink::registry::clearRegistry(); }
};

TEST_F(FrameFamily, TareRecordFrameIsExact) {
    const CMDHEADER h = header(215, 0);
    const Bytes rec{0x01, 0x00, 0xE8, 0x03, 0x00, 0x00};
    // The 0xAA fill makes the zero expected after the frame proof that the builder wrote it.
    Bytes out(2048, 0xAA);
    ASSERT_EQ(buildFrames(6, &h, rec.data(), rec.size(), 1, out.data(), out.size(), 0), 23);
    // 0x0E is 6 + 8, 0xD7 is type 215, the record starts at offset 15 and the last two bytes are
    // the CRC, high byte first.
    const Bytes expected{0x02, 0x0E, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00, 0xD7, 0x00, 0x00, 0x00,
                         0x01, 0x00, 0x01, 0x01, 0x00, 0xE8, 0x03, 0x00, 0x00, 0x4D, 0xCE};
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 23), expected);
    EXPECT_EQ(out[23], 0) << "the rest of the area is cleared";
}

TEST_F(FrameFamily, PluRecordsGoEightToAFrame) {
    const CMDHEADER h = header(207, 0);
    Bytes recs(20 * 68);
    // Every byte of a record holds its number counted from 1, so a single byte shows which record
    // landed where.
    for (std::size_t i = 0; i < recs.size(); ++i) recs[i] = static_cast<std::uint8_t>(i / 68 + 1);
    Bytes out(2048);
    // Each frame adds 17 bytes to its records: 8 x 68 + 17 = 561 twice, then 4 x 68 + 17 = 289,
    // together 1411.
    ASSERT_EQ(buildFrames(68, &h, recs.data(), recs.size(), 20, out.data(), out.size(), 0), 1411);
    const std::size_t starts[] = {0, 561, 1122};
    const int counts[] = {8, 8, 4};
    for (int f = 0; f < 3; ++f) {
        const std::uint8_t* frame = &out[starts[f]];
        SCOPED_TRACE(f);
        EXPECT_EQ(frame[0], 0x02);
        EXPECT_EQ(scalelink::loadLE16(frame + 1), counts[f] * 68 + 8);
        EXPECT_EQ(scalelink::loadLE16(frame + 3), counts[f]);
        EXPECT_EQ(scalelink::loadLE16(frame + 5), 68);
        EXPECT_EQ(scalelink::loadLE16(frame + 8), 207);
        // Numbering runs on across frames: the third starts with record 17 and ends with 20.
        EXPECT_EQ(frame[15], 8 * f + 1) << "first record of the frame";
        EXPECT_EQ(frame[15 + (counts[f] - 1) * 68], 8 * f + counts[f]) << "last record";
        EXPECT_TRUE(crcOk(frame));
    }
}

TEST_F(FrameFamily, OneRecordPerFrameForOtherTypesAndReportsCarry909) {
    const CMDHEADER tare = header(215, 0);
    const Bytes recs(18, 7);
    Bytes out(2048);
    // Three separate frames of 6 + 17 = 23 bytes; a shared frame would take only 35.
    ASSERT_EQ(buildFrames(6, &tare, recs.data(), recs.size(), 3, out.data(), out.size(), 0), 69);
    for (int f = 0; f < 3; ++f) EXPECT_TRUE(crcOk(&out[23 * f]));

    const CMDHEADER report = header(4001, 2);
    const Bytes rec(58);
    ASSERT_EQ(buildFrames(58, &report, rec.data(), rec.size(), 1, out.data(), out.size(), 0), 75);
    // The header asked for type 4001, yet the type field of the frame holds 909.
    EXPECT_EQ(scalelink::loadLE16(&out[8]), 909);
    EXPECT_TRUE(crcOk(out.data()));
}

TEST_F(FrameFamily, BuilderRefusalsLeaveTheAreaCleared) {
    const CMDHEADER plu = header(207, 0);
    // The 30 records alone are 2040 bytes and would fit in 2048; the four frames they need add 4 x
    // 17 and bring the total to 2108.
    const Bytes recs(30 * 68, 0x55);
    struct Case {
        const char* what;
        const void* records;
        unsigned long recordsLen;
        int count;
        unsigned long outLen;
    } cases[] = {
        {"30 PLU records need 2108 bytes", recs.data(), recs.size(), 30, 2048},
        {"null records", nullptr, 0, 1, 2048},
        {"fewer record bytes than the count", recs.data(), 67, 1, 2048},
        {"negative count", recs.data(), recs.size(), -1, 2048},
        {"area one byte short of the frame", recs.data(), recs.size(), 1, 84},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out(2048, 0xAA);
        EXPECT_EQ(buildFrames(68, &plu, c.records, c.recordsLen, c.count, out.data(), c.outLen, 0),
                  -1);
        // Only the outLen bytes the builder was told about are compared; in the last case that is
        // 84, one less than 68 + 17.
        EXPECT_EQ(Bytes(out.begin(), out.begin() + c.outLen), Bytes(c.outLen, 0));
    }
    Bytes out(2048);
    // A count of zero is no refusal: it gives a length of 0, not -1.
    EXPECT_EQ(buildFrames(68, &plu, recs.data(), recs.size(), 0, out.data(), out.size(), 0), 0);
}

TEST_F(FrameFamily, DataReplyChecks) {
    const Bytes tare{0x05, 0x00, 0xD2, 0x04, 0x00, 0x00};
    const Bytes good = dataReply(0x15, 215, 2, tare, 1, 6);
    ASSERT_EQ(good.size(), 24u);
    Bytes badCrc = good;
    badCrc.back() ^= 1;
    Bytes noStx = good;
    noStx[1] = 0x03;
    Bytes badLength = good;
    // The low byte of the length was 14, from 1 x 6 + 8.
    badLength[2] = 15;  // no longer n x size + 8
    struct Case {
        const char* what;
        Bytes reply;
        unsigned long len;
        int expected;
    } cases[] = {
        {"status 6 whatever follows", Bytes{0x06, 0x02, 0x00}, 3, 0},
        {"no STX after the status", noStx, 24, -1},
        {"command word above 0x4FFF", dataReply(0x15, 215, 0x5000, tare, 1, 6), 24, -1},
        {"bit 14 set: no records", dataReply(0x15, 215, 0x4002, tare, 1, 6), 24, -2},
        {"length field inconsistent", badLength, 24, -1},
        {"one byte short", good, 23, -1},
        {"CRC mismatch", badCrc, 24, -1},
        {"record size of another member", dataReply(0x15, 215, 2, Bytes(8), 1, 8), 26, -1},
        {"record count reaching past the reply", dataReply(0x15, 215, 2, Bytes(12), 2, 6), 16, -1},
        {"shorter than a frame header", Bytes{0x15, 0x02, 0x0E}, 3, -1},
    };
    // The length is passed apart from the vector, so a case can present a whole reply as cut
    // short. The results tell apart a bare acknowledgement (0), a reply without records (-2) and a
    // malformed one (-1).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint8_t bin[16];
        // Unlike the builder, which clears its area on refusal, the parser must leave both outputs
        // alone in these cases, and the fill shows it.
        std::memset(bin, 0xAA, sizeof bin);
        char text[64];
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(parseReply(6, c.reply.data(), c.len, bin, sizeof bin, text, sizeof text, ","),
                  c.expected);
        EXPECT_EQ(bin[0], 0xAA) << "outputs untouched";
        EXPECT_EQ(text[0], 'x');
    }
}

TEST_F(FrameFamily, DataReplyRecordsCopiedAndConverted) {
    // Two records, each a two-byte key and a four-byte value in little-endian order: 0xD2 0x04 is
    // 1234, printed as 1.234.
    const Bytes tare{0x05, 0x00, 0xD2, 0x04, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00};
    const Bytes reply = dataReply(0x15, 215, 2, tare, 2, 6);
    Bytes bin(20, 0xAA);
    char text[64];
    ASSERT_EQ(
        parseReply(6, reply.data(), reply.size(), bin.data(), bin.size(), text, sizeof text, ","),
        16);
    EXPECT_STREQ(text, "5,1.234,6,0.001,");
    EXPECT_EQ(Bytes(bin.begin(), bin.begin() + 12), tare);
    EXPECT_EQ(Bytes(bin.begin() + 12, bin.end()), Bytes(8, 0)) << "rest of binOut cleared";

    // Null outputs are skipped, a binary area too small is refused.
    EXPECT_EQ(parseReply(6, reply.data(), reply.size(), nullptr, 0, nullptr, 0, ","), 0);
    // Two records need 12 bytes, so 11 is one too few, even though the text area has ample room.
    EXPECT_EQ(parseReply(6, reply.data(), reply.size(), bin.data(), 11, text, sizeof text, ","),
              -1);
}

TEST_F(FrameFamily, ConverterFailingPartWayStaysInsideTheTextArea) {
    const Bytes tare{0x05, 0x00, 0xD2, 0x04, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00};
    const Bytes reply = dataReply(0x15, 215, 2, tare, 2, 6);
    char text[32];
    std::memset(text, 'x', sizeof text);
    // Room for the first line ("5,1.234," and its NUL) but not the second.
    EXPECT_EQ(parseReply(6, reply.data(), reply.size(), nullptr, 0, text, 12, ","), -1);
    // The first line takes 8 of the 12 bytes, which leaves 4 for a second line that needs 8. What
    // the 12 bytes hold after the failure is left open; only the bytes beyond them are checked.
    EXPECT_EQ(std::string(text + 12, 20), std::string(20, 'x'));
}

TEST_F(FrameFamily, TextAreaFilledExactlyGivesTheTextLength) {
    // The BRAM writer hands out its 512 data bytes without a terminator.
    Bytes block(516);
    // Byte values repeat every 256, and the text starts at block offset 4, so a copy from the
    // wrong offset would not match.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
    const Bytes reply = dataReply(0x15, 802, 2, block, 1, 516);
    char text[512];
    EXPECT_EQ(parseReply(516, reply.data(), reply.size(), nullptr, 0, text, sizeof text, ","), 512);
    // Compared as bytes because the text fills the array and has no NUL for a string comparison to
    // stop at.
    EXPECT_EQ(Bytes(text, text + 512), Bytes(block.begin() + 4, block.end()));
}

TEST_F(FrameFamily, ReportReplyOfKindZeroReadThroughMemberOf58) {
    // The data is five times the member's 58 bytes, so the size given to parseReply does not have
    // to equal the length of a report's data.
    Bytes data(290);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    const Bytes reply = reportReply(0, data);
    ASSERT_EQ(reply.size(), 297u);
    Bytes bin(400, 0xAA);
    char text[2048];
    char direct[2048];
    const int result =
        parseReply(58, reply.data(), reply.size(), bin.data(), bin.size(), text, sizeof text, ",");
    EXPECT_EQ(result,
              BinToStrPluTotal_Report_0(data.data(), data.size(), direct, sizeof direct, ","));
    // The text is compared only when the converter reports some; otherwise the equal results are
    // the whole check.
    if (result > 0) {
        EXPECT_STREQ(text, direct);
    }
    EXPECT_EQ(Bytes(bin.begin(), bin.begin() + 290), data);
    EXPECT_EQ(Bytes(bin.begin() + 290, bin.end()), Bytes(110, 0));

    Bytes badCrc = reply;
    // Offset 100 lies inside the data, which starts at 5, so only the CRC can reveal the change.
    badCrc[100] ^= 1;
    EXPECT_EQ(parseReply(58, badCrc.data(), badCrc.size(), nullptr, 0, nullptr, 0, ","), -1);
    EXPECT_EQ(parseReply(58, reply.data(), 296, nullptr, 0, nullptr, 0, ","), -1);
    // The binary area must hold all 290 data bytes; 289 is refused even with no text wanted.
    EXPECT_EQ(parseReply(58, reply.data(), reply.size(), bin.data(), 289, nullptr, 0, ","), -1);
}

}  // namespace
