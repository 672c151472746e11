// The line reader of the text loaders: every line rule with buffers so small
// that each line, CR LF and long line is split across buffer fills at every
// place, and with the default buffer.
#include "transfer/line_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace scalelink::transfer {
namespace {

// Runs LineReader over temporary files and compares the whole sequence of results with an expected
// list. fileOf writes the content and rewinds, readAll calls next until End, and Got pairs each
// result with its text so that lists compare with ==. The main test repeats each content with ten
// buffer sizes, because the lines found must not depend on where a fill of the buffer ends.
struct Got {
    LineRead read;
    std::string text;
    bool operator==(const Got&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Got& g) {
    // Indexed by the enum's value, so the names must follow the order of LineRead.
    const char* names[] = {"Line", "End", "TooLong", "HasNul"};
    return os << names[static_cast<int>(g.read)] << " (" << g.text.size() << " bytes) \""
              << g.text.substr(0, 20) << "\"";
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::unique_ptr<std::FILE, FileCloser> fileOf(const std::string& content) {
    std::unique_ptr<std::FILE, FileCloser> f(std::tmpfile());
    if (f) {
        std::fwrite(content.data(), 1, content.size(), f.get());
        // Returns to the start; C also demands a reposition or flush between writing and reading
        // the same stream.
        std::rewind(f.get());
    }
    return f;
}

// Every line up to and with the end.
std::vector<Got> readAll(LineReader& reader) {
    std::vector<Got> lines;
    std::string text;
    // The bound turns a reader that does not reach End into a failed comparison instead of an
    // endless loop.
    for (int i = 0; i < 100; ++i) {
        const LineRead read = reader.next(text);
        lines.push_back({read, read == LineRead::End ? "" : text});
        if (read == LineRead::End) break;
    }
    return lines;
}

constexpr LineRead L = LineRead::Line;
constexpr LineRead E = LineRead::End;
constexpr LineRead T = LineRead::TooLong;
constexpr LineRead N = LineRead::HasNul;

TEST(LineReader, KeepsTheLineRulesWhereverTheBufferEnds) {
    const std::string max(kMaxFileLine, 'x');
    const std::string huge(LineReader::kDefaultBuffer + 5000, 'y');
    // TooLong delivers the first 2047 bytes and consumes the rest, so the next call starts at the
    // following line. A CR counts towards the limit unless an LF follows it at once: 2047 bytes
    // and CR LF fit, 2047 bytes and a final CR do not.
    struct Case {
        const char* what;
        std::string file;
        std::vector<Got> lines;
    } cases[] = {
        {"empty file", "", {{E, ""}}},
        {"LF lines", "ab\ncd\n", {{L, "ab"}, {L, "cd"}, {E, ""}}},
        {"a last line without LF", "ab\ncd", {{L, "ab"}, {L, "cd"}, {E, ""}}},
        {"CR LF: the CR goes", "ab\r\ncd\r\n", {{L, "ab"}, {L, "cd"}, {E, ""}}},
        {"a lone CR stays", "a\rb\r\n", {{L, "a\rb"}, {E, ""}}},
        {"CR CR LF: one CR stays", "a\r\r\n", {{L, "a\r"}, {E, ""}}},
        {"a CR at the end of the file stays", "ab\r", {{L, "ab\r"}, {E, ""}}},
        {"empty lines", "\n\r\n\n", {{L, ""}, {L, ""}, {L, ""}, {E, ""}}},
        {"a NUL", std::string("a\0b\nc\n", 6), {{N, std::string("a\0b", 3)}, {L, "c"}, {E, ""}}},
        {"2047 bytes and CR LF fit", max + "\r\nz\n", {{L, max}, {L, "z"}, {E, ""}}},
        {"2047 bytes and a CR at the end", max + "\r", {{T, max}, {E, ""}}},
        {"2048 bytes are too long and read to their end",
         max + "x\nz\n",
         {{T, max}, {L, "z"}, {E, ""}}},
        {"2047 bytes, a lone CR and more: too long", max + "\rq\r\n", {{T, max}, {E, ""}}},
        {"a line longer than the buffer",
         huge + "\r\nz",
         {{T, huge.substr(0, kMaxFileLine)}, {L, "z"}, {E, ""}}},
        {"a NUL past the limit: too long wins", max + std::string("\0\n", 2), {{T, max}, {E, ""}}},
    };
    // A buffer of 1 parts every CR from its LF; 2047 and 2048 end a fill at the limit and just
    // behind it.
    const std::size_t sizes[] = {
        1, 2, 3, 4, 5, 7, 16, kMaxFileLine, kMaxFileLine + 1, LineReader::kDefaultBuffer};
    for (const Case& c : cases) {
        for (const std::size_t size : sizes) {
            SCOPED_TRACE(std::string(c.what) + ", buffer of " + std::to_string(size));
            const auto f = fileOf(c.file);
            ASSERT_TRUE(f);
            LineReader reader(f.get(), size);
            EXPECT_EQ(readAll(reader), c.lines);
            std::string text;
            EXPECT_EQ(reader.next(text), E) << "the end stays the end";
        }
    }
}

TEST(LineReader, RewindStartsAgainFromTheFirstLine) {
    const auto f = fileOf("one\r\ntwo\nthree");
    ASSERT_TRUE(f);
    LineReader reader(f.get(), 4);
    std::string text;
    ASSERT_EQ(reader.next(text), L);
    ASSERT_EQ(reader.next(text), L);
    // With fills of four bytes the buffer may already hold the start of the third line; rewind has
    // to drop that as well as move the file position.
    reader.rewind();
    EXPECT_EQ(readAll(reader), (std::vector<Got>{{L, "one"}, {L, "two"}, {L, "three"}, {E, ""}}));
}

}  // namespace
}  // namespace scalelink::transfer
