/*
 * Checks the group converter against 24-byte records: a two-byte number, a 20-byte name and a
 * second two-byte number. The builder pads names with spaces, and that padding appears in the
 * written line and survives the way back.
 */
#include <gtest/gtest.h>

#include <string>

#include "record_fixtures.h"
#include "scalelink.h"

namespace scalelink::records::testing {
namespace {

constexpr std::size_t kSize = 24;

Bytes group(std::uint16_t number, std::string name, std::uint16_t second) {
    // Cuts a long name as well as padding a short one, so the second number stays at offset 22.
    name.resize(20, ' ');
    return bytesOf({le16(number), name, le16(second)});
}

TEST(Group, Write) {
    // In the last case the fill byte 0x41 also supplies the final word, 0x4141 or 16705, while the
    // name stops at the zero byte and leaves out "cd".
    checkWrites(
        BinToStrGroup,
        {
            {"worked example", group(5, "Fruit", 2), "5,Fruit               ,2\r\n"},
            {"20 non-blank bytes, nothing after", group(1, std::string(20, 'G'), 0x3030),
             "1," + std::string(20, 'G') + ",12336\r\n"},
            {"name ends at a NUL", bytesOf({le16(1), "ab", {0}, "cd"}, 24, 0x41), "1,ab,16705\r\n"},
        });
}

TEST(Group, Read) {
    checkReads(StrToBinGroup, {
                                  {"worked example", "5,Fruit,2", group(5, "Fruit", 2)},
                                  {"25-byte name keeps 20", "5," + std::string(25, 'n') + ",2",
                                   group(5, std::string(20, 'n'), 2)},
                                  {"missing columns", "5", group(5, "", 0)},
                              });
}

TEST(Group, RoundTrips) {
    const Bytes rec = group(65535, "Dairy", 65535);
    const std::string line = writeLine(BinToStrGroup, rec).text;
    const ReadBack back = readLine(StrToBinGroup, withoutLineEnd(line), kSize);
    EXPECT_BYTES(rec, back.record);
    EXPECT_TEXT(line, writeLine(BinToStrGroup, back.record).text);
}

}  // namespace
}  // namespace scalelink::records::testing
