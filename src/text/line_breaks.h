// Line breaks of record texts: a control byte (or two) in the record, the
// markup "<br>" in the line.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/line_writer.h"

namespace scalelink::text {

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

}  // namespace scalelink::text
