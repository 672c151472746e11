// The command header's text forms: names (StrToBinCmd), numbers
// (StrToBinCmd_VORN) and the numeric line (BinToStrCmd).
#pragma once

#include "support/bytes.h"
#include "support/converters.h"

namespace scalelink::cases {

using test::fromHex;
using test::ReadCase;

// Into an 8-byte header; untouched (EE...) on failure.
inline const ReadCase kHeaderNames[] = {
    {"lower case names", "plu label,read ge", fromHex("00 D0 00 03 00 01 00 01")},
    {"columns after 2 ignored", "PLU,WRITE,0,0,0,0", fromHex("00 CF 00 00 00 01 00 01")},
    {"report name", "Time Report,READ ALL", fromHex("00 A7 0F 07 00 01 00 01")},
    {"';'", "Tare;DELETE ALL", fromHex("00 D7 00 08 00 01 00 01"), ";"},
    {"'::'", "BRAM::read", fromHex("00 22 03 02 00 01 00 01"), "::"},
    {"no command column", "PLU", fromHex("EE EE EE EE EE EE EE EE"), ",", -1},
    {"unknown command", "PLU,WRIT", fromHex("EE EE EE EE EE EE EE EE"), ",", -1},
    {"unknown type", "PLUS,WRITE", fromHex("EE EE EE EE EE EE EE EE"), ",", -1},
    {"nothing trimmed", "PLU, WRITE", fromHex("EE EE EE EE EE EE EE EE"), ",", -1},
    {"one column \"PLU,WRITE\"", "PLU,WRITE", fromHex("EE EE EE EE EE EE EE EE"), ";", -1},
    {"empty separator", "PLU,WRITE", fromHex("EE EE EE EE EE EE EE EE"), "", -1},
    {"empty text", "", fromHex("EE EE EE EE EE EE EE EE"), ",", -1},
};

inline const ReadCase kHeaderNumbers[] = {
    {"';'", "5;207;0;1;1", fromHex("05 CF 00 00 00 01 00 01"), ";"},
    {"low bits of each", "1,300,258,70000,513", fromHex("01 2C 01 02 00 70 11 01")},
    {"the line BinToStrCmd writes", "0,207,0,1,1,", fromHex("00 CF 00 00 00 01 00 01")},
    {"missing columns read as 0", "9,4007", fromHex("09 A7 0F 00 00 00 00 00")},
    {"empty text", "", fromHex("00 00 00 00 00 00 00 00")},
    {"command: 8 bits only", "-1,-1,-1,-1,-1", fromHex("FF FF FF FF 00 FF FF FF")},
    {"numbers as strtol reads them", "x,207abc, 3,99999999999,2",
     fromHex("00 CF 00 03 00 FF FF 02")},
};

// BinToStrCmd of the header 00 CF 00 00 00 01 00 01.
struct HeaderLineCase {
    unsigned long binLen;
    unsigned long dstLen;
    const char* sep;
    int result;
    const char* text;  // the dstLen bytes afterwards, or null when untouched
};

constexpr const char* kHeaderForLines = "00 CF 00 00 00 01 00 01";

constexpr HeaderLineCase kHeaderLines[] = {
    {8, 13, ",", 12, "0,207,0,1,1,"},
    {8, 32, "::", 17, "0::207::0::1::1::"},
    {8, 8, "", 7, "0207011"},  // empty separator: nothing between
    {8, 7, "", -1, ""},
    {8, 12, ",", -1, ""},  // no room for the NUL: all 12 bytes cleared
    {8, 1, ",", -1, ""},
    {9, 13, ",", -1, nullptr},  // not exactly 8 bytes: untouched
    {7, 13, ",", -1, nullptr},
};

}  // namespace scalelink::cases
