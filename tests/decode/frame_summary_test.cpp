// The one-line summaries of request frames and replies, on a table of
// frames: names, keys, counts and CRC verdicts as a reader of a trace
// needs them, and what is said of bytes that are no whole frame.
#include "decode/frame_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/bytes.h"
#include "protocol/header.h"
#include "protocol/reply.h"
#include "protocol/request_frame.h"
#include "support/bytes.h"

namespace scalelink::decode {
namespace {

using test::Bytes;
using test::fromHex;
using test::toHex;

// count records of size bytes, record i keyed keys[i] (width bytes at 0).
Bytes keyedRecords(std::size_t size, int width, const std::vector<std::uint32_t>& keys) {
    // Parentheses make this a count of zero bytes, so everything in a record past its key is 0.
    // keyedRecords(6, 1, {4, 5}) gives 12 bytes with 4 at offset 0 and 5 at offset 6.
    Bytes out(keys.size() * size, 0);
    // width must not exceed size, or the last key would be written past the end of the buffer. The
    // low byte comes first: key 512 at width 4 is stored as 00 02 00 00.
    for (std::size_t i = 0; i < keys.size(); ++i) storeLE(out.data() + i * size, width, keys[i]);
    return out;
}

// Builds a whole request frame through the protocol's own writer, so its CRC fits its content.
// count and size are taken as given and not derived from records; a consistent frame needs
// records.size() to be count times size.
Bytes frame(std::uint16_t type, std::uint16_t command, std::size_t count, std::size_t size,
            const Bytes& records) {
    // The buffer gets its final length before the writer fills it. One tare record of 6 bytes
    // needs 6 + 17 = 23 bytes, the length of kTareWrite.
    Bytes out(records.size() + protocol::request::kOverhead);
    protocol::writeFrame(out, {0, type, command, 1, 1}, static_cast<std::uint16_t>(count),
                         static_cast<std::uint16_t>(size), records);
    return out;
}

// A status byte, then a frame in the request layout.
Bytes dataReply(std::uint8_t status, std::uint16_t type, std::uint16_t command, std::size_t count,
                std::size_t size, const Bytes& records) {
    // Braces make this one byte holding status. With parentheses it would be status many zero
    // bytes, and status 0 would vanish from the reply.
    Bytes out{status};
    const Bytes f = frame(type, command, count, size, records);
    out.insert(out.end(), f.begin(), f.end());
    return out;
}

// Seven bytes surround the data, so 290 data bytes give a reply of 297. The fill value 0x11 is
// arbitrary: the summaries tell the kind, the sizes and the CRC verdict, not the data.
Bytes reportReply(std::uint16_t kind, std::size_t dataBytes) {
    Bytes out(dataBytes + protocol::report_reply::kOverhead);
    protocol::writeReportReply(out, kind, Bytes(dataBytes, 0x11));
    return out;
}

// Flips every bit of the last byte, which belongs to the CRC, so the check must fail while
// lengths, type and keys stay readable. It works on a copy, leaving shared samples such as
// kTareWrite intact. b must not be empty.
Bytes spoilLast(Bytes b) {
    b.back() ^= 0xFF;
    return b;
}

// Keeps the first n bytes of a copy. n should not exceed the length, because resize would then
// append zeros instead of cutting.
Bytes cut(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

// Selector kind, first and last number, then zeros up to the record size.
Bytes selector(std::uint8_t kind, std::uint32_t first, std::uint32_t last, std::size_t size) {
    // The kind lies at offset 0, first at 1 to 4 and last at 5 to 8, both low byte first, so size
    // has to be at least 9 to hold them.
    return test::bytesOf({{kind}, test::le32(first), test::le32(last)}, size);
}

// The write of one tare record (number 1, 1000 g), as the protocol's worked
// example gives it.
const Bytes kTareWrite =
    fromHex("02 0E 00 01 00 06 00 00 D7 00 00 00 01 00 01 01 00 E8 03 00 00 4D CE");

// One row of the request table. what only labels a failure; the comparison is between bytes and
// summary.
struct RequestCase {
    const char* what;
    Bytes bytes;
    const char* summary;
};

TEST(FrameSummary, Requests) {
    // Keys a constant step apart are given as a range, such as 512..1024, and others are listed.
    // For the report reads, number 999999 is 0x0F423F, so kind 0 followed by its low byte 3F reads
    // as key 0x3F00, or 16128.
    const std::vector<RequestCase> cases = {
        {"tare write", kTareWrite, "Tare WRITE key 1, 1 x 6 bytes, CRC ok"},
        {"PLU write of 8 keys in a row",
         frame(207, 0, 8, 68, keyedRecords(68, 4, {1, 2, 3, 4, 5, 6, 7, 8})),
         "PLU WRITE keys 1..8, 8 x 68 bytes, CRC ok"},
        {"PLU write of scattered keys", frame(207, 0, 3, 68, keyedRecords(68, 4, {3, 9, 4})),
         "PLU WRITE keys 3, 9, 4, 3 x 68 bytes, CRC ok"},
        {"BRAM blocks a step apart", frame(802, 0, 2, 516, keyedRecords(516, 4, {512, 1024})),
         "BRAM WRITE keys 512..1024, 2 x 516 bytes, CRC ok"},
        {"PLU read", frame(207, 2, 1, 68, keyedRecords(68, 4, {12})),
         "PLU READ key 12, 1 x 68 bytes, CRC ok"},
        {"PLU read greater or equal", frame(207, 3, 1, 68, keyedRecords(68, 4, {0})),
         "PLU READ GE key 0, 1 x 68 bytes, CRC ok"},
        {"run message: no key", frame(213, 0, 1, 100, Bytes(100, 0x20)),
         "Run Message WRITE, 1 x 100 bytes, CRC ok"},
        {"record size other than the type's", frame(215, 0, 1, 8, keyedRecords(8, 1, {1})),
         "Tare WRITE key 1, 1 x 8 bytes (Tare records are 6), CRC ok"},
        {"delete-all, the protocol's worked example",
         fromHex("02 10 00 01 00 08 00 00 CF 00 08 00 01 00 01 00 00 00 00 00 00 00 00 60 63"),
         "PLU DELETE ALL values 0, 0, CRC ok"},
        {"delete-all with values",
         frame(215, 8, 1, 8, test::bytesOf({test::le32(3), test::le32(9)})),
         "Tare DELETE ALL values 3, 9, CRC ok"},
        {"clock frame", frame(238, 0, 1, 6, fromHex("05 03 18 0E 07 09")),
         "Clock WRITE 2024-03-05 14:07:09, CRC ok"},
        {"clock frame, second form", frame(238, 255, 1, 6, fromHex("1F 0C 1A 17 3B 00")),
         "Clock VARIANT QUERY 2026-12-31 23:59:00, CRC ok"},
        // The key is the selector's first two bytes: kind 0, first number 5.
        {"PLU total report read", frame(909, 3, 1, 58, selector(0, 5, 5, 58)),
         "report read PLU Total Report READ GE key 1280, numbers 5..5, 1 x 58 bytes, CRC ok"},
        {"non-PLU report read: the same size, told by its number",
         frame(909, 3, 1, 58, selector(0, 999999, 999999, 58)),
         "report read Non-PLU Report READ GE key 16128, numbers 999999..999999, 1 x 58 bytes, "
         "CRC ok"},
        {"time report read", frame(909, 3, 1, 496, selector(3, 7, 0, 496)),
         "report read Time Report READ GE key 3, numbers 7..0, 1 x 496 bytes, CRC ok"},
        {"report read of no report's size", frame(909, 3, 1, 10, Bytes(10, 0)),
         "report read (no report) READ GE, numbers 0..0, 1 x 10 bytes, CRC ok"},
        {"unknown type and command", frame(999, 77, 1, 4, Bytes(4, 0)),
         "type 999 command 77, 1 x 4 bytes, CRC ok"},
        {"bad CRC", spoilLast(kTareWrite), "Tare WRITE key 1, 1 x 6 bytes, CRC bad"},
        {"count that disagrees with the length",
         [] {
             // Only the count byte changes. Two records of 6 bytes would need a length field of 8
             // + 12 = 20 instead of 14, and the CRC is not recomputed, so the summary has to name
             // both the disagreement and a bad CRC.
             Bytes b = kTareWrite;
             b[protocol::request::kRecordCount] = 2;
             return b;
         }(),
         "Tare WRITE, length field 14 disagrees with 2 x 6 bytes, CRC bad"},
        {"truncated frame", cut(kTareWrite, 10), "truncated frame: 10 of 23 bytes"},
        {"only STX and half a length", fromHex("02 0E"), "truncated frame: 2 bytes"},
        {"length field too small for a header", fromHex("02 03 00 01"),
         "not a frame: length field 3"},
        {"no STX", fromHex("41 42 43"), "not a frame: starts with 0x41"},
        {"nothing", {}, "nothing"},
    };
    // EXPECT lets the loop go on after a mismatch, so one run shows each row that fails, with its
    // bytes in hex.
    for (const RequestCase& c : cases) {
        EXPECT_EQ(describeRequest(c.bytes), c.summary) << c.what << ": " << toHex(c.bytes);
    }
}

// A reply is judged together with the record size of its request, since a report reply does not
// state one: 290 data bytes read as 5 x 58 when the size is 58, but only as 290 bytes when it is
// 0.
struct ReplyCase {
    const char* what;
    Bytes bytes;
    std::size_t recordSize;  // of the request
    const char* summary;
};

TEST(FrameSummary, Replies) {
    // One status byte, 17 bytes of frame overhead and a 6-byte record make 24 bytes, the total
    // that the shortened rows are measured against.
    const Bytes tareReply = dataReply(0, 215, 2, 1, 6, keyedRecords(6, 1, {9}));
    // The command word of a reply carries flags. In 0x4002 the bit 0x4000 says that there are no
    // records, although one is present, and in 0x1234 bits 4 to 11 are 0x23, which gives variant
    // number 35.
    const std::vector<ReplyCase> cases = {
        {"ACK", {0x06}, 0, "ACK"},
        {"NAK", {0x15}, 0, "NAK"},
        {"the variant answer", {0x66}, 0, "variant answer (102)"},
        {"ACK, whatever follows", fromHex("06 02 0E"), 0, "ACK, then 2 bytes"},
        {"another status byte", {0x41}, 0, "status 0x41"},
        {"data reply with a record", dataReply(0, 207, 2, 1, 68, keyedRecords(68, 4, {12})), 68,
         "PLU data reply, 1 record, key 12, CRC ok"},
        {"data reply of two records", dataReply(0, 215, 3, 2, 6, keyedRecords(6, 1, {4, 5})), 6,
         "Tare data reply, 2 records, keys 4..5, CRC ok"},
        {"no-records bit", dataReply(0, 207, 0x4002, 1, 68, keyedRecords(68, 4, {1})), 68,
         "PLU data reply, no records, CRC ok"},
        {"command word past the last valid one", dataReply(0, 207, 0x5000, 1, 68, Bytes(68, 0)), 68,
         "data reply, command word 0x5000 invalid, CRC ok"},
        {"data reply with a bad CRC", spoilLast(tareReply), 6,
         "Tare data reply, 1 record, key 9, CRC bad"},
        {"data reply one byte short", cut(tareReply, 23), 6,
         "truncated data reply: 23 of 24 bytes"},
        {"data reply cut before its records", cut(tareReply, 8), 6,
         "truncated data reply: 8 bytes"},
        {"variant number in bits 4 to 11",
         dataReply(0x66, 238, 0x1234, 1, 6, fromHex("05 03 18 0E 07 09")), 0,
         "variant answer, variant number 35, CRC ok"},
        {"report reply", reportReply(0, 290), 58,
         "report reply kind 0 (PLU Total Report), 5 x 58 bytes, CRC ok"},
        {"report reply, request unknown", reportReply(0, 290), 0,
         "report reply kind 0 (PLU Total Report), 290 data bytes, CRC ok"},
        {"report reply with a bad CRC", spoilLast(reportReply(3, 496)), 496,
         "report reply kind 3 (Time Report), 1 x 496 bytes, CRC bad"},
        {"report reply cut short", cut(reportReply(0, 290), 100), 58,
         "truncated report reply kind 0 (PLU Total Report): 100 of 297 bytes"},
        {"report reply without its kind", fromHex("02 8D 03 00"), 58,
         "truncated report reply: 4 bytes"},
        {"STX without the read code", fromHex("02 0E 00 01"), 0,
         "not a reply: STX without the report read code"},
        {"nothing", {}, 0, "no reply"},
    };
    for (const ReplyCase& c : cases) {
        EXPECT_EQ(describeReply(c.bytes, c.recordSize), c.summary)
            << c.what << ": " << toHex(c.bytes);
    }
}

// Where a trace cuts a stream into frames and replies.
TEST(FrameSummary, Lengths) {
    // The length field counts the 8-byte header and the records, here 8 + 6 = 14. STX, length,
    // count, size and CRC add 9 more, which makes 23.
    EXPECT_EQ(requestLength(kTareWrite), 23u);
    EXPECT_EQ(requestLength(cut(kTareWrite, 3)), 23u);  // the length field is all it needs
    // Zero means that no length can be told. Here the second byte of the length field has not
    // arrived yet.
    EXPECT_EQ(requestLength(fromHex("02 0E")), 0u);
    // A length of 3 cannot hold the 8-byte header, so the field is not believed.
    EXPECT_EQ(requestLength(fromHex("02 03 00")), 0u);
    // Without STX in front, the bytes after it are not read as a length.
    EXPECT_EQ(requestLength(fromHex("41 0E 00")), 0u);

    const Bytes tareReply = dataReply(0, 215, 2, 1, 6, keyedRecords(6, 1, {9}));
    // The expected length is that of the first reply in bytes, which may be more than is there (24
    // from the first 4 bytes) or less (1 for a NAK with an ACK behind it). Zero means that it
    // cannot be told yet.
    const struct {
        const char* what;
        Bytes bytes;
        std::size_t recordSize;
        std::size_t length;
    } cases[] = {
        {"ACK", {0x06}, 0, 1},
        {"NAK", {0x15}, 0, 1},
        {"a lone 102: a frame may follow", {0x66}, 0, 0},
        {"a lone data status: a frame may follow", {0x00}, 0, 0},
        {"NAK, then an ACK", fromHex("15 06"), 0, 1},
        {"data reply by its length field", cut(tareReply, 4), 6, 24},
        {"data reply before its length field", cut(tareReply, 3), 6, 0},
        {"report reply by its kind and the request's size", cut(reportReply(0, 290), 5), 58, 297},
        {"report reply of an unknown size: all there is", reportReply(0, 290), 0, 297},
        {"report reply before its kind", fromHex("02 8D 03"), 58, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replyLength(c.bytes, c.recordSize), c.length) << c.what << ": " << toHex(c.bytes);
    }
}

}  // namespace
}  // namespace scalelink::decode
