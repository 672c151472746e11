// Line breaks of record texts: a control byte (or two) in the record, the
// markup "<br>" in the line. Advertisement, store name, head and foot and
// extra text share these steps.
#pragma once

#include <cstddef>
#include <string_view>

#include "records/codec.h"
#include "records/line_writer.h"

namespace scalelink::records {

inline constexpr std::string_view kBreakTag = "<br>";
inline constexpr std::string_view kBreak = "\x10";
inline constexpr std::string_view kBreakPair = "\x10\x06";

// Appends text with every occurrence of brk replaced by "<br>", left to
// right (what ReplaceString does, since "<br>" holds no control byte).
void appendMarkedBreaks(LineWriter& out, std::string_view text, std::string_view brk);

// Writes text with every "<br>" replaced by brk into out, keeping at most cap
// bytes of the result; returns the bytes kept. No heap, whatever the length
// of the text.
std::size_t unmarkBreaks(std::string_view text, std::string_view brk, char* out, std::size_t cap);

// Longest field these steps fill.
inline constexpr std::size_t kMaxBreakField = 200;

// Column forms (offset, width in arg or width):
// the field double-byte safe, up to its first NUL, breaks marked;
void writeDbcsTextMarked(const std::uint8_t* record, const WriteCol& col, LineWriter& out);
// the field up to its first NUL, breaks marked;
void writeTextMarked(const std::uint8_t* record, const WriteCol& col, LineWriter& out);
// breaks unmarked, then a NUL-padded double-byte safe text;
void readNulTextMarked(std::uint8_t* record, std::string_view column, const ReadCol& col,
                       const ReadContext& ctx);
// breaks unmarked, then the bytes as they are, NUL-padded, no terminator.
void readRawTextMarked(std::uint8_t* record, std::string_view column, const ReadCol& col,
                       const ReadContext& ctx);

}  // namespace scalelink::records
