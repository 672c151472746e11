/*
 * Checks the 4-byte tax rate record in both directions: a 16-bit number and a 16-bit rate in
 * hundredths.
 */
#include <gtest/gtest.h>

#include <string>

#include "record_fixtures.h"
#include "scalelink.h"

namespace scalelink::records::testing {
namespace {

// 17.50 is stored as 1750, or d6 06. A rate of 700 gives 70000, which does not fit in 16 bits and
// keeps 70000 - 65536 = 4464, or 70 11.
TEST(TaxRate, WriteAndRead) {
    checkWrites(BinToStrVat, {
                                 {"worked example", {2, 0, 0xd6, 0x06}, "2,17.50\r\n"},
                                 {"largest rate", {0xff, 0xff, 0xff, 0xff}, "65535,655.35\r\n"},
                             });
    checkReads(StrToBinVat, {
                                {"17.5", "2,17.5", {2, 0, 0xd6, 0x06}},
                                {"0.29", "2,0.29", {2, 0, 29, 0}},
                                {"low 16 bits of 70000", "2,700", {2, 0, 0x70, 0x11}},
                            });
}

TEST(TaxRate, RoundTrips) {
    const Bytes rec = {7, 0, 0xe8, 0x03};
    const std::string line = writeLine(BinToStrVat, rec).text;
    // The rate ends the line without a separator, so the \r\n is taken off before reading.
    const ReadBack back = readLine(StrToBinVat, withoutLineEnd(line), 4);
    EXPECT_BYTES(rec, back.record);
    EXPECT_TEXT(line, writeLine(BinToStrVat, back.record).text);
}

}  // namespace
}  // namespace scalelink::records::testing
