// The command header and its name and numeric text forms.
#include "catalog/command_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scalelink.h"
#include "support/bytes.h"

namespace {

using scalelink::test::fromHex;
using scalelink::test::toHex;

std::string hexOf(const CMDHEADER& h) {
    return toHex(&h, sizeof h);
}

TEST(CommandHeader, LayoutIsEightPackedBytes) {
    static_assert(sizeof(CMDHEADER) == 8);
    EXPECT_EQ(offsetof(CMDHEADER, dataType), 1u);
    EXPECT_EQ(offsetof(CMDHEADER, command), 3u);
    EXPECT_EQ(offsetof(CMDHEADER, midWord), 5u);
    EXPECT_EQ(offsetof(CMDHEADER, tailByte), 7u);
}

TEST(StrToBinCmd, NameForm) {
    struct Case {
        const char* text;
        const char* sep;
        int result;
        const char* header;  // hex; untouched (EE...) on failure
    } cases[] = {
        {"plu label,read ge", ",", 8, "00 D0 00 03 00 01 00 01"},
        {"PLU,WRITE,0,0,0,0", ",", 8, "00 CF 00 00 00 01 00 01"},  // columns after 2 ignored
        {"Time Report,READ ALL", ",", 8, "00 A7 0F 07 00 01 00 01"},
        {"Tare;DELETE ALL", ";", 8, "00 D7 00 08 00 01 00 01"},
        {"BRAM::read", "::", 8, "00 22 03 02 00 01 00 01"},
        {"PLU", ",", -1, "EE EE EE EE EE EE EE EE"},  // no command column
        {"PLU,WRIT", ",", -1, "EE EE EE EE EE EE EE EE"},
        {"PLUS,WRITE", ",", -1, "EE EE EE EE EE EE EE EE"},
        {"PLU, WRITE", ",", -1, "EE EE EE EE EE EE EE EE"},  // nothing trimmed
        {"PLU,WRITE", ";", -1, "EE EE EE EE EE EE EE EE"},   // one column "PLU,WRITE"
        {"PLU,WRITE", "", -1, "EE EE EE EE EE EE EE EE"},
        {"", ",", -1, "EE EE EE EE EE EE EE EE"},
    };
    for (const auto& c : cases) {
        CMDHEADER h;
        std::memset(&h, 0xEE, sizeof h);
        EXPECT_EQ(StrToBinCmd(c.text, std::strlen(c.text), &h, sizeof h, c.sep), c.result)
            << c.text;
        EXPECT_EQ(hexOf(h), toHex(fromHex(c.header))) << c.text;
    }
}

TEST(StrToBinCmd, BufferLimits) {
    CMDHEADER h;
    // Only textLen bytes are read: "PLU" has no command.
    std::memset(&h, 0xEE, sizeof h);
    EXPECT_EQ(StrToBinCmd("PLU,WRITE", 3, &h, sizeof h, ","), -1);
    EXPECT_EQ(hexOf(h), "EE EE EE EE EE EE EE EE");
    // The text ends at its first NUL.
    EXPECT_EQ(StrToBinCmd("PLU,WRITE\0,X", 12, &h, sizeof h, ","), 8);
    // An output smaller than 8 bytes is left as it was.
    unsigned char small[8];
    std::memset(small, 0xEE, sizeof small);
    EXPECT_EQ(StrToBinCmd("PLU,WRITE", 9, reinterpret_cast<CMDHEADER*>(small), 7, ","), -1);
    EXPECT_EQ(toHex(small, 8), "EE EE EE EE EE EE EE EE");
    EXPECT_EQ(StrToBinCmd("PLU,WRITE", 9, nullptr, 8, ","), -1);
    EXPECT_EQ(StrToBinCmd(nullptr, 9, &h, 8, ","), -1);
    // A larger output gets 8 bytes.
    unsigned char big[10];
    std::memset(big, 0xEE, sizeof big);
    EXPECT_EQ(StrToBinCmd("PLU,WRITE", 9, reinterpret_cast<CMDHEADER*>(big), 10, ","), 8);
    EXPECT_EQ(toHex(big, 10), "00 CF 00 00 00 01 00 01 EE EE");
}

TEST(StrToBinCmdVorn, NumericForm) {
    struct Case {
        const char* text;
        const char* sep;
        const char* header;
    } cases[] = {
        {"5;207;0;1;1", ";", "05 CF 00 00 00 01 00 01"},
        {"1,300,258,70000,513", ",", "01 2C 01 02 00 70 11 01"},  // low bits of each
        {"0,207,0,1,1,", ",", "00 CF 00 00 00 01 00 01"},
        {"9,4007", ",", "09 A7 0F 00 00 00 00 00"},  // missing columns read as 0
        {"", ",", "00 00 00 00 00 00 00 00"},
        {"-1,-1,-1,-1,-1", ",", "FF FF FF FF 00 FF FF FF"},  // command: 8 bits only
        {"x,207abc, 3,99999999999,2", ",", "00 CF 00 03 00 FF FF 02"},
    };
    for (const auto& c : cases) {
        CMDHEADER h;
        std::memset(&h, 0xEE, sizeof h);
        EXPECT_EQ(StrToBinCmd_VORN(c.text, std::strlen(c.text), &h, sizeof h, c.sep), 8) << c.text;
        EXPECT_EQ(hexOf(h), toHex(fromHex(c.header))) << c.text;
    }
    unsigned char small[8];
    std::memset(small, 0xEE, sizeof small);
    EXPECT_EQ(StrToBinCmd_VORN("5;207;0;1;1", 11, reinterpret_cast<CMDHEADER*>(small), 7, ";"), -1);
    EXPECT_EQ(toHex(small, 8), "EE EE EE EE EE EE EE EE");
}

TEST(BinToStrCmd, NumericLine) {
    const auto header = fromHex("00 CF 00 00 00 01 00 01");
    struct Case {
        unsigned long binLen;
        unsigned long dstLen;
        const char* sep;
        int result;
        const char* text;  // the dstLen bytes afterwards, or null when untouched
    } cases[] = {
        {8, 13, ",", 12, "0,207,0,1,1,"},
        {8, 32, "::", 17, "0::207::0::1::1::"},
        {8, 8, "", 7, "0207011"},  // empty separator: nothing between
        {8, 7, "", -1, ""},
        {8, 12, ",", -1, ""},  // no room for the NUL: all 12 bytes cleared
        {8, 1, ",", -1, ""},
        {9, 13, ",", -1, nullptr},  // not exactly 8 bytes: untouched
        {7, 13, ",", -1, nullptr},
    };
    for (const auto& c : cases) {
        char dst[40];
        std::memset(dst, 'x', sizeof dst);
        EXPECT_EQ(BinToStrCmd(reinterpret_cast<const CMDHEADER*>(header.data()), c.binLen, dst,
                              c.dstLen, c.sep),
                  c.result)
            << "binLen " << c.binLen << " dstLen " << c.dstLen;
        if (!c.text) {
            EXPECT_EQ(std::string(dst, c.dstLen), std::string(c.dstLen, 'x'));
        } else if (c.result < 0) {
            EXPECT_EQ(std::string(dst, c.dstLen), std::string(c.dstLen, '\0'));
        } else {
            EXPECT_STREQ(dst, c.text);
        }
        EXPECT_EQ(dst[c.dstLen], 'x') << "written past dstLen";
    }
}

TEST(BinToStrCmd, WritesEveryFieldUnsigned) {
    const auto header = fromHex("FF FF FF 34 12 FF FF 80");
    char dst[40];
    EXPECT_EQ(
        BinToStrCmd(reinterpret_cast<const CMDHEADER*>(header.data()), 8, dst, sizeof dst, ","),
        25);
    EXPECT_STREQ(dst, "255,65535,4660,65535,128,");
}

TEST(CommandHeader, NumericFormRoundTrips) {
    for (const char* hex :
         {"00 CF 00 00 00 01 00 01", "FF FF FF 34 00 FF FF 80", "05 A1 0F 08 00 00 00 00"}) {
        const auto header = fromHex(hex);
        char text[64];
        const int n = BinToStrCmd(reinterpret_cast<const CMDHEADER*>(header.data()), 8, text,
                                  sizeof text, ";");
        ASSERT_GT(n, 0);
        CMDHEADER back;
        ASSERT_EQ(StrToBinCmd_VORN(text, static_cast<unsigned long>(n), &back, 8, ";"), 8);
        EXPECT_EQ(hexOf(back), toHex(header)) << text;
    }
}

}  // namespace
