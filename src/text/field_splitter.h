// Splits one line into its columns wherever the whole separator string
// stands. The pieces are views into the line, which must outlive the
// splitter; the first few dozen live inline, so splitting a record line
// allocates nothing.
#pragma once

#include <cstddef>
#include <limits>
#include <string_view>
#include <vector>

namespace scalelink::text {

class FieldSplitter {
  public:
    static constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

    // An empty separator never splits: the whole line is one piece. With
    // maxPieces, splitting stops after that many pieces (a reader that needs
    // only the first columns): size() is then at most maxPieces, and each
    // piece still ends at its separator.
    FieldSplitter(std::string_view line, std::string_view separator, std::size_t maxPieces = kAll);

    FieldSplitter(const FieldSplitter&) = delete;
    FieldSplitter& operator=(const FieldSplitter&) = delete;

    std::size_t size() const { return count_; }
    // Piece i counted from 0; the empty text at or beyond size().
    std::string_view operator[](std::size_t i) const {
        if (i >= count_) return {};
        if (i >= kInline) return more_[i - kInline];
        return {inline_[i].data, inline_[i].size};
    }
    // Column n counted from 1, as record layouts number them.
    std::string_view column(std::size_t n) const { return n ? (*this)[n - 1] : std::string_view{}; }

  private:
    void push(const char* data, std::size_t size) {
        if (count_ < kInline) {
            inline_[count_] = {data, size};
        } else {
            more_.emplace_back(data, size);
        }
        ++count_;
    }

    // Left uninitialised: only the first count_ are ever read, and a record
    // line fills a few of the 40.
    struct Piece {
        const char* data;
        std::size_t size;
    };
    static constexpr std::size_t kInline = 40;
    Piece inline_[kInline];
    std::vector<std::string_view> more_;
    std::size_t count_ = 0;
};

}  // namespace scalelink::text
