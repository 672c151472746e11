// The scale's vocabulary: data types, reports, commands and barcode names,
// as constant tables with their lookups. The data type and report tables are
// views of the one table in catalog/data_types.h.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "catalog/data_types.h"

namespace scalelink::catalog {

struct FILETYPE {
    std::int32_t code;
    const char* name;
    bool readOnce;  // a range read or delete stops after its first round trip
    bool isReport;  // framed with the report read code; a range read ends on key 0
};

struct REPORTTYPE {
    std::int32_t code;
    std::int32_t kind;
    std::int32_t recordCount;
    std::int32_t recordSize;
};

struct COMMAND {
    std::int32_t code;
    const char* name;
};

// Data type codes the library itself names.
inline constexpr std::uint16_t kPluType = 207;
inline constexpr std::uint16_t kRunMessageType = 213;
inline constexpr std::uint16_t kClockType = 238;  // the clock frame's; no table entry
inline constexpr std::uint16_t kBramType = 802;

// Command codes.
inline constexpr std::uint16_t kWrite = 0;
inline constexpr std::uint16_t kDelete = 1;
inline constexpr std::uint16_t kRead = 2;
inline constexpr std::uint16_t kReadGreaterOrEqual = 3;
inline constexpr std::uint16_t kReadAll = 7;
inline constexpr std::uint16_t kDeleteAll = 8;
// The second form of the clock frame, which asks for the variant number.
inline constexpr std::uint16_t kVariantQuery = 255;

inline constexpr auto FileTypeTable = [] {
    std::array<FILETYPE, kDataTypes.size()> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const DataType& t = kDataTypes[i];
        table[i] = {t.code, t.name, t.readOnce, t.isReport()};
    }
    return table;
}();

// The reports in table order.
inline constexpr auto ReportTypeTable = [] {
    constexpr auto count = static_cast<std::size_t>(std::count_if(
        kDataTypes.begin(), kDataTypes.end(), [](const DataType& t) { return t.isReport(); }));
    std::array<REPORTTYPE, count> table{};
    std::size_t i = 0;
    for (const DataType& t : kDataTypes) {
        if (t.isReport()) table[i++] = {t.code, t.reportKind, t.recordsPerReply, t.recordSize};
    }
    return table;
}();

inline constexpr std::array<COMMAND, 9> CommandTable = {{
    {0, "WRITE"},
    {1, "DELETE"},
    {2, "READ"},
    {3, "READ GE"},
    {4, "READ LE"},
    {5, "READ G"},
    {6, "READ L"},
    {7, "READ ALL"},
    {8, "DELETE ALL"},
}};

inline constexpr std::array<const char*, 6> BarcodeTypeNames = {
    "EAN 8", "EAN13", "CODE 25 Narrow", "CODE 25, Wide", "EAN 128", "EAN 13+5",
};

// The code of the first type whose name equals the text, ASCII case ignored
// and nothing trimmed; -1 if none.
int LookupTypeCode(std::string_view name);
// The same over the command names.
int LookupCommandCode(std::string_view name);
bool IsReportType(int code);
bool IsReadOnceType(int code);
// The first report of kind k whose full reply size lies less than one record
// size away from n data bytes; 0 if none.
int FindReportCode(int kind, int n);
// Records in one report reply of kind k (first entry of that kind); 0 if none.
int ReportRecordCount(int kind);
// The barcode symbology name of an index 0 to 5; null otherwise.
const char* BarcodeTypeName(int index);

// The catalogue entry of a code, or null.
const FILETYPE* findFileType(int code);

}  // namespace scalelink::catalog
