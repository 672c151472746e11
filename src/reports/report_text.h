// What the seven report converters share: the leading "0,0,0" column, the
// value kinds of labelled rows, the label tables, the 9-byte selector that
// every report reader builds, and the loop of the multi-record writers.
//
// A report line is a column table of the record codec; writers that emit
// several lines per record run one table per line (built at compile time
// from the label tables), multi-record writers run one table per record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/bytes.h"
#include "base/export_guard.h"
#include "catalog/data_types.h"
#include "records/codec.h"
#include "records/type_notes.h"
#include "scalelink.h"

namespace scalelink::reports {

// Written before the record's columns, with commas whatever the separator:
// with "," the record's number lands in column 4, where the readers look.
inline constexpr char kLeadColumn[] = "0,0,0";

// Notes on the columns every report shares.
constexpr records::ColumnNote leadNote() {
    return records::note(1, 0, "lead",
                         "\"0,0,0\" with commas whatever the separator: with \",\" it reads as "
                         "three columns, so that the next column is column 4.");
}
constexpr records::ColumnNote emptyNote(std::uint8_t column, const char* name) {
    return records::note(column, 0, name, "Always empty.");
}
// The number a report read asks for: column 4 of a line split by ",".
inline constexpr const char* kSelectorMeaning =
    "The number a report read asks for: column 4 of a line split by \",\", as StrToBin "
    "reads it into the selector.";

// How a labelled row prints its value.
enum class ValueKind : std::uint8_t {
    Integer = 0,   // signed 32-bit, or a signed 16-bit field widened
    Decimal2 = 1,  // hundredths, two places
    Decimal3 = 2,  // thousandths, three places
};

struct LabelRow {
    const char* label;
    ValueKind kind;
};

inline constexpr std::array<LabelRow, 3> DepartmentLabels = {{
    {"Amount", ValueKind::Decimal2},
    {"Weight", ValueKind::Decimal3},
    {"Qty", ValueKind::Integer},
}};

inline constexpr std::array<LabelRow, 9> VendorLabels = {{
    {"Amount", ValueKind::Decimal2},
    {"Weight", ValueKind::Decimal3},
    {"Qty", ValueKind::Integer},
    {"Customer", ValueKind::Integer},
    {"Canceled Amount", ValueKind::Decimal2},
    {"Canceled Qty", ValueKind::Integer},
    {"Backed Amount", ValueKind::Decimal2},
    {"Backed Qty", ValueKind::Integer},
    {"zero Receipt", ValueKind::Integer},
}};

// The 24 hours of the day, then Monday to Sunday.
inline constexpr std::array<const char*, 31> TimeSlotLabels = {
    "0:00~1:00",   "1:00~2:00",   "2:00~3:00",   "3:00~4:00",   "4:00~5:00",   "5:00~6:00",
    "6:00~7:00",   "7:00~8:00",   "8:00~9:00",   "9:00~10:00",  "10:00~11:00", "11:00~12:00",
    "12:00~13:00", "13:00~14:00", "14:00~15:00", "15:00~16:00", "16:00~17:00", "17:00~18:00",
    "18:00~19:00", "19:00~20:00", "20:00~21:00", "21:00~22:00", "22:00~23:00", "23:00~24:00",
    "Monday",      "Tuesday",     "Wednesday",   "Thursday",    "Friday",      "Saturday",
    "Sunday",
};

// The column that prints a field in a row's value kind.
constexpr records::WriteCol valueColumn(ValueKind kind, records::FieldType type,
                                        std::uint16_t offset) {
    switch (kind) {
        case ValueKind::Decimal2:
            return records::w::decimal(type, offset, 2);
        case ValueKind::Decimal3:
            return records::w::decimal(type, offset, 3);
        case ValueKind::Integer:
            break;
    }
    return records::w::integer(type, offset);
}

// ---- selector ------------------------------------------------------------

// Selector kind (u8), first number (u32), last number (u32), packed.
inline constexpr std::size_t kSelectorSize = 9;

struct ReportSelector {
    std::uint8_t kind;
    std::uint32_t first;
    std::uint32_t last;
};

inline void storeSelector(void* p, const ReportSelector& s) {
    auto b = static_cast<std::uint8_t*>(p);
    b[0] = s.kind;
    storeLE32(b + 1, s.first);
    storeLE32(b + 5, s.last);
}
inline ReportSelector loadSelector(const void* p) {
    auto b = static_cast<const std::uint8_t*>(p);
    return {b[0], loadLE32(b + 1), loadLE32(b + 5)};
}

// The non-PLU totals are selected as PLU totals of this fixed number.
inline constexpr std::uint32_t kNonPluNumber = 999999;
// The report of the non-PLU totals; it shares its record size with the PLU
// totals and is told from them by the number above.
inline constexpr std::uint16_t kNonPluReportCode = 4002;
static_assert([] {
    for (const catalog::DataType& t : catalog::kDataTypes) {
        if (t.code == kNonPluReportCode) return t.isReport();
    }
    return false;
}());

// The report a read of code 909 asks for, from its first record (len bytes):
// the report of that record size, the non-PLU report where the selector's
// last number is kNonPluNumber (a range read writes its key over the first
// number, so the last is what stays readable). Null when no report has
// records of recordSize bytes.
const catalog::DataType* reportOfRequest(std::size_t recordSize, const std::uint8_t* record,
                                         std::size_t len);

// How a reader fills its selector from the line's number N (column 4).
struct SelectorRule {
    std::uint8_t kind;
    enum class Last : std::uint8_t { SameAsFirst, Zero } last;
    // When set, the line is not looked at: both numbers are this one.
    bool fixed = false;
    std::uint32_t fixedNumber = 0;
};

// The StrToBin converter of every report: 9, or -1 with the binLen bytes of
// bin cleared when they cannot hold the selector.
int readSelector(const SelectorRule& rule, const char* text, unsigned long textLen, void* bin,
                 unsigned long binLen, const char* sep);

// ---- writers -------------------------------------------------------------

// The writer of a block of records of line.size bytes whose s32 number at
// offset 0 marks an empty slot when it is 0 or negative: one line per used
// record, in order. Trailing bytes short of a whole record are not read.
template <const records::RecordType& Line>
int writeNumberedRecords(const void* bin, unsigned long binLen, char* dst, unsigned long dstLen,
                         const char* sep) {
    text::LineWriter out(dst, dstLen);
    if (!bin && binLen) return out.fail();
    const auto block = static_cast<const std::uint8_t*>(bin);
    const std::string_view separator = text::separatorOf(sep);
    // Whole records only: a short tail is never read.
    const unsigned long count = binLen / Line.size;
    for (unsigned long i = 0; i < count && !out.overflowed(); ++i) {
        const std::uint8_t* record = block + i * Line.size;
        if (static_cast<std::int32_t>(loadLE32(record)) <= 0) continue;  // empty slot
        records::writeColumns<Line>(record, out, separator);
    }
    return out.finish();
}

// The writer of a one-record report whose text is a fixed list of lines
// (Lines, each a column table over the whole record, ending as End), in
// order. skip, when given, leaves line i out for this record.
template <const auto& Lines, records::LineEnd End>
int writeRecordLines(std::uint16_t recordSize, const void* bin, unsigned long binLen, char* dst,
                     unsigned long dstLen, const char* sep,
                     bool (*skip)(const std::uint8_t*, std::size_t) = nullptr) {
    text::LineWriter out(dst, dstLen);
    if (!bin || binLen < recordSize) return out.fail();
    const auto record = static_cast<const std::uint8_t*>(bin);
    const std::string_view separator = text::separatorOf(sep);
    const auto writeLine = [&]<std::size_t L>(std::integral_constant<std::size_t, L>) {
        if (out.overflowed() || (skip && skip(record, L))) return;
        using Line = records::unrolled::OfLine<Lines, L, End>;
        if (!records::writeColumnsUnrolled<Line>(record, out, separator))
            records::writeColumns({recordSize, End, Lines[L], {}}, record, out, separator);
    };
    [&]<std::size_t... L>(std::index_sequence<L...>) {
        (writeLine(std::integral_constant<std::size_t, L>{}), ...);
    }
    (std::make_index_sequence<Lines.size()>());
    return out.finish();
}

}  // namespace scalelink::reports

// Defines BinToStr<Stem> as writer(leading..., bin, binLen, dst, dstLen, sep)
// in the export guard.
#define SCALELINK_REPORT_WRITER(Stem, writer, ...)                                                 \
    int SCALELINK_CALL BinToStr##Stem(const void* bin, unsigned long binLen, char* dst,            \
                                      unsigned long dstLen, const char* sep) {                     \
        return ::scalelink::guarded(                                                               \
            -1, [&] { return writer(__VA_ARGS__ __VA_OPT__(, ) bin, binLen, dst, dstLen, sep); }); \
    }

// Defines StrToBin<Stem> as the report reader under `rule`.
#define SCALELINK_REPORT_READER(Stem, rule)                                                   \
    int SCALELINK_CALL StrToBin##Stem(const char* text, unsigned long textLen, void* bin,     \
                                      unsigned long binLen, const char* sep) {                \
        return ::scalelink::guarded(-1, [&] {                                                 \
            return ::scalelink::reports::readSelector(rule, text, textLen, bin, binLen, sep); \
        });                                                                                   \
    }
