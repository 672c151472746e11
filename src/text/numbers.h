// Number reading of the text forms. Reading follows the C library the line
// formats were made for (32-bit long, "." always), whatever the host
// process's locale or the platform's long; decimal columns are read exactly,
// in integers from the digits.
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

// ---- exact numbers --------------------------------------------------------

// What a number text may hold. Integer: white space, a sign, digits (what
// strtol takes). Decimal: the same with a "." and more digits, then an
// exponent ("e" or "E", a sign, digits), what strtod takes in decimal
// notation.
enum class NumberGrammar : std::uint8_t { Integer, Decimal };

// The magnitude at which a value is held: far beyond every field, and
// 10 times it still fits 64 bits.
inline constexpr std::int64_t kNumberLimit = 1'000'000'000'000'000'000;

// A number text read exactly.
struct ExactNumber {
    // The value in units of 10^-places, places beyond those dropped toward
    // zero; 0 when the text holds no number; beyond kNumberLimit held there.
    std::int64_t value = 0;
    // The bytes the number took, leading white space included; 0 when the
    // text holds no number (a sign or a point without a digit is none). A
    // text with bytes after end is a number followed by something else.
    std::size_t end = 0;
    bool number = false;         // at least one digit
    bool droppedPlaces = false;  // a digit other than 0 beyond `places` was dropped
    bool outOfRange = false;     // the value was held at kNumberLimit
};

// Reads text as `grammar` says, in units of 10^-places (places 0 to 9).
// This is the one parser behind every number column; a line check calls it
// to tell a number, a number with places lost and a number out of range
// apart, then compares value with the column's own range.
ExactNumber parseExact(std::string_view text, int places,
                       NumberGrammar grammar = NumberGrammar::Decimal);

// The value a field of 32 bits or less stores for v: v itself within the 32
// bits (-2^31 to 2^31 - 1 for a signed field, -2^31 to 2^32 - 1 for an
// unsigned one, whose negative values keep their low bits), else the nearest
// of those limits; the field then keeps the low bits.
constexpr std::int64_t heldTo32(std::int64_t v, bool isSigned) {
    constexpr std::int64_t kLow = -(std::int64_t{1} << 31);
    const std::int64_t high = isSigned ? (std::int64_t{1} << 31) - 1 : (std::int64_t{1} << 32) - 1;
    return v < kLow ? kLow : v > high ? high : v;
}

namespace detail {

inline constexpr std::int64_t kPow10[] = {1,      10,      100,      1000,      10000,
                                          100000, 1000000, 10000000, 100000000, 1000000000};

// The usual column: an optional sign, up to 15 digits with at most `places`
// (up to 3) of them after one ".", and nothing else; value in units of
// 10^-places.
inline bool plainDecimal(std::string_view text, int places, std::int64_t& value) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    const bool negative = n != 0 && text[0] == '-';
    if (negative || (n != 0 && text[0] == '+')) i = 1;
    // 15 digits at 3 places stay below kNumberLimit: nothing to hold.
    if (n - i > 16 || places > 3) return false;
    std::int64_t digits = 0;
    int frac = -1;  // no point yet
    int count = 0;
    for (; i < n; ++i) {
        const unsigned d = static_cast<unsigned char>(text[i] - '0');
        if (d <= 9) {
            if (frac == places || ++count > 15) return false;
            digits = digits * 10 + d;
            if (frac >= 0) ++frac;
        } else if (text[i] == '.' && frac < 0) {
            frac = 0;
        } else {
            return false;
        }
    }
    if (count == 0) return false;
    const std::int64_t v = digits * kPow10[places - (frac < 0 ? 0 : frac)];
    value = negative ? -v : v;
    return true;
}

}  // namespace detail

// An integer column: strtol's value, exact (held at kNumberLimit); plain
// digits up to 9 read inline.
inline std::int64_t readInteger(std::string_view text) {
    const std::size_t n = text.size();
    if (n == 0 || n > 9 || static_cast<unsigned char>(text[0] - '0') > 9)
        return parseExact(text, 0, NumberGrammar::Integer).value;
    std::int64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned d = static_cast<unsigned char>(text[i] - '0');
        if (d > 9) break;
        value = value * 10 + d;
    }
    return value;
}

// A decimal column with `places` places (0 to 9): the exact value of the
// digits in units of 10^-places, extra places dropped toward zero.
inline std::int64_t readDecimal(std::string_view text, int places) {
    std::int64_t value;
    if (detail::plainDecimal(text, places, value)) return value;
    return parseExact(text, places).value;
}
inline std::int64_t readDecimal2(std::string_view text) {
    return readDecimal(text, 2);
}
inline std::int64_t readDecimal3(std::string_view text) {
    return readDecimal(text, 3);
}

}  // namespace scalelink::text
