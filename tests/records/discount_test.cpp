/*
 * Compares discount records with their text lines in both directions. Expected records are laid
 * out by hand in discount(), and the fixture checks run a converter over rows of input and
 * expected output. The round trips feed a written line, without its line end, back to the reader,
 * so both converters must agree on one 44-byte layout. The double-byte cases cover a text whose
 * last character would straddle the end of its field.
 */
#include <gtest/gtest.h>

#include <string>

#include "record_fixtures.h"
#include "scalelink.h"

namespace scalelink::records::testing {
namespace {

constexpr std::size_t kSize = 44;

// The number takes bytes 0 to 1, the texts 2 to 21 and 22 to 41, and the value, in hundredths, 42
// to 43. A negative value is passed as its 16-bit pattern: 0x10000 - 150 is 0xFF6A, which reads as
// -1.50.
Bytes discount(std::uint16_t number, std::string_view first, std::string_view second,
               std::uint16_t value) {
    Bytes rec = bytesOf({le16(number), std::string(first)}, 22);
    rec.resize(22, 0);
    const Bytes tail = bytesOf({std::string(second)}, 20);
    // Takes exactly 20 bytes, so bytesOf must have returned at least that many.
    rec.insert(rec.end(), tail.begin(), tail.begin() + 20);
    const Bytes v = le16(value);
    rec.insert(rec.end(), v.begin(), v.end());
    return rec;
}

TEST(Discount, Write) {
    checkWrites(BinToStrDiscount,
                {
                    {"worked example", discount(1, "Fruit", "Summer", 0x10000 - 150),
                     "1,Fruit,Summer,-1.50\r\n"},
                    {"20-byte texts without terminator",
                     discount(2, std::string(20, 'a'), std::string(20, 'b'), 1234),
                     "2," + std::string(20, 'a') + "," + std::string(20, 'b') + ",12.34\r\n"},
                    {"value 0", discount(3, "", "", 0), "3,,,0.00\r\n"},
                });
}

TEST(Discount, Read) {
    checkReads(StrToBinDiscount,
               {
                   {"value 12.34", "1,Fruit,Summer,12.34", discount(1, "Fruit", "Summer", 1234)},
                   {"value -1.50 stores -150", "1,Fruit,Summer,-1.50",
                    discount(1, "Fruit", "Summer", 0x10000 - 150)},
                   {"missing value", "1,Fruit,Summer", discount(1, "Fruit", "Summer", 0)},
                   {"25-byte text keeps 20", "1," + std::string(25, 'x') + ",y",
                    discount(1, std::string(20, 'x'), "y", 0)},
               });
}

TEST(Discount, RoundTrips) {
    const Bytes rec = discount(9, "Buy two", "Get one", 250);
    const std::string line = writeLine(BinToStrDiscount, rec).text;
    const ReadBack back = readLine(StrToBinDiscount, withoutLineEnd(line), kSize);
    EXPECT_BYTES(rec, back.record);
    EXPECT_TEXT(line, writeLine(BinToStrDiscount, back.record).text);
}

TEST(Discount, NegativeValueComesBackExactly) {
    // Reading once added a thousandth before truncating: -2.50 read as -249.
    const std::string line = writeLine(BinToStrDiscount, discount(9, "a", "b", 0x10000 - 250)).text;
    EXPECT_TEXT("9,a,b,-2.50\r\n", line);
    EXPECT_BYTES(discount(9, "a", "b", 0x10000 - 250),
                 readLine(StrToBinDiscount, withoutLineEnd(line), kSize).record);
}

using DiscountDoubleByte = DoubleByteCodePage;

TEST_F(DiscountDoubleByte, LeadByteAsTheTwentiethByteIsNotStored) {
    // 19 letters and a two-byte character need 21 bytes, so byte 20 would hold a lead byte without
    // its partner. With 18 letters the character ends exactly at byte 20.
    checkReads(StrToBinDiscount,
               {{"lead byte at 20", "1," + std::string(19, 'a') + "\xb0\xa1,b",
                 discount(1, std::string(19, 'a'), "b", 0)},
                {"whole character fits", "1," + std::string(18, 'a') + "\xb0\xa1,b",
                 discount(1, std::string(18, 'a') + "\xb0\xa1", "b", 0)}});
}

}  // namespace
}  // namespace scalelink::records::testing
