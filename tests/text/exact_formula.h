// The exact formulas of the number columns, written the slow and obvious
// way on decimal strings: the oracle the tests, the exhaustive check of the
// column forms (bench/exact_check.cpp) and the differential test hold the
// library's integer code against. Self-contained: the differential links
// no part of the library.
#pragma once

#include <cstdint>
#include <string>

namespace scalelink::exact {

// |value| / 10^divExp with `places` digits after "." (none for 0 places),
// "-" before a negative value; fewer places than divExp round, a value
// exactly halfway away from zero.
inline std::string scaledText(std::int64_t value, int divExp, int places) {
    const bool negative = value < 0;
    std::string digits = std::to_string(value);
    if (negative) digits.erase(0, 1);
    // Move the point: digits hold units of 10^-divExp; make them units of
    // 10^-places.
    if (places >= divExp) {
        digits.append(static_cast<std::size_t>(places - divExp), '0');
    } else {
        const auto cut = static_cast<std::size_t>(divExp - places);
        if (digits.size() < cut + 1) digits.insert(0, cut + 1 - digits.size(), '0');
        const bool up = digits[digits.size() - cut] >= '5';
        digits.resize(digits.size() - cut);
        for (std::size_t i = digits.size(); up && i-- > 0;) {  // add 1, carrying
            if (digits[i] == '9') {
                digits[i] = '0';
                if (i == 0) digits.insert(0, 1, '1');
            } else {
                ++digits[i];
                break;
            }
        }
    }
    const auto p = static_cast<std::size_t>(places);
    if (digits.size() < p + 1) digits.insert(0, p + 1 - digits.size(), '0');
    if (places > 0) digits.insert(digits.size() - p, 1, '.');
    return (negative ? "-" : "") + digits;
}

// The value of a number column's text in units of 10^-places, extra places
// dropped toward zero, as the 32 bits of a field hold it: within
// -2^31..2^31-1 (signed) or -2^31..2^32-1 (unsigned) the value, beyond them
// the nearest limit. decimal: the text may have a point and an exponent
// (strtod's decimal notation); else only white space, sign and digits.
inline std::int64_t columnValue(const std::string& text, int places, bool decimal, bool isSigned) {
    std::size_t i = 0;
    while (i < text.size() && std::string(" \t\n\v\f\r").find(text[i]) != std::string::npos) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::string digits;
    long long point = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') digits += text[i++];
    point = static_cast<long long>(digits.size());
    if (decimal && i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') digits += text[i++];
    }
    if (digits.empty()) return 0;
    if (decimal && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        bool expNegative = false;
        if (j < text.size() && (text[j] == '-' || text[j] == '+')) expNegative = text[j++] == '-';
        long long e = 0;
        bool any = false;
        for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j) {
            any = true;
            if (e < 1000000) e = e * 10 + (text[j] - '0');
        }
        if (any) point += expNegative ? -e : e;
    }
    point += places;
    // The digits before the point, as a string without leading zeros.
    std::string kept;
    if (point > 0) {
        kept = digits.substr(
            0, static_cast<std::size_t>(
                   point < static_cast<long long>(digits.size()) ? point : digits.size()));
        const std::size_t nonzero = kept.find_first_not_of('0');
        kept = nonzero == std::string::npos ? "" : kept.substr(nonzero);
        if (!kept.empty() && point > static_cast<long long>(digits.size()))
            kept.append(
                static_cast<std::size_t>(point - static_cast<long long>(digits.size()) > 20
                                             ? 20
                                             : point - static_cast<long long>(digits.size())),
                '0');
    }
    const std::int64_t low = -(std::int64_t{1} << 31);
    const std::int64_t high = isSigned ? (std::int64_t{1} << 31) - 1 : (std::int64_t{1} << 32) - 1;
    if (kept.size() > 11) return negative ? low : high;  // beyond 10^11, past either limit
    const std::int64_t v = kept.empty() ? 0 : std::stoll(kept);
    const std::int64_t s = negative ? -v : v;
    return s < low ? low : s > high ? high : s;
}

}  // namespace scalelink::exact
