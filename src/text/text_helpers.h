// Small text helpers of the line layer and the record converters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace scalelink::text {

// Every occurrence of search replaced by replacement, searching again from
// the position of each replacement ("abb", "ab", "ba" gives "bba"). An empty
// search changes nothing; when the replacement contains the search text the
// search goes on after the inserted text, so the call always ends.
std::string replaceAll(std::string text, std::string_view search, std::string_view replacement);

// Every byte through tolower of the "C" locale.
std::string LowerCaseCopy(std::string_view text);

// printf-style formatting into at most 2047 characters.
std::string FormatText(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The text between the first and the last byte that is not blank, CR or LF.
std::string_view StripText(std::string_view text);

// ASCII case-insensitive equality, nothing trimmed.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace scalelink::text
