// The constant catalogues and their lookups.
#include "catalog/catalog.h"

#include <gtest/gtest.h>

#include <string>

namespace scalelink::catalog {
namespace {

// Names match as a whole with letter case ignored. A prefix match would confuse "PLU" with "PLU
// Label", which are separate entries (207 and 208). A miss gives -1.
TEST(Catalog, LookupTypeCode) {
    struct Case {
        const char* name;
        int code;
    } cases[] = {
        // Every name as the catalogue spells it.
        {"PLU", 207},
        {"Extra Text", 209},
        {"Advertisement", 220},
        {"Preset Key", 216},
        {"Date Text", 219},
        {"Barcode", 214},
        {"Run Message", 213},
        {"Tare", 215},
        {"Default Label", 243},
        {"Group", 210},
        {"PLU Label", 208},
        {"Vendor", 204},
        {"Tax Rate", 218},
        {"Discount", 221},
        {"Store Name", 212},
        {"Keyboard Config", 233},
        {"Head and Foot", 211},
        {"BRAM", 802},
        {"Special Offer Price", 224},
        {"BackWord Inform", 830},
        {"BackWord Style", 831},
        {"PLU Total Report", 4001},
        {"Non-PLU Report", 4002},
        {"Scale Report", 4003},
        {"Vendor Report", 4004},
        {"Department Report", 4005},
        {"Price Change Report", 4006},
        {"Time Report", 4007},
        // Letter case is ignored.
        {"plu label", 208},
        {"PLU LABEL", 208},
        {"backword inform", 830},
        {"time report", 4007},
        // The whole name, nothing trimmed, no prefixes.
        {"", -1},
        {" PLU", -1},
        {"PLU ", -1},
        {"PL", -1},
        {"PLUS", -1},
        {"Clock", -1},
        {"Non PLU Report", -1},
    };
    // The quotes around the name keep an empty string or an outer blank visible in a failure
    // message.
    for (const auto& c : cases) EXPECT_EQ(LookupTypeCode(c.name), c.code) << "'" << c.name << "'";
}

// Code 0 is a real command (WRITE), so a miss has to be told apart by -1 and not by zero. Inner
// spacing counts as well: "READ  GE" with two blanks and "READGE" with none both miss.
TEST(Catalog, LookupCommandCode) {
    struct Case {
        const char* name;
        int code;
    } cases[] = {
        {"WRITE", 0},     {"delete", 1}, {"Read", 2},     {"read ge", 3},    {"READ LE", 4},
        {"read g", 5},    {"READ L", 6}, {"read all", 7}, {"DELETE ALL", 8}, {"", -1},
        {"READ  GE", -1}, {"WRIT", -1},  {"WRITE ", -1},  {"READGE", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LookupCommandCode(c.name), c.code) << "'" << c.name << "'";
    }
}

// The two flags are separate: 4003 is a report without being read-once, while 4004 and 4005 are
// both. A code with no entry, -1 included, answers false to both questions instead of failing.
TEST(Catalog, TypeFlags) {
    struct Case {
        int code;
        bool report;
        bool readOnce;
    } cases[] = {
        {207, false, false}, {802, false, false}, {831, false, false}, {4001, true, false},
        {4003, true, false}, {4004, true, true},  {4005, true, true},  {4006, true, false},
        {4007, true, false}, {238, false, false},  // the clock frame's code has no entry
        {909, false, false}, {0, false, false},   {-1, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsReportType(c.code), c.report) << c.code;
        EXPECT_EQ(IsReadOnceType(c.code), c.readOnce) << c.code;
    }
}

// A code matches when n differs from record count times record size by less than one record size.
// For kind 2 the expected lengths are 290 (4002) and 90 (4006), so 347 is 57 away and matches,
// while 348 is 58 away and does not. Kind 2 alone is ambiguous, which is why n is needed. The last
// row is the smallest int, where a plain int subtraction of the expected length would overflow.
TEST(Catalog, FindReportCode) {
    struct Case {
        int kind;
        int n;
        int code;
    } cases[] = {
        {0, 290, 4001}, {2, 290, 4002},  // 5 x 58: Non-PLU
        {2, 90, 4006},                   // 5 x 18: Price Change
        {2, 250, 4002},                  // within one record size of 290
        {2, 232, 0},                     // exactly one record size short: no match
        {2, 347, 4002}, {2, 348, 0},
        {2, 73, 4006},  {2, 72, 0},
        {1, 12, 4003},  {1, 23, 4003},
        {1, 24, 0},     {1, 1, 4003},
        {1, 0, 0},      {3, 496, 4007},
        {4, 190, 4004}, {5, 96, 4005},
        {6, 100, 0},  // no such kind
        {-1, 0, 0},     {2, -2147483647 - 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindReportCode(c.kind, c.n), c.code) << "kind " << c.kind << " n " << c.n;
    }
}

// These counts give the expected lengths used by the FindReportCode rows: 5 x 58 = 290 for kind 2,
// but 1 x 12 for kind 1. An unknown kind counts 0 records.
TEST(Catalog, ReportRecordCount) {
    struct Case {
        int kind;
        int count;
    } cases[] = {{0, 5}, {2, 5}, {1, 1}, {3, 1}, {4, 1}, {5, 1}, {9, 0}, {-1, 0}};
    for (const auto& c : cases) EXPECT_EQ(ReportRecordCount(c.kind), c.count) << c.kind;
}

// The index is the barcode type itself, so the order of the names matters. Both neighbours of the
// range 0 to 5 give null, which a caller must check before printing.
TEST(Catalog, BarcodeTypeNames) {
    const char* names[] = {"EAN 8",         "EAN13",   "CODE 25 Narrow",
                           "CODE 25, Wide", "EAN 128", "EAN 13+5"};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(BarcodeTypeName(i), names[i]) << i;
    EXPECT_EQ(BarcodeTypeName(-1), nullptr);
    EXPECT_EQ(BarcodeTypeName(6), nullptr);
}

TEST(Catalog, FindFileType) {
    const FILETYPE* t = findFileType(4004);
    // Stops the test here on a miss, since the next line reads through the pointer.
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "Vendor Report");
    EXPECT_EQ(findFileType(238), nullptr);
}

}  // namespace
}  // namespace scalelink::catalog
