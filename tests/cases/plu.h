// The PLU record of the worked example and the rows built on it.
#pragma once

#include <string>

#include "support/bytes.h"
#include "support/converters.h"

namespace scalelink::cases {

constexpr unsigned long kPluSize = 68;

// PLU 1234, code 12345, "Apple", price 2.99, weight 1.500, flags bits 0, 5
// and 13.
inline test::Bytes appleRecord() {
    return test::bytesOf({{0xd2, 0x04, 0x00, 0x00},
                          "0000000012345",
                          "Apple                       ",
                          {0x00},
                          {0x2b, 0x01, 0x00, 0x00},
                          {0x01, 0x02, 0x00, 0x00},
                          {0xdc, 0x05, 0x00, 0x00},
                          {0x07, 0x00, 0x21, 0x20, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00}});
}

inline const std::string kAppleLine =
    "1234,12345,7,2.99,2,5,1,4,3,1.500,1,0,1,Apple                       ,,,,,,,,,,,,,1,\r\n";

// The worked example read back: bit 13 (written in column 27, read from
// column 25) is lost, flags 21 20 become 21 00.
inline test::Bytes appleReadBack() {
    test::Bytes r = appleRecord();
    r[61] = 0x00;
    return r;
}

// The worked example without its last byte.
inline test::Bytes appleShort() {
    test::Bytes r = appleRecord();
    r.pop_back();
    return r;
}

inline const test::WriteCase kPluWrites[] = {
    {"worked example", appleRecord(), kAppleLine, ",", 85},
};

// Too small a destination or record clears the destination.
inline const test::WriteCase kPluWriteSizes[] = {
    {"one byte short for the NUL", appleRecord(), "", ",", -1, 85},
    {"record one byte short", appleShort(), "", ",", -1, 100},
};

inline const test::ReadCase kPluReads[] = {
    {"worked example loses only bit 13", kAppleLine, appleReadBack(), ",", 68},
};

inline const std::string kThirteenColumns = "1,0,0,0,0,0,0,0,0,0,0,0,0";

inline const test::ReadCase kPluReadSizes[] = {
    {"13 columns: nothing read", kThirteenColumns, test::Bytes(kPluSize, test::kUntouched), ",", 0},
    {"the column count is tested before the buffer size", kThirteenColumns,
     test::Bytes(10, test::kUntouched), ",", 0},
    {"one byte short: cleared", kThirteenColumns + ",x", test::Bytes(kPluSize - 1, 0), ",", -1},
};

}  // namespace scalelink::cases
