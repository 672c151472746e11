/*
 * Reads integers and scaled decimals straight from their digits, with no floating point and no
 * locale. One reader accumulates in 64 bits and clamps to the 32-bit limits at the end. The other
 * first scans the text to learn where the number ends and where its point lies, then walks the
 * digits again to build the value, so the exponent has moved the point before any arithmetic
 * starts. Neither keeps state between calls.
 */
#include "text/numbers.h"

#include <limits>

namespace scalelink::text {

namespace {

constexpr bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::int32_t parseInt32Full(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t kBeyond = std::int64_t{1} << 32;  // already past either limit
    for (; i < text.size() && isDigit(text[i]); ++i) {
        // Later digits are still consumed but no longer added, so value stays below about 4.3e10
        // however long the text is.
        if (value < kBeyond) value = value * 10 + (text[i] - '0');
    }
    // Negated in 64 bits, so -2147483648 is reached without overflow.
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

ExactNumber parseExact(std::string_view text, int places, NumberGrammar grammar) {
    places = places < 0 ? 0 : places > 9 ? 9 : places;
    ExactNumber r;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t intStart = i;
    while (i < n && isDigit(text[i])) ++i;
    const std::size_t intDigits = i - intStart;
    std::size_t fracStart = i, fracDigits = 0;
    if (grammar == NumberGrammar::Decimal && i < n && text[i] == '.') {
        fracStart = ++i;
        while (i < n && isDigit(text[i])) ++i;
        fracDigits = i - fracStart;
    }
    if (intDigits + fracDigits == 0) return r;
    std::int64_t exponent = 0;
    if (grammar == NumberGrammar::Decimal && i < n && (text[i] == 'e' || text[i] == 'E')) {
        // j looks ahead and i moves only once an exponent digit is found: "12e+" is the number 12
        // with end at 2.
        std::size_t j = i + 1;
        bool expNegative = false;
        if (j < n && (text[j] == '+' || text[j] == '-')) expNegative = text[j++] == '-';
        if (j < n && isDigit(text[j])) {
            // Past a few hundred the value is 0 or held anyway.
            for (; j < n && isDigit(text[j]); ++j) {
                if (exponent < 100000) exponent = exponent * 10 + (text[j] - '0');
            }
            if (expNegative) exponent = -exponent;
            i = j;
        }
    }
    r.number = true;
    r.end = i;

    // The digits as one sequence, the point after `point` of them once the
    // exponent and the places have moved it: those before it are the value.
    const auto total = static_cast<std::int64_t>(intDigits + fracDigits);
    // With 2 places, "12.345" gives point 4 of 5 digits: value 1234, the 5 dropped. "1.5e3" gives
    // point 6 of 2 digits: 15 and four zeros, 150000.
    const std::int64_t point = static_cast<std::int64_t>(intDigits) + exponent + places;
    const auto digit = [&](std::int64_t k) {
        const auto u = static_cast<std::size_t>(k);
        return static_cast<std::int64_t>(u < intDigits ? text[intStart + u] - '0'
                                                       : text[fracStart + u - intDigits] - '0');
    };
    std::int64_t value = 0;
    bool held = false;
    const std::int64_t kept = point < total ? point : total;
    // Held before a step would pass kNumberLimit, so nothing overflows.
    for (std::int64_t k = 0; k < kept && !held; ++k) {
        const std::int64_t d = digit(k);
        // True exactly when value * 10 + d would exceed kNumberLimit; the limit itself is still in
        // range.
        held = value > (kNumberLimit - d) / 10;
        if (!held) value = value * 10 + d;
    }
    // Zeros the exponent adds past the last digit.
    for (std::int64_t k = total; k < point && value != 0 && !held; ++k) {
        // Zero never gets here, so "0e99999" is 0 and not out of range.
        held = value > kNumberLimit / 10;
        if (!held) value *= 10;
    }
    // A negative point, as in "5e-4" with 2 places, drops every digit. Dropped zeros leave the
    // flag unset.
    for (std::int64_t k = point < 0 ? 0 : point; k < total && !r.droppedPlaces; ++k)
        r.droppedPlaces = digit(k) != 0;
    if (held) value = kNumberLimit;
    r.outOfRange = held;
    r.value = negative ? -value : value;
    return r;
}

}  // namespace scalelink::text
