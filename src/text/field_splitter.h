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
        : m_line(line), m_sep(separator) {
        if (m_sep.empty() || m_line.empty()) {
            push(0, m_line.size());
            m_done = true;
        }
    }

    FieldSplitter(const FieldSplitter&) = delete;
    FieldSplitter& operator=(const FieldSplitter&) = delete;

    // The number of pieces (splits the whole line).
    std::size_t size() const {
        if (!m_done) splitTo(kNoLimit);
        return m_count;
    }
    // Whether the line has at least n pieces (splits no further than that).
    bool hasPieces(std::size_t n) const {
        if (m_count < n && !m_done) splitTo(n);
        return m_count >= n;
    }
    // Piece i counted from 0; the empty text at or beyond size().
    std::string_view operator[](std::size_t i) const {
        if (!hasPieces(i + 1)) return {};
        if (i >= kInline) return m_more[i - kInline];
        return {m_line.data() + m_inline[i].at, m_inline[i].size};
    }
    // Column n counted from 1, as record layouts number them.
    std::string_view column(std::size_t n) const { return n ? (*this)[n - 1] : std::string_view{}; }
    // Column n of those split so far (after hasPieces(m), every n up to m is
    // known): no splitting, the empty text for 0 and for a column the line
    // does not have.
    std::string_view splitColumn(std::size_t n) const {
        if (n == 0 || n > m_count) return {};
        if (n > kInline) return m_more[n - 1 - kInline];
        return {m_line.data() + m_inline[n - 1].at, m_inline[n - 1].size};
    }

  private:
    static constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

    // Splits off pieces until there are n or the line is done.
    void splitTo(std::size_t n) const {
        if (m_sep.size() == 1 && m_count < kInline) {
            splitOnByte(n);
            if (m_done || m_count >= n) return;
        }
        splitSlowly(n);
    }

    // The usual case: a one-byte separator and pieces that fit inline. A
    // word at a time, every separator of a word taken from one mask: short
    // columns then cost a bit each rather than a load and a search each.
    void splitOnByte(std::size_t n) const {
        const char* const data = m_line.data();
        const std::size_t size = m_line.size();
        const char sep = m_sep[0];
        const std::size_t stop = n < kInline ? n : kInline;
        std::size_t at = m_pos, count = m_count, scan = m_pos;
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
                    m_inline[count++] = {at, end - at};
                    at = end + 1;
                    if (count == stop) {
                        m_count = count;
                        m_pos = at;
                        return;
                    }
                    hits &= hits - 1;
                }
            }
        }
        for (; scan < size; ++scan) {
            if (data[scan] != sep) continue;
            m_inline[count++] = {at, scan - at};
            at = scan + 1;
            if (count == stop) {
                m_count = count;
                m_pos = at;
                return;
            }
        }
        m_inline[count++] = {at, size - at};
        m_count = count;
        m_done = true;
    }

    // Any separator, and pieces beyond the inline ones.
    void splitSlowly(std::size_t n) const;

    void push(std::size_t at, std::size_t size) const {
        if (m_count < kInline) {
            m_inline[m_count++] = {at, size};
        } else {
            pushMore(at, size);
        }
    }
    // Beyond the inline pieces: out of line, so push stays small.
    void pushMore(std::size_t at, std::size_t size) const;

    // Left uninitialised: only the first m_count are ever read, and a record
    // line fills a few of the 40.
    struct Piece {
        std::size_t at;
        std::size_t size;
    };
    static constexpr std::size_t kInline = 40;

    std::string_view m_line;
    std::string_view m_sep;
    mutable Piece m_inline[kInline];
    mutable std::vector<std::string_view> m_more;
    mutable std::size_t m_count = 0;
    mutable std::size_t m_pos = 0;  // where the next piece starts
    mutable bool m_done = false;
};

// The separator, or the empty text for a null pointer.
inline std::string_view separatorOf(const char* sep) {
    if (!sep) return {};
    // The usual one-byte separator without a call to strlen.
    if (sep[0] == '\0' || sep[1] == '\0') return {sep, sep[0] ? 1u : 0u};
    return sep;
}

}  // namespace scalelink::text
