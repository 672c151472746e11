/*
 * Checks the conversion of 62-byte records to text lines and back. A record is a 16-bit number,
 * low byte first, and a text field of 60 bytes in which the byte 0x10 stands for a line break,
 * written as <br> in the line. The writer ends its line with CR LF and the reader does not remove
 * it, so the round trip strips the line end in between. The last test repeats both directions
 * under a double-byte code page.
 */
#include <gtest/gtest.h>

#include <string>

#include "record_fixtures.h"
#include "scalelink.h"

namespace scalelink::records::testing {
namespace {

constexpr std::size_t kSize = 62;

TEST(Advertisement, Write) {
    checkWrites(
        BinToStrAdv,
        {
            {"break marked", bytesOf({{7, 0}, "Fresh", {0x10}, "today"}, kSize),
             "7,Fresh<br>today\r\n"},
            {"60 bytes, no terminator", bytesOf({{1, 0}, std::string(60, 'A')}),
             "1," + std::string(60, 'A') + "\r\n"},
            {"empty text", bytesOf({{0xff, 0xff}}, kSize), "65535,\r\n"},
            {"breaks back to back", bytesOf({{2, 0}, {0x10, 0x10}}, kSize), "2,<br><br>\r\n"},
            {"separator of two characters", bytesOf({{7, 0}, "a:b"}, kSize), "7::a:b\r\n", "::"},
        });
}

// The limit of 60 counts bytes of the record, not of the line: after 59 letters the four
// characters of <br> become one byte and still fit, while the text behind them is dropped.
TEST(Advertisement, Read) {
    checkReads(
        StrToBinAdv,
        {
            {"break unmarked", "7,Fresh<br>today",
             bytesOf({{7, 0}, "Fresh", {0x10}, "today"}, kSize)},
            {"60 bytes fill the field", "1," + std::string(60, 'A'),
             bytesOf({{1, 0}, std::string(60, 'A')})},
            {"longer text cut at 60", "1," + std::string(61, 'A'),
             bytesOf({{1, 0}, std::string(60, 'A')})},
            {"two breaks", "1,a<br><br>b", bytesOf({{1, 0}, "a", {0x10, 0x10}, "b"}, kSize)},
            {"break is the 60th byte", "1," + std::string(59, 'x') + "<br>yy",
             bytesOf({{1, 0}, std::string(59, 'x'), {0x10}})},
            {"a broken tag stays text", "1,<b<br>r>", bytesOf({{1, 0}, "<b", {0x10}, "r>"}, kSize)},
            {"missing text column", "5", bytesOf({{5, 0}}, kSize)},
        });
}

TEST(Advertisement, RoundTrips) {
    // The number is 9 + 1 x 256 = 265, so both of its bytes have to survive the trip.
    const Bytes rec = bytesOf({{9, 1}, "Two", {0x10}, "lines"}, kSize);
    const std::string line = writeLine(BinToStrAdv, rec).text;
    EXPECT_BYTES(rec, readLine(StrToBinAdv, withoutLineEnd(line), kSize).record);
    EXPECT_TEXT(
        line,
        writeLine(BinToStrAdv, readLine(StrToBinAdv, withoutLineEnd(line), kSize).record).text);
    // With its CR LF the line end would become part of the text.
    EXPECT_BYTES(bytesOf({{9, 1}, "Two", {0x10}, "lines\r\n"}, kSize),
                 readLine(StrToBinAdv, line, kSize).record);
}

using AdvertisementDoubleByte = DoubleByteCodePage;

TEST_F(AdvertisementDoubleByte, NoHalfCharacterAtTheEnd) {
    // Lead byte 0xb0 would be the 60th byte: a NUL takes its place.
    checkReads(StrToBinAdv, {{"lead byte at the end", "1," + std::string(59, 'a') + "\xb0\xa1",
                              bytesOf({{1, 0}, std::string(59, 'a')}, kSize)}});
    // Here the lead byte sits in the field itself with no second byte to follow, so the writer
    // leaves it out and the line keeps the 59 letters.
    checkWrites(BinToStrAdv, {{"lead byte as the last field byte",
                               bytesOf({{1, 0}, std::string(59, 'a'), {0xb0}}),
                               "1," + std::string(59, 'a') + "\r\n"}});
}

}  // namespace
}  // namespace scalelink::records::testing
