/*
 * Checks a record of ten settings and three packed 3-bit codes against its 14-column line. The two
 * directions are not mirror images: settings 9 and 10 change places, column 5 is written as 1 but
 * ignored on reading, and several codes share the value 0. The round trips therefore pin down both
 * the exchange and the inputs that survive unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "record_fixtures.h"
#include "scalelink.h"

namespace scalelink::records::testing {
namespace {

constexpr std::size_t kSize = 18;

// Settings 1 to 10 (setting 3 is s16) and the option word.
Bytes gnl(std::initializer_list<int> s, std::uint16_t options) {
    // The list needs ten values, as v[0] to v[9] are read below.
    const std::vector<int> v(s);
    Bytes rec(kSize, 0);
    rec[0] = static_cast<std::uint8_t>(v[0]);
    rec[2] = static_cast<std::uint8_t>(v[1]);
    rec[4] = static_cast<std::uint8_t>(v[2]);
    rec[5] = static_cast<std::uint8_t>(v[2] >> 8);
    // Settings 4 to 10 fill bytes 6 to 12 without gaps; bytes not assigned here stay zero.
    for (int i = 3; i < 10; ++i)
        rec[static_cast<std::size_t>(i + 3)] =
            static_cast<std::uint8_t>(v[static_cast<std::size_t>(i)]);
    rec[14] = static_cast<std::uint8_t>(options);
    rec[15] = static_cast<std::uint8_t>(options >> 8);
    return rec;
}

// The lowest three option bits go to the last column: 0x01CC holds 4, 1 and 7 from bit 0 up,
// written as 2,1,4. Codes 2, 3 and 6 are written as 0.
TEST(DefaultLabel, Write) {
    checkWrites(
        BinToStrGnl,
        {
            {"worked example: codes 4, 1, 7", gnl({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x01CC),
             "0,0,0,0,1,0,0,0,0,0,0,2,1,4,\r\n"},
            {"settings in their columns, 10 before 9", gnl({1, 2, -2, 4, 5, 6, 7, 8, 9, 10}, 0),
             "1,2,-2,4,1,5,6,7,8,10,9,0,0,0,\r\n"},
            {"codes 1, 2, 3", gnl({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1 | 2 << 3 | 3 << 6),
             "0,0,0,0,1,0,0,0,0,0,0,1,0,0,\r\n"},
            {"codes 5, 6, 0", gnl({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5 | 6 << 3),
             "0,0,0,0,1,0,0,0,0,0,0,3,0,0,\r\n"},
            {"bits 9 to 15 ignored", gnl({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0xFE00),
             "0,0,0,0,1,0,0,0,0,0,0,0,0,0,\r\n"},
            {"u8 settings unsigned", gnl({255, 255, 32767, 255, 0, 0, 0, 0, 0, 0}, 0),
             "255,255,32767,255,1,0,0,0,0,0,0,0,0,0,\r\n"},
        });
}

// Reading maps values 0 to 4 to codes 0, 1, 4, 5 and 7.
TEST(DefaultLabel, Read) {
    checkReads(StrToBinGnl,
               {
                   {"worked example", "0,0,0,0,1,0,0,0,0,0,0,2,1,4",
                    gnl({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0x01CC)},
                   {"column 10 into setting 9", "1,2,-2,4,99,5,6,7,8,10,9",
                    gnl({1, 2, -2, 4, 5, 6, 7, 8, 10, 9}, 0)},
                   {"values 5, 6, 7 store code 0", "0,0,0,0,1,0,0,0,0,0,0,5,6,7",
                    gnl({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0)},
                   {"values outside 0 to 7 store code 0", "0,0,0,0,1,0,0,0,0,0,0,-1,8,2147483647",
                    gnl({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0)},
                   {"value 3 stores code 5", "0,0,0,0,1,0,0,0,0,0,0,3,3,3",
                    gnl({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5 | 5 << 3 | 5 << 6)},
                   {"low 8 bits", "257,-1,65536,0", gnl({1, 255, 0, 0, 0, 0, 0, 0, 0, 0}, 0)},
               });
}

TEST(DefaultLabel, RoundTripExchangesSettings9And10) {
    const Bytes rec = gnl({1, 2, -3, 4, 5, 6, 7, 8, 9, 10}, 0x01CC);
    const ReadBack back = readLine(StrToBinGnl, writeLine(BinToStrGnl, rec).text, kSize);
    EXPECT_BYTES(gnl({1, 2, -3, 4, 5, 6, 7, 8, 10, 9}, 0x01CC), back.record);
}

TEST(DefaultLabel, RoundTripsOtherwiseHold) {
    // Binary -> text -> binary: equal settings 9 and 10, codes the value table can give.
    const Bytes rec = gnl({1, 2, -3, 4, 5, 6, 7, 8, 9, 9}, 0 | 5 << 3 | 7 << 6);
    // Codes 0, 5 and 7 become 0, 3 and 4, which read back as the same codes.
    EXPECT_BYTES(rec, readLine(StrToBinGnl, writeLine(BinToStrGnl, rec).text, kSize).record);
    // Text -> binary -> text: equal columns 10 and 11, values 0 to 4.
    const std::string line = "3,4,-5,6,1,7,8,9,10,11,11,1,3,4,\r\n";
    // Column 5 must be 1 here, because the writer puts 1 there whatever was read.
    EXPECT_TEXT(line, writeLine(BinToStrGnl, readLine(StrToBinGnl, line, kSize).record).text);
}

}  // namespace
}  // namespace scalelink::records::testing
