// Scale, vendor and department report writers: one record each.
#include <gtest/gtest.h>

#include "report_fixtures.h"
#include "scalelink.h"

namespace scalelink::reports {
namespace {

using namespace testing;

// ---- scale report: amount, weight, quantity; no lead column -------------

TEST(ScaleReport, OneLineOfWeightQuantityAmount) {
    // The numbers are listed in record order, amount first, while the line puts the amount last.
    // Amounts get two decimals and weights three, so 123456 becomes 1234.56 and 1500 becomes
    // 1.500.
    struct Case {
        const char* what;
        std::int32_t amount, weight, quantity;
        const char* sep;
        const char* text;
    };
    const Case cases[] = {
        {"worked example", 123456, 1500, 7, ",", "1.500,7,1234.56\r\n"},
        {"zeros", 0, 0, 0, ",", "0.000,0,0.00\r\n"},
        {"negative values", -5, -1, -2, ",", "-0.001,-2,-0.05\r\n"},
        {"separator of two characters", 1, 2, 3, "::", "0.002::3::0.01\r\n"},
    };
    for (const Case& c : cases) {
        Record r(12);
        r.s32(0, c.amount).s32(4, c.weight).s32(8, c.quantity);
        const Written out = write(BinToStrScale_Report, r.bytes(), c.sep);
        EXPECT_EQ(visible(out.text), visible(c.text)) << c.what;
        // The result counts the characters of the text without its NUL.
        EXPECT_EQ(out.result, static_cast<int>(std::strlen(c.text))) << c.what;
    }
}

TEST(ScaleReport, ReadsOnlyTheFirstRecord) {
    // 24 bytes have room for two 12-byte records. The second keeps the 0x11 fill, so reading it
    // would add a line to the text.
    Record r(24, 0x11);
    r.s32(0, 100).s32(4, 2000).s32(8, 1);
    EXPECT_EQ(visible(write(BinToStrScale_Report, r.bytes()).text), visible("2.000,1,1.00\r\n"));
}

// ---- vendor report: 27 labelled lines -------------------------------------

TEST(VendorReport, ZeroRecordStillWritesEveryLine) {
    // One block's nine lines, expected three times over. A kind byte of 0 has no label and is
    // printed as a number. The local name hides the block() helper within this test.
    const std::string block =
        "0,0,0,0,,,,Amount,,0.00,\r\n"
        "0,0,0,0,,,,Weight,,0.000,\r\n"
        "0,0,0,0,,,,Qty,,0,\r\n"
        "0,0,0,0,,,,Customer,,0,\r\n"
        "0,0,0,0,,,,Canceled Amount,,0.00,\r\n"
        "0,0,0,0,,,,Canceled Qty,,0,\r\n"
        "0,0,0,0,,,,Backed Amount,,0.00,\r\n"
        "0,0,0,0,,,,Backed Qty,,0,\r\n"
        "0,0,0,0,,,,zero Receipt,,0,\r\n";
    const Written out = write(BinToStrVendor_Report, Record(190).bytes());
    EXPECT_EQ(visible(out.text), visible(block + block + block));
    EXPECT_EQ(out.result, static_cast<int>(3 * block.size()));
}

TEST(VendorReport, SalesKindColumn) {
    // Only 100 and 101 have labels. Their neighbours 99 and 102 check the borders, and 255 would
    // print as -1 if the byte were taken as signed.
    struct Case {
        std::uint8_t kind;
        const char* firstLine;
    };
    const Case cases[] = {
        {100, "0,0,0,Self Service,,,,Amount,,25.00,"},
        {101, "0,0,0,PrePack,,,,Amount,,25.00,"},
        {3, "0,0,0,3,,,,Amount,,25.00,"},
        {99, "0,0,0,99,,,,Amount,,25.00,"},
        {102, "0,0,0,102,,,,Amount,,25.00,"},
        {255, "0,0,0,255,,,,Amount,,25.00,"},  // unsigned
    };
    for (const Case& c : cases) {
        Record r(190);
        r.u8(0, c.kind).s32(4, 2500);
        const auto text = lines(write(BinToStrVendor_Report, r.bytes()).text);
        // Stops before the indexing below if lines are missing.
        ASSERT_EQ(text.size(), 27u);
        EXPECT_EQ(text[0], c.firstLine) << "kind byte " << int(c.kind);
    }
}

TEST(VendorReport, EachBlockHasItsOwnKindAndValues) {
    // Every byte that no row reads is 0x7f, so a misplaced field shows.
    Record r(190, 0x7f);
    // The three kind bytes stand together at the front, one for each block. In ASCII 'd' is 100
    // and 'e' is 101, so blocks 0 and 1 get labels and block 2 prints 7.
    r.u8(0, 'd').u8(1, 'e').u8(2, 7);
    // Block 0 has its amount at 4 and each block takes 62 bytes, so block 1 starts at 4 + 62 = 66
    // and block 2 at 128, ending at 190.
    const std::size_t b = 66;  // block 1
    // The four bytes at b + 12 belong to no row and keep the fill.
    r.s32(b + 0, 123456).s32(b + 4, 1500).s32(b + 8, 7).s32(b + 16, 12).s32(b + 20, -250);
    // This count is a signed 16-bit field, so two 0xff bytes read as -1. The backed amount follows
    // directly at b + 26, without padding.
    r.u8(b + 24, 0xff).u8(b + 25, 0xff);  // "Canceled Qty" of -1
    r.s32(b + 26, 99).s16(b + 30, 2).s16(b + 32, 3);

    const auto text = lines(write(BinToStrVendor_Report, r.bytes()).text);
    ASSERT_EQ(text.size(), 27u);
    const char* block1[] = {
        "0,0,0,PrePack,,,,Amount,,1234.56,",
        "0,0,0,PrePack,,,,Weight,,1.500,",
        "0,0,0,PrePack,,,,Qty,,7,",
        "0,0,0,PrePack,,,,Customer,,12,",
        "0,0,0,PrePack,,,,Canceled Amount,,-2.50,",
        "0,0,0,PrePack,,,,Canceled Qty,,-1,",
        "0,0,0,PrePack,,,,Backed Amount,,0.99,",
        "0,0,0,PrePack,,,,Backed Qty,,2,",
        "0,0,0,PrePack,,,,zero Receipt,,3,",
    };
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(text[9 + i], block1[i]) << "row " << i;
    EXPECT_EQ(text[0].substr(0, 19), "0,0,0,Self Service,");
    EXPECT_EQ(text[18].substr(0, 8), "0,0,0,7,");
    // 0x7f7f as a 16-bit count of block 2.
    EXPECT_EQ(text[26], "0,0,0,7,,,,zero Receipt,,32639,");
}

// ---- department report: three lines per used slot -----------------------

// Slot k: number at 4k; amount, weight and quantity at 24 + 12k.
Record department(std::initializer_list<std::array<std::int32_t, 4>> slots) {
    // Six numbers of 4 bytes and six value groups of 12 bytes make 96. Slots not given stay zero
    // and so count as empty.
    Record r(96);
    std::size_t k = 0;
    // At most six rows fit. For a seventh, the number would land on slot 0's amount at 24, and its
    // own amount at 96 would make Record throw.
    for (const auto& s : slots) {
        r.s32(4 * k, s[0]).s32(24 + 12 * k, s[1]).s32(28 + 12 * k, s[2]).s32(32 + 12 * k, s[3]);
        ++k;
    }
    return r;
}

TEST(DepartmentReport, LinesOfTheUsedSlotsInOrder) {
    struct Case {
        const char* what;
        Record record;
        const char* text;
    };
    // Only a number of zero marks a slot as empty, whatever its values are, and a negative number
    // is still written. In the last-slot case, slot 5 has its number at 20 and its values at 84,
    // 88 and 92.
    const Case cases[] = {
        {"worked example", department({{5, 2500, 750, 3}}),
         "0,0,0,5,,,Amount,,25.00,\r\n0,0,0,5,,,Weight,,0.750,\r\n0,0,0,5,,,Qty,,3,\r\n"},
        {"negative number counts as used", department({{-2, -1, -2, -3}}),
         "0,0,0,-2,,,Amount,,-0.01,\r\n0,0,0,-2,,,Weight,,-0.002,\r\n0,0,0,-2,,,Qty,,-3,\r\n"},
        {"only the last slot", department({{0, 9, 9, 9}, {}, {}, {}, {}, {31, 100, 1000, 4}}),
         "0,0,0,31,,,Amount,,1.00,\r\n0,0,0,31,,,Weight,,1.000,\r\n0,0,0,31,,,Qty,,4,\r\n"},
        {"two slots with an empty one between",
         department({{1, 1, 2, 3}, {0, 7, 7, 7}, {4, 4, 5, 6}}),
         "0,0,0,1,,,Amount,,0.01,\r\n0,0,0,1,,,Weight,,0.002,\r\n0,0,0,1,,,Qty,,3,\r\n"
         "0,0,0,4,,,Amount,,0.04,\r\n0,0,0,4,,,Weight,,0.005,\r\n0,0,0,4,,,Qty,,6,\r\n"},
        {"six empty slots", department({{0, 1, 1, 1}, {0, 2, 2, 2}}), ""},
    };
    for (const Case& c : cases) {
        const Written out = write(BinToStrDepart_Report, c.record.bytes());
        EXPECT_EQ(visible(out.text), visible(c.text)) << c.what;
        EXPECT_EQ(out.result, static_cast<int>(std::strlen(c.text))) << c.what;
        // This matters most for the empty slots, where the result is 0 and the NUL must be the
        // first byte.
        EXPECT_TRUE(out.terminated) << c.what;
    }
}

}  // namespace
}  // namespace scalelink::reports
