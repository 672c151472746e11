// Number reading and writing of the text forms. Reading follows the C library
// the line formats were made for (32-bit long, "." always), whatever the host
// process's locale or the platform's long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace scalelink::text {

// strtol(text, nullptr, 10) with a 32-bit long: white space, sign, digits;
// no digits give 0; beyond the range give the nearest limit.
std::int32_t parseInt32Full(std::string_view text);

// parseInt32Full, with the usual column (up to 9 plain digits, which cannot
// overflow) read inline.
inline std::int32_t parseInt32(std::string_view text) {
    const std::size_t n = text.size();
    if (n == 0 || n > 9 || static_cast<unsigned char>(text[0] - '0') > 9)
        return parseInt32Full(text);
    std::int32_t value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned d = static_cast<unsigned char>(text[i] - '0');
        if (d > 9) break;
        value = value * 10 + static_cast<std::int32_t>(d);
    }
    return value;
}

// strtod(text, nullptr) restricted to decimal notation: white space, sign,
// digits with an optional "." and exponent; no number gives 0.
double parseDouble(std::string_view text);

// Converts toward zero, saturating outside the 64-bit range.
std::int64_t truncateToInt64(double value);

// Decimal column readers: the stored value of a text with 2 or 3 places,
// within the signed 32-bit range (beyond it, the nearest limit).
std::int64_t readDecimal2(std::string_view text);

// The integer path of readDecimal2: a text of sign, digits and at most 2
// places (nothing else, at least one digit) whose digits, point left out,
// stay below kHundredthsDigitsLimit, split into its parts; and the stored
// value of those parts.
inline constexpr std::uint32_t kHundredthsDigitsLimit = 1u << 23;
bool plainHundredths(std::string_view text, bool& negative, std::uint32_t& digits, int& places);
std::int64_t hundredthsOf(bool negative, std::uint32_t digits, int places);
std::int64_t readDecimal3(std::string_view text);

}  // namespace scalelink::text
