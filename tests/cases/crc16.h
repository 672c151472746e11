// CRC-16 of byte strings, checked against the function itself and through
// the CalcCRC16 export.
#pragma once

namespace scalelink::cases {

struct CrcCase {
    const char* data;  // hex
    int crc;
};

constexpr CrcCase kCrc16[] = {
    {"31 32 33 34 35 36 37 38 39", 0x31C3},  // "123456789": the check value
    {"", 0},
    {"00", 0x0000},
    {"01", 0x1021},  // one bit: the polynomial
    {"80", 0x9188},
    {"FF", 0x1EF0},
    {"FF FF", 0x1D0F},
    {"41", 0x58E5},  // "A"
};

}  // namespace scalelink::cases
