/*
 * Checks the 22-byte vendor record in both directions: a 16-bit number followed by a name of up to
 * 20 bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "record_fixtures.h"
#include "scalelink.h"

namespace scalelink::records::testing {
namespace {

// A name of 20 bytes fills the field without a terminator, so the writer has to stop at the width.
// The reader cuts a 21st byte.
TEST(Vendor, WriteAndRead) {
    checkWrites(BinToStrVendor,
                {
                    {"worked example", bytesOf({le16(7), "Farm"}, 22), "7,Farm\r\n"},
                    {"20 bytes", bytesOf({le16(1), std::string(20, 'v')}),
                     "1," + std::string(20, 'v') + "\r\n"},
                });
    checkReads(StrToBinVendor, {
                                   {"worked example", "7,Farm", bytesOf({le16(7), "Farm"}, 22)},
                                   {"long name keeps 20", "7," + std::string(21, 'v'),
                                    bytesOf({le16(7), std::string(20, 'v')})},
                               });
}

TEST(Vendor, RoundTrips) {
    // 300 needs both bytes of the number (2c 01), so a converter that handled just the low byte
    // would return 44.
    const Bytes rec = bytesOf({le16(300), "Dairy farm"}, 22);
    const std::string line = writeLine(BinToStrVendor, rec).text;
    const ReadBack back = readLine(StrToBinVendor, withoutLineEnd(line), 22);
    EXPECT_BYTES(rec, back.record);
    EXPECT_TEXT(line, writeLine(BinToStrVendor, back.record).text);
}

}  // namespace
}  // namespace scalelink::records::testing
