/*
 * Checks the 8-byte preset key record in both directions: the key in byte 0, three reserved bytes,
 * then a signed 32-bit value, low byte first.
 */
#include <gtest/gtest.h>

#include <string>

#include "record_fixtures.h"
#include "scalelink.h"

namespace scalelink::records::testing {
namespace {

// Key 300 keeps its low 8 bits, 300 - 256 = 44, while a value of 2147483648 is clamped to
// 2147483647 instead of wrapping.
TEST(PresetKey, WriteAndRead) {
    checkReads(StrToBinPsk,
               {
                   {"worked example", "3,-1", bytesOf({{3, 0, 0, 0}, le32(0xffffffff)})},
                   {"key low 8 bits, value clamps", "300,2147483648",
                    bytesOf({{44, 0, 0, 0}, le32(0x7fffffff)})},
               });
    checkWrites(BinToStrPsk,
                {
                    {"worked example", bytesOf({{3, 0, 0, 0}, le32(0xffffffff)}), "3,-1,\r\n"},
                    {"reserved bytes not shown", bytesOf({{255, 9, 9, 9}, le32(7)}), "255,7,\r\n"},
                });
}

TEST(PresetKey, RoundTrips) {
    const Bytes rec = bytesOf({{9, 0, 0, 0}, le32(0x80000000)});
    const std::string line = writeLine(BinToStrPsk, rec).text;
    EXPECT_TEXT("9,-2147483648,\r\n", line);
    // The line can keep its \r\n here, because the separator after the value puts it in a third
    // column.
    const ReadBack back = readLine(StrToBinPsk, line, 8);
    EXPECT_BYTES(rec, back.record);
    EXPECT_TEXT(line, writeLine(BinToStrPsk, back.record).text);
}

}  // namespace
}  // namespace scalelink::records::testing
