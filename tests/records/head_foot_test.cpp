/*
 * Checks the header and footer converter on 142-byte records: four leading bytes and 138 bytes of
 * text. The mode byte decides how a line break is stored, as 10 06 in mode 11 and as 10 alone
 * otherwise, while the text line shows "<br>" for both. The tests build records with headFoot(),
 * compare each direction on its own and then join the two.
 */
#include <gtest/gtest.h>

#include <string>

#include "record_fixtures.h"
#include "scalelink.h"

namespace scalelink::records::testing {
namespace {

constexpr std::size_t kSize = 142;

// number, reserved, mode, code character, then the text padded with spaces.
Bytes headFoot(std::uint8_t number, std::uint8_t mode, std::uint8_t code,
               std::initializer_list<Piece> text, std::uint8_t reserved = ' ') {
    // The order is the record's own: number at offset 0, reserved byte at 1, mode at 2, code
    // character at 3, text from 4 on.
    Bytes rec = {number, reserved, mode, code};
    const Bytes t = bytesOf(text);
    rec.insert(rec.end(), t.begin(), t.end());
    // Spaces, not zeros, fill the text field, so they count as text when the record is written.
    rec.resize(kSize, ' ');
    return rec;
}

TEST(HeadFoot, Read) {
    // Codes 0 to 9 become digits and 10 to 32 the letters A to W, so 12 gives 'C'; larger ones
    // keep their low byte, as 99 gives 'c'. In the last case 137 letters leave one byte of room:
    // 0x10 takes it and 0x06 is lost.
    checkReads(StrToBinHeadFoot,
               {
                   {"mode 11: break is 10 06", "1,1,12,Line one<br>Line two",
                    headFoot(1, 11, 'C', {"Line one", {0x10, 0x06}, "Line two"})},
                   {"mode 5: break is 10", "1,0,12,Line one<br>Line two",
                    headFoot(1, 5, 'C', {"Line one", {0x10}, "Line two"})},
                   {"any non-zero mode is 11", "1,-5,0,a<br>b",
                    headFoot(1, 11, '0', {"a", {0x10, 0x06}, "b"})},
                   {"two-byte separator", "1;;1;;12;;a<br>b",
                    headFoot(1, 11, 'C', {"a", {0x10, 0x06}, "b"}), ";;"},
                   {"no text column", "1,1", headFoot(1, 11, '0', {})},
                   {"code 99 stores c", "1,0,99,", headFoot(1, 5, 'c', {})},
                   {"code 9", "1,0,9,", headFoot(1, 5, '9', {})},
                   {"code 10 is A", "1,0,10,", headFoot(1, 5, 'A', {})},
                   {"code 32 is W", "1,0,32,", headFoot(1, 5, 'W', {})},
                   {"code 33 its low 8 bits", "1,0,33,", headFoot(1, 5, 33, {})},
                   {"code -1 taken unsigned", "1,0,-1,", headFoot(1, 5, 0xff, {})},
                   {"empty line", "", headFoot(0, 5, '0', {})},
                   {"text cut at 138", "2,0,0," + std::string(140, 't'),
                    headFoot(2, 5, '0', {std::string(138, 't')})},
                   {"break pair cut at the field's end", "2,1,0," + std::string(137, 't') + "<br>",
                    headFoot(2, 11, '0', {std::string(137, 't'), {0x10}})},
               });
}

TEST(HeadFoot, Write) {
    const std::string pad120(120, ' ');
    // A digit character writes its value, and the other characters shown write their byte less 55:
    // 'C' is 67 - 55 = 12, 'c' is 99 - 55 = 44 and a blank is 32 - 55 = -23. The padding counts
    // follow from the 138-byte text: 8 + 2 + 8 bytes used leave 120 spaces.
    checkWrites(BinToStrHeadFoot,
                {
                    {"mode 11", headFoot(1, 11, 'C', {"Line one", {0x10, 0x06}, "Line two"}),
                     "1,1,12,Line one<br>Line two" + pad120 + "\r\n"},
                    {"mode 11 leaves a lone 10", headFoot(1, 11, 'C', {"a", {0x10}, "b"}),
                     "1,1,12,a\x10"
                     "b" +
                         std::string(135, ' ') + "\r\n"},
                    {"mode 5 leaves the 06", headFoot(1, 5, 'C', {"a", {0x10, 0x06}, "b"}),
                     "1,0,12,a<br>\x06"
                     "b" +
                         std::string(134, ' ') + "\r\n"},
                    {"other modes break with 10 alone", headFoot(1, 7, 'C', {"a", {0x10}, "b"}),
                     "1,0,12,a<br>b" + std::string(135, ' ') + "\r\n"},
                    {"code c writes 44", headFoot(3, 5, 'c', {std::string(138, 'x')}),
                     "3,0,44," + std::string(138, 'x') + "\r\n"},
                    {"code blank writes -23", headFoot(3, 5, ' ', {}),
                     "3,0,-23," + std::string(138, ' ') + "\r\n"},
                    {"text ends at a NUL", headFoot(3, 5, '5', {"ab", {0}}), "3,0,5,ab\r\n"},
                });
}

TEST(HeadFoot, ReservedByteStaysASpace) {
    const ReadBack back = readLine(StrToBinHeadFoot, "1,1,1,x", kSize);
    EXPECT_EQ(back.record[1], ' ');
}

TEST(HeadFoot, RoundTrips) {
    // One record for each break form: the line holds the same "<br>" either way, so the reader has
    // to rebuild the right bytes from the mode column. 'W' and '0' are the codes 32 and 0, the two
    // ends of the range that maps to letters and digits.
    for (const Bytes& rec : {headFoot(9, 11, 'W', {"Thank you", {0x10, 0x06}, "Come again"}),
                             headFoot(9, 5, '0', {"Thank you", {0x10}, "Come again"})}) {
        const std::string line = writeLine(BinToStrHeadFoot, rec).text;
        const ReadBack back = readLine(StrToBinHeadFoot, withoutLineEnd(line), kSize);
        EXPECT_BYTES(rec, back.record);
        EXPECT_TEXT(line, writeLine(BinToStrHeadFoot, back.record).text);
    }
}

using HeadFootDoubleByte = DoubleByteCodePage;

TEST_F(HeadFootDoubleByte, LeadByteAtTheEndBecomesNulThenSpaces) {
    // The character starts at byte 138 and has no room for its second byte. The expected last byte
    // is 0, not the space used as filling elsewhere.
    checkReads(StrToBinHeadFoot,
               {{"lead byte as byte 138", "1,0,0," + std::string(137, 'a') + "\xb0\xa1",
                 headFoot(1, 5, '0', {std::string(137, 'a'), {0}})}});
}

}  // namespace
}  // namespace scalelink::records::testing
