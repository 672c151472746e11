#include "text/line_writer.h"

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

}  // namespace

char* formatScaledExact(char* at, std::int64_t value, int divExp, int places) {
    divExp = divExp < 0 ? 0 : divExp > kMaxDivExp ? kMaxDivExp : divExp;
    places = places < 0 ? 0 : places > kMaxPlaces ? kMaxPlaces : places;
    std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // In units of 10^-places: rounded when places are fewer, the halfway
    // value away from zero; scaled up when they are more (the magnitude of
    // an int64 times 10^9 may not fit, so the extra zeros are written).
    int zeros = 0;
    if (divExp > places) {
        const std::uint64_t step = kPow10[divExp - places];
        magnitude = magnitude / step + (magnitude % step >= step - step / 2 ? 1 : 0);
    } else {
        zeros = places - divExp;
    }
    const int shown = places - zeros;  // places taken from the magnitude
    const std::uint64_t whole = magnitude / kPow10[shown];
    std::uint64_t frac = magnitude % kPow10[shown];
    if (value < 0) *at++ = '-';
    at = std::to_chars(at, at + kMaxIntText, whole).ptr;
    if (places == 0) return at;
    *at++ = '.';
    for (int i = shown - 1; i >= 0; --i, frac /= 10) at[i] = static_cast<char>('0' + frac % 10);
    at += shown;
    for (int i = 0; i < zeros; ++i) *at++ = '0';
    return at;
}

int LineWriter::clear() {
    if (m_dst && m_dstLen) std::memset(m_dst, 0, m_dstLen);
    return -1;
}

}  // namespace scalelink::text
