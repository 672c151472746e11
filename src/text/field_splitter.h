// Splits one line into its columns wherever the whole separator string
// stands. The pieces are views into the line, which must outlive the
// splitter; the first few dozen live inline, so splitting a record line
// allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace scalelink::text {

class FieldSplitter {
  public:
    // An empty separator never splits: the whole line is one piece.
    FieldSplitter(std::string_view line, std::string_view separator);

    FieldSplitter(const FieldSplitter&) = delete;
    FieldSplitter& operator=(const FieldSplitter&) = delete;

    std::size_t size() const { return count_; }
    // Piece i counted from 0; the empty text at or beyond size().
    std::string_view operator[](std::size_t i) const;
    // Column n counted from 1, as record layouts number them.
    std::string_view column(std::size_t n) const { return n ? (*this)[n - 1] : std::string_view{}; }

  private:
    void push(std::string_view piece);

    static constexpr std::size_t kInline = 40;
    std::array<std::string_view, kInline> inline_{};
    std::vector<std::string_view> more_;
    std::size_t count_ = 0;
};

// The separator, or the empty text for a null pointer.
inline std::string_view separatorOf(const char* sep) {
    return sep ? std::string_view(sep) : std::string_view();
}

}  // namespace scalelink::text
