// The one request-frame writer against frames written out by hand.
#include "protocol/request_frame.h"

#include <gtest/gtest.h>

#include "support/bytes.h"

namespace scalelink::protocol {
namespace {

using test::Bytes;
using test::fromHex;
using test::toHex;

struct FrameCase {
    const char* what;
    Header header;
    std::uint16_t count;
    std::uint16_t recordSize;
    const char* records;  // hex
    const char* frame;    // hex
};

// The last row shows the header layout, as each of its bytes differs: 7F, then 34 12 and 9A 78 as
// words with the low byte first, a fixed 00 behind the 56, and BC at the end. The length field
// counts the 8 header bytes and the records, so 6 record bytes give 14, or 0E 00. The CRC behind
// the records has its high byte first.
const FrameCase kFrames[] = {
    {"one tare record",
     {0, 215, 0, 1, 1},
     1,
     6,
     "01 00 E8 03 00 00",
     "02 0E 00 01 00 06 00 00 D7 00 00 00 01 00 01 01 00 E8 03 00 00 4D CE"},
    {"delete-all of PLU: the header as it is, two zero values",
     {0, 207, 8, 1, 1},
     1,
     8,
     "00 00 00 00 00 00 00 00",
     "02 10 00 01 00 08 00 00 CF 00 08 00 01 00 01 00 00 00 00 00 00 00 00 60 63"},
    {"clock, 5 March 2024 14:07:09",
     {0, 238, 0, 1, 1},
     1,
     6,
     "05 03 18 0E 07 09",
     "02 0E 00 01 00 06 00 00 EE 00 00 00 01 00 01 05 03 18 0E 07 09 05 FA"},
    {"clock, second form",
     {0, 238, 255, 1, 1},
     1,
     6,
     "05 03 18 0E 07 09",
     "02 0E 00 01 00 06 00 00 EE 00 FF 00 01 00 01 05 03 18 0E 07 09 BC F1"},
    {"every header byte carried",
     {0x7F, 0x1234, 0x56, 0x789A, 0xBC},
     0,
     4,
     "",
     "02 08 00 00 00 04 00 7F 34 12 56 00 9A 78 BC A6 F7"},
};

TEST(RequestFrame, WrittenByteForByte) {
    for (const FrameCase& c : kFrames) {
        SCOPED_TRACE(c.what);
        const Bytes records = fromHex(c.records);
        const Bytes expected = fromHex(c.frame);
        // Three spare bytes with a known fill show a write past the end of the frame.
        Bytes out(expected.size() + 3, 0xAA);
        ASSERT_EQ(writeFrame(out, c.header, c.count, c.recordSize, records), expected.size());
        EXPECT_EQ(toHex(out.data(), expected.size()), toHex(expected));
        EXPECT_EQ(toHex(out.data() + expected.size(), 3), "AA AA AA") << "nothing written beyond";
        // The length field is the frame size less 9: start byte, length, count, record size and
        // CRC lie outside it. A 23-byte frame gives 14.
        EXPECT_TRUE(frameCrcMatches(out.data(), expected.size() - 9));
        // One flipped bit in the middle falls inside the checked range, and a CRC-16 detects every
        // single-bit error.
        out[expected.size() / 2] ^= 1;
        EXPECT_FALSE(frameCrcMatches(out.data(), expected.size() - 9));
    }
}

TEST(RequestFrame, RefusalsLeaveTheAreaUntouched) {
    const Header tare{0, 215, 0, 1, 1};
    const Bytes record(6, 1);
    struct Case {
        const char* what;
        std::size_t outSize;
        std::uint16_t count;
        std::size_t recordBytes;
    } cases[] = {
        {"area one byte short", 22, 1, 6},
        {"fewer record bytes than count x size", 64, 1, 5},
        {"more record bytes than count x size", 64, 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out(c.outSize, 0xAA);
        EXPECT_EQ(writeFrame(out, tare, c.count, 6, {record.data(), c.recordBytes}), 0u);
        // Comparing the whole area shows that the refusal comes before the first byte is written.
        EXPECT_EQ(out, Bytes(c.outSize, 0xAA));
    }
}

TEST(RequestFrame, FramesCountedByTheirLengthFields) {
    // Frames of 1 tare record, 2 tare records and 0 records, back to back.
    Bytes frames(23 + 29 + 17);
    const Bytes records(12, 3);
    const Header tare{0, 215, 0, 1, 1};
    std::size_t at = writeFrame(frames, tare, 1, 6, {records.data(), 6});
    // Each frame starts where the last one ended, as writeFrame returns the bytes it wrote:
    // offsets 0, 23 and 52, with 69 at the end.
    at += writeFrame(std::span(frames).subspan(at), tare, 2, 6, records);
    at += writeFrame(std::span(frames).subspan(at), tare, 0, 6, {});
    ASSERT_EQ(at, frames.size());
    EXPECT_EQ(frameCount(frames.data(), frames.size()), 3);
    // Cut at 23 bytes, the same area holds just its first frame.
    EXPECT_EQ(frameCount(frames.data(), 23), 1);
    EXPECT_EQ(frameCount(frames.data(), 0), 0);
}

}  // namespace
}  // namespace scalelink::protocol
