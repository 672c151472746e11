// The number rules of the library before its decimals were exact, kept for
// the two programs that measure what changed: the exhaustive check of the
// column forms (bench/exact_check.cpp, --changes) and the differential test
// (bench/differential.cpp), which accepts a changed output only where these
// rules and the exact ones differ. A frozen copy on purpose, its table of
// powers of ten and limits included: it shares no code with src/text, so that
// a later change there cannot move the baseline it is compared against.
#pragma once

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace scalelink::before {

inline constexpr std::uint64_t kPow10[] = {1,
                                           10,
                                           100,
                                           1000,
                                           10000,
                                           100000,
                                           1000000,
                                           10000000,
                                           100000000,
                                           1000000000,
                                           10000000000,
                                           100000000000,
                                           1000000000000,
                                           10000000000000,
                                           100000000000000,
                                           1000000000000000,
                                           10000000000000000,
                                           100000000000000000,
                                           1000000000000000000};
inline constexpr int kMaxPlaces = 9;
inline constexpr int kMaxDivExp = 18;

inline std::string scaledText(std::int64_t value, int divExp, int places) {
    std::string out;
    divExp = divExp < 0 ? 0 : divExp > kMaxDivExp ? kMaxDivExp : divExp;
    places = places < 0 ? 0 : places > kMaxPlaces ? kMaxPlaces : places;
    // Round to single precision first, as the scale's own software does; then
    // print the float's exact binary value rounded to `places` digits, a
    // value exactly halfway away from zero.
    const float f =
        static_cast<float>(static_cast<double>(value) / static_cast<double>(kPow10[divExp]));
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
    const bool negative = (bits >> 31) != 0;
    const int exponent = static_cast<int>((bits >> 23) & 0xFF);
    std::uint64_t mantissa = bits & 0x7FFFFF;
    int shift;  // |f| = mantissa * 2^-shift
    if (exponent == 0) {
        shift = 149;
    } else {
        mantissa |= 0x800000;
        shift = 150 - exponent;
    }
    std::uint64_t whole, frac = 0;
    if (shift <= 0) {
        // A whole number; |f| <= 2^63 since it came from an int64.
        whole = mantissa << -shift;
    } else {
        // mantissa * 10^places < 2^24 * 10^9 < 2^54.
        const std::uint64_t m = mantissa * kPow10[places];
        std::uint64_t scaled = 0;
        if (shift < 63) {
            scaled = m >> shift;
            const std::uint64_t rest = m & ((std::uint64_t{1} << shift) - 1);
            if (rest >= (std::uint64_t{1} << (shift - 1))) ++scaled;
        }
        whole = scaled / kPow10[places];
        frac = scaled % kPow10[places];
    }
    if (negative) out += '-';
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, whole);
    out.append(digits, r.ptr);
    if (places > 0) {
        out += '.';
        char fd[kMaxPlaces];
        for (int i = places - 1; i >= 0; --i, frac /= 10)
            fd[i] = static_cast<char>('0' + frac % 10);
        out.append(fd, static_cast<std::size_t>(places));
    }
    return out;
}

// Reading: strtod in decimal notation, then hundredths as
// (v * 1000 + 1) / 10 and thousandths as v * 1000, toward zero, held at the
// signed 32-bit limits; integers as strtol with a 32-bit long.
namespace detail {
constexpr bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
}  // namespace detail

inline double parseDouble(std::string_view text) {
    using detail::isDigit;
    using detail::isSpace;
    {
        // The usual column, "-12.34": sign, up to 15 digits and a point, and
        // nothing else. The digits as an integer are exact in a double, and so
        // is 10^fraction, so one division gives the correctly rounded value:
        // the double from_chars finds.
        std::size_t i = 0;
        const bool negative = !text.empty() && text[0] == '-';
        if (negative || (!text.empty() && text[0] == '+')) i = 1;
        std::uint64_t digits = 0;
        std::size_t count = 0, point = 0;
        bool hasPoint = false;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (isDigit(c)) {
                digits = digits * 10 + static_cast<unsigned>(c - '0');
                ++count;
            } else if (c == '.' && !hasPoint) {
                hasPoint = true;
                point = count;
            } else {
                break;
            }
        }
        if (i == text.size() && count > 0 && count <= 15) {
            const double value = static_cast<double>(digits) /
                                 static_cast<double>(kPow10[hasPoint ? count - point : 0]);
            return negative ? -value : value;
        }
    }
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t start = i;
    std::size_t intDigits = 0, fracDigits = 0, leadingZeros = 0;
    bool significant = false;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        ++intDigits;
        if (text[i] != '0') significant = true;
        if (significant) continue;
        ++leadingZeros;
    }
    std::size_t fracZeros = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (; i < text.size() && isDigit(text[i]); ++i) {
            ++fracDigits;
            if (text[i] != '0') significant = true;
            if (!significant) ++fracZeros;
        }
    }
    if (intDigits + fracDigits == 0) return 0.0;
    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        bool expNegative = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) expNegative = text[j++] == '-';
        if (j < text.size() && isDigit(text[j])) {
            for (; j < text.size() && isDigit(text[j]); ++j) {
                if (exponent < 100000) exponent = exponent * 10 + (text[j] - '0');
            }
            if (expNegative) exponent = -exponent;
            i = j;
        }
    }
    double value = 0.0;
    auto r =
        std::from_chars(text.data() + start, text.data() + i, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow gives HUGE_VAL, underflow 0, as strtod does.
        const std::int64_t magnitude =
            intDigits > leadingZeros
                ? static_cast<std::int64_t>(intDigits - leadingZeros) + exponent
                : exponent - static_cast<std::int64_t>(fracZeros);
        value = magnitude > 0 ? HUGE_VAL : 0.0;
    } else if (r.ec != std::errc{}) {
        value = 0.0;
    }
    return negative ? -value : value;
}

inline std::int64_t truncateToInt64(double value) {
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (std::isnan(value)) return 0;
    if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

inline std::int64_t clampToInt32(std::int64_t v) {
    return std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
}

inline std::int64_t readDecimal2(std::string_view text) {
    return clampToInt32(truncateToInt64((parseDouble(text) * 1000.0 + 1.0) / 10.0));
}
inline std::int64_t readDecimal3(std::string_view text) {
    return clampToInt32(truncateToInt64(parseDouble(text) * 1000.0));
}
inline std::int64_t readInteger(std::string_view text) {
    using detail::isDigit;
    using detail::isSpace;
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        if (value < (std::int64_t{1} << 32)) value = value * 10 + (text[i] - '0');
    }
    return clampToInt32(negative ? -value : value);
}

}  // namespace scalelink::before
