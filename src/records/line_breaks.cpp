/*
 * Carries text fields between a record and its line, the record's break byte standing as "<br>" in
 * the line. Two replacing steps, one per direction, do the work for the four column forms. A write
 * form cuts the field to its text and marks that; a read form unmarks the column within the
 * field's width and fills what is left. No state is kept between calls.
 */
#include "records/line_breaks.h"

#include <cstring>

#include "records/dbcs.h"

namespace scalelink::records {

void appendMarkedBreaks(LineWriter& out, std::string_view text, std::string_view brk) {
    std::size_t from = 0;
    // brk must not be empty, or find would match at the same place without end. Text with no break
    // goes out whole through the last append.
    for (std::size_t p = text.find(brk); p != std::string_view::npos; p = text.find(brk, from)) {
        out.append(text.substr(from, p - from));
        out.append(kBreakTag);
        from = p + brk.size();
    }
    out.append(text.substr(from));
}

std::size_t unmarkBreaks(std::string_view text, std::string_view brk, char* out, std::size_t cap) {
    std::size_t n = 0;
    auto put = [&](std::string_view piece) {
        // n stays at or below cap, so cap - n cannot wrap. With cap 4 and the one-byte break,
        // "AB<br>CD" keeps A, B, the break and C, and 4 is returned.
        const std::size_t k = piece.size() < cap - n ? piece.size() : cap - n;
        if (k) std::memcpy(out + n, piece.data(), k);
        n += k;
    };
    std::size_t from = 0;
    for (std::size_t p = text.find(kBreakTag); p != std::string_view::npos && n < cap;
         p = text.find(kBreakTag, from)) {
        put(text.substr(from, p - from));
        put(brk);
        from = p + kBreakTag.size();
    }
    put(text.substr(from));
    return n;
}

void writeDbcsTextMarked(const std::uint8_t* record, const WriteCol& col, LineWriter& out) {
    const std::string_view field(reinterpret_cast<const char*>(record + col.offset), col.arg);
    // The span is taken before marking, since each break byte grows to four bytes in the line.
    appendMarkedBreaks(out, field.substr(0, dbcsSpan(field, col.arg, leadBytes())), kBreak);
}

void writeTextMarked(const std::uint8_t* record, const WriteCol& col, LineWriter& out) {
    appendMarkedBreaks(out, fieldText(record + col.offset, col.arg), kBreak);
}

void readNulTextMarked(std::uint8_t* record, std::string_view column, const ReadCol& col,
                       const ReadContext&) {
    char text[kMaxBreakField];
    const std::size_t cap = col.width < kMaxBreakField ? col.width : kMaxBreakField;
    // The width limits the unmarked text, so the eight bytes of "AB<br>CD" fit a width of 5.
    const std::size_t n = unmarkBreaks(column, kBreak, text, cap);
    storeNulText(record + col.offset, {text, n}, col.width);
}

void readRawTextMarked(std::uint8_t* record, std::string_view column, const ReadCol& col,
                       const ReadContext&) {
    char* field = reinterpret_cast<char*>(record + col.offset);
    const std::size_t n = unmarkBreaks(column, kBreak, field, col.width);
    // n is at most col.width, so the count cannot wrap; a text that fills the field leaves no NUL.
    std::memset(field + n, 0, col.width - n);
}

}  // namespace scalelink::records
