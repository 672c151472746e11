/*
 * Byte-wise string helpers that ignore the locale when changing or comparing case, plus
 * ReplaceString, the exported wrapper that runs replaceAll inside guarded. They share no state;
 * apart from StripText, which returns a view into its argument, the text results are strings of
 * their own.
 */
#include "text/text_helpers.h"

#include <cstdarg>
#include <cstdio>

#include "base/export_guard.h"
#include "scalelink.h"

namespace scalelink::text {

std::string replaceAll(std::string text, std::string_view search, std::string_view replacement) {
    // An empty search is found at every position, so the loop below would keep inserting without
    // end.
    if (search.empty()) return text;
    // Searching again at the match itself never ends once the replacement
    // holds the search text; then go on behind the inserted text instead.
    const bool rescan = replacement.find(search) == std::string_view::npos;
    std::size_t p = text.find(search);
    while (p != std::string::npos) {
        text.replace(p, search.size(), replacement);
        // Rescanning ends because the replacement alone holds no match: each new match takes at
        // least one byte from behind the inserted text.
        p = text.find(search, rescan ? p : p + replacement.size());
    }
    return text;
}

std::string LowerCaseCopy(std::string_view text) {
    // The copy ends before the first null byte; without one, find gives npos and substr takes the
    // whole text.
    std::string out(text.substr(0, text.find('\0')));
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string FormatText(const char* format, ...) {
    char buffer[2048] = {};
    va_list args;
    va_start(args, format);
    // vsnprintf cuts longer output and still writes the terminator, so the return reads a complete
    // string.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

std::string_view StripText(std::string_view text) {
    constexpr std::string_view kBlank = " \r\n";
    const std::size_t i = text.find_first_not_of(kBlank);
    // Text of blanks alone must leave here, since npos is no usable start for substr.
    if (i == std::string_view::npos) return {};
    const std::size_t j = text.find_last_not_of(kBlank);
    return text.substr(i, j - i + 1);
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace scalelink::text

std::string SCALELINK_CALL ReplaceString(std::string text, std::string search,
                                         std::string replacement) {
    return scalelink::guarded(std::string(), [&] {
        return scalelink::text::replaceAll(std::move(text), search, replacement);
    });
}
