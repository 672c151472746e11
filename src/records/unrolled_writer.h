// The writer of one static record type unrolled at compile time from its
// column table: each column's form, field and width, the constant columns
// and the line end are known to the compiler, so a record with the usual
// one-byte separator is written with no plan to look up, no dispatch per
// column and one room check. Any other separator, or a buffer that may be
// too small, takes the codec's general writer, which gives the same text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "records/codec.h"
#include "text/dbcs.h"
#include "text/line_writer.h"

namespace scalelink::records {

// The text of a NUL-padded field as a writer shows it: up to its first NUL,
// and, for a double-byte safe column, without a last lead byte whose second
// byte is missing (the lead-byte table is looked up only for high bytes).
inline std::string_view writtenText(const std::uint8_t* field, std::size_t width, bool dbcs) {
    bool high;
    const std::size_t n = fieldTextLength(field, width, high);
    if (!dbcs || !high) return {reinterpret_cast<const char*>(field), n};
    return dbcsFieldText(field, width);
}

namespace unrolled {

// A static column table and its line end, as the unrolled writer takes them:
// a record type's, or one line of a table of lines.
template <const RecordType& T>
struct OfRecord {
    static constexpr std::span<const WriteCol> cols = T.write;
    static constexpr LineEnd end = T.end;
};
template <const auto& Lines, std::size_t L, LineEnd End>
struct OfLine {
    static constexpr std::span<const WriteCol> cols = Lines[L];
    static constexpr LineEnd end = End;
};

constexpr std::size_t literalLength(const char* s) {
    std::size_t n = 0;
    while (s[n] != '\0') ++n;
    return n;
}

template <class Table>
constexpr bool separatorAfter(std::size_t i) {
    return Table::end != LineEnd::CrLf || i + 1 < Table::cols.size();
}

// The most bytes column i and everything after it write with a one-byte
// separator, custom columns aside (they check their own room).
template <class Table>
constexpr std::size_t boundFrom(std::size_t i) {
    std::size_t bound = Table::end == LineEnd::Separator ? 0 : 2;
    for (; i < Table::cols.size(); ++i) {
        const WriteCol& col = Table::cols[i];
        bound += separatorAfter<Table>(i) ? 1 : 0;
        switch (col.form) {
            case WriteForm::Integer:
                bound += kMaxIntText;
                break;
            case WriteForm::Decimal:
                bound += kMaxScaledText;
                break;
            case WriteForm::Text:
            case WriteForm::DbcsText:
                bound += col.arg;
                break;
            case WriteForm::Constant:
                bound += literalLength(col.text);
                break;
            case WriteForm::Bit:
                bound += 1;
                break;
            case WriteForm::Custom:
                break;
        }
    }
    return bound;
}

// Column I and its separator at `at`. False when a custom column left less
// room than the rest of the record may need.
template <class Table, std::size_t I>
inline bool writeColumn(char*& at, const std::uint8_t* record, LineWriter& out, char separator) {
    constexpr WriteCol col = Table::cols[I];
    const std::uint8_t* field = record + col.offset;
    if constexpr (col.form == WriteForm::Integer) {
        at = formatInt(at, loadField(record, col.offset, col.type));
    } else if constexpr (col.form == WriteForm::Decimal) {
        at = formatScaled(at, loadField(record, col.offset, col.type), col.arg, col.arg);
    } else if constexpr (col.form == WriteForm::Text || col.form == WriteForm::DbcsText) {
        const std::string_view text = writtenText(field, col.arg, col.form == WriteForm::DbcsText);
        at = copyText(at, text.data(), text.size());
    } else if constexpr (col.form == WriteForm::Constant) {
        constexpr std::size_t n = literalLength(col.text);
        at = copyText(at, col.text, n);
    } else if constexpr (col.form == WriteForm::Bit) {
        *at++ = ((loadField(record, col.offset, col.type) >> col.arg) & 1) ? '1' : '0';
    } else {
        out.advanceTo(at);
        col.fn(record, Table::cols[I], out);
        constexpr std::size_t rest = (separatorAfter<Table>(I) ? 1 : 0) + boundFrom<Table>(I + 1);
        if (out.overflowed() || out.room() < rest) return false;
        at = out.cursor();
    }
    if constexpr (separatorAfter<Table>(I)) *at++ = separator;
    return true;
}

template <class Table, std::size_t... I>
inline bool writeAll(const std::uint8_t* record, LineWriter& out, char separator,
                     std::index_sequence<I...>) {
    char* at = out.cursor();
    if (!(writeColumn<Table, I>(at, record, out, separator) && ...)) return false;
    if constexpr (Table::end != LineEnd::Separator) {
        at[0] = '\r';
        at[1] = '\n';
        at += 2;
    }
    out.advanceTo(at);
    return true;
}

}  // namespace unrolled

// The columns of one record of Table with a one-byte separator, when the
// room left is sure to hold them; false, with out as it was, when not.
template <class Table>
inline bool writeColumnsUnrolled(const std::uint8_t* record, LineWriter& out,
                                 std::string_view separator) {
    constexpr std::size_t bound = unrolled::boundFrom<Table>(0);
    if (separator.size() != 1 || out.room() < bound) return false;
    const std::size_t start = out.size();
    if (unrolled::writeAll<Table>(record, out, separator[0],
                                  std::make_index_sequence<Table::cols.size()>())) {
        return true;
    }
    out.rewind(start);
    return false;
}

// writeColumns over T.
template <const RecordType& T>
inline void writeColumns(const std::uint8_t* record, LineWriter& out, std::string_view separator) {
    if (!writeColumnsUnrolled<unrolled::OfRecord<T>>(record, out, separator))
        writeColumns(T, record, out, separator);
}

// writeRecord over T.
template <const RecordType& T>
int writeRecord(const void* bin, unsigned long binLen, char* dst, unsigned long dstLen,
                const char* sep) {
    if (bin && binLen >= T.size && sep && sep[0] != '\0' && sep[1] == '\0') {
        LineWriter out(dst, dstLen);
        if (writeColumnsUnrolled<unrolled::OfRecord<T>>(static_cast<const std::uint8_t*>(bin), out,
                                                        {sep, 1}))
            return out.finish();
    }
    return writeRecord(T, bin, binLen, dst, dstLen, sep);
}

}  // namespace scalelink::records
