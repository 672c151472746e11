// PLU total and non-PLU report writer: 58-byte records, one line per used
// slot.
#include <gtest/gtest.h>

#include "cases/reports.h"
#include "report_fixtures.h"
#include "scalelink.h"
#include "support/converter_checks.h"

namespace scalelink::reports {
namespace {

using namespace testing;
using test::checkWrites;

const Record kApple = pluTotal(12, 1234, 250, 3, "0000000000012", "Apple");
constexpr const char* kAppleLine = cases::kTotalAppleLine;

constexpr Writer kBothNames[] = {BinToStrPluTotal_Report_0, BinToStrNonPluTotal_Report_0};

TEST(TotalReport, WorkedExampleUnderBothNames) {
    for (Writer fn : kBothNames) checkWrites(fn, cases::kTotalReportWrites);
}

TEST(TotalReport, ColumnForms) {
    struct Case {
        const char* what;
        Record record;
        const char* sep;
        const char* line;
    };
    const Case cases[] = {
        {"another separator", kApple, ";", "0,0,0;12;;;12.34;Apple;0;;2.50;;3;0000000000012\r\n"},
        {"separator of two characters", pluTotal(7, 5, 6, 1, "C", "N"),
         "::", "0,0,0::7::::::0.05::N::0::::0.06::::1::C\r\n"},
        {"negative amounts and quantity", pluTotal(1, -150, -1, -4), ",",
         "0,0,0,1,,,-1.50,,0,,-0.01,,-4,\r\n"},
        // Full-width texts run into the next field's bytes only if the width
        // is not kept.
        {"name and item code of full width without NUL",
         pluTotal(2, 0, 0, 0, "ABCDEFGHIJKLMN", "abcdefghijklmnopqrstuvwxyz01"), ",",
         "0,0,0,2,,,0.00,abcdefghijklmnopqrstuvwxyz01,0,,0.00,,0,ABCDEFGHIJKLMN\r\n"},
        {"largest number", pluTotal(2147483647, 2147483647), ",",
         "0,0,0,2147483647,,,21474836.47,,0,,0.00,,0,\r\n"},
    };
    for (const Case& c : cases) {
        const Written out = write(BinToStrPluTotal_Report_0, c.record.bytes(), c.sep);
        EXPECT_EQ(visible(out.text), visible(c.line)) << c.what;
        EXPECT_EQ(out.result, static_cast<int>(std::strlen(c.line))) << c.what;
    }
}

TEST(TotalReport, EmptySlotsWriteNothing) {
    // Five records as a reply carries them; only the second and fifth are used.
    const auto bin = block({pluTotal(0, 100), pluTotal(12, 1234, 250, 3, "0000000000012", "Apple"),
                            pluTotal(-5, 100), pluTotal(0), pluTotal(40, 1, 2, 3, "X", "Pear")});
    const Written out = write(BinToStrPluTotal_Report_0, bin);
    EXPECT_EQ(visible(out.text),
              visible(std::string(kAppleLine) + "0,0,0,40,,,0.01,Pear,0,,0.02,,3,X\r\n"));

    const auto empty = block({pluTotal(0, 1), pluTotal(-1, 2), pluTotal(INT32_MIN, 3)});
    const Written none = write(BinToStrNonPluTotal_Report_0, empty);
    EXPECT_EQ(none.result, 0);
    EXPECT_TRUE(none.terminated);
}

TEST(TotalReport, TrailingPartOfARecordIsNotRead) {
    // The tail's first bytes would make a used slot if it were read; the
    // vector holds exactly binLen bytes, so a read past it is caught too.
    auto bin = block({kApple, pluTotal(9)});
    bin.resize(58 + 57);
    const Written out = write(BinToStrPluTotal_Report_0, bin);
    EXPECT_EQ(visible(out.text), visible(kAppleLine));
}

}  // namespace
}  // namespace scalelink::reports
