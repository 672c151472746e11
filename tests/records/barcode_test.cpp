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
