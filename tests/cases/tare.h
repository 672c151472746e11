// The tare record (number, reserved byte, weight in thousandths) and its
// line, both directions.
#pragma once

#include "support/bytes.h"
#include "support/converters.h"

namespace scalelink::cases {

using test::bytesOf;
using test::fromHex;
using test::kWhole;
using test::ReadCase;
using test::WriteCase;

// Each row gives the record, the expected line, the separator, the expected result and the
// destination size. The weight is the last four bytes, low byte first: D2 04 00 00 is 0x4D2, or
// 1234 thousandths, written 1.234. The separator follows every column, the last one too, so an
// empty one runs 5 and 1.234 together as 51.234. The row with FF FF FF FF needs unsigned, exact
// arithmetic: a signed read would give -0.001, and a float would lose the final digits.
inline const WriteCase kTareWrites[] = {
    {"worked example", fromHex("05 00 D2 04 00 00"), "5,1.234,", ",", kWhole, 32},
    {"two-byte separator", fromHex("05 00 D2 04 00 00"), "5::1.234::", "::", kWhole, 32},
    {"empty separator", fromHex("05 00 D2 04 00 00"), "51.234", "", kWhole, 32},
    {"the largest weight, exactly", fromHex("FF 00 FF FF FF FF"), "255,4294967.295,", ",", kWhole,
     32},
    {"zeros", fromHex("00 00 00 00 00 00"), "0,0.000,", ",", kWhole, 32},
    {"the reserved byte is not read", fromHex("01 7A E8 03 00 00"), "1,1.000,", ",", kWhole, 32},
    {"tab", fromHex("0A 00 01 00 00 00"), "10\t0.001\t", "\t", kWhole, 32},
    {"100 kg", fromHex("02 00 A0 86 01 00"), "2,100.000,", ",", kWhole, 32},
};

// Sizes: only the first 6 bytes are read; a short record or no room for the
// NUL clears the destination.
inline const WriteCase kTareWriteSizes[] = {
    {"exactly room for the NUL", fromHex("05 00 D2 04 00 00"), "5,1.234,", ",", 8, 9},
    {"a longer record", bytesOf({{0x05, 0x00, 0xD2, 0x04, 0x00, 0x00, 0xFF}}, 100), "5,1.234,", ",",
     8, 9},
    {"no room for the NUL", fromHex("05 00 D2 04 00 00"), "", ",", -1, 8},
    {"short record", fromHex("05 00 D2 04 00"), "", ",", -1, 9},
    {"no record", {}, "", ",", -1, 9},
};

// Into a 6-byte record (EE where nothing is written).
inline const ReadCase kTareReads[] = {
    {"worked example", "5,1234", fromHex("05 00 D2 04 00 00")},
    {"the reader takes whole thousandths", "5,1.234,", fromHex("05 00 01 00 00 00")},
    {"one column", "7", fromHex("07 00 00 00 00 00")},
    {"empty line", "", fromHex("00 00 00 00 00 00")},
    {"no digits, digits up to a letter", "abc,12x", fromHex("00 00 0C 00 00 00")},
    {"the low 8 bits of -3", " -3,5", fromHex("FD 00 05 00 00 00")},
    {"weight held at the unsigned 32-bit limit", "5,99999999999", fromHex("05 00 FF FF FF FF")},
    {"weight of the full 32 bits", "5,4294967295", fromHex("05 00 FF FF FF FF")},
    {"weight -1", "5,-1", fromHex("05 00 FF FF FF FF")},
    {"two-byte separator", "5::1234::", fromHex("05 00 D2 04 00 00"), "::"},
    {"one column \"5:1234\"", "5:1234", fromHex("05 00 00 00 00 00"), "::"},
    {"empty separator: one column", "5,1234", fromHex("05 00 00 00 00 00"), ""},
    {"number 256 keeps 8 bits", "256,1", fromHex("00 00 01 00 00 00")},
};

// The expected bytes also set the buffer's length, four here against the six a tare record needs.
// The line itself is valid, so the -1 comes from the size alone. All zeros, with neither 05 nor EE
// in front, show that the buffer is cleared, not partly filled or left untouched.
inline const ReadCase kTareReadSizes[] = {
    {"record too small: cleared", "5,1234", fromHex("00 00 00 00"), ",", -1},
};

}  // namespace scalelink::cases
