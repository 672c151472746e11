#include <gtest/gtest.h>

#include <string>

#include "record_fixtures.h"
#include "scalelink.h"

namespace scalelink::records::testing {
namespace {

// The four fields take 2 + 2 + 4 + 4 = 12 bytes, and bytesOf pads the rest up to 24.
Bytes specialOffer(std::uint16_t number, std::uint16_t v1, std::uint32_t v2, std::uint32_t price) {
    return bytesOf({le16(number), le16(v1), le32(v2), le32(price)}, 24);
}

TEST(SpecialOffer, WriteAndRead) {
    checkWrites(BinToStrSpecOff,
                {
                    {"worked example", specialOffer(3, 12, 100, 1999), "3,12,100,19.99\r\n"},
                    {"the largest price, exactly", specialOffer(1, 65535, 0xffffffff, 0xffffffff),
                     "1,65535,-1,42949672.95\r\n"},
                });
    checkReads(StrToBinSpecOff,
               {
                   {"worked example", "3,12,100,19.99", specialOffer(3, 12, 100, 1999)},
                   {"-1 in column 3", "0,0,-1", specialOffer(0, 0, 0xffffffff, 0)},
                   {"price 0.29", "0,0,0,0.29", specialOffer(0, 0, 0, 29)},
               });
}

TEST(SpecialOffer, RoundTrips) {
    const Bytes rec = specialOffer(65535, 1, 0xfffffffe, 123456);
    const std::string line = writeLine(BinToStrSpecOff, rec).text;
    // The written line has no separator after the price, so its \r\n would otherwise belong to the
    // last column.
    const ReadBack back = readLine(StrToBinSpecOff, withoutLineEnd(line), 24);
    EXPECT_BYTES(rec, back.record);
    EXPECT_TEXT(line, writeLine(BinToStrSpecOff, back.record).text);
}

}  // namespace
}  // namespace scalelink::records::testing
