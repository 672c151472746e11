// Splits one line into its columns wherever the whole separator string
// stands. The pieces are views into the line, which must outlive the
// splitter; the first few dozen live inline, so splitting a record line
// allocates nothing.
//
// Splitting goes only as far as asked: a reader that looks at column 4 of a
// long line never scans beyond that column's separator.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace scalelink::text {

class FieldSplitter {
  public:
    // An empty separator never splits: the whole line is one piece.
    FieldSplitter(std::string_view line, std::string_view separator)
        : line_(line), sep_(separator) {
        if (sep_.empty() || line_.empty()) {
            push(0, line_.size());
            done_ = true;
        }
    }

    FieldSplitter(const FieldSplitter&) = delete;
    FieldSplitter& operator=(const FieldSplitter&) = delete;

    // The number of pieces (splits the whole line).
    std::size_t size() const {
        if (!done_) splitTo(kNoLimit);
        return count_;
    }
    // Whether the line has at least n pieces (splits no further than that).
    bool hasPieces(std::size_t n) const {
        if (count_ < n && !done_) splitTo(n);
        return count_ >= n;
    }
    // Piece i counted from 0; the empty text at or beyond size().
    std::string_view operator[](std::size_t i) const {
        if (!hasPieces(i + 1)) return {};
        if (i >= kInline) return more_[i - kInline];
        return {line_.data() + inline_[i].at, inline_[i].size};
    }
    // Column n counted from 1, as record layouts number them.
    std::string_view column(std::size_t n) const { return n ? (*this)[n - 1] : std::string_view{}; }
    // Column n of those split so far (after hasPieces(m), every n up to m is
    // known): no splitting, the empty text for 0 and for a column the line
    // does not have.
    std::string_view splitColumn(std::size_t n) const {
        if (n == 0 || n > count_) return {};
        if (n > kInline) return more_[n - 1 - kInline];
        return {line_.data() + inline_[n - 1].at, inline_[n - 1].size};
    }

  private:
    static constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

    // Splits off pieces until there are n or the line is done.
    void splitTo(std::size_t n) const {
        if (sep_.size() == 1 && count_ < kInline) {
            splitOnByte(n);
            if (done_ || count_ >= n) return;
        }
        splitSlowly(n);
    }

    // The usual case: a one-byte separator and pieces that fit inline. A
    // word at a time, every separator of a word taken from one mask: short
    // columns then cost a bit each rather than a load and a search each.
    void splitOnByte(std::size_t n) const {
        const char* const data = line_.data();
        const std::size_t size = line_.size();
        const char sep = sep_[0];
        const std::size_t stop = n < kInline ? n : kInline;
        std::size_t at = pos_, count = count_, scan = pos_;
        if constexpr (std::endian::native == std::endian::little) {
            constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
            const std::uint64_t pattern = 0x0101010101010101ull * static_cast<unsigned char>(sep);
            for (; size - scan >= 8; scan += 8) {
                std::uint64_t word;
                std::memcpy(&word, data + scan, 8);
                word ^= pattern;
                // The high bit of each byte that was the separator, exactly.
                std::uint64_t hits = ~(((word & kLow7) + kLow7) | word | kLow7);
                while (hits) {
                    const std::size_t end =
                        scan + static_cast<std::size_t>(std::countr_zero(hits) / 8);
                    inline_[count++] = {at, end - at};
                    at = end + 1;
                    if (count == stop) {
                        count_ = count;
                        pos_ = at;
                        return;
                    }
                    hits &= hits - 1;
                }
            }
        }
        for (; scan < size; ++scan) {
            if (data[scan] != sep) continue;
            inline_[count++] = {at, scan - at};
            at = scan + 1;
            if (count == stop) {
                count_ = count;
                pos_ = at;
                return;
            }
        }
        inline_[count++] = {at, size - at};
        count_ = count;
        done_ = true;
    }

    // Any separator, and pieces beyond the inline ones.
    void splitSlowly(std::size_t n) const;

    void push(std::size_t at, std::size_t size) const {
        if (count_ < kInline) {
            inline_[count_++] = {at, size};
        } else {
            pushMore(at, size);
        }
    }
    // Beyond the inline pieces: out of line, so push stays small.
    void pushMore(std::size_t at, std::size_t size) const;

    // Left uninitialised: only the first count_ are ever read, and a record
    // line fills a few of the 40.
    struct Piece {
        std::size_t at;
        std::size_t size;
    };
    static constexpr std::size_t kInline = 40;

    std::string_view line_;
    std::string_view sep_;
    mutable Piece inline_[kInline];
    mutable std::vector<std::string_view> more_;
    mutable std::size_t count_ = 0;
    mutable std::size_t pos_ = 0;  // where the next piece starts
    mutable bool done_ = false;
};

// The separator, or the empty text for a null pointer.
inline std::string_view separatorOf(const char* sep) {
    if (!sep) return {};
    // The usual one-byte separator without a call to strlen.
    if (sep[0] == '\0' || sep[1] == '\0') return {sep, sep[0] ? 1u : 0u};
    return sep;
}

}  // namespace scalelink::text
