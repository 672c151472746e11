#include "text/line_breaks.h"

#include <cstring>

namespace scalelink::text {

void appendMarkedBreaks(LineWriter& out, std::string_view text, std::string_view brk) {
    std::size_t from = 0;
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

}  // namespace scalelink::text
