// Writes one text (a record line, a report) straight into the caller's
// buffer, keeping one byte for the terminating NUL. A text that does not fit
// is never left half-written: finish() clears the whole buffer instead.
//
// The checked appends test the room on every call; a writer that has checked
// the room for a whole record once uses the unchecked ones.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace scalelink::text {

// The most bytes formatInt and formatScaled write.
inline constexpr std::size_t kMaxIntText = 20;     // "-9223372036854775808"
inline constexpr std::size_t kMaxScaledText = 31;  // "-", 20 digits, ".", 9 places

// Copies n bytes to at and returns the end. The short texts of a record line
// are copied inline, with two overlapping moves, rather than through a call;
// nothing past at + n is written.
inline char* copyText(char* at, const char* src, std::size_t n) {
    if (n >= 8) {
        if (n > 16) {
            std::memcpy(at, src, n);
        } else {
            std::uint64_t head, tail;
            std::memcpy(&head, src, 8);
            std::memcpy(&tail, src + n - 8, 8);
            std::memcpy(at, &head, 8);
            std::memcpy(at + n - 8, &tail, 8);
        }
    } else if (n >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, src, 4);
        std::memcpy(&tail, src + n - 4, 4);
        std::memcpy(at, &head, 4);
        std::memcpy(at + n - 4, &tail, 4);
    } else if (n > 0) {
        at[0] = src[0];
        at[n / 2] = src[n / 2];
        at[n - 1] = src[n - 1];
    }
    return at + n;
}

// Decimal digits of value at `at`, "-" before a negative one; returns the end.
inline char* formatInt(char* at, std::int64_t value) {
    return std::to_chars(at, at + kMaxIntText, value).ptr;
}

// value / 10^divExp rounded to single precision, printed with `places`
// digits after "." (halfway values round away from zero); returns the end.
// divExp 0 to 18, places 0 to 9 (others are clamped).
char* formatScaled(char* at, std::int64_t value, int divExp, int places);

class LineWriter {
  public:
    LineWriter(char* dst, std::size_t dstLen)
        : dst_(dst), dstLen_(dst ? dstLen : 0), cap_(dstLen_ ? dstLen_ - 1 : 0) {}

    void append(std::string_view text) {
        if (text.size() > room()) return overflow();
        appendUnchecked(text);
    }
    void append(char c) {
        if (room() == 0) return overflow();
        dst_[len_++] = c;
    }
    // Decimal digits, "-" before a negative value.
    void appendInt(std::int64_t value) {
        if (room() < kMaxIntText) return appendVia(formatInt, value);
        len_ = static_cast<std::size_t>(formatInt(dst_ + len_, value) - dst_);
    }
    // See formatScaled.
    void appendScaled(std::int64_t value, int divExp, int places);
    // value / 10^places, printed with `places` digits: the decimal column form.
    void appendDecimal(std::int64_t value, int places) { appendScaled(value, places, places); }

    // Bytes that still fit; 0 once the text has overflowed.
    std::size_t room() const { return overflow_ ? 0 : cap_ - len_; }
    // Appends without a check: the caller made sure of room().
    void appendUnchecked(std::string_view text) {
        copyText(dst_ + len_, text.data(), text.size());
        len_ += text.size();
    }
    // Where the next byte goes, and moving past bytes written there directly.
    char* cursor() { return dst_ + len_; }
    void advanceTo(char* end) { len_ = static_cast<std::size_t>(end - dst_); }
    // Takes the text back to an earlier size(), as if nothing had been
    // appended since.
    void rewind(std::size_t size) {
        len_ = size;
        overflow_ = false;
    }

    std::size_t size() const { return len_; }
    bool overflowed() const { return overflow_; }

    // NUL-terminates and returns the length; or clears the buffer and returns
    // -1 when the text did not fit.
    int finish();
    // Clears the buffer and returns -1.
    int fail() {
        overflow_ = true;
        return finish();
    }

  private:
    void overflow() { overflow_ = true; }
    // Near the end of the buffer: formats into a temporary first.
    template <class Format, class... Args>
    void appendVia(Format format, Args... args) {
        char text[kMaxScaledText];
        append(std::string_view(text, static_cast<std::size_t>(format(text, args...) - text)));
    }

    char* dst_;
    std::size_t dstLen_;
    std::size_t cap_;
    std::size_t len_ = 0;
    bool overflow_ = false;
};

}  // namespace scalelink::text
