// The record text codec. A record type is data: its size, its line end, the
// columns its writer emits and the columns its reader stores. One codec runs
// those tables in both directions; types with steps of their own plug small
// functions into a column instead of repeating the loop.
//
//   constexpr WriteCol kTareWrite[] = {w::integer(FieldType::U8, 0),
//                                      w::decimal(FieldType::U32, 2, 3)};
//   constexpr ReadCol kTareRead[] = {r::integer(1, FieldType::U8, 0),
//                                    r::integer(2, FieldType::U32, 2)};
//   constexpr RecordType kTare{6, LineEnd::Separator, kTareWrite, kTareRead};
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/bytes.h"
#include "text/field_splitter.h"
#include "text/line_writer.h"

namespace scalelink::records {

// Record types are written in terms of the text layer.
using namespace scalelink::text;

// Width and signedness of a little-endian integer field.
enum class FieldType : std::uint8_t { U8, S8, U16, S16, U32, S32 };

constexpr bool isSigned(FieldType type) {
    return type == FieldType::S8 || type == FieldType::S16 || type == FieldType::S32;
}

constexpr int byteSize(FieldType type) {
    switch (type) {
        case FieldType::U8:
        case FieldType::S8:
            return 1;
        case FieldType::U16:
        case FieldType::S16:
            return 2;
        case FieldType::U32:
        case FieldType::S32:
            return 4;
    }
    return 0;
}

// The field's value, sign-extended or zero-extended as its type says.
// Inline: every number column of both directions goes through these.
inline std::int64_t loadField(const std::uint8_t* record, std::uint16_t offset, FieldType type) {
    const std::uint8_t* p = record + offset;
    switch (type) {
        case FieldType::U8:
            return p[0];
        case FieldType::S8:
            return static_cast<std::int8_t>(p[0]);
        case FieldType::U16:
            return loadLE16(p);
        case FieldType::S16:
            return static_cast<std::int16_t>(loadLE16(p));
        case FieldType::U32:
            return loadLE32(p);
        case FieldType::S32:
            return static_cast<std::int32_t>(loadLE32(p));
    }
    return 0;
}

// The low bits of value that fit the field.
inline void storeField(std::uint8_t* record, std::uint16_t offset, FieldType type,
                       std::int64_t value) {
    std::uint8_t* p = record + offset;
    const auto bits = static_cast<std::uint32_t>(static_cast<std::uint64_t>(value));
    switch (type) {
        case FieldType::U8:
        case FieldType::S8:
            p[0] = static_cast<std::uint8_t>(bits);
            break;
        case FieldType::U16:
        case FieldType::S16:
            storeLE16(p, bits);
            break;
        case FieldType::U32:
        case FieldType::S32:
            storeLE32(p, bits);
            break;
    }
}

enum class LineEnd : std::uint8_t {
    CrLf,           // columns joined by the separator, then "\r\n"
    SeparatorCrLf,  // every column followed by the separator, then "\r\n"
    Separator,      // every column followed by the separator, nothing after
};

// ---- writing ------------------------------------------------------------

struct WriteCol;
// A column form of its own: appends the column's text (no separator).
using WriteFn = void (*)(const std::uint8_t* record, const WriteCol& col, LineWriter& out);

enum class WriteForm : std::uint8_t { Integer, Decimal, Text, DbcsText, Constant, Bit, Custom };

struct WriteCol {
    WriteForm form;
    FieldType type = FieldType::U8;
    std::uint16_t offset = 0;
    std::uint16_t arg = 0;  // text width, decimal places, bit number, or a custom argument
    const char* text = nullptr;
    WriteFn fn = nullptr;
};

namespace w {
constexpr WriteCol integer(FieldType t, std::uint16_t off) {
    return {WriteForm::Integer, t, off};
}
constexpr WriteCol decimal(FieldType t, std::uint16_t off, std::uint16_t places) {
    return {WriteForm::Decimal, t, off, places};
}
// The field's bytes up to its first NUL, at most width.
constexpr WriteCol text(std::uint16_t off, std::uint16_t width) {
    return {WriteForm::Text, FieldType::U8, off, width};
}
// A double-byte safe copy of at most width bytes, up to its first NUL.
constexpr WriteCol dbcsText(std::uint16_t off, std::uint16_t width) {
    return {WriteForm::DbcsText, FieldType::U8, off, width};
}
constexpr WriteCol constant(const char* text) {
    return {WriteForm::Constant, FieldType::U8, 0, 0, text};
}
// "1" when bit `bit` of the field is set, else "0".
constexpr WriteCol bit(FieldType t, std::uint16_t off, std::uint16_t bit) {
    return {WriteForm::Bit, t, off, bit};
}
constexpr WriteCol custom(WriteFn fn, std::uint16_t off = 0, std::uint16_t arg = 0,
                          FieldType t = FieldType::U8) {
    return {WriteForm::Custom, t, off, arg, nullptr, fn};
}
}  // namespace w

// ---- reading ------------------------------------------------------------

// What a custom reading step may look at besides its own column.
struct ReadContext {
    std::string_view line;  // the whole working copy of the line
    std::string_view separator;
    const bool* lead = nullptr;  // the lead-byte table in force, looked up once per line
    // The line's columns when the reader split it first; else column() finds
    // the one asked for.
    const FieldSplitter* columns = nullptr;

    // Column n counted from 1, the empty text for one the line does not have.
    std::string_view column(std::size_t n) const;
};

struct ReadCol;
using ReadFn = void (*)(std::uint8_t* record, std::string_view column, const ReadCol& col,
                        const ReadContext& ctx);

enum class ReadForm : std::uint8_t {
    Integer,        // strtol, low bits of the field
    Decimal2,       // hundredths
    Decimal3,       // thousandths
    NulText,        // double-byte safe, NUL-padded
    SpaceText,      // bytes as they are, space-padded, no terminator
    SpaceDbcsText,  // double-byte safe, space-padded
    Bit,            // lowest bit of the integer into one bit of the field
    Fill,           // no column: `width` bytes of `value` at offset
    Set,            // no column: the field gets `value`
    Custom,
};

// A column's form and its field's width joined into the one operation the
// reader runs, so that reading a column dispatches once. Signed and unsigned
// fields of one width store the same low bits.
enum class ReadOp : std::uint8_t {
    Int8,
    Int16,
    Int32,
    Dec2x8,
    Dec2x16,
    Dec2x32,
    Dec3x8,
    Dec3x16,
    Dec3x32,
    NulText,
    SpaceText,
    SpaceDbcsText,
    Bit8,
    Bit16,
    Bit32,
    Fill,
    Set8,
    Set16,
    Set32,
    Custom,
};

constexpr ReadOp readOpOf(ReadForm form, FieldType type) {
    const int width = type == FieldType::U8 || type == FieldType::S8     ? 0
                      : type == FieldType::U16 || type == FieldType::S16 ? 1
                                                                         : 2;
    const auto sized = [width](ReadOp first) {
        return static_cast<ReadOp>(static_cast<int>(first) + width);
    };
    switch (form) {
        case ReadForm::Integer:
            return sized(ReadOp::Int8);
        case ReadForm::Decimal2:
            return sized(ReadOp::Dec2x8);
        case ReadForm::Decimal3:
            return sized(ReadOp::Dec3x8);
        case ReadForm::NulText:
            return ReadOp::NulText;
        case ReadForm::SpaceText:
            return ReadOp::SpaceText;
        case ReadForm::SpaceDbcsText:
            return ReadOp::SpaceDbcsText;
        case ReadForm::Bit:
            return sized(ReadOp::Bit8);
        case ReadForm::Fill:
            return ReadOp::Fill;
        case ReadForm::Set:
            return sized(ReadOp::Set8);
        case ReadForm::Custom:
            break;
    }
    return ReadOp::Custom;
}

struct ReadCol {
    constexpr ReadCol(ReadForm f, std::uint8_t c, FieldType t, std::uint16_t off,
                      std::uint16_t w = 0, std::int32_t v = 0, ReadFn function = nullptr)
        : form(f),
          column(c),
          type(t),
          op(readOpOf(f, t)),
          offset(off),
          width(w),
          value(v),
          fn(function) {}

    ReadForm form;
    std::uint8_t column = 0;  // counted from 1; 0 for the forms without a column
    FieldType type = FieldType::U8;
    ReadOp op;  // form and type, joined
    std::uint16_t offset = 0;
    std::uint16_t width = 0;  // text width, fill length, bit number or custom argument
    std::int32_t value = 0;
    ReadFn fn = nullptr;
};

namespace r {
constexpr ReadCol integer(std::uint8_t c, FieldType t, std::uint16_t off) {
    return {ReadForm::Integer, c, t, off};
}
constexpr ReadCol decimal2(std::uint8_t c, FieldType t, std::uint16_t off) {
    return {ReadForm::Decimal2, c, t, off};
}
constexpr ReadCol decimal3(std::uint8_t c, FieldType t, std::uint16_t off) {
    return {ReadForm::Decimal3, c, t, off};
}
constexpr ReadCol nulText(std::uint8_t c, std::uint16_t off, std::uint16_t width) {
    return {ReadForm::NulText, c, FieldType::U8, off, width};
}
constexpr ReadCol spaceText(std::uint8_t c, std::uint16_t off, std::uint16_t width) {
    return {ReadForm::SpaceText, c, FieldType::U8, off, width};
}
constexpr ReadCol spaceDbcsText(std::uint8_t c, std::uint16_t off, std::uint16_t width) {
    return {ReadForm::SpaceDbcsText, c, FieldType::U8, off, width};
}
constexpr ReadCol bit(std::uint8_t c, FieldType t, std::uint16_t off, std::uint16_t bit) {
    return {ReadForm::Bit, c, t, off, bit};
}
constexpr ReadCol fill(std::uint16_t off, std::uint16_t width, std::uint8_t byte) {
    return {ReadForm::Fill, 0, FieldType::U8, off, width, byte};
}
constexpr ReadCol set(FieldType t, std::uint16_t off, std::int32_t value) {
    return {ReadForm::Set, 0, t, off, 0, value};
}
constexpr ReadCol custom(ReadFn fn, std::uint8_t c, std::uint16_t off = 0, std::uint16_t arg = 0,
                         FieldType t = FieldType::U8) {
    return {ReadForm::Custom, c, t, off, arg, 0, fn};
}
}  // namespace r

// Clears a whole record before it is read into. Records run to hundreds of
// bytes, where an inlined memset becomes a string instruction whose start-up
// costs more than reading a short line: 32-byte stores instead.
inline void clearRecord(std::uint8_t* record, std::size_t size) {
    if (size < 32) {
        fillBytes(record, 0, size);
        return;
    }
    for (std::size_t i = 0; i + 32 < size; i += 32) fillBytes(record + i, 0, 32);
    fillBytes(record + size - 32, 0, 32);
}

// The text reading forms on their own, for custom steps that transform a
// column before storing it.
void storeNulText(std::uint8_t* field, std::string_view text, std::size_t width);
void storeSpaceText(std::uint8_t* field, std::string_view text, std::size_t width);
void storeSpaceDbcsText(std::uint8_t* field, std::string_view text, std::size_t width);
void storeSpaceDbcsText(std::uint8_t* field, std::string_view text, std::size_t width,
                        const bool* lead);

// ---- record types -------------------------------------------------------

// Tables whose columns come in line order: the reader then parses each
// column as it finds it, without splitting first.
constexpr bool readsInOrder(std::span<const ReadCol> read) {
    std::uint8_t last = 0;
    for (const ReadCol& col : read) {
        if (col.column == 0) continue;
        if (col.column < last) return false;
        last = col.column;
    }
    return true;
}

constexpr std::uint8_t lastReadColumn(std::span<const ReadCol> read, std::uint8_t minColumns) {
    std::uint8_t last = minColumns;
    for (const ReadCol& col : read) last = col.column > last ? col.column : last;
    return last;
}

inline constexpr std::size_t kMaxRecordSize = 516;

struct RecordType {
    std::uint16_t size;
    LineEnd end;
    std::span<const WriteCol> write;
    std::span<const ReadCol> read;
    // A line with fewer columns is refused with shortLineResult, bin untouched.
    std::uint8_t minColumns = 0;
    std::int8_t shortLineResult = 0;
    // The columns the reader splits: up to the last one it reads or counts.
    std::uint8_t readColumns = lastReadColumn(read, minColumns);
    // Whether the reader can take the columns in one pass along the line.
    bool readInOrder = readsInOrder(read);
    // The writer's plan used last, kept by the codec so that a converter call
    // with the same separator skips the plan look-up.
    mutable std::atomic<const void*> lastPlan = nullptr;
};

// Writes the columns of one record into w (no buffer checks, no finish):
// the building block of multi-record texts. The first use of a column table
// with a separator turns it into a plan (constant columns and separators
// merged, the most bytes known) that later calls reuse; plans are keyed by
// the table's address, so tables are meant to be static, like the types'.
void writeColumns(const RecordType& type, const std::uint8_t* record, LineWriter& out,
                  std::string_view separator);

// The BinToStr converter: the line length, or -1 with dst cleared.
int writeRecord(const RecordType& type, const void* bin, unsigned long binLen, char* dst,
                unsigned long dstLen, const char* sep);

// The StrToBin converter: the record size, shortLineResult, or -1 with bin
// cleared.
int readRecord(const RecordType& type, const char* text, unsigned long textLen, void* bin,
               unsigned long binLen, const char* sep);

}  // namespace scalelink::records

#include "records/unrolled_reader.h"
#include "records/unrolled_writer.h"

// Defines BinToStr<Stem> and StrToBin<Stem> as the codec run over `type`.
#define SCALELINK_RECORD_CONVERTERS(Stem, type)                                             \
    int SCALELINK_CALL BinToStr##Stem(const void* bin, unsigned long binLen, char* dst,     \
                                      unsigned long dstLen, const char* sep) {              \
        return ::scalelink::guarded(-1, [&] {                                               \
            return ::scalelink::records::writeRecord<type>(bin, binLen, dst, dstLen, sep);  \
        });                                                                                 \
    }                                                                                       \
    int SCALELINK_CALL StrToBin##Stem(const char* text, unsigned long textLen, void* bin,   \
                                      unsigned long binLen, const char* sep) {              \
        return ::scalelink::guarded(-1, [&] {                                               \
            return ::scalelink::records::readRecord<type>(text, textLen, bin, binLen, sep); \
        });                                                                                 \
    }
