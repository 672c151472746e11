#include <gtest/gtest.h>

#include <string>

#include "cases/extra_text.h"
#include "record_fixtures.h"
#include "scalelink.h"

namespace scalelink::records::testing {
namespace {

using cases::ext;
using cases::kThreeEmpty;
constexpr std::size_t kSize = cases::kExtraTextSize;

TEST(ExtraText, Write) {
    checkWrites(BinToStrExt, cases::kExtraTextWrites);
}

TEST(ExtraText, Read) {
    checkReads(StrToBinExt, cases::kExtraTextReads);
}

TEST(ExtraText, MarkupExpandingPast200BytesStaysInTheField) {
    std::string breaks;
    for (int i = 0; i < 250; ++i) breaks += "<br>";
    checkReads(StrToBinExt, {{"250 breaks", "7,<p font=3>" + breaks,
                              ext(7, {{0x1a, 0x1d}, std::string(198, '\x10')})}});
    // A text area of 200 line breaks writes 800 bytes of markup.
    const Written out = writeLine(BinToStrExt, ext(1, {std::string(200, '\x10')}), ",", 2048);
    EXPECT_EQ(out.result, 2 + 800 + 2);
}

// Segments are built in the area itself: the 200-byte cut can fall between
// a segment mark and its font byte, or on a font byte that opens a "<br>".
TEST(ExtraText, AreaCutInsideASegmentHead) {
    const std::string x197(197, 'x'), x196(196, 'x');
    checkReads(
        StrToBinExt,
        {
            {"cut after the segment mark", "7,<p font=3>" + x197 + "<p font=4>y",
             ext(7, {{0x1a, 0x1d}, x197, {0x1a}})},
            {"<br> across the font byte as byte 200", "7,<p font=3>" + x196 + "<p font=34>br>",
             ext(7, {{0x1a, 0x1d}, x196, {0x1a, 0x10}})},
        });
}

TEST(ExtraText, FewerThanTwoColumnsGiveMinusOneAndLeaveBinAlone) {
    for (const char* line : {"7", "", "7;<p font=3>A"}) {
        const ReadBack back = readLine(StrToBinExt, line, kSize);
        EXPECT_EQ(back.result, -1) << line;
        EXPECT_BYTES(Bytes(kSize, 0xEE), back.record) << line;
    }
}

TEST(ExtraText, RoundTrips) {
    // Text -> binary -> text: a line with four tags survives whole.
    const std::string line = "7,<p font=3>Hello<br>World<p font=21><p font=21><p font=21>\r\n";
    const ReadBack back = readLine(StrToBinExt, withoutLineEnd(line), kSize);
    EXPECT_TEXT(line, writeLine(BinToStrExt, back.record).text);
    // Binary -> text -> binary, for a record of four segments.
    const Bytes rec =
        ext(9, {{0x1a, 0x1b}, "a", {0x1a, 0x10}, "b", {0x1a, 0x90}, "c", {0x10}, {0x1a, 0x2f}});
    EXPECT_BYTES(
        rec, readLine(StrToBinExt, withoutLineEnd(writeLine(BinToStrExt, rec).text), kSize).record);
}

using ExtraTextDoubleByte = DoubleByteCodePage;

TEST_F(ExtraTextDoubleByte, AreaEndingInALeadByte) {
    checkWrites(BinToStrExt, {{"lead byte as byte 200", ext(1, {std::string(199, 'a'), {0xb0}}),
                               "1," + std::string(199, 'a') + "\r\n"}});
    checkReads(StrToBinExt,
               {{"lead byte as byte 200", "1,<p font=3>" + std::string(197, 'a') + "\xb0\xa1",
                 ext(1, {{0x1a, 0x1d}, std::string(197, 'a')})}});
}

// Font 110 is the byte 0x88, a lead byte, though the line has no high byte:
// as the area's last byte it has no second byte and is dropped.
TEST_F(ExtraTextDoubleByte, HighFontByteEndingTheArea) {
    checkReads(StrToBinExt, {{"font byte 0x88 as byte 200",
                              "7,<p font=3>" + std::string(196, 'x') + "<p font=110>",
                              ext(7, {{0x1a, 0x1d}, std::string(196, 'x'), {0x1a}})}});
}

}  // namespace
}  // namespace scalelink::records::testing
