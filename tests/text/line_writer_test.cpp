// The line writer: its room checks, and the decimal writer against the
// exact formula (tests/text/exact_formula.h).
#include "text/line_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "text/exact_formula.h"

namespace scalelink::text {
namespace {

std::string written(std::int64_t value, int divExp, int places) {
    char buf[64];
    LineWriter w(buf, sizeof buf);
    w.appendScaled(value, divExp, places);
    return w.finish() >= 0 ? std::string(buf) : std::string("<overflow>");
}

// The inline path (places equal to the divisor's exponent, 0 to 3) over
// every value of a 24-bit span either side of 0 and around the 32-bit
// limits, compared by byte with the exact formula so a mismatch stops at
// once.
TEST(DecimalWriting, InlinePathIsExactAroundZeroAndTheLimits) {
    // Every value near zero, near the 32-bit limits and near 2^23 and 2^24
    // (where single precision first dropped digits), and a stride through
    // the rest of +-2^24 around each centre; the exact_check program walks
    // every 32-bit value.
    constexpr std::int64_t kSpan = std::int64_t{1} << 24;
    constexpr std::int64_t kDense = std::int64_t{1} << 14;
    const std::int64_t centres[] = {0, 2147483647LL, -2147483648LL, 4294967295LL};
    const std::int64_t edges[] = {0, 1 << 23, -(1 << 23), 1 << 24, -(1 << 24), kSpan};
    for (int places = 0; places <= 3; ++places) {
        char buf[64];
        const auto check = [&](std::int64_t v) {
            const std::string expected = exact::scaledText(v, places, places);
            const char* const end = formatScaled(buf, v, places, places);
            if (static_cast<std::size_t>(end - buf) != expected.size() ||
                std::memcmp(buf, expected.data(), expected.size()) != 0) {
                ADD_FAILURE() << v << " with " << places << " places: '"
                              << std::string(buf, static_cast<std::size_t>(end - buf))
                              << "', exactly '" << expected << "'";
                return false;
            }
            return true;
        };
        for (std::int64_t centre : centres) {
            for (std::int64_t edge : edges) {
                for (std::int64_t v = centre + edge - kDense; v <= centre + edge + kDense; ++v)
                    if (!check(v)) return;
            }
            for (std::int64_t v = centre - kSpan; v <= centre + kSpan; v += 61)
                if (!check(v)) return;
        }
    }
}

// Every divisor and number of places, at the edges of every width, against
// the formula: rounding (fewer places), zeros added (more), and the
// clamping of arguments out of range.
TEST(DecimalWriting, EveryDivisorAndPlacesIsExact) {
    const std::int64_t edges[] = {
        0,
        1,
        -1,
        5,
        -5,
        (1 << 23) - 1,
        1 << 23,
        -(1 << 23),
        (1 << 24) + 1,
        999999995,
        std::numeric_limits<std::int32_t>::max(),
        std::numeric_limits<std::int32_t>::min(),
        std::numeric_limits<std::uint32_t>::max(),
        std::numeric_limits<std::int64_t>::max(),
        std::numeric_limits<std::int64_t>::min(),
    };
    for (int divExp = 0; divExp <= 18; divExp += 1) {
        for (int places = 0; places <= 9; ++places) {
            for (std::int64_t v : edges) {
                ASSERT_EQ(written(v, divExp, places), exact::scaledText(v, divExp, places))
                    << v << " / 10^" << divExp << " with " << places << " places";
            }
        }
    }
    for (std::int64_t v : edges) {
        EXPECT_EQ(written(v, -1, 2), exact::scaledText(v, 0, 2)) << v;
        EXPECT_EQ(written(v, 2, 12), exact::scaledText(v, 2, 9)) << v;
    }
}

// Near the end of the buffer a number is formatted aside first: it either
// fits whole or the text overflows, never a part of it.
TEST(LineWriter, NumbersAtTheEndOfTheBufferFitWholeOrOverflow) {
    struct Case {
        std::size_t dstLen;  // with the NUL
        std::int64_t value;
        int places;  // -1: an integer
        int result;
        const char* text;
    } cases[] = {
        {12, -2147483648LL, -1, 11, "-2147483648"},  // exactly fits
        {11, -2147483648LL, -1, -1, ""},
        {7, 12345, 2, 6, "123.45"},
        {6, 12345, 2, -1, ""},
        {9, -(1 << 23), 2, -1, ""},  // "-83886.08" needs 10
        {10, -(1 << 23), 2, 9, "-83886.08"},
        {4, 5, 0, 1, "5"},
    };
    for (const auto& c : cases) {
        char buf[32];
        std::memset(buf, 'x', sizeof buf);
        LineWriter w(buf, c.dstLen);
        if (c.places < 0) {
            w.appendInt(c.value);
        } else {
            w.appendDecimal(c.value, c.places);
        }
        const int n = w.finish();
        const std::string text = n >= 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
        EXPECT_EQ(n, c.result) << c.value;
        EXPECT_EQ(text, c.text) << c.value;
        if (n < 0) {
            for (std::size_t i = 0; i < c.dstLen; ++i) EXPECT_EQ(buf[i], 0) << i;
        }
        EXPECT_EQ(buf[c.dstLen], 'x') << "wrote past the buffer";
    }
}

// Integers: the one- and two-digit path and either side of it.
TEST(IntegerWriting, SmallAndLargeValuesGiveTheirDigits) {
    struct Case {
        std::int64_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {9, "9"},
        {10, "10"},
        {99, "99"},
        {100, "100"},
        {-1, "-1"},
        {-99, "-99"},
        {4294967295LL, "4294967295"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
    };
    for (const Case& c : cases) {
        char buf[kMaxIntText + 1] = {};
        const char* end = formatInt(buf, c.value);
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(end - buf)), c.text) << c.value;
    }
}

// The word-at-a-time NUL scan: every width up to three words, the NUL at
// every place or missing, the field's bytes high ones and 0x01 (the bytes
// that fool a careless zero-byte test), high bytes after the NUL that must
// not count, and a NUL past the width that must not be taken for the
// field's own.
TEST(FieldTextLength, FindsTheFirstNulAndHighBytesBeforeIt) {
    for (std::size_t width = 0; width <= 24; ++width) {
        for (std::size_t nul = 0; nul <= width; ++nul) {  // nul == width: none
            for (int fill : {0x01, 0x80, 0xFF, 0x61}) {
                std::string field(width, static_cast<char>(fill));
                if (nul < width) field[nul] = '\0';
                for (std::size_t i = nul + 1; i < width; ++i) field[i] = '\x80';
                if (nul + 2 < width) field[nul + 2] = '\0';  // a later NUL
                field += std::string(8, 'b');
                field[width + 3] = '\0';
                bool high = false;
                EXPECT_EQ(fieldTextLength(field.data(), width, high), nul)
                    << "width " << width << " fill " << fill;
                EXPECT_EQ(high, nul > 0 && fill >= 0x80) << "width " << width << " fill " << fill;
            }
        }
    }
}

// The two-byte scan: each byte alone, both (either first) and neither, at
// every place up to three words, over fillers one off each byte (0x11, 0x1B,
// 0x0F) that fool a careless byte test, and a match past the end that must
// not be found.
TEST(FindEither, FindsTheFirstOfEitherByte) {
    for (std::size_t len = 0; len <= 24; ++len) {
        for (std::size_t at = 0; at <= len; ++at) {  // at == len: none
            for (char filler : {'\x11', '\x1B', '\x0F', '\x90'}) {
                for (const char* marks : {"\x10", "\x1A", "\x10\x1A", "\x1A\x10"}) {
                    std::string text(len, filler);
                    for (std::size_t k = 0; marks[k] && at + k < len; ++k) text[at + k] = marks[k];
                    text += '\x10';  // past the end
                    const char* found = findEither(text.data(), text.data() + len, '\x10', '\x1A');
                    EXPECT_EQ(found - text.data(), static_cast<std::ptrdiff_t>(at))
                        << "len " << len << " filler " << int(filler) << " marks " << marks;
                }
            }
        }
    }
}

}  // namespace
}  // namespace scalelink::text
