#include <gtest/gtest.h>

#include <string>

#include "record_fixtures.h"
#include "scalelink.h"

namespace scalelink::records::testing {
namespace {

constexpr std::size_t kSize = 20;

Bytes barcode(std::uint8_t number, std::uint8_t type, std::string_view text) {
    return bytesOf({{number, type}, std::string(text)}, kSize);
}

TEST(Barcode, Write) {
    checkWrites(BinToStrEan, {
                                 {"worked example", barcode(5, 1, "ABC"), "5,EAN13,ABC,,,,,,\r\n"},
                                 {"index 0", barcode(1, 0, "1"), "1,EAN 8,1,,,,,,\r\n"},
                                 {"name holding the separator", barcode(1, 3, "1"),
                                  "1,CODE 25, Wide,1,,,,,,\r\n"},
                                 {"index 5", barcode(1, 5, "1"), "1,EAN 13+5,1,,,,,,\r\n"},
                                 {"6: not in the table", barcode(5, 6, "ABC"), "5,,ABC,,,,,,\r\n"},
                                 {"9 writes no name", barcode(5, 9, "ABC"), "5,,ABC,,,,,,\r\n"},
                                 {"200, unsigned", barcode(5, 200, "ABC"), "5,,ABC,,,,,,\r\n"},
                                 {"18-byte text", barcode(7, 2, std::string(18, '9')),
                                  "7,CODE 25 Narrow," + std::string(18, '9') + ",,,,,,\r\n"},
                             });
}

TEST(Barcode, Read) {
    checkReads(
        StrToBinEan,
        {
            {"exact name", "5,EAN13,ABC", barcode(5, 1, "ABC")},
            {"case ignored", "5,ean13,ABC", barcode(5, 1, "ABC")},
            {"case ignored, longer name", "5,code 25 narrow,A", barcode(5, 2, "A")},
            {"punctuation must match", "5,EAN-13,ABC", barcode(5, 6, "ABC")},
            {"blanks must match", "5,EAN13 ,ABC", barcode(5, 6, "ABC")},
            {"name split at its comma", "5,CODE 25, Wide,X", barcode(5, 6, " Wide")},
            {"whole name with another separator", "5;CODE 25, Wide;X", barcode(5, 3, "X"), ";"},
            {"empty name", "5,,X", barcode(5, 6, "X")},
            {"long text keeps 18", "5,EAN 8," + std::string(19, '1'),
             barcode(5, 0, std::string(18, '1'))},
            {"trailing empty columns ignored", "5,EAN 128,X,,,,,,\r\n", barcode(5, 4, "X")},
        });
}

TEST(Barcode, RoundTrips) {
    for (std::uint8_t type = 0; type <= 6; ++type) {
        const Bytes rec = barcode(3, type, "4001");
        // The name of index 3 holds a comma, so use another separator.
        const std::string line = writeLine(BinToStrEan, rec, ";").text;
        const ReadBack back = readLine(StrToBinEan, line, kSize, ";");
        EXPECT_BYTES(rec, back.record) << int(type);
        EXPECT_TEXT(line, writeLine(BinToStrEan, back.record, ";").text) << int(type);
    }
}

}  // namespace
}  // namespace scalelink::records::testing
