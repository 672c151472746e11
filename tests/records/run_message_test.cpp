/*
 * Checks the run message, a record of 100 text bytes and nothing else. The two directions are not
 * mirror images: the writer puts a constant 1 before the text, while the reader takes the text
 * from column 1.
 */
#include <gtest/gtest.h>

#include <string>

#include "record_fixtures.h"
#include "scalelink.h"

namespace scalelink::records::testing {
namespace {

constexpr std::size_t kSize = 100;

// A message that fills its 100 bytes has no terminator, so the writer must stop at the field's
// width. A comma in the text ends it for the reader: "Hi,there" gives "Hi".
TEST(RunMessage, WriteAndRead) {
    checkReads(
        StrToBinMsg,
        {
            {"text alone", "Hello", bytesOf({"Hello"}, kSize)},
            {"100 bytes, no terminator", std::string(100, 'm'), bytesOf({std::string(100, 'm')})},
            {"long text keeps 100", std::string(101, 'm'), bytesOf({std::string(100, 'm')})},
            {"only column 1 is read", "Hi,there", bytesOf({"Hi"}, kSize)},
        });
    checkWrites(BinToStrMsg, {
                                 {"constant 1 first", bytesOf({"Hello"}, kSize), "1,Hello\r\n"},
                                 {"100 bytes", bytesOf({std::string(100, 'm')}),
                                  "1," + std::string(100, 'm') + "\r\n"},
                             });
}

TEST(RunMessage, WrittenLineReadsBackAsTheMessage1) {
    const std::string line = writeLine(BinToStrMsg, bytesOf({"Hello"}, kSize)).text;
    EXPECT_BYTES(bytesOf({"1"}, kSize), readLine(StrToBinMsg, withoutLineEnd(line), kSize).record);
    // The text alone round-trips through the second column.
    const ReadBack back = readLine(StrToBinMsg, "Hello", kSize);
    EXPECT_TEXT("1,Hello\r\n", writeLine(BinToStrMsg, back.record).text);
}

using RunMessageDoubleByte = DoubleByteCodePage;

// Byte 100 is a lead byte whose second byte would lie outside the record, so the writer ends the
// text after 99 bytes.
TEST_F(RunMessageDoubleByte, NoHalfCharacter) {
    checkWrites(BinToStrMsg, {{"lead byte as byte 100", bytesOf({std::string(99, 'a'), {0xb0}}),
                               "1," + std::string(99, 'a') + "\r\n"}});
}

}  // namespace
}  // namespace scalelink::records::testing
