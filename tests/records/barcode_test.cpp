/*
 * Checks barcode records against their text lines, where the type is a number in the record and a
 * name in the line. The plain cases come from shared tables; the tests here add the matching of
 * names and a round trip of each type.
 */
#include <gtest/gtest.h>

#include <string>

#include "cases/barcode.h"
#include "record_fixtures.h"
#include "scalelink.h"

namespace scalelink::records::testing {
namespace {

using cases::barcode;
constexpr std::size_t kSize = cases::kBarcodeSize;

TEST(Barcode, Write) {
    checkWrites(BinToStrEan, cases::kBarcodeWrites);
}

TEST(Barcode, Read) {
    checkReads(StrToBinEan, cases::kBarcodeReads);
}

// Names are compared with ASCII letter case ignored, nothing else folded.
TEST(Barcode, ReadsTypeNames) {
    // A name that matches nothing gives 6. The odd bytes catch careless folding: 0xC5 is E with
    // the high bit set, and 0x11 becomes the digit 1 once the case bit 0x20 is set. The literals
    // are split because a hex escape would take in the A or 3 behind it.
    checkReads(StrToBinEan, {
                                {"mixed case, last name", "5,eAn 13+5,X", barcode(5, 5, "X")},
                                {"longer than any name", "5,CODE 25 Narrow1,X", barcode(5, 6, "X")},
                                {"a high byte is not a letter",
                                 "5,\xC5"
                                 "AN13,X",
                                 barcode(5, 6, "X")},
                                {"only letters fold",
                                 "5,EAN\x11"
                                 "3,X",
                                 barcode(5, 6, "X")},
                            });
}

TEST(Barcode, RoundTrips) {
    // Type 6, the value for an unknown name, is included and must come back as 6.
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
