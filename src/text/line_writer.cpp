#include "text/line_writer.h"

#include <bit>

namespace scalelink::text {

namespace {

constexpr std::uint64_t kPow10[] = {1,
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
constexpr int kMaxPlaces = 9;
constexpr int kMaxDivExp = 18;

// Below this magnitude, value / 10^places rounded to a float lies within
// |value| * 2^-24 * 10^-places < 0.5 * 10^-places of the exact quotient, so
// printing the float to `places` digits gives back value's own digits: the
// whole part and the remainder can be printed straight from the integer.
constexpr std::int64_t kExactBelow = std::int64_t{1} << 23;
constexpr int kExactMaxPlaces = 3;

char* writeFraction(char* at, std::uint64_t frac, int places) {
    *at++ = '.';
    for (int i = places - 1; i >= 0; --i, frac /= 10) at[i] = static_cast<char>('0' + frac % 10);
    return at + places;
}

// The integer path for one number of places: constant divisors, which the
// compiler turns into multiplications.
template <int Places>
char* writeExact(char* at, std::uint64_t magnitude) {
    constexpr std::uint64_t pow = kPow10[Places];
    at = std::to_chars(at, at + kMaxIntText, magnitude / pow).ptr;
    if constexpr (Places > 0) {
        std::uint64_t frac = magnitude % pow;
        *at++ = '.';
        for (int i = Places - 1; i >= 0; --i, frac /= 10)
            at[i] = static_cast<char>('0' + frac % 10);
        at += Places;
    }
    return at;
}

}  // namespace

char* formatScaled(char* at, std::int64_t value, int divExp, int places) {
    divExp = divExp < 0 ? 0 : divExp > kMaxDivExp ? kMaxDivExp : divExp;
    places = places < 0 ? 0 : places > kMaxPlaces ? kMaxPlaces : places;
    if (divExp == places && places <= kExactMaxPlaces && value > -kExactBelow &&
        value < kExactBelow) {
        const auto magnitude = static_cast<std::uint64_t>(value < 0 ? -value : value);
        if (value < 0) *at++ = '-';
        switch (places) {
            case 0:
                return writeExact<0>(at, magnitude);
            case 1:
                return writeExact<1>(at, magnitude);
            case 2:
                return writeExact<2>(at, magnitude);
            default:
                return writeExact<3>(at, magnitude);
        }
    }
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
    if (negative) *at++ = '-';
    at = std::to_chars(at, at + kMaxIntText, whole).ptr;
    return places ? writeFraction(at, frac, places) : at;
}

void LineWriter::appendScaled(std::int64_t value, int divExp, int places) {
    if (room() < kMaxScaledText) return appendVia(formatScaled, value, divExp, places);
    advanceTo(formatScaled(cursor(), value, divExp, places));
}

int LineWriter::finish() {
    if (overflow_ || dstLen_ == 0) {
        if (dst_ && dstLen_) std::memset(dst_, 0, dstLen_);
        return -1;
    }
    dst_[len_] = '\0';
    return static_cast<int>(len_);
}

}  // namespace scalelink::text
