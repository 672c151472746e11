#include <gtest/gtest.h>

#include <string>

#include "cases/plu.h"
#include "record_fixtures.h"
#include "scalelink.h"

namespace scalelink::records::testing {
namespace {

using cases::appleRecord;
using cases::kAppleLine;
constexpr unsigned long kSize = cases::kPluSize;

TEST(PluWrite, WorkedExample) {
    ASSERT_EQ(appleRecord().size(), kSize);
    checkWrites(BinToStrPlu, cases::kPluWrites);
}

TEST(PluWrite, ItemCodeAndNumberColumns) {
    struct Case {
        const char* code;  // the 13 bytes of the field
        std::uint32_t number;
        const char* firstColumns;
    } cases[] = {
        {"0000000012345", 1, "1,12345,"},                   // leading zeros go
        {"2000000000000", 1, "1,2147483647,"},              // beyond 32 bits: the limit
        {"00000000012AB", 1, "1,12,"},                      // digits up to the first other byte
        {"             ", 1, "1,0,"},                       // no digits
        {"-000000000042", 4294967295u, "4294967295,-42,"},  // number is unsigned, code signed
    };
    for (const Case& c : cases) {
        Bytes rec = appleRecord();
        // The code field is the 13 bytes from offset 4. The number is the four bytes before it,
        // low byte first, so 4294967295 becomes four 0xff bytes.
        for (int i = 0; i < 13; ++i) rec[4 + i] = static_cast<std::uint8_t>(c.code[i]);
        for (int i = 0; i < 4; ++i) rec[i] = static_cast<std::uint8_t>(c.number >> (8 * i));
        const Written out = writeLine(BinToStrPlu, rec);
        // With start position 0, rfind can match just at the front, so this is a prefix test that
        // leaves the later columns out.
        EXPECT_EQ(out.text.rfind(c.firstColumns, 0), 0u) << c.code << " -> " << out.text;
    }
}

TEST(PluWrite, ShortBuffersClearTheDestination) {
    checkWrites(BinToStrPlu, cases::kPluWriteSizes);
    std::string dst(100, 'x');
    // A null record fails with -1 even though the destination has room.
    EXPECT_EQ(BinToStrPlu(nullptr, kSize, dst.data(), 100, ","), -1);
}

TEST(PluRead, WorkedExampleLosesOnlyBit13) {
    checkReads(StrToBinPlu, cases::kPluReads);
}

TEST(PluRead, Bit13ComesFromColumn25) {
    // 14 columns, ten empty, then "1" in column 25.
    const std::string line = "1,0,0,0,0,0,0,0,0,0,0,0,0,N,,,,,,,,,,,1";
    const ReadBack back = readLine(StrToBinPlu, line, kSize);
    ASSERT_EQ(back.result, 68);
    EXPECT_EQ(back.record[60], 0x00);
    // Bit 13 of the little-endian word is bit 5 of its second byte: 0x2000 is stored as 00 20.
    EXPECT_EQ(back.record[61], 0x20);
}

TEST(PluRead, ColumnForms) {
    // Each row: a line of 14 or more columns, and the bytes expected at one
    // offset of the record.
    struct Case {
        const char* comment;
        std::string line;
        std::size_t offset;
        Bytes expected;
    } cases[] = {
        {"short code right-aligned", "1,123,0,0,0,0,0,0,0,0,0,0,0,x", 4,
         bytesOf({"0000000000123"})},
        {"empty code", "1,,0,0,0,0,0,0,0,0,0,0,0,x", 4, bytesOf({"0000000000000"})},
        {"long code keeps its first 13", "1,12345678901234,0,0,0,0,0,0,0,0,0,0,0,x", 4,
         bytesOf({"1234567890123"})},
        {"code bytes copied as they are", "1,ab c,0,0,0,0,0,0,0,0,0,0,0,x", 4,
         bytesOf({"000000000ab c"})},
        {"name space-padded", "1,0,0,0,0,0,0,0,0,0,0,0,0,Apple", 17, bytesOf({"Apple"}, 28, ' ')},
        {"long name keeps 28", "1,0,0,0,0,0,0,0,0,0,0,0,0,abcdefghijklmnopqrstuvwxyz1234", 17,
         bytesOf({"abcdefghijklmnopqrstuvwxyz12"})},
        {"empty name all spaces", "1,0,0,0,0,0,0,0,0,0,0,0,0,", 17, bytesOf({}, 28, ' ')},
        {"price 2.99", "1,0,0,2.99,0,0,0,0,0,0,0,0,0,x", 46, {0x2b, 0x01, 0x00, 0x00}},
        {"price 0.29", "1,0,0,0.29,0,0,0,0,0,0,0,0,0,x", 46, {0x1d, 0x00, 0x00, 0x00}},
        {"weight 1.001 exactly", "1,0,0,0,0,0,0,0,0,1.001,0,0,0,x", 54, {0xe9, 0x03, 0x00, 0x00}},
        {"number of the full 32 bits",
         "4294967295,0,0,0,0,0,0,0,0,0,0,0,0,x",
         0,
         {0xff, 0xff, 0xff, 0xff}},
        {"attributes in their places",
         "1,0,258,0,3,4,5,6,7,0,0,0,0,x",
         50,
         {0x05, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x07, 0x00, 0x06,
          0x00, 0x04, 0x00}},
        {"flag 2 clears, 3 sets", "1,0,0,0,0,0,0,0,0,0,2,3,3,x", 60, {0x22, 0x00}},
        {"reserved bytes stay 0", "1,0,0,0,0,0,0,0,0,0,0,0,0,x", 45, {0x00}},
    };
    for (const Case& c : cases) {
        const ReadBack back = readLine(StrToBinPlu, c.line, kSize);
        ASSERT_EQ(back.result, 68) << c.comment;
        const Bytes got(back.record.begin() + static_cast<long>(c.offset),
                        back.record.begin() + static_cast<long>(c.offset + c.expected.size()));
        EXPECT_BYTES(c.expected, got) << c.comment;
    }
}

TEST(PluRead, ShortLinesAndShortBuffers) {
    checkReads(StrToBinPlu, cases::kPluReadSizes);
}

TEST(PluRoundTrip, TextToBinaryToText) {
    // Bit 13 clear, so the line survives whole.
    const std::string name = "Milk 1l" + std::string(21, ' ');
    // The name already fills its 28 bytes (7 + 21 spaces). The reader pads a shorter one and the
    // writer keeps the padding, so an unpadded name would not compare equal.
    const std::string line =
        "77,42,65535,12.34,255,1,0,2,3,0.001,0,1,1," + name + ",,,,,,,,,,,,,0,\r\n";
    const ReadBack back = readLine(StrToBinPlu, line, kSize);
    ASSERT_EQ(back.result, 68);
    EXPECT_TEXT(line, writeLine(BinToStrPlu, back.record).text);

    // A 13-digit code is kept as text but written as strtol's limit.
    const ReadBack big = readLine(StrToBinPlu, "1,4006381333931,0,0,0,0,0,0,0,0,0,0,0,x", kSize);
    // 4006381333931 is above 2147483647, so the text in the record and the number in the line
    // differ.
    EXPECT_EQ(writeLine(BinToStrPlu, big.record).text.rfind("1,2147483647,", 0), 0u);
}

TEST(PluRoundTrip, BinaryToTextToBinary) {
    Bytes rec = appleRecord();
    rec[61] = 0x00;  // bit 13 does not survive; everything else does
    EXPECT_BYTES(rec, readLine(StrToBinPlu, writeLine(BinToStrPlu, rec).text, kSize).record);
    EXPECT_BYTES(rec,
                 readLine(StrToBinPlu, writeLine(BinToStrPlu, rec, "::").text, kSize, "::").record);
}

TEST(PluWrite, SeparatorOfTwoCharacters) {
    const Written out = writeLine(BinToStrPlu, appleRecord(), "::");
    EXPECT_EQ(out.text.rfind("1234::12345::7::2.99::", 0), 0u) << out.text;
    // The last 7 characters are two separators of 2, the digit, and the line end of 2.
    EXPECT_EQ(out.text.substr(out.text.size() - 7), "::1::\r\n");
}

using PluDoubleByte = DoubleByteCodePage;

TEST_F(PluDoubleByte, NameDoesNotEndInHalfACharacter) {
    // Lead byte 0xb0 as the 28th byte of the name field: the writer stops
    // before it.
    Bytes rec = appleRecord();
    // The name field is bytes 17 to 44, so the lead byte takes the last place and no second byte
    // can follow it.
    for (int i = 0; i < 27; ++i) rec[17 + i] = 'a';
    rec[17 + 27] = 0xb0;
    const Written out = writeLine(BinToStrPlu, rec);
    // Two commas right after the 27 letters show that the lead byte was dropped, not replaced by
    // something else.
    EXPECT_NE(out.text.find("," + std::string(27, 'a') + ",,"), std::string::npos) << out.text;
}

}  // namespace
}  // namespace scalelink::records::testing
