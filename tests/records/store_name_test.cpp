/*
 * Checks the 72-byte store record in both directions: a 16-bit number, then 70 bytes of text in
 * which the byte 0x10 stands for a line break and appears in the line as "<br>".
 */
#include <gtest/gtest.h>

#include <string>

#include "record_fixtures.h"
#include "scalelink.h"

namespace scalelink::records::testing {
namespace {

constexpr std::size_t kSize = 72;

// A break grows from one byte to four characters, so a full field of 69 letters and a break gives
// 73 characters of text. Bytes after the first NUL are not written.
TEST(StoreName, Write) {
    checkWrites(
        BinToStrStore,
        {
            {"break marked", bytesOf({{5, 0}, "Main St", {0x10}, "Town"}, kSize),
             "5,Main St<br>Town\r\n"},
            {"70 bytes without terminator, break last",
             bytesOf({{1, 0}, std::string(69, 'n'), {0x10}}),
             "1," + std::string(69, 'n') + "<br>\r\n"},
            {"text ends at its first NUL", bytesOf({{2, 0}, "ab", {0}, "cd"}, kSize), "2,ab\r\n"},
        });
}

// The limit of 70 counts bytes after the breaks are converted: 68 letters and three breaks make
// 71, so just the last break is lost. The number wraps: 65537 - 65536 = 1.
TEST(StoreName, Read) {
    checkReads(StrToBinStore,
               {
                   {"break unmarked", "5,Main St<br>Town",
                    bytesOf({{5, 0}, "Main St", {0x10}, "Town"}, kSize)},
                   {"80 bytes keep 70", "1," + std::string(80, 'x'),
                    bytesOf({{1, 0}, std::string(70, 'x')})},
                   {"two breaks", "1,a<br><br>b", bytesOf({{1, 0}, "a", {0x10, 0x10}, "b"}, kSize)},
                   {"breaks beyond 70 bytes dropped", "1," + std::string(68, 'x') + "<br><br><br>",
                    bytesOf({{1, 0}, std::string(68, 'x'), {0x10, 0x10}})},
                   {"number low 16 bits", "65537,A", bytesOf({{1, 0}, "A"}, kSize)},
               });
}

TEST(StoreName, RoundTrips) {
    const Bytes rec = bytesOf({{5, 0}, "Main St", {0x10}, "Town"}, kSize);
    const std::string line = writeLine(BinToStrStore, rec).text;
    // The name is the last column and has no separator after it, so a \r\n left on would be read
    // as part of the name.
    const ReadBack back = readLine(StrToBinStore, withoutLineEnd(line), kSize);
    EXPECT_BYTES(rec, back.record);
    EXPECT_TEXT(line, writeLine(BinToStrStore, back.record).text);
}

using StoreNameDoubleByte = DoubleByteCodePage;

TEST_F(StoreNameDoubleByte, NameIsCopiedAsItStands) {
    // No double-byte rule: the lead byte is kept as the 70th byte.
    checkReads(StrToBinStore,
               {{"lead byte as the last byte", "1," + std::string(69, 'a') + "\xb0\xa1",
                 bytesOf({{1, 0}, std::string(69, 'a'), {0xb0}})}});
}

}  // namespace
}  // namespace scalelink::records::testing
