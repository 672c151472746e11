// What a record or report type means to a host: a sentence on the type and a
// note per text column (name, meaning, unit), kept beside each codec table.
// The notes say nothing the codec columns already say: kinds, widths, places
// and fields come from the WriteCol and ReadCol tables; a note gives them only
// for custom columns, whose form the codec cannot describe.
//
//   constexpr ColumnNote kNotes[] = {
//       note(1, 1, "number", "Tare number."),
//       note(2, 2, "weight", "Tare weight.", kWeightUnit),
//   };
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "catalog/data_types.h"
#include "records/codec.h"

namespace scalelink::records {

// The kinds of a text column, numbered as SCALELINK_KIND_... in scalelink.h.
enum class ColumnKind : std::uint8_t {
    None = 0,      // the converter does not take the column
    Integer = 1,   // decimal digits, "-" before a negative value
    Decimal = 2,   // fixed places after "."
    Text = 3,      // at most `width` bytes
    Flag = 4,      // "0" or "1": one bit of a field
    Constant = 5,  // a fixed text the record does not hold
    Choice = 6,    // a name from a fixed list, or a small code
    DateTime = 7,  // "YYYY-MM-DD HH:MM"
    Bytes = 8,     // raw bytes, not a text
    Number = 9,    // integer or decimal, as each line of the report decides
    Derived = 255  // not given: taken from the codec column
};

// How a custom column looks in the line and which field holds it.
struct ColumnForm {
    ColumnKind kind = ColumnKind::Derived;
    std::uint8_t decimals = 0;
    std::int16_t offset = -1;  // -1: no one field
    std::uint16_t size = 0;    // field bytes (text width for texts)
    bool isSigned = false;
    std::int8_t stored = -1;  // places the field holds, where not `decimals`
    // The column's range where it is not the field's (a number packed with
    // another into one word): low to high, in the units of the line.
    std::int32_t low = 0;
    std::int32_t high = 0;

    constexpr ColumnForm within(std::int32_t lo, std::int32_t hi) const {
        ColumnForm f = *this;
        f.low = lo;
        f.high = hi;
        return f;
    }
};

inline constexpr const char* kMoneyUnit = "currency unit";
inline constexpr const char* kWeightUnit = "weight unit";

struct ColumnNote {
    std::uint8_t column;  // in the line BinToStr writes, from 1; 0: only in StrToBin's line
    std::uint8_t
        strToBinColumn;  // the column of StrToBin's line that holds the same value; 0: none
    const char* name;    // a short identifier: lower case, digits and "_"
    const char* meaning;
    const char* unit = "";
    ColumnForm written{};  // BinToStr's form of a custom column
    ColumnForm read{};     // StrToBin's form where only custom steps take the column

    constexpr ColumnNote writtenAs(ColumnForm f) const {
        ColumnNote n = *this;
        n.written = f;
        return n;
    }
    constexpr ColumnNote readAs(ColumnForm f) const {
        ColumnNote n = *this;
        n.read = f;
        return n;
    }
};

constexpr ColumnNote note(std::uint8_t column, std::uint8_t strToBinColumn, const char* name,
                          const char* meaning, const char* unit = "") {
    return {column, strToBinColumn, name, meaning, unit};
}

constexpr ColumnForm form(ColumnKind kind, std::int16_t offset = -1, std::uint16_t size = 0,
                          std::uint8_t decimals = 0, bool isSigned = false,
                          std::int8_t stored = -1) {
    return {kind, decimals, offset, size, isSigned, stored};
}

struct TypeNotes {
    std::uint16_t code;
    const char* meaning;
    // The codec's type; for a report whose text is a list of lines, the type
    // of its first line. Null where the converters run no column table.
    const RecordType* record;
    std::span<const ColumnNote> columns;
    // A report whose text is a fixed list of lines per record: their count
    // and the columns of line i.
    std::size_t lineCount = 1;
    std::span<const WriteCol> (*line)(std::size_t i) = nullptr;
};

// One per data type and report, defined beside its codec table.
// True when the notes' code is a row of the one data-type table and their
// record (where they have one) is that row's size: each type's file checks
// its notes with it, so a size or code typed there cannot drift.
constexpr bool matchesTable(const TypeNotes& n) {
    for (const catalog::DataType& t : catalog::kDataTypes) {
        if (t.code == n.code) return !n.record || n.record->size == t.recordSize;
    }
    return false;
}

extern const TypeNotes kPluNotes, kExtNotes, kAdvNotes, kPskNotes, kDteNotes, kEanNotes, kMsgNotes,
    kTareNotes, kGnlNotes, kGroupNotes, kLblFmtNotes, kVendorNotes, kVatNotes, kDiscountNotes,
    kStoreNotes, kKeyConfigNotes, kHeadFootNotes, kBramNotes, kSpecOffNotes, kBackWordNotes,
    kBackStyleNotes;

}  // namespace scalelink::records

namespace scalelink::reports {

extern const records::TypeNotes kPluTotalNotes, kNonPluTotalNotes, kScaleReportNotes,
    kVendorReportNotes, kDepartmentReportNotes, kPriceChangeNotes, kTimeReportNotes;

}  // namespace scalelink::reports
