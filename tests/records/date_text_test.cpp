/*
 * Checks the text and binary forms of one record against fixed lines and bytes in each direction,
 * then sends a record to text, back to binary and to text again, so that both converters must
 * agree.
 */
#include <gtest/gtest.h>

#include <string>

#include "record_fixtures.h"
#include "scalelink.h"

namespace scalelink::records::testing {
namespace {

// Two bytes of number plus 30 of text, so a 30-character text fills the record with no NUL after
// it.
constexpr std::size_t kSize = 32;

TEST(DateText, WriteAndRead) {
    checkWrites(
        BinToStrDte,
        {
            {"worked example", bytesOf({le16(3), "Best before"}, kSize), "3;Best before\r\n", ";"},
            {"30 bytes, no terminator", bytesOf({le16(4), std::string(30, 'd')}),
             "4," + std::string(30, 'd') + "\r\n"},
        });
    checkReads(
        StrToBinDte,
        {
            {"worked example", "3;Best before", bytesOf({le16(3), "Best before"}, kSize), ";"},
            {"long text keeps 30", "4," + std::string(31, 'd'),
             bytesOf({le16(4), std::string(30, 'd')})},
            {"a single ; is text with ::", "3::a;b", bytesOf({le16(3), "a;b"}, kSize), "::"},
        });
}

TEST(DateText, RoundTrips) {
    const Bytes rec = bytesOf({le16(12), "Use by"}, kSize);
    const std::string line = writeLine(BinToStrDte, rec).text;
    // The line end directly follows the text column, so it is taken off before reading.
    const ReadBack back = readLine(StrToBinDte, withoutLineEnd(line), kSize);
    EXPECT_BYTES(rec, back.record);
    EXPECT_TEXT(line, writeLine(BinToStrDte, back.record).text);
}

}  // namespace
}  // namespace scalelink::records::testing
