// The decimal writer as it was before it got an integer path: the reference
// that the new one must match digit for digit.
#pragma once

#include <bit>
#include <charconv>
#include <cstdint>
#include <string>

namespace scalelink::text::reference {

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

inline std::string referenceScaled(std::int64_t value, int divExp, int places) {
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

}  // namespace scalelink::text::reference
