/*
 * Moves texts with line breaks between record fields and line columns. The two write forms differ
 * in the flag they pass to writtenText before the breaks are marked; the two read forms unmark
 * straight into the field and zero its rest.
 */
#include "records/marked_text.h"

#include <cstring>

#include "text/dbcs.h"
#include "text/line_writer.h"

namespace scalelink::records {

void writeDbcsTextMarked(const std::uint8_t* record, const WriteCol& col, LineWriter& out) {
    appendMarkedBreaks(out, writtenText(record + col.offset, col.arg, true), kBreak);
}

void writeTextMarked(const std::uint8_t* record, const WriteCol& col, LineWriter& out) {
    appendMarkedBreaks(out, writtenText(record + col.offset, col.arg, false), kBreak);
}

void readNulTextMarked(std::uint8_t* record, std::string_view column, const ReadCol& col,
                       const ReadContext& ctx) {
    // Unmarked straight into the field, then made double-byte safe there.
    char* const field = reinterpret_cast<char*>(record + col.offset);
    const std::size_t cap = col.width < kMaxBreakField ? col.width : kMaxBreakField;
    // The column must not overlap the field, which is filled while the column is still being read;
    // readRecord sends an overlapping line to the reader that copies it first.
    const std::size_t n = unmarkBreaks(column, kBreak, field, cap);
    dbcsTrim(field, n, ctx.lead);
    // The fill runs to col.width, not cap, so a field wider than kMaxBreakField is zeroed to its
    // end.
    fillBytes(field + n, 0, col.width - n);
}

void readRawTextMarked(std::uint8_t* record, std::string_view column, const ReadCol& col,
                       const ReadContext&) {
    char* field = reinterpret_cast<char*>(record + col.offset);
    const std::size_t n = unmarkBreaks(column, kBreak, field, col.width);
    std::memset(field + n, 0, col.width - n);
}

}  // namespace scalelink::records
