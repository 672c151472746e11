/*
 * Checks two kinds of record, each a 16-bit word followed by text padded with spaces, against
 * their text lines. The 22-byte kind packs two numbers into its word as a + 100 b and shows them
 * on either side of the text; the 42-byte kind writes and reads its word as a constant 1. Both
 * readers need at least two columns, and the round trips run the writer, the reader and the writer
 * again.
 */
#include <gtest/gtest.h>

#include <string>

#include "record_fixtures.h"
#include "scalelink.h"

namespace scalelink::records::testing {
namespace {

constexpr std::size_t kInform = 22;
constexpr std::size_t kStyle = 42;

// The word is signed, and C division rounds toward zero, so both parts take its sign: -1234 gives
// -34 and -12, and -34 + 100 x -12 is -1234 again. Trailing spaces are kept in the line, but a NUL
// ends the text early.
TEST(BackWordInform, Write) {
    checkWrites(
        BinToStrBackWord830,
        {
            {"packed 1234", bytesOf({le16(1234), "Back"}, kInform, ' '),
             "34,Back                ,12,"},
            {"negative word, C division", bytesOf({le16(0x10000 - 1234), "X"}, kInform, ' '),
             "-34,X                   ,-12,"},
            {"20 bytes, nothing after", bytesOf({le16(5), std::string(20, 'z')}),
             "5," + std::string(20, 'z') + ",0,"},
            {"text ends at a NUL", bytesOf({le16(100), "ab"}, kInform), "0,ab,1,"},
        });
}

// Only the low 16 bits of the sum are stored: 70000 + 100 = 70100 becomes 4564. A first number too
// large for 32 bits is clamped to a value whose low 16 bits are 0xFFFF, and adding 100 wraps that
// to 99, or 0x0063. A missing third column counts as 0.
TEST(BackWordInform, Read) {
    checkReads(
        StrToBinBackWord830,
        {
            {"packed and padded", "34,Back,12", bytesOf({le16(1234), "Back"}, kInform, ' ')},
            {"missing third column", "5,X", bytesOf({le16(5), "X"}, kInform, ' ')},
            {"empty text is all spaces", "1,,0", bytesOf({le16(1)}, kInform, ' ')},
            {"low 16 bits of a + 100 b", "99,,999", bytesOf({le16(99999 & 0xFFFF)}, kInform, ' ')},
            {"negative numbers", "-34,,-12", bytesOf({le16(0x10000 - 1234)}, kInform, ' ')},
            {"first past 16 bits", "70000,,1",
             bytesOf({le16((70000 + 100) & 0xFFFF)}, kInform, ' ')},
            {"first clamped to 32 bits", "99999999999,,1", bytesOf({le16(0x0063)}, kInform, ' ')},
            {"long text keeps 20", "0," + std::string(25, 't'),
             bytesOf({le16(0), std::string(20, 't')})},
        });
}

// The stored 7 does not reach the line. The text column is always the full 40 characters here, so
// "Bold" is followed by 36 spaces.
TEST(BackWordStyle, Write) {
    checkWrites(BinToStrBackStyle831,
                {
                    {"constant 1 for the word", bytesOf({le16(7), "Bold"}, kStyle, ' '),
                     "1,Bold" + std::string(36, ' ') + ","},
                    {"separator after the last column", bytesOf({le16(1), "B"}, kStyle, ' '),
                     "1::B" + std::string(39, ' ') + "::", "::"},
                });
}

TEST(BackWordStyle, Read) {
    checkReads(StrToBinBackStyle831,
               {
                   {"word is always 1", "9,Bold", bytesOf({le16(1), "Bold"}, kStyle, ' ')},
                   {"long text keeps 40", "1," + std::string(41, 's'),
                    bytesOf({le16(1), std::string(40, 's')})},
               });
}

TEST(BackWordTexts, FewerThanTwoColumnsGiveZeroAndLeaveBinAlone) {
    struct Case {
        const char* comment;
        ReadFn fn;
        std::string line;
        // The row with a 3-byte buffer also expects 0, so the columns are counted before the
        // buffer size matters.
        unsigned long binLen;
    } cases[] = {
        {"inform, one column", StrToBinBackWord830, "5", kInform},
        {"inform, empty line", StrToBinBackWord830, "", kInform},
        {"inform, short buffer too", StrToBinBackWord830, "5", 3},
        {"style, one column", StrToBinBackStyle831, "9", kStyle},
        {"style, other separator only", StrToBinBackStyle831, "9;Bold", kStyle},
    };
    for (const Case& c : cases) {
        const ReadBack back = readLine(c.fn, c.line, c.binLen);
        EXPECT_EQ(back.result, 0) << c.comment;
        // 0xEE is the fill the buffer had before the call, so an equal buffer means that nothing
        // was written or cleared.
        EXPECT_BYTES(Bytes(c.binLen, 0xEE), back.record) << c.comment;
    }
}

TEST(BackWordTexts, RoundTrips) {
    struct Case {
        const char* comment;
        WriteFn write;
        ReadFn read;
        Bytes record;
    } cases[] = {
        {"inform", BinToStrBackWord830, StrToBinBackWord830,
         bytesOf({le16(4321), "Word"}, kInform, ' ')},
        {"inform, negative", BinToStrBackWord830, StrToBinBackWord830,
         bytesOf({le16(0x10000 - 7), "W"}, kInform, ' ')},
        {"style", BinToStrBackStyle831, StrToBinBackStyle831,
         bytesOf({le16(1), "Italic"}, kStyle, ' ')},
    };
    for (const Case& c : cases) {
        const std::string line = writeLine(c.write, c.record).text;
        const ReadBack back = readLine(c.read, line, static_cast<unsigned long>(c.record.size()));
        EXPECT_BYTES(c.record, back.record) << c.comment;
        EXPECT_TEXT(line, writeLine(c.write, back.record).text) << c.comment;
    }
}

}  // namespace
}  // namespace scalelink::records::testing
