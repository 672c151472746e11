// The command header and its name and numeric text forms.
#include "catalog/command_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cases/command_header.h"
#include "scalelink.h"
#include "support/bytes.h"
#include "support/converter_checks.h"

namespace {

using scalelink::test::checkReads;
using scalelink::test::fromHex;
using scalelink::test::toHex;

// Dumps the raw bytes of the struct, so the comparison with wire bytes works only while the header
// has no padding.
std::string hexOf(const CMDHEADER& h) {
    return toHex(&h, sizeof h);
}

// The 16-bit fields sit at the odd offsets 1, 3 and 5, which ordinary alignment would not allow.
// Without packing, the casts between byte buffers and CMDHEADER in these tests would read the
// wrong fields.
TEST(CommandHeader, LayoutIsEightPackedBytes) {
    static_assert(sizeof(CMDHEADER) == 8);
    EXPECT_EQ(offsetof(CMDHEADER, dataType), 1u);
    EXPECT_EQ(offsetof(CMDHEADER, command), 3u);
    EXPECT_EQ(offsetof(CMDHEADER, midWord), 5u);
    EXPECT_EQ(offsetof(CMDHEADER, tailByte), 7u);
}

// The header exports in the reader's shape, for the shared rows.
int SCALELINK_CALL readNames(const char* text, unsigned long textLen, void* bin,
                             unsigned long binLen, const char* sep) {
    return StrToBinCmd(text, textLen, static_cast<CMDHEADER*>(bin), binLen, sep);
}
// Takes the same eight bytes as readNames but differs on short input: a missing column reads as 0
// here, where the name form fails.
int SCALELINK_CALL readNumbers(const char* text, unsigned long textLen, void* bin,
                               unsigned long binLen, const char* sep) {
    return StrToBinCmd_VORN(text, textLen, static_cast<CMDHEADER*>(bin), binLen, sep);
}

TEST(StrToBinCmd, NameForm) {
    checkReads(readNames, scalelink::cases::kHeaderNames);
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
    // The array has 8 bytes although 7 are announced, so the check also covers the byte just past
    // the announced end.
    std::memset(small, 0xEE, sizeof small);
    EXPECT_EQ(StrToBinCmd("PLU,WRITE", 9, reinterpret_cast<CMDHEADER*>(small), 7, ","), -1);
    EXPECT_EQ(toHex(small, 8), "EE EE EE EE EE EE EE EE");
    EXPECT_EQ(StrToBinCmd("PLU,WRITE", 9, nullptr, 8, ","), -1);
    EXPECT_EQ(StrToBinCmd(nullptr, 9, &h, 8, ","), -1);
    // A larger output gets 8 bytes.
    unsigned char big[10];
    // The result is the 8 bytes written, not the buffer size, and the two spare bytes must keep
    // their EE.
    std::memset(big, 0xEE, sizeof big);
    EXPECT_EQ(StrToBinCmd("PLU,WRITE", 9, reinterpret_cast<CMDHEADER*>(big), 10, ","), 8);
    EXPECT_EQ(toHex(big, 10), "00 CF 00 00 00 01 00 01 EE EE");
}

TEST(StrToBinCmdVorn, NumericForm) {
    checkReads(readNumbers, scalelink::cases::kHeaderNumbers);
    unsigned char small[8];
    std::memset(small, 0xEE, sizeof small);
    // Even the form that accepts an empty text refuses a 7-byte output, and leaves it as it was
    // instead of clearing it.
    EXPECT_EQ(StrToBinCmd_VORN("5;207;0;1;1", 11, reinterpret_cast<CMDHEADER*>(small), 7, ";"), -1);
    EXPECT_EQ(toHex(small, 8), "EE EE EE EE EE EE EE EE");
}

TEST(BinToStrCmd, NumericLine) {
    const auto header = fromHex(scalelink::cases::kHeaderForLines);
    for (const auto& c : scalelink::cases::kHeaderLines) {
        char dst[40];
        // The fill makes three outcomes distinguishable: untouched (all 'x'), cleared (all NUL)
        // and written.
        std::memset(dst, 'x', sizeof dst);
        EXPECT_EQ(BinToStrCmd(reinterpret_cast<const CMDHEADER*>(header.data()), c.binLen, dst,
                              c.dstLen, c.sep),
                  c.result)
            << "binLen " << c.binLen << " dstLen " << c.dstLen;
        // This test has to come first, because the untouched rows also have a negative result and
        // would otherwise be expected to be cleared.
        if (!c.text) {
            EXPECT_EQ(std::string(dst, c.dstLen), std::string(c.dstLen, 'x'));
        } else if (c.result < 0) {
            // Compares dstLen bytes by count. A C string comparison would stop at the first NUL
            // and miss bytes left uncleared behind it.
            EXPECT_EQ(std::string(dst, c.dstLen), std::string(c.dstLen, '\0'));
        } else {
            EXPECT_STREQ(dst, c.text);
        }
        // The largest dstLen in the table is 32, so this index stays inside the 40 bytes. A new
        // row must keep dstLen below 40.
        EXPECT_EQ(dst[c.dstLen], 'x') << "written past dstLen";
    }
}

// The command bytes 34 12 print as 0x1234 = 4660, so the writer shows all 16 bits, and the last
// byte 80 prints as 128, not -128. The length 25 is 4 + 6 + 5 + 6 + 4 with the closing separator
// and without the NUL.
TEST(BinToStrCmd, WritesEveryFieldUnsigned) {
    const auto header = fromHex("FF FF FF 34 12 FF FF 80");
    char dst[40];
    EXPECT_EQ(
        BinToStrCmd(reinterpret_cast<const CMDHEADER*>(header.data()), 8, dst, sizeof dst, ","),
        25);
    EXPECT_STREQ(dst, "255,65535,4660,65535,128,");
}

// Each header here has a zero high byte in its command, because the numeric reader keeps only 8
// bits of that column: 4660 would come back as 0x34.
TEST(CommandHeader, NumericFormRoundTrips) {
    for (const char* hex :
         {"00 CF 00 00 00 01 00 01", "FF FF FF 34 00 FF FF 80", "05 A1 0F 08 00 00 00 00"}) {
        const auto header = fromHex(hex);
        char text[64];
        const int n = BinToStrCmd(reinterpret_cast<const CMDHEADER*>(header.data()), 8, text,
                                  sizeof text, ";");
        // Must stop the test on failure: n is converted to unsigned below, and -1 would turn into
        // a huge text length.
        ASSERT_GT(n, 0);
        CMDHEADER back;
        ASSERT_EQ(StrToBinCmd_VORN(text, static_cast<unsigned long>(n), &back, 8, ";"), 8);
        EXPECT_EQ(hexOf(back), toHex(header)) << text;
    }
}

}  // namespace
