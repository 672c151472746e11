/*
 * Checks the keyboard converter, which turns a line of ten columns into a 258-byte record with a
 * table of 109 key codes, and back. The reader computes the whole table from the tail length, the
 * special key and its switch; the writer recovers the special key from a single slot of it.
 * Expected tables are put together from runs of consecutive codes with run() and keys(), and
 * keyboard() places them in a record.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record_fixtures.h"
#include "scalelink.h"

namespace scalelink::records::testing {
namespace {

constexpr std::size_t kSize = 258;

// Key codes first..last, counting up (or down when last < first).
std::vector<std::uint16_t> run(std::uint16_t first, std::uint16_t last) {
    std::vector<std::uint16_t> out;
    if (first <= last) {
        // The counter is wider than the codes so that it can pass last even when last is 0xFFFF; a
        // 16-bit counter would wrap to 0 and never stop.
        for (std::uint32_t c = first; c <= last; ++c) out.push_back(static_cast<std::uint16_t>(c));
    } else {
        // Counting down needs last above 0, because an unsigned counter never falls below 0. The
        // lowest end used here is 0x802.
        for (std::uint32_t c = first; c >= last; --c) out.push_back(static_cast<std::uint16_t>(c));
    }
    return out;
}

// A braced single code such as {0x403} is a run of one key with that value, not a length.
std::vector<std::uint16_t> keys(std::initializer_list<std::vector<std::uint16_t>> runs) {
    std::vector<std::uint16_t> out;
    for (const auto& r : runs) out.insert(out.end(), r.begin(), r.end());
    return out;
}

// The record a reader builds: header bytes, option flags and the key table.
Bytes keyboard(std::uint8_t first, std::uint8_t tail, std::uint16_t flags,
               const std::vector<std::uint16_t>& table) {
    // Offsets 3 to 37 stay 0, the option word is at 38 and the table starts at 40: 40 + 2 x 109 =
    // 258. Slots without a key also stay 0.
    Bytes rec(kSize, 0);
    // The reader stores 5 here whatever the first column says, so lines starting with 9 or 0
    // expect it too.
    rec[0] = 5;
    rec[1] = first;
    rec[2] = tail;
    rec[38] = static_cast<std::uint8_t>(flags);
    rec[39] = static_cast<std::uint8_t>(flags >> 8);
    for (std::size_t i = 0; i < table.size() && i < 109; ++i) {
        rec[40 + 2 * i] = static_cast<std::uint8_t>(table[i]);
        rec[41 + 2 * i] = static_cast<std::uint8_t>(table[i] >> 8);
    }
    return rec;
}

TEST(Keyboard, ReadBuildsTheKeyTable) {
    // The table is two blocks, each with regular keys from 0x601 on and then tail keys counting
    // down. A block has 29 - tail regular keys but at least 24, and tail - 1 tail keys: tail 4
    // gives 25 and 3. A special key replaces the 25th regular key, so 0x403 stands where 0x619
    // would be and the second block still starts at 0x61A. The byte at offset 1 is 34 - tail.
    checkReads(StrToBinKeyConfig,
               {
                   {"worked example: tail 4, special key 3", "9,4,3,1,0,0,0,0,0,0",
                    keyboard(30, 4, 0x012C,
                             keys({run(0x601, 0x618),
                                   {0x403},
                                   run(0x804, 0x802),
                                   run(0x61A, 0x631),
                                   {0x403},
                                   run(0x808, 0x806)}))},
                   {"no special key: 25 regular keys a block", "9,4,3,0,0,0,0,0,0,0",
                    keyboard(30, 4, 0x012C,
                             keys({run(0x601, 0x619), run(0x804, 0x802), run(0x61A, 0x632),
                                   run(0x808, 0x806)}))},
                   {"tail 0: 29 regular keys a block", "0,0,0,0,0,0,0,0,0,0",
                    keyboard(34, 0, 0x012C, keys({run(0x601, 0x61D), run(0x61E, 0x63A)}))},
                   {"tail 1: 28 regular keys a block", "0,1,0,0,0,0,0,0,0,0",
                    keyboard(33, 1, 0x012C, keys({run(0x601, 0x61C), run(0x61D, 0x638)}))},
                   {"tail 6: 24 regular and 5 tail keys", "0,6,0,0",
                    keyboard(28, 6, 0x012C,
                             keys({run(0x601, 0x618), run(0x806, 0x802), run(0x619, 0x630),
                                   run(0x80C, 0x808)}))},
                   {"options all set", "0,4,3,1,1,1,1,1,1,1",
                    keyboard(30, 4, 0x03FF,
                             keys({run(0x601, 0x618),
                                   {0x403},
                                   run(0x804, 0x802),
                                   run(0x61A, 0x631),
                                   {0x403},
                                   run(0x808, 0x806)}))},
                   {"only the lowest bit of an option counts", "0,0,0,0,2,3,0,0,0,0",
                    keyboard(34, 0, 0x012E, keys({run(0x601, 0x61D), run(0x61E, 0x63A)}))},
                   {"special key number low 8 bits", "0,0,257,5",
                    keyboard(34, 0, 0x012C,
                             keys({run(0x601, 0x618),
                                   {0x401},
                                   run(0x61A, 0x61D),
                                   run(0x61E, 0x635),
                                   {0x401},
                                   run(0x637, 0x63A)}))},
               });
}

TEST(Keyboard, LargeTailFillsTheTableAndNoMore) {
    // For tails above 34 the byte at offset 1 wraps to 8 bits: 34 - 200 = -166 is stored as 90.
    // With tail 200 the first block takes 24 regular keys, and its tail fills the other 109 - 24 =
    // 85 slots, from 0x8C8 down to 0x8C8 - 84, so no second block appears.
    checkReads(StrToBinKeyConfig,
               {
                   // 2 x (24 + 1 + 30) = 110 keys: the last one has no slot.
                   {"tail 31 with a special key", "0,31,7,1",
                    keyboard(3, 31, 0x012C,
                             keys({run(0x601, 0x618),
                                   {0x407},
                                   run(0x81F, 0x802),
                                   run(0x61A, 0x631),
                                   {0x407},
                                   run(0x83E, 0x822)}))},
                   {"tail 200: the first block's tail runs to the end", "0,200",
                    keyboard(90, 200, 0x012C, keys({run(0x601, 0x618), run(0x8C8, 0x8C8 - 84)}))},
                   {"tail -1 is 255", "0,-1",
                    keyboard(35, 255, 0x012C, keys({run(0x601, 0x618), run(0x8FF, 0x8FF - 84)}))},
               });
    // Nothing beyond the record in a larger buffer.
    const ReadBack back = readLine(StrToBinKeyConfig, "0,255,1,1", kSize + 16);
    // A tail of 255 asks for far more keys than the table holds, yet the result is still the
    // record size.
    EXPECT_EQ(back.result, 258);
    EXPECT_BYTES(Bytes(16, 0xEE), Bytes(back.record.begin() + kSize, back.record.end()));
}

TEST(Keyboard, Write) {
    Bytes slot24 = Bytes(kSize, 0);
    // Slot 24, at offset 40 + 2 x 24 = 88, decides columns three and four. Below 0x600 it counts
    // as a special key and its number is the slot less 0x400: 0x403 gives 3, 0x5FF gives 511 and 0
    // gives -1024. From 0x600 on both columns are 0. The reader sets option bits 2, 3, 5 and 8
    // (0x012C) in every record, and the writer has no column for them.
    checkWrites(
        BinToStrKeyConfig,
        {
            {"worked example record",
             readLine(StrToBinKeyConfig, "9,4,3,1,0,0,0,0,0,0", kSize).record,
             "5,4,3,1,0,0,0,0,0,0\r\n"},
            {"no special key in slot 24",
             readLine(StrToBinKeyConfig, "9,4,3,0,0,0,0,0,0,0", kSize).record,
             "5,4,0,0,0,0,0,0,0,0\r\n"},
            {"zero record: slot 24 holds 0", Bytes(kSize, 0), "0,0,-1024,1,0,0,0,0,0,0\r\n"},
            {"option bits 0, 1, 4, 6, 7, 9 only",
             bytesOf({{1, 0, 2}, Bytes(35, 0), {0xD3, 0x02}}, kSize),
             "1,2,-1024,1,1,1,1,1,1,1\r\n"},
            {"option bits 2, 3, 5, 8 not shown",
             bytesOf({{1, 0, 2}, Bytes(35, 0), {0x2C, 0x01}}, kSize),
             "1,2,-1024,1,0,0,0,0,0,0\r\n"},
            {"slot 24 0x5FF", bytesOf({Bytes(88, 0), {0xFF, 0x05}}, kSize),
             "0,0,511,1,0,0,0,0,0,0\r\n"},
            {"slot 24 0x600", bytesOf({Bytes(88, 0), {0x00, 0x06}}, kSize),
             "0,0,0,0,0,0,0,0,0,0\r\n"},
        });
}

TEST(Keyboard, RoundTrips) {
    // Text -> binary -> text, for a line with keyboard number 5.
    const std::string line = "5,3,200,1,1,0,1,0,1,0\r\n";
    // The special key is switched on here because its number is lost otherwise: with column four
    // at 0, slot 24 holds a regular or tail key and column three is written as 0.
    const ReadBack back = readLine(StrToBinKeyConfig, withoutLineEnd(line), kSize);
    EXPECT_TEXT(line, writeLine(BinToStrKeyConfig, back.record).text);
    // Binary -> text -> binary, for a record the reader built.
    EXPECT_BYTES(back.record,
                 readLine(StrToBinKeyConfig,
                          withoutLineEnd(writeLine(BinToStrKeyConfig, back.record).text), kSize)
                     .record);
}

}  // namespace
}  // namespace scalelink::records::testing
