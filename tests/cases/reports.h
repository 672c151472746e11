// Report records and lines of the worked examples, and the selectors the
// report readers build from a line.
#pragma once

#include "support/bytes.h"
#include "support/converters.h"

namespace scalelink::cases {

using test::fromHex;
using test::kWhole;

inline const char kTotalAppleLine[] = "0,0,0,12,,,12.34,Apple,0,,2.50,,3,0000000000012\r\n";

// PLU total and non-PLU report: the record exactly as the scale sends it.
inline const test::WriteCase kTotalReportWrites[] = {
    {"worked example",
     fromHex("0C 00 00 00"                                // number 12
             "30 30 30 30 30 30 30 30 30 30 30 31 32 00"  // item code
             "41 70 70 6C 65 00 00 00 00 00 00 00 00 00"  // name
             "00 00 00 00 00 00 00 00 00 00 00 00 00 00"  //
             "D2 04 00 00"                                // amount A
             "FA 00 00 00"                                // amount B
             "03 00 00 00"),                              // quantity
     kTotalAppleLine, ",", 49, 8192},
};

inline const char kPriceChangeLine[] = "0,0,0,12,,2009-05-17 14:30,2.99,1.50\r\n";

inline const test::WriteCase kPriceChangeWrites[] = {
    {"worked example", fromHex("0C 00 00 00 11 05 09 00 0E 1E 2B 01 00 00 DC 05 00 00"),
     kPriceChangeLine, ",", kWhole, 8192},
};

// A reader's 9-byte selector (kind, first and last number) from a line.
struct SelectorCase {
    const char* what;
    const char* reader;  // the export's function name
    const char* line;
    const char* sep;
    const char* selector;  // hex
};

constexpr SelectorCase kReportSelectors[] = {
    {"plu total: N on both sides", "StrToBinPluTotal_Report_0", "0,0,0,1234", ",",
     "00 D2 04 00 00 D2 04 00 00"},
    {"plu total: reads back its own line", "StrToBinPluTotal_Report_0", kTotalAppleLine, ",",
     "00 0C 00 00 00 0C 00 00 00"},
    {"plu total: negative N keeps its bits", "StrToBinPluTotal_Report_0", "0,0,0,-1", ",",
     "00 FF FF FF FF FF FF FF FF"},
    {"plu total: N held at the unsigned 32-bit limit", "StrToBinPluTotal_Report_0",
     "0,0,0,99999999999", ",", "00 FF FF FF FF FF FF FF FF"},
    {"plu total: N of the full 32 bits", "StrToBinPluTotal_Report_0", "0,0,0,3000000000", ",",
     "00 00 5E D0 B2 00 5E D0 B2"},
    {"plu total: strtol stops at the first non-digit", "StrToBinPluTotal_Report_0", "0,0,0, 42abc",
     ",", "00 2A 00 00 00 2A 00 00 00"},
    {"plu total: column 4 under another separator", "StrToBinPluTotal_Report_0", "x::y::z::300",
     "::", "00 2C 01 00 00 2C 01 00 00"},
    // With ";" the lead column "0,0,0" is one column, so column 4 is a
    // later one.
    {"plu total: lead column is one column under ';'", "StrToBinPluTotal_Report_0", "0,0,0;12;;7",
     ";", "00 07 00 00 00 07 00 00 00"},
    {"non-plu: fixed number whatever the line", "StrToBinNonPluTotal_Report_0", "0,0,0,55", ",",
     "00 3F 42 0F 00 3F 42 0F 00"},
    {"non-plu: even an empty line", "StrToBinNonPluTotal_Report_0", "", ",",
     "00 3F 42 0F 00 3F 42 0F 00"},
    {"scale: kind 1", "StrToBinScale_Report", "0,0,0,3", ",", "01 03 00 00 00 03 00 00 00"},
    {"price change: kind 2, last 0", "StrToBinChangePrice_Report", "0,0,0,77", ",",
     "02 4D 00 00 00 00 00 00 00"},
    {"time: kind 3, last 0", "StrToBinTime_Report", "0,0,0,9", ",", "03 09 00 00 00 00 00 00 00"},
    {"time: one column, column 4 missing", "StrToBinTime_Report", "7", ",",
     "03 00 00 00 00 00 00 00 00"},
    {"vendor: kind 4", "StrToBinVendor_Report", "0,0,0,2", ",", "04 02 00 00 00 02 00 00 00"},
    {"department: kind 5", "StrToBinDepart_Report", "0,0,0,5", ",", "05 05 00 00 00 05 00 00 00"},
};

}  // namespace scalelink::cases
