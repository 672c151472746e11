/*
 * Checks the label format converter on 20-byte records holding a label number, ten settings and a
 * word of three packed options. The two directions are not mirror images: the writer puts setting
 * 10 before setting 9, while the reader stores columns in the order they come. One trip through
 * text therefore exchanges these two settings, which the last test pins down.
 */
#include <gtest/gtest.h>

#include <string>

#include "record_fixtures.h"
#include "scalelink.h"

namespace scalelink::records::testing {
namespace {

constexpr std::size_t kSize = 20;

// Label number, settings 1 to 10 (setting 2 is s16) and the option word.
Bytes lblFmt(std::int32_t number, std::initializer_list<int> s, std::uint16_t options) {
    // The list must have ten entries, since v[0] to v[9] are read without a check.
    const std::vector<int> v(s);
    Bytes rec(kSize, 0);
    const Bytes key = le32(static_cast<std::uint32_t>(number));
    std::copy(key.begin(), key.end(), rec.begin());
    rec[4] = static_cast<std::uint8_t>(v[0]);
    rec[6] = static_cast<std::uint8_t>(v[1]);
    rec[7] = static_cast<std::uint8_t>(v[1] >> 8);
    // Settings 3 to 10 land at offsets 8 to 15. Offsets 5, 18 and 19 are left at 0.
    for (std::size_t i = 2; i < 10; ++i) rec[i + 6] = static_cast<std::uint8_t>(v[i]);
    rec[16] = static_cast<std::uint8_t>(options);
    rec[17] = static_cast<std::uint8_t>(options >> 8);
    return rec;
}

TEST(LabelFormat, Write) {
    // The option word holds three 3-bit codes, lowest first, and each is translated for the text.
    // 0x01CC is 4 | 1 << 3 | 7 << 6 and shows as 2,1,4; in the second case 5 shows as 3, while 6
    // and 2 show as 0.
    checkWrites(BinToStrLblFmt,
                {
                    {"worked example", lblFmt(7, {0, 0, 0, 0, 0, 0, 0, 0, 1, 2}, 0x01CC),
                     "7,0,0,0,0,0,0,0,0,2,1,2,1,4,\r\n"},
                    {"every column in place",
                     lblFmt(-1, {1, -2, 3, 4, 5, 6, 7, 8, 9, 10}, 5 | 6 << 3 | 2 << 6),
                     "-1,1,-2,3,4,5,6,7,8,10,9,3,0,0,\r\n"},
                });
}

TEST(LabelFormat, Read) {
    // Reading translates options the other way, so 2 is stored as 4 and 4 as 7. In the last case
    // the label number stops at the largest 32-bit value, 256 leaves 0 in a one-byte setting, and
    // 65538 leaves 2 in the 16-bit one.
    checkReads(StrToBinLblFmt,
               {
                   {"worked example read back", "7,0,0,0,0,0,0,0,0,2,1,2,1,4,\r\n",
                    lblFmt(7, {0, 0, 0, 0, 0, 0, 0, 0, 2, 1}, 0x01CC)},
                   {"every column in place", "-1,1,-2,3,4,5,6,7,8,9,10,0,1,2",
                    lblFmt(-1, {1, -2, 3, 4, 5, 6, 7, 8, 9, 10}, 0 | 1 << 3 | 4 << 6)},
                   {"option values outside 0 to 7 store 0", "1,0,0,0,0,0,0,0,0,0,0,-3,99,7",
                    lblFmt(1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0)},
                   {"low bits", "99999999999,256,65538",
                    lblFmt(2147483647, {0, 2, 0, 0, 0, 0, 0, 0, 0, 0}, 0)},
               });
}

TEST(LabelFormat, RoundTripExchangesSettings9And10Only) {
    // 300 needs both bytes of setting 2, and the option codes 1, 4 and 7 each have a text number
    // that reads back to the same code.
    const Bytes rec = lblFmt(12, {1, 300, 3, 4, 5, 6, 7, 8, 9, 10}, 1 | 4 << 3 | 7 << 6);
    const std::string line = writeLine(BinToStrLblFmt, rec).text;
    EXPECT_BYTES(lblFmt(12, {1, 300, 3, 4, 5, 6, 7, 8, 10, 9}, 1 | 4 << 3 | 7 << 6),
                 readLine(StrToBinLblFmt, line, kSize).record);
    // With settings 9 and 10 equal both directions hold.
    const Bytes same = lblFmt(12, {1, 300, 3, 4, 5, 6, 7, 8, 9, 9}, 1 | 4 << 3 | 7 << 6);
    const std::string sameLine = writeLine(BinToStrLblFmt, same).text;
    const ReadBack back = readLine(StrToBinLblFmt, sameLine, kSize);
    EXPECT_BYTES(same, back.record);
    EXPECT_TEXT(sameLine, writeLine(BinToStrLblFmt, back.record).text);
}

}  // namespace
}  // namespace scalelink::records::testing
