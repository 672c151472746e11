// Price change and time report writers.
#include <gtest/gtest.h>

#include "cases/reports.h"
#include "report_fixtures.h"
#include "scalelink.h"
#include "support/converter_checks.h"

namespace scalelink::reports {
namespace {

using namespace testing;
using test::checkWrites;

// ---- price change: 18-byte records, one line per used slot --------------

constexpr const char* kChangeLine = cases::kPriceChangeLine;

TEST(PriceChangeReport, WorkedExample) {
    checkWrites(BinToStrChangePrice_Report, cases::kPriceChangeWrites);
}

// Byte 7 gets a value that would show if it reached a column; the line must equal the one for the
// untouched record.
TEST(PriceChangeReport, ByteSevenIsNotRead) {
    Record r = priceChange(12);
    r.u8(7, 0xee);
    EXPECT_EQ(visible(write(BinToStrChangePrice_Report, r.bytes()).text), visible(kChangeLine));
}

// Date and time are five signed bytes that are printed without a range check, so day 0 or hour 127
// comes out as it stands.
TEST(PriceChangeReport, DateAndTimeAsPrintfWouldWriteThem) {
    struct Case {
        const char* what;
        // The order is day, month, year, hour, minute: {1, 2, 3, 4, 5} prints as 2003-02-01 04:05.
        ChangeTime t;
        const char* column;
    };
    // The text "20" stands before the year. Byte 200 read as signed is 200 - 256 = -56, which
    // gives "20-56"; 0xfb is -5, and its sign fills the second place, so no zero is added. Two
    // digits are a minimum, so 100 and -128 are printed in full.
    const Case cases[] = {
        {"single digits are zero-padded", {1, 2, 3, 4, 5}, "2003-02-01 04:05"},
        {"zeros", {0, 0, 0, 0, 0}, "2000-00-00 00:00"},
        {"two digits", {31, 12, 99, 23, 59}, "2099-12-31 23:59"},
        {"year byte 200 is -56", {1, 1, 200, 0, 0}, "20-56-01-01 00:00"},
        {"-5 keeps its sign unpadded", {0xfb, 1, 10, 0, 0}, "2010-01--5 00:00"},
        {"three digits", {100, 1, 10, 127, 0x80}, "2010-01-100 127:-128"},
    };
    for (const Case& c : cases) {
        const std::string line =
            write(BinToStrChangePrice_Report, priceChange(1, c.t).bytes()).text;
        EXPECT_EQ(visible(line), visible(std::string("0,0,0,1,,") + c.column + ",2.99,1.50\r\n"))
            << c.what;
    }
}

TEST(PriceChangeReport, SecondValueIsThousandthsWithTwoPlaces) {
    struct Case {
        // In thousandths, while the first value is in hundredths: -150 there prints as -1.50, and
        // -1500 here does too.
        std::int32_t second;
        const char* text;
    };
    // 1235 is 1.235, a half in the third place, and goes up to 1.24; -5 goes down to -0.01. For
    // 1005 even a double is slightly below 1.005, so plain formatting of the quotient would give
    // 1.00.
    const Case cases[] = {
        {1234, "1.23"}, {1235, "1.24"}, {-1500, "-1.50"},
        {0, "0.00"},    {6, "0.01"},    {5, "0.01"},     // halfway, away from zero
        {4, "0.00"},    {-5, "-0.01"},  {1005, "1.01"},  // single precision gave 1.00
    };
    for (const Case& c : cases) {
        const std::string line = write(BinToStrChangePrice_Report,
                                       priceChange(1, {1, 1, 1, 1, 1}, -150, c.second).bytes())
                                     .text;
        EXPECT_EQ(line, std::string("0,0,0,1,,2001-01-01 01:01,-1.50,") + c.text + "\r\n")
            << "second value " << c.second;
    }
}

TEST(PriceChangeReport, BlocksOfRecords) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bin;
        std::string text;
    };
    auto tail = block({priceChange(12), priceChange(3)});
    tail.resize(18 + 17);  // a short second record that would be used if read
    // A record whose number is 0 or negative is an empty slot: it writes no line and does not end
    // the block, as number 7 after -1 shows. The cut block is 35 bytes, one short of two records,
    // so just number 12 is printed.
    const Case cases[] = {
        {"two used of five",
         block({priceChange(0), priceChange(12), priceChange(-1),
                priceChange(7, {1, 2, 3, 4, 5}, 10, 20), priceChange(0)}),
         std::string(kChangeLine) + "0,0,0,7,,2003-02-01 04:05,0.10,0.02\r\n"},
        {"empty slots only", block({priceChange(0), priceChange(-12), priceChange(0)}), ""},
        {"trailing bytes short of a record", tail, kChangeLine},
    };
    for (const Case& c : cases) {
        const Written out = write(BinToStrChangePrice_Report, c.bin);
        EXPECT_EQ(visible(out.text), visible(c.text)) << c.what;
        // The result is the length of the text written, 0 when no slot is used.
        EXPECT_EQ(out.result, static_cast<int>(c.text.size())) << c.what;
    }
    // The separator replaces the commas between columns but not those inside the leading "0,0,0",
    // which is one fixed text.
    EXPECT_EQ(visible(write(BinToStrChangePrice_Report, priceChange(12).bytes(), ";").text),
              visible("0,0,0;12;;2009-05-17 14:30;2.99;1.50\r\n"));
}

// ---- time report: 31 lines, one per 16-byte entry ------------------------

TEST(TimeReport, ZeroRecordWritesEveryRowWithItsLabel) {
    // The order is the order of the entries: 0 to 23 are the hours, 24 to 30 Monday to Sunday.
    const char* labels[] = {
        "0:00~1:00",   "1:00~2:00",   "2:00~3:00",   "3:00~4:00",   "4:00~5:00",   "5:00~6:00",
        "6:00~7:00",   "7:00~8:00",   "8:00~9:00",   "9:00~10:00",  "10:00~11:00", "11:00~12:00",
        "12:00~13:00", "13:00~14:00", "14:00~15:00", "15:00~16:00", "16:00~17:00", "17:00~18:00",
        "18:00~19:00", "19:00~20:00", "20:00~21:00", "21:00~22:00", "22:00~23:00", "23:00~24:00",
        "Monday",      "Tuesday",     "Wednesday",   "Thursday",    "Friday",      "Saturday",
        "Sunday",
    };
    std::string expected;
    for (int i = 0; i < 31; ++i)
        expected +=
            "0,0,0,0,,,,,," + std::to_string(i + 1) + "," + labels[i] + ",0.00,0.000,0,0\r\n";
    // 31 entries of 16 bytes make 496. An entry of zeros still gets its line, unlike an empty slot
    // in the price change report.
    const Written out = write(BinToStrTime_Report, Record(496).bytes());
    EXPECT_EQ(visible(out.text), visible(expected));
    EXPECT_EQ(out.result, static_cast<int>(expected.size()));
}

TEST(TimeReport, EachEntryInItsOwnLine) {
    // An entry is four signed 32-bit numbers: hundredths, thousandths and two whole numbers, so
    // 1234, 500, 3, 1 prints as 12.34,0.500,3,1.
    Record r(496);
    r.s32(0, 1234).s32(4, 500).s32(8, 3).s32(12, 1);  // entry 0
    // Entry 24 starts at byte 384, the first after the hours. It tries the signs and the largest
    // 32-bit value.
    r.s32(16 * 24, -1).s32(16 * 24 + 4, 1).s32(16 * 24 + 8, -2).s32(16 * 24 + 12, 2147483647);
    // The last entry, from byte 480 up to the record's end at 496.
    r.s32(16 * 30, 99999).s32(16 * 30 + 4, 123456).s32(16 * 30 + 8, 8).s32(16 * 30 + 12, 9);
    const auto text = lines(write(BinToStrTime_Report, r.bytes()).text);
    // Stops here if lines are missing, since the checks below index up to 30.
    ASSERT_EQ(text.size(), 31u);
    EXPECT_EQ(text[0], "0,0,0,0,,,,,,1,0:00~1:00,12.34,0.500,3,1");
    // The neighbour of a filled entry stays zero, so no value slips into the next line.
    EXPECT_EQ(text[1], "0,0,0,0,,,,,,2,1:00~2:00,0.00,0.000,0,0");
    EXPECT_EQ(text[24], "0,0,0,0,,,,,,25,Monday,-0.01,0.001,-2,2147483647");
    EXPECT_EQ(text[30], "0,0,0,0,,,,,,31,Sunday,999.99,123.456,8,9");
}

TEST(TimeReport, AnotherSeparator) {
    const auto text = lines(write(BinToStrTime_Report, Record(496).bytes(), "|").text);
    ASSERT_EQ(text.size(), 31u);
    EXPECT_EQ(text[9], "0,0,0|0||||||10|9:00~10:00|0.00|0.000|0|0");
}

}  // namespace
}  // namespace scalelink::reports
