// Line breaks of record texts: a control byte (or two) in the record, the
// markup "<br>" in the line.
#pragma once

#include <cstddef>
#include <cstring>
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

// unmarkBreaks up to the first other '<' at which stopAt(position) holds,
// for markup that holds more tags than breaks: the same scan finds both.
// stopped is set to that position, or to null once the text is read or out
// holds cap bytes.
template <class StopAt>
std::size_t unmarkBreaksUntil(std::string_view text, std::string_view brk, char* out,
                              std::size_t cap, StopAt stopAt, const char*& stopped) {
    std::size_t n = 0;
    auto put = [&](const char* piece, std::size_t size) {
        const std::size_t k = size < cap - n ? size : cap - n;
        copyText(out + n, piece, k);
        n += k;
    };
    // memchr finds each '<' that has room for a whole "<br>" after it; the
    // tag itself is compared in place.
    const char* from = text.data();
    const char* look = from;
    const char* const end = from + text.size();
    constexpr std::size_t kTag = kBreakTag.size();
    stopped = nullptr;
    while (n < cap && static_cast<std::size_t>(end - look) >= kTag) {
        const void* hit =
            std::memchr(look, kBreakTag[0], static_cast<std::size_t>(end - look) - (kTag - 1));
        if (!hit) break;
        const char* const at = static_cast<const char*>(hit);
        if (std::memcmp(at, kBreakTag.data(), kTag) != 0) {
            if (stopAt(at)) {
                put(from, static_cast<std::size_t>(at - from));
                stopped = at;
                return n;
            }
            look = at + 1;
            continue;
        }
        put(from, static_cast<std::size_t>(at - from));
        put(brk.data(), brk.size());
        from = look = at + kTag;
    }
    put(from, static_cast<std::size_t>(end - from));
    return n;
}

// Longest field these steps fill.
inline constexpr std::size_t kMaxBreakField = 200;

}  // namespace scalelink::text
