// The scale's vocabulary: data types, reports, commands and barcode names,
// as constant tables with their lookups.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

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
inline constexpr std::uint16_t kClockType = 238;
inline constexpr std::uint16_t kBramType = 802;
// Every report is read with this code in place of its data type.
inline constexpr std::uint16_t kReportReadCode = 909;

// Command codes.
inline constexpr std::uint16_t kWrite = 0;
inline constexpr std::uint16_t kDelete = 1;
inline constexpr std::uint16_t kRead = 2;
inline constexpr std::uint16_t kReadGreaterOrEqual = 3;
inline constexpr std::uint16_t kReadAll = 7;
inline constexpr std::uint16_t kDeleteAll = 8;

extern const std::array<FILETYPE, 28> FileTypeTable;
extern const std::array<REPORTTYPE, 7> ReportTypeTable;
extern const std::array<COMMAND, 9> CommandTable;
extern const std::array<const char*, 6> BarcodeTypeNames;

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
