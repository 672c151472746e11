/*
 * Splits the library's type table at compile time into two tables of the simulator's own, one for
 * master data and one for reports, which the lookup functions search from front to back. The trace
 * names fall back from one table to the other and then to fixed words. The functions share no
 * changing state, so they can be called in any order.
 */
#include "data_types.h"

#include <algorithm>
#include <array>

#include "catalog/data_types.h"
#include "reports/report_text.h"

namespace scalesim {
namespace {

using scalelink::catalog::kDataTypes;
using LibraryType = scalelink::catalog::DataType;

// Counted as a constant because both arrays below take their size from it: the reports get this
// many rows, the master types the rest.
constexpr std::size_t kReportCount = static_cast<std::size_t>(std::count_if(
    kDataTypes.begin(), kDataTypes.end(), [](const LibraryType& t) { return t.isReport(); }));

constexpr auto kTypes = [] {
    std::array<DataType, kDataTypes.size() - kReportCount> types{};
    std::size_t i = 0;
    for (const LibraryType& t : kDataTypes) {
        if (t.isReport()) continue;
        // i advances only for rows that are kept, so it stays within the smaller array although
        // the loop runs over the whole library table.
        types[i++] = {t.code, t.name, static_cast<std::uint8_t>(t.keyWidth),
                      static_cast<std::uint32_t>(t.keyStep),
                      static_cast<std::uint16_t>(t.recordSize)};
    }
    return types;
}();

constexpr auto kReports = [] {
    std::array<ReportType, kReportCount> reports{};
    std::size_t i = 0;
    for (const LibraryType& t : kDataTypes) {
        if (!t.isReport()) continue;
        reports[i++] = {t.code,
                        t.name,
                        static_cast<std::uint16_t>(t.reportKind),
                        static_cast<std::uint16_t>(t.recordsPerReply),
                        static_cast<std::uint16_t>(t.recordSize),
                        static_cast<std::uint8_t>(t.keyWidth)};
    }
    return reports;
}();

}  // namespace

const DataType* findDataType(std::uint16_t code) {
    for (const auto& t : kTypes)
        if (t.code == code) return &t;
    return nullptr;
}

const ReportType* findReport(std::uint16_t code) {
    for (const auto& r : kReports)
        if (r.code == code) return &r;
    return nullptr;
}

const ReportType* reportForRequest(std::uint16_t recordSize, const std::uint8_t* record,
                                   std::size_t recordLen) {
    // The library picks the report; its code is then looked up again to return this file's own
    // row.
    const LibraryType* r = scalelink::reports::reportOfRequest(recordSize, record, recordLen);
    return r ? findReport(static_cast<std::uint16_t>(r->code)) : nullptr;
}

const char* typeName(std::uint16_t code) {
    if (const auto* t = findDataType(code)) return t->name;
    if (const auto* r = findReport(code)) return r->name;
    if (code == kClockType) return "Clock";
    if (code == kReportReadCode) return "Report";
    return "unknown type";
}

const char* commandName(std::uint16_t command) {
    for (const auto& c : scalelink::catalog::CommandTable)
        if (c.code == command) return c.name;
    if (command == kVariantQuery) return "VARIANT";
    return "other";
}

std::uint32_t keyOf(const std::uint8_t* record, std::size_t len, unsigned width) {
    std::uint32_t key = 0;
    // Stops at the shortest of width, four bytes and the record's end, so a short record is never
    // read past. Bytes 34 12 with width 2 give 0x1234.
    for (unsigned i = 0; i < width && i < 4 && i < len; ++i)
        key |= static_cast<std::uint32_t>(record[i]) << (8 * i);
    return key;
}

}  // namespace scalesim
