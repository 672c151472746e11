/*
 * Reads numbers from column text without using the locale, and turns malformed or oversized input
 * into a defined value instead of an error. The decimal column readers end in a scaled 32-bit
 * value: readDecimal2 first tries plainHundredths, whose parts go to hundredthsOf. Other text, and
 * everything in readDecimal3, passes through parseDouble, scaling, truncateToInt64 and
 * clampToInt32 in that order. No state is kept between calls.
 */
#include "text/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace scalelink::text {

namespace {

constexpr bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr std::size_t kExactDigits = 15;  // 10^15 < 2^53
constexpr double kPow10[kExactDigits + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

}  // namespace

std::int32_t parseInt32Full(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t kBeyond = std::int64_t{1} << 32;  // already past either limit
    for (; i < text.size() && isDigit(text[i]); ++i) {
        // Once past the limit, further digits are skipped but still consumed, so value stays below
        // about 4.3e10 and cannot overflow 64 bits. "99999999999" stops growing at 9999999999, and
        // the limits below make it 2147483647.
        if (value < kBeyond) value = value * 10 + (text[i] - '0');
    }
    // The sign goes on before the limits are tested, because the negative side reaches one
    // further: "-2147483648" is kept exactly.
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

double parseDouble(std::string_view text) {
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
                // A very long digit run wraps here, which is defined for unsigned and does no
                // harm, since the count test below then rejects the result.
                digits = digits * 10 + static_cast<unsigned>(c - '0');
                ++count;
            } else if (c == '.' && !hasPoint) {
                hasPoint = true;
                point = count;
            } else {
                break;
            }
        }
        // Leading blanks, an exponent, trailing text or a 16th digit all fall through to the
        // general path, which starts again from the first byte.
        if (i == text.size() && count > 0 && count <= kExactDigits) {
            // "12.34" arrives with digits 1234, count 4 and point 2, so it is 1234 / 10^2.
            const double value = static_cast<double>(digits) / kPow10[hasPoint ? count - point : 0];
            return negative ? -value : value;
        }
    }
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // from_chars takes no leading "+", so the range handed to it begins behind the sign, which is
    // put back at the return.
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
    // Without a digit from_chars is not reached, so "inf" and "nan" read as 0 rather than as
    // special values.
    if (intDigits + fracDigits == 0) return 0.0;
    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // A separate index looks ahead, so that an "e" without digits stays outside the number:
        // "5e+" reads as 5.
        std::size_t j = i + 1;
        bool expNegative = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) expNegative = text[j++] == '-';
        if (j < text.size() && isDigit(text[j])) {
            for (; j < text.size() && isDigit(text[j]); ++j) {
                // The cap keeps the exponent below 1000000 however many digits follow, so it
                // cannot overflow.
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

std::int64_t truncateToInt64(double value) {
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    // The largest 64-bit integer has no exact double, so the test is against 2^63, the first value
    // that no longer fits.
    if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

namespace {

// Stored values come from a 32-bit long, as integer columns do: beyond its
// range the nearest limit, whose low bits the field then keeps.
std::int64_t clampToInt32(std::int64_t v) {
    return std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
}

}  // namespace

bool plainHundredths(std::string_view text, bool& negative, std::uint32_t& digits, int& places) {
    std::size_t i = 0;
    negative = !text.empty() && text[0] == '-';
    if (negative || (!text.empty() && text[0] == '+')) i = 1;
    digits = 0;
    // Doubles as the flag for a point seen: from 0 on it counts the places, so a second point
    // fails the test below.
    places = -1;  // no point yet
    bool any = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (isDigit(c)) {
            if (places == 2) return false;
            digits = digits * 10 + static_cast<unsigned>(c - '0');
            // Tested after each digit, so the product above starts from less than 2^23 and cannot
            // overflow 32 bits.
            if (digits >= kHundredthsDigitsLimit) return false;
            if (places >= 0) ++places;
            any = true;
        } else if (c == '.' && places < 0) {
            places = 0;
        } else {
            return false;
        }
    }
    if (places < 0) places = 0;
    // A lone sign, a lone point or an empty text is refused here and left to the double path,
    // which makes it 0.
    return any;
}

std::int64_t hundredthsOf(bool negative, std::uint32_t digits, int places) {
    static constexpr std::int64_t kScale[] = {100, 10, 1};
    // places indexes kScale and must be 0 to 2, as plainHundredths leaves it. Digits below 2^23
    // give at most 838860700, so no clamping is needed. "12.5" is 125 * 10 = 1250; "-12.34" has n
    // = 1234 and returns -1233, as the double path does with -12339 / 10.
    const std::int64_t n = std::int64_t{digits} * kScale[places];
    // The offset of 1 thousandth moves a negative value toward zero by one.
    return !negative ? n : n == 0 ? 0 : 1 - n;
}

std::int64_t readDecimal2(std::string_view text) {
    // A plain number of at most 2 places takes the integer path, which gives
    // what the double path below gives (tested over its whole range).
    bool negative;
    std::uint32_t digits;
    int places;
    if (plainHundredths(text, negative, digits, places))
        return hundredthsOf(negative, digits, places);
    // Hundredths: (v * 1000 + 1) / 10, so that 0.29 reads as 29, not 28.
    return clampToInt32(truncateToInt64((parseDouble(text) * 1000.0 + 1.0) / 10.0));
}

std::int64_t readDecimal3(std::string_view text) {
    // Truncation saturates first, so the clamp gets a defined integer: "3000000" becomes
    // 3000000000 and then 2147483647.
    return clampToInt32(truncateToInt64(parseDouble(text) * 1000.0));
}

}  // namespace scalelink::text
