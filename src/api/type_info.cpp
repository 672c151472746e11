#include "api/type_info.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "api/sized_struct.h"
#include "base/export_guard.h"
#include "base/last_error.h"
#include "catalog/data_types.h"
#include "reports/report_text.h"
#include "text/text_helpers.h"

namespace scalelink::api {
namespace {

using records::ColumnKind;
using records::FieldType;

// ---- the data-type table ----------------------------------------------------

// The stem of each type's reader: StrToBin<stem> and BinToStr<stem> are both
// exported (for the non-PLU report the latter is the PLU totals' writer under
// a name of its own).
#define SCALELINK_STEM(code, name, keyWidth, keyStep, perFrame, size, readOnce, kind, perReply, \
                       reader, writer)                                                          \
#reader,
// Expanded from the same list as the catalog's types, so position i here belongs to kDataTypes[i];
// typeInfo relies on that when it indexes by type.
constexpr const char* kStems[] = {SCALELINK_DATA_TYPES(SCALELINK_STEM)};
#undef SCALELINK_STEM
// Catches a differing count at compile time, not a differing order.
static_assert(std::size(kStems) == catalog::kDataTypes.size());

// Each type's notes, in table order: the notes of reader stem S are kSNotes;
// the stems whose notes are named otherwise get that name here.
using namespace records;
using namespace reports;
// SCALELINK_NOTES pastes the reader stem into an identifier, so a stem whose notes have another
// name needs an alias or the table below does not compile. A reference makes no second object: its
// address is that of the notes it names.
constexpr const TypeNotes& kBRAMNotes = kBramNotes;
constexpr const TypeNotes& kBackWord830Notes = kBackWordNotes;
constexpr const TypeNotes& kBackStyle831Notes = kBackStyleNotes;
constexpr const TypeNotes& kPluTotal_Report_0Notes = kPluTotalNotes;
constexpr const TypeNotes& kNonPluTotal_Report_0Notes = kNonPluTotalNotes;
constexpr const TypeNotes& kScale_ReportNotes = kScaleReportNotes;
constexpr const TypeNotes& kVendor_ReportNotes = kVendorReportNotes;
constexpr const TypeNotes& kDepart_ReportNotes = kDepartmentReportNotes;
constexpr const TypeNotes& kChangePrice_ReportNotes = kPriceChangeNotes;
constexpr const TypeNotes& kTime_ReportNotes = kTimeReportNotes;

// A row with reader BackWord830 becomes &kBackWord830Notes, which the alias above leads to
// kBackWordNotes.
#define SCALELINK_NOTES(code, name, keyWidth, keyStep, perFrame, size, readOnce, kind, perReply, \
                        reader, writer)                                                          \
    &k##reader##Notes,
constexpr const TypeNotes* kNotes[] = {SCALELINK_DATA_TYPES(SCALELINK_NOTES)};
#undef SCALELINK_NOTES
static_assert(std::size(kNotes) == catalog::kDataTypes.size());

// ---- one side of a column -----------------------------------------------------

struct Side {
    ColumnKind kind = ColumnKind::None;
    int decimals = 0;
    int width = 0;
    const char* constant = "";
    int offset = -1;
    int size = 0;
    bool isSigned = false;
    int bit = -1;
    // The range in units of 10^-rangePlaces, exact; the struct's doubles are
    // made from it only as it is handed out.
    std::int64_t low = 0;
    std::int64_t high = 0;
    int rangePlaces = 0;
};

// Flag is left out on purpose of the test: setRange then skips it, and fromWriteCol gives a bit
// its own range.
bool isNumber(ColumnKind k) {
    return k == ColumnKind::Integer || k == ColumnKind::Decimal || k == ColumnKind::Number;
}

std::int64_t pow10(int places) {
    std::int64_t s = 1;
    for (int i = 0; i < places; ++i) s *= 10;
    return s;
}

// The range's ends as the column information's doubles.
double shownValue(std::int64_t units, int places) {
    return static_cast<double>(units) / static_cast<double>(pow10(places));
}

// The range of an integer field of `size` bytes that holds units of
// 10^-places.
void setRange(Side& s, int places) {
    if (!isNumber(s.kind) || s.size < 1 || s.size > 4) return;
    const std::int64_t span = std::int64_t{1} << (8 * s.size);
    s.low = s.isSigned ? -span / 2 : 0;
    s.high = s.isSigned ? span / 2 - 1 : span - 1;
    s.rangePlaces = places > 0 ? places : 0;
}

Side numberSide(ColumnKind kind, const records::WriteCol& c, int decimals) {
    Side s{kind, decimals};
    s.offset = c.offset;
    s.size = records::byteSize(c.type);
    s.isSigned = records::isSigned(c.type);
    setRange(s, decimals);
    return s;
}

Side fromForm(const records::ColumnForm& f) {
    Side s{f.kind, f.decimals};
    s.offset = f.offset;
    s.size = f.offset >= 0 ? f.size : 0;
    s.isSigned = f.isSigned;
    if (f.kind == ColumnKind::Text || f.kind == ColumnKind::Bytes) s.width = f.size;
    setRange(s, f.stored >= 0 ? f.stored : f.decimals);
    if (f.low < f.high) {
        s.low = f.low;
        s.high = f.high;
        s.rangePlaces = 0;
    }
    return s;
}

Side fromWriteCol(const records::WriteCol& c) {
    using records::WriteForm;
    switch (c.form) {
        case WriteForm::Integer:
            return numberSide(ColumnKind::Integer, c, 0);
        case WriteForm::Decimal:
            return numberSide(ColumnKind::Decimal, c, c.arg);
        case WriteForm::Text:
        case WriteForm::DbcsText: {
            Side s{ColumnKind::Text};
            s.width = c.arg;
            s.offset = c.offset;
            s.size = c.arg;
            return s;
        }
        case WriteForm::Constant: {
            Side s{ColumnKind::Constant};
            s.constant = c.text;
            return s;
        }
        case WriteForm::Bit: {
            Side s = numberSide(ColumnKind::Flag, c, 0);
            s.isSigned = false;
            s.bit = c.arg;
            s.low = 0;
            s.high = 1;
            s.rangePlaces = 0;
            return s;
        }
        case WriteForm::Custom:
            break;
    }
    return Side{ColumnKind::Derived};
}

// A column of a report whose lines differ: what all its lines share.
Side merge(Side a, const Side& b) {
    const bool labels = (a.kind == ColumnKind::Text || a.kind == ColumnKind::Constant) &&
                        b.kind == ColumnKind::Constant;
    if (labels && std::strcmp(a.constant, b.constant) != 0) {
        // A label that changes from line to line.
        a.kind = ColumnKind::Text;
        a.constant = "";
        return a;
    }
    if (a.kind != b.kind) {
        a.kind = isNumber(a.kind) && isNumber(b.kind) ? ColumnKind::Number : ColumnKind::Derived;
    }
    if (a.decimals != b.decimals) {
        a.kind = isNumber(a.kind) ? ColumnKind::Number : a.kind;
        a.decimals = -1;
    }
    if (a.offset != b.offset) {
        a.offset = -1;
        a.size = 0;
        a.bit = -1;
    }
    // Both ranges in the finer unit.
    const int places = std::max(a.rangePlaces, b.rangePlaces);
    const std::int64_t ka = pow10(places - a.rangePlaces), kb = pow10(places - b.rangePlaces);
    a.low = std::min(a.low * ka, b.low * kb);
    a.high = std::max(a.high * ka, b.high * kb);
    a.rangePlaces = places;
    a.width = std::max(a.width, b.width);
    return a;
}

// The column as BinToStr writes it, over every line of the type.
Side binToStrSide(const records::TypeNotes& t, const records::ColumnNote& n) {
    // Column numbers start at 1; 0 marks a column that BinToStr does not write, and the default
    // Side has kind None.
    if (n.column == 0) return {};
    // A form spelled out in the note wins over the codec's table.
    if (n.written.kind != ColumnKind::Derived) return fromForm(n.written);
    if (!t.record || n.column > t.record->write.size()) return Side{ColumnKind::Derived};
    Side s = fromWriteCol(t.record->write[n.column - 1]);
    for (std::size_t i = 1; t.line && i < t.lineCount; ++i) {
        const auto line = t.line(i);
        // A column missing from one line can't be described for all, so what was merged so far is
        // dropped.
        if (n.column > line.size()) return Side{ColumnKind::Derived};
        s = merge(s, fromWriteCol(line[n.column - 1]));
    }
    return s;
}

// How StrToBin takes the column: the codec's reading form where a plain one
// reads it, else what the note says.
Side strToBinSide(const records::TypeNotes& t, const records::ColumnNote& n) {
    if (n.strToBinColumn == 0) return {};
    // Kind and decimals are enough here: columnInfo takes nothing else from this side.
    if (n.read.kind != ColumnKind::Derived) return Side{n.read.kind, n.read.decimals};
    if (!t.record) return Side{ColumnKind::Derived};
    using records::ReadForm;
    // The read steps are searched by their column number, as their position need not match it.
    for (const auto& r : t.record->read) {
        if (r.column != n.strToBinColumn) continue;
        switch (r.form) {
            case ReadForm::Integer:
                return Side{ColumnKind::Integer, 0};
            case ReadForm::Decimal2:
                return Side{ColumnKind::Decimal, 2};
            case ReadForm::Decimal3:
                return Side{ColumnKind::Decimal, 3};
            case ReadForm::NulText:
            case ReadForm::SpaceText:
            case ReadForm::SpaceDbcsText:
                return Side{ColumnKind::Text, 0};
            case ReadForm::Bit:
                return Side{ColumnKind::Flag, 0};
            case ReadForm::Fill:
            case ReadForm::Set:
            case ReadForm::Custom:
                // Leaves the switch but not the loop, so a later step on the same column can still
                // supply a plain form.
                break;
        }
    }
    return Side{ColumnKind::Derived};
}

int lineEndOf(const records::RecordType* record) {
    if (!record) return SCALELINK_LINE_END_NONE;
    switch (record->end) {
        case records::LineEnd::CrLf:
            return SCALELINK_LINE_END_CRLF;
        case records::LineEnd::SeparatorCrLf:
            return SCALELINK_LINE_END_SEPARATOR_CRLF;
        case records::LineEnd::Separator:
            return SCALELINK_LINE_END_SEPARATOR;
    }
    return SCALELINK_LINE_END_NONE;
}

#define SCALELINK_END(T, m) (offsetof(T, m) + sizeof(T::m))
// fillFitting keeps the last end that fits, so the ends must ascend in member order. The closing
// sizeof covers padding after the last member, so a caller with the whole struct is told its full
// size.
constexpr std::size_t kTypeEnds[] = {
    SCALELINK_END(scalelink_type_info_t, size),
    SCALELINK_END(scalelink_type_info_t, code),
    SCALELINK_END(scalelink_type_info_t, name),
    SCALELINK_END(scalelink_type_info_t, meaning),
    SCALELINK_END(scalelink_type_info_t, stem),
    SCALELINK_END(scalelink_type_info_t, recordSize),
    SCALELINK_END(scalelink_type_info_t, strToBinSize),
    SCALELINK_END(scalelink_type_info_t, keyWidth),
    SCALELINK_END(scalelink_type_info_t, keyMin),
    SCALELINK_END(scalelink_type_info_t, keyMax),
    SCALELINK_END(scalelink_type_info_t, keyStep),
    SCALELINK_END(scalelink_type_info_t, recordsPerFrame),
    SCALELINK_END(scalelink_type_info_t, isReport),
    SCALELINK_END(scalelink_type_info_t, readOnce),
    SCALELINK_END(scalelink_type_info_t, reportKind),
    SCALELINK_END(scalelink_type_info_t, reportRecords),
    SCALELINK_END(scalelink_type_info_t, lineEnd),
    SCALELINK_END(scalelink_type_info_t, linesPerRecord),
    SCALELINK_END(scalelink_type_info_t, minColumns),
    SCALELINK_END(scalelink_type_info_t, shortLineResult),
    SCALELINK_END(scalelink_type_info_t, columnCount),
    sizeof(scalelink_type_info_t),
};
// Same rules as kTypeEnds. A member without an entry would not be counted for a caller whose
// struct stops right after it.
constexpr std::size_t kColumnEnds[] = {
    SCALELINK_END(scalelink_column_info_t, size),
    SCALELINK_END(scalelink_column_info_t, column),
    SCALELINK_END(scalelink_column_info_t, strToBinColumn),
    SCALELINK_END(scalelink_column_info_t, name),
    SCALELINK_END(scalelink_column_info_t, meaning),
    SCALELINK_END(scalelink_column_info_t, unit),
    SCALELINK_END(scalelink_column_info_t, constant),
    SCALELINK_END(scalelink_column_info_t, kind),
    SCALELINK_END(scalelink_column_info_t, decimals),
    SCALELINK_END(scalelink_column_info_t, width),
    SCALELINK_END(scalelink_column_info_t, strToBinKind),
    SCALELINK_END(scalelink_column_info_t, strToBinDecimals),
    SCALELINK_END(scalelink_column_info_t, minimum),
    SCALELINK_END(scalelink_column_info_t, maximum),
    SCALELINK_END(scalelink_column_info_t, fieldOffset),
    SCALELINK_END(scalelink_column_info_t, fieldSize),
    SCALELINK_END(scalelink_column_info_t, fieldSigned),
    SCALELINK_END(scalelink_column_info_t, fieldBit),
    sizeof(scalelink_column_info_t),
};
#undef SCALELINK_END

}  // namespace

std::size_t typeCount() {
    return catalog::kDataTypes.size();
}

// Matches on the code stored in the notes, not on table position, and gives null for an unknown
// code.
const records::TypeNotes* notesOf(int code) {
    for (const auto* n : kNotes) {
        if (n->code == code) return n;
    }
    return nullptr;
}

std::optional<scalelink_type_info_t> typeInfo(std::size_t index) {
    if (index >= typeCount()) return std::nullopt;
    const catalog::DataType& type = catalog::kDataTypes[index];
    const records::TypeNotes* notes = notesOf(type.code);
    if (!notes) return std::nullopt;

    scalelink_type_info_t t{};
    t.size = sizeof t;
    t.code = type.code;
    t.name = type.name;
    t.meaning = notes->meaning;
    t.stem = kStems[index];
    t.recordSize = type.recordSize;
    // For a report, StrToBin builds the selector that asks for it, not a record, so the two sizes
    // differ.
    t.strToBinSize = type.isReport() ? static_cast<int>(reports::kSelectorSize) : type.recordSize;
    t.keyWidth = type.keyWidth;
    t.keyMin = 0;
    // Width 1 gives 255, 2 gives 65535 and 0 gives 0. Widths from 4 up are capped at 32 bits,
    // which also keeps large widths out of the shift.
    t.keyMax =
        t.keyWidth >= 4 ? 0xFFFFFFFFu : static_cast<unsigned>((1ULL << (8 * t.keyWidth)) - 1);
    t.keyStep = type.keyStep;
    t.recordsPerFrame = type.recordsPerFrame;
    t.isReport = type.isReport() ? 1 : 0;
    t.readOnce = type.readOnce ? 1 : 0;
    t.reportKind = type.reportKind;
    t.reportRecords = type.recordsPerReply;
    t.lineEnd = lineEndOf(notes->record);
    t.linesPerRecord = static_cast<int>(notes->lineCount);
    t.minColumns = notes->record ? notes->record->minColumns : 0;
    t.shortLineResult = notes->record ? notes->record->shortLineResult : 0;
    t.columnCount = static_cast<int>(notes->columns.size());
    return t;
}

std::optional<scalelink_column_info_t> columnInfo(int code, std::size_t index) {
    const records::TypeNotes* notes = notesOf(code);
    if (!notes || index >= notes->columns.size()) return std::nullopt;
    const records::ColumnNote& n = notes->columns[index];
    const Side shown = binToStrSide(*notes, n);
    const Side taken = strToBinSide(*notes, n);

    scalelink_column_info_t c{};
    c.size = sizeof c;
    c.column = n.column;
    c.strToBinColumn = n.strToBinColumn;
    c.name = n.name;
    c.meaning = n.meaning;
    c.unit = n.unit;
    c.constant = shown.constant;
    c.kind = static_cast<int>(shown.kind);
    c.decimals = shown.decimals;
    c.width = shown.width;
    c.strToBinKind = static_cast<int>(taken.kind);
    c.strToBinDecimals = taken.decimals;
    c.minimum = shownValue(shown.low, shown.rangePlaces);
    c.maximum = shownValue(shown.high, shown.rangePlaces);
    // A column only StrToBin's line has shows its field through the reading form.
    const Side field = n.column ? shown : fromForm(n.read);
    c.fieldOffset = field.offset;
    c.fieldSize = field.size;
    c.fieldSigned = field.isSigned ? 1 : 0;
    c.fieldBit = field.bit;
    return c;
}

}  // namespace scalelink::api

int SCALELINK_CALL scalelink_type_count(void) {
    return scalelink::guarded(-1, [] { return static_cast<int>(scalelink::api::typeCount()); });
}

int SCALELINK_CALL scalelink_type_info(int index, scalelink_type_info_t* out, unsigned long size) {
    using namespace scalelink;
    // On success the result is the number of bytes filled, not 0.
    return guarded(-1, [&] {
        // Asks for very little room, so a caller with a short struct is served with the leading
        // members that fit.
        if (!api::roomFor("type info", out, size, sizeof(unsigned long))) return -1;
        // Negative values are turned away before the cast, which would wrap them to huge ones.
        const auto info = index < 0 ? std::nullopt : api::typeInfo(static_cast<std::size_t>(index));
        if (!info) {
            recordError(SCALELINK_E_BAD_ARGUMENT,
                        text::FormatText("type info: index %d is not 0 to %d", index,
                                         static_cast<int>(api::typeCount()) - 1));
            return -1;
        }
        return api::fillFitting(*info, api::kTypeEnds, out, size);
    });
}

int SCALELINK_CALL scalelink_column_info(int typeCode, int index, scalelink_column_info_t* out,
                                         unsigned long size) {
    using namespace scalelink;
    return guarded(-1, [&] {
        if (!api::roomFor("column info", out, size, sizeof(unsigned long))) return -1;
        const auto info =
            index < 0 ? std::nullopt : api::columnInfo(typeCode, static_cast<std::size_t>(index));
        // An unknown type code and an index past the type's columns end in the same error, with
        // out left untouched.
        if (!info) {
            recordError(
                SCALELINK_E_BAD_ARGUMENT,
                text::FormatText("column info: type %d has no column index %d", typeCode, index));
            return -1;
        }
        return api::fillFitting(*info, api::kColumnEnds, out, size);
    });
}
