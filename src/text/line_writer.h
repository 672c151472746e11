// Writes one text (a record line, a report) straight into the caller's
// buffer, keeping one byte for the terminating NUL. A text that does not fit
// is never left half-written: finish() clears the whole buffer instead.
//
// The checked appends test the room on every call; a writer that has checked
// the room for a whole record once uses the unchecked ones.
#pragma once

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace scalelink::text {

// The most bytes formatInt and formatScaled write.
inline constexpr std::size_t kMaxIntText = 20;     // "-9223372036854775808"
inline constexpr std::size_t kMaxScaledText = 31;  // "-", 20 digits, ".", 9 places

namespace detail {

// The first and the last N of n bytes (N <= n <= 2N), both read before
// either is written, so the two moves may overlap.
template <std::size_t N>
inline void copyEnds(char* at, const char* src, std::size_t n) {
    char head[N], tail[N];
    std::memcpy(head, src, N);
    std::memcpy(tail, src + n - N, N);
    std::memcpy(at, head, N);
    std::memcpy(at + n - N, tail, N);
}

}  // namespace detail

// Copies n bytes to at and returns the end. The short texts of a record line
// are copied inline, with two overlapping moves, rather than through a call
// or the string instruction an inlined memcpy of a bounded size can become,
// whose start-up costs more than such a copy; nothing past at + n is
// written.
inline char* copyText(char* at, const char* src, std::size_t n) {
    if (n > 64) {
        std::memcpy(at, src, n);
    } else if (n > 32) {
        detail::copyEnds<32>(at, src, n);
    } else if (n > 16) {
        detail::copyEnds<16>(at, src, n);
    } else if (n >= 8) {
        detail::copyEnds<8>(at, src, n);
    } else if (n >= 4) {
        detail::copyEnds<4>(at, src, n);
    } else if (n > 0) {
        at[0] = src[0];
        at[n / 2] = src[n / 2];
        at[n - 1] = src[n - 1];
    }
    return at + n;
}

// Sets n bytes at p to byte. A record's field or a whole small record is
// filled with a few fixed-size stores: a memset of a size known only at run
// time can become a string instruction whose start-up costs more than a
// short record's whole conversion.
inline void fillBytes(void* p, unsigned char byte, std::size_t n) {
    auto* at = static_cast<unsigned char*>(p);
    if (n > 64) {
        std::memset(at, byte, n);
    } else if (n > 32) {
        std::memset(at, byte, 32);
        std::memset(at + n - 32, byte, 32);
    } else if (n > 16) {
        std::memset(at, byte, 16);
        std::memset(at + n - 16, byte, 16);
    } else if (n >= 8) {
        std::memset(at, byte, 8);
        std::memset(at + n - 8, byte, 8);
    } else if (n >= 4) {
        std::memset(at, byte, 4);
        std::memset(at + n - 4, byte, 4);
    } else if (n > 0) {
        at[0] = byte;
        at[n / 2] = byte;
        at[n - 1] = byte;
    }
}

// The bytes of a NUL-padded field of width w before its first NUL, found a
// word at a time: record fields are short, and a call to memchr costs more
// than the scan. high tells whether any of those bytes has its high bit set,
// found in the same pass. Reads only the w bytes of the field.
inline std::size_t fieldTextLength(const void* field, std::size_t w, bool& high) {
    const auto p = static_cast<const unsigned char*>(field);
    constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    std::uint64_t any = 0;
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= w; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            // The lowest flagged byte is the first NUL (higher flags may be
            // false ones, above it).
            if (const std::uint64_t zero = (word - kOnes) & ~word & kHighs) {
                const auto k = static_cast<std::size_t>(std::countr_zero(zero) / 8);
                any |= word & ((std::uint64_t{1} << (8 * k)) - 1);
                high = (any & kHighs) != 0;
                return i + k;
            }
            any |= word;
        }
    }
    for (; i < w && p[i] != 0; ++i) any |= p[i];
    high = (any & kHighs) != 0;
    return i;
}

inline std::size_t fieldTextLength(const void* field, std::size_t w) {
    bool high;
    return fieldTextLength(field, w, high);
}

// The first byte c in [p, end), or end; a word at a time, like
// fieldTextLength.
inline const char* findByte(const char* p, const char* end, char c) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
        const std::uint64_t pattern = kOnes * static_cast<unsigned char>(c);
        for (; end - p >= 8; p += 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            word ^= pattern;
            if (const std::uint64_t zero = (word - kOnes) & ~word & kHighs)
                return p + std::countr_zero(zero) / 8;
        }
    }
    for (; p != end; ++p) {
        if (*p == c) return p;
    }
    return end;
}

// The first byte a or b in [p, end), or end; one pass for both.
inline const char* findEither(const char* p, const char* end, char a, char b) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
        const std::uint64_t pa = kOnes * static_cast<unsigned char>(a);
        const std::uint64_t pb = kOnes * static_cast<unsigned char>(b);
        for (; end - p >= 8; p += 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            const std::uint64_t xa = word ^ pa, xb = word ^ pb;
            // Flags above the lowest true one may be false: only it counts.
            if (const std::uint64_t zero =
                    ((xa - kOnes) & ~xa & kHighs) | ((xb - kOnes) & ~xb & kHighs))
                return p + std::countr_zero(zero) / 8;
        }
    }
    for (; p != end; ++p) {
        if (*p == a || *p == b) return p;
    }
    return end;
}

// Decimal digits of value at `at`, "-" before a negative one; returns the end.
inline char* formatInt(char* at, std::int64_t value) {
    // Most columns hold small numbers: one or two digits without the call.
    if (static_cast<std::uint64_t>(value) < 100) {
        const auto v = static_cast<unsigned>(value);
        if (v < 10) {
            *at = static_cast<char>('0' + v);
            return at + 1;
        }
        at[0] = static_cast<char>('0' + v / 10);
        at[1] = static_cast<char>('0' + v % 10);
        return at + 2;
    }
    return std::to_chars(at, at + kMaxIntText, value).ptr;
}

// value / 10^divExp printed with `places` digits after "." (none when
// places is 0), "-" before a negative value; exact, in integers. With fewer
// places than divExp the value is rounded to them, a value exactly halfway
// away from zero; with more, the extra places are zeros. divExp 0 to 18,
// places 0 to 9 (others are clamped). Returns the end.
char* formatScaledExact(char* at, std::int64_t value, int divExp, int places);

namespace detail {

inline constexpr int kInlineMaxPlaces = 3;

// The usual column, places equal to divExp: constant divisors, which the
// compiler turns into multiplications.
template <int Places>
inline char* writeExact(char* at, std::uint64_t magnitude) {
    constexpr std::uint64_t pow = Places == 0 ? 1 : Places == 1 ? 10 : Places == 2 ? 100 : 1000;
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

}  // namespace detail

// formatScaledExact, with the usual decimal column (places equal to the
// divisor's exponent, at most 3) printed inline.
inline char* formatScaled(char* at, std::int64_t value, int divExp, int places) {
    if (divExp == places && places >= 0 && places <= detail::kInlineMaxPlaces) {
        // The magnitude of the most negative value too, in unsigned arithmetic.
        const std::uint64_t magnitude =
            value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        if (value < 0) *at++ = '-';
        switch (places) {
            case 0:
                return detail::writeExact<0>(at, magnitude);
            case 1:
                return detail::writeExact<1>(at, magnitude);
            case 2:
                return detail::writeExact<2>(at, magnitude);
            default:
                return detail::writeExact<3>(at, magnitude);
        }
    }
    return formatScaledExact(at, value, divExp, places);
}

class LineWriter {
  public:
    LineWriter(char* dst, std::size_t dstLen)
        : m_dst(dst), m_dstLen(dst ? dstLen : 0), m_cap(m_dstLen ? m_dstLen - 1 : 0) {}

    void append(std::string_view text) {
        if (text.size() > room()) return overflow();
        appendUnchecked(text);
    }
    void append(char c) {
        if (room() == 0) return overflow();
        m_dst[m_len++] = c;
    }
    // Decimal digits, "-" before a negative value.
    void appendInt(std::int64_t value) {
        if (room() < kMaxIntText) return appendVia(formatInt, value);
        m_len = static_cast<std::size_t>(formatInt(m_dst + m_len, value) - m_dst);
    }
    // See formatScaled.
    void appendScaled(std::int64_t value, int divExp, int places) {
        if (room() < kMaxScaledText) return appendVia(formatScaled, value, divExp, places);
        advanceTo(formatScaled(cursor(), value, divExp, places));
    }
    // value / 10^places, printed with `places` digits: the decimal column form.
    void appendDecimal(std::int64_t value, int places) { appendScaled(value, places, places); }

    // write(at) writes at most N bytes at `at` and returns their end: straight
    // into the buffer when it has the room, else through a temporary and one
    // checked append.
    template <std::size_t N, class Write>
    void appendWith(Write write) {
        if (room() >= N) return advanceTo(write(cursor()));
        char text[N];
        const auto n = static_cast<std::size_t>(write(text) - text);
        if (n > room()) return overflow();
        std::memcpy(m_dst + m_len, text, n);
        m_len += n;
    }

    // Bytes that still fit; 0 once the text has overflowed.
    std::size_t room() const { return m_overflow ? 0 : m_cap - m_len; }
    // Appends without a check: the caller made sure of room().
    void appendUnchecked(std::string_view text) {
        copyText(m_dst + m_len, text.data(), text.size());
        m_len += text.size();
    }
    // Where the next byte goes, and moving past bytes written there directly.
    char* cursor() { return m_dst + m_len; }
    void advanceTo(char* end) { m_len = static_cast<std::size_t>(end - m_dst); }
    // Takes the text back to an earlier size(), as if nothing had been
    // appended since.
    void rewind(std::size_t size) {
        m_len = size;
        m_overflow = false;
    }

    std::size_t size() const { return m_len; }
    bool overflowed() const { return m_overflow; }

    // NUL-terminates and returns the length; or clears the buffer and returns
    // -1 when the text did not fit.
    int finish() {
        if (m_overflow || m_dstLen == 0) return clear();
        m_dst[m_len] = '\0';
        return static_cast<int>(m_len);
    }
    // Clears the buffer and returns -1.
    int fail() {
        m_overflow = true;
        return finish();
    }

  private:
    void overflow() { m_overflow = true; }
    // Clears the whole buffer and returns -1.
    int clear();
    // Near the end of the buffer: formats into a temporary first.
    template <class Format, class... Args>
    void appendVia(Format format, Args... args) {
        appendWith<kMaxScaledText>([&](char* at) { return format(at, args...); });
    }

    char* m_dst;
    std::size_t m_dstLen;
    std::size_t m_cap;
    std::size_t m_len = 0;
    bool m_overflow = false;
};

}  // namespace scalelink::text
