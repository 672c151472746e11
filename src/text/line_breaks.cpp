/*
 * Turns break bytes into "<br>" and back. Marking writes through the raw cursor when the longest
 * possible result fits, and otherwise sends each piece through a checked append, so the writer
 * records an overflow. Unmarking runs the header's shared scan with a stop test that never holds,
 * so it reads on until the text ends or out is full.
 */
#include "text/line_breaks.h"

#include <cstring>

namespace scalelink::text {

void appendMarkedBreaks(LineWriter& out, std::string_view text, std::string_view brk) {
    if (brk.empty()) return out.append(text);
    // Dividing the room, rather than multiplying the text size, cannot overflow. With 43 bytes of
    // room a text of up to 10 bytes qualifies, and becomes at most 40.
    if (brk.size() <= 2 && out.room() / kBreakTag.size() >= text.size()) {
        // Room for the worst case, every byte (or pair) a break: no checks
        // per piece.
        char* at = out.cursor();
        const char* from = text.data();
        const char* look = from;
        const char* const end = from + text.size();
        for (const char* hit; (hit = static_cast<const char*>(std::memchr(
                                   look, brk[0], static_cast<std::size_t>(end - look))));) {
            // Testing for the end first keeps hit[1] inside the text.
            if (brk.size() == 2 && (hit + 1 == end || hit[1] != brk[1])) {
                look = hit + 1;  // a lone first byte stays as it is
                continue;
            }
            at = copyText(at, from, static_cast<std::size_t>(hit - from));
            at = copyText(at, kBreakTag.data(), kBreakTag.size());
            from = look = hit + brk.size();
        }
        out.advanceTo(copyText(at, from, static_cast<std::size_t>(end - from)));
        return;
    }
    // memchr finds each candidate first byte; the text between breaks is
    // copied whole.
    const char* from = text.data();
    const char* const end = from + text.size();
    const char* look = from;
    while (static_cast<std::size_t>(end - look) >= brk.size()) {
        const void* hit = std::memchr(look, brk[0], static_cast<std::size_t>(end - look));
        if (!hit) break;
        const char* const at = static_cast<const char*>(hit);
        // Too few bytes remain for a whole break here or at any later position; stopping also
        // keeps memcmp inside the text.
        if (static_cast<std::size_t>(end - at) < brk.size()) break;
        if (std::memcmp(at, brk.data(), brk.size()) != 0) {
            look = at + 1;
            continue;
        }
        out.append(std::string_view(from, static_cast<std::size_t>(at - from)));
        out.append(kBreakTag);
        from = look = at + brk.size();
    }
    out.append(std::string_view(from, static_cast<std::size_t>(end - from)));
}

std::size_t unmarkBreaks(std::string_view text, std::string_view brk, char* out, std::size_t cap) {
    const char* stopped;
    return unmarkBreaksUntil(
        text, brk, out, cap, [](const char*) { return false; }, stopped);
}

}  // namespace scalelink::text
