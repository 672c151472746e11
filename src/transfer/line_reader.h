// The lines of a text data file, scanned from a buffer of fixed size, so
// that memory stays flat whatever the size of the file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace scalelink::transfer {

// The longest line a text data file may hold.
inline constexpr std::size_t kMaxFileLine = 2047;

enum class LineRead { Line, End, TooLong, HasNul };

class LineReader {
  public:
    static constexpr std::size_t kDefaultBuffer = 64 * 1024;

    // Reads f, which stays the caller's; bufferSize of at least 1.
    explicit LineReader(std::FILE* f, std::size_t bufferSize = kDefaultBuffer);

    // The next line of at most kMaxFileLine bytes, as text-mode reading
    // gives it: the LF is dropped, and so is the CR of a CR LF, on every
    // platform; a lone CR stays. A longer line is read to its end and
    // reported (line holds its first kMaxFileLine bytes), and so is a line
    // that holds a NUL. End once nothing is left.
    LineRead next(std::string& line);

    // Back to the start of the file.
    void rewind();

  private:
    // Reads the next piece of the file; false at its end (or on an error).
    bool fill();

    std::FILE* m_file;
    std::size_t m_size;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_at = 0;
    std::size_t m_end = 0;
};

}  // namespace scalelink::transfer
