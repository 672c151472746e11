/*
 * Checks UTF-8 itself and leaves the conversion to the platform backend. toCodePage checks first,
 * so it hands on only well-formed text; fromCodePage passes its bytes straight through. Neither
 * resolves page 0: resolvedCodePage is a separate step.
 */
#include "text/code_page.h"

namespace scalelink::text {

std::size_t invalidUtf8At(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    auto trail = [&](std::size_t k) { return k < n && (at(k) & 0xC0) == 0x80; };
    while (i < n) {
        const unsigned char c = at(i);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        // The second byte's range rules out overlong forms, surrogates and
        // code points above U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            // E0 80 80 would be an overlong U+0000, and ED A0 80 the surrogate U+D800; both fail
            // on the second byte.
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            // Reached by stray trail bytes 80 to BF, by C0 and C1, which could only start overlong
            // forms, and by F5 to FF.
            return i;
        }
        if (i + 1 >= n || at(i + 1) < lo || at(i + 1) > hi) return i;
        for (std::size_t k = 2; k < len; ++k) {
            // The result is the lead byte's offset, not the failing one's: 61 E2 82 ends too early
            // and gives 1.
            if (!trail(i + k)) return i;
        }
        i += len;
    }
    return kValidUtf8;
}

int resolvedCodePage(int page) {
    if (page != 0) return page;
    const int setting = platform::codePage();
    return setting != 0 ? setting : platform::backend().ansiCodePage();
}

platform::TextResult toCodePage(int page, std::string_view utf8, bool replace, std::string& out) {
    const std::size_t bad = invalidUtf8At(utf8);
    if (bad != kValidUtf8) {
        // Cleared so that no text from an earlier call is left beside the error.
        out.clear();
        platform::TextResult result;
        result.status = platform::TextResult::kBadInput;
        result.offset = bad;
        return result;
    }
    return platform::backend().utf8ToCodePage(page, utf8, replace, out);
}

platform::TextResult fromCodePage(int page, std::string_view bytes, std::string& out) {
    return platform::backend().codePageToUtf8(page, bytes, out);
}

}  // namespace scalelink::text
