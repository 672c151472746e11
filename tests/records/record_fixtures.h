// Helpers for the record converter tests: byte buffers built from readable
// pieces, converters called the way a host calls them, and bytes and texts
// printed with their control characters visible.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "scalelink.h"

namespace scalelink::records::testing {

using Bytes = std::vector<std::uint8_t>;
using WriteFn = int(SCALELINK_CALL*)(const void*, unsigned long, char*, unsigned long, const char*);
using ReadFn = int(SCALELINK_CALL*)(const char*, unsigned long, void*, unsigned long, const char*);

// A piece of a record: raw bytes or the bytes of a text (no terminator).
struct Piece {
    Piece(std::initializer_list<int> raw) {
        for (int b : raw) bytes.push_back(static_cast<std::uint8_t>(b));
    }
    Piece(const char* text) : Piece(std::string_view(text)) {}
    Piece(std::string_view text) : bytes(text.begin(), text.end()) {}
    Piece(const std::string& text) : Piece(std::string_view(text)) {}
    Piece(const Bytes& raw) : bytes(raw) {}
    Bytes bytes;
};

// The pieces back to back, padded with `fill` up to `size` (when larger).
inline Bytes bytesOf(std::initializer_list<Piece> pieces, std::size_t size = 0,
                     std::uint8_t fill = 0) {
    Bytes out;
    for (const Piece& p : pieces) out.insert(out.end(), p.bytes.begin(), p.bytes.end());
    if (out.size() < size) out.resize(size, fill);
    return out;
}

inline std::string hex(const Bytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i) out += (i % 16 == 0) ? '\n' : ' ';
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out;
}

// "\r", "\n" and bytes outside printable ASCII escaped.
inline std::string visible(std::string_view text) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c >= 0x7f || c == '\\') {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Byte buffers compared and printed in hex.
#define EXPECT_BYTES(expected, actual)                      \
    EXPECT_EQ(::scalelink::records::testing::hex(expected), \
              ::scalelink::records::testing::hex(actual))
// Texts compared with their control characters visible.
#define EXPECT_TEXT(expected, actual)                           \
    EXPECT_EQ(::scalelink::records::testing::visible(expected), \
              ::scalelink::records::testing::visible(actual))

struct Written {
    int result;
    std::string text;  // up to the NUL the writer put
};

// Writes a record into a destination of dstLen bytes (512 by default).
inline Written writeLine(WriteFn fn, const Bytes& record, const char* sep = ",",
                         unsigned long dstLen = 512) {
    std::string dst(dstLen, '\x7f');
    const int rc =
        fn(record.data(), static_cast<unsigned long>(record.size()), dst.data(), dstLen, sep);
    return {rc, std::string(dst.c_str())};
}

struct ReadBack {
    int result;
    Bytes record;  // the whole output buffer
};

// Reads a line into an output buffer of binLen bytes, prefilled with 0xEE so
// that untouched bytes show.
inline ReadBack readLine(ReadFn fn, std::string_view line, unsigned long binLen,
                         const char* sep = ",") {
    Bytes bin(binLen, 0xEE);
    const int rc =
        fn(line.data(), static_cast<unsigned long>(line.size()), bin.data(), binLen, sep);
    return {rc, bin};
}

// Runs a test under a double-byte code page and restores the single-byte one.
class DoubleByteCodePage : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = scalelink::platform::codePage();
        scalelink::platform::setCodePage(936);
    }
    void TearDown() override { scalelink::platform::setCodePage(previous_); }

  private:
    int previous_ = 0;
};

// One row of a writer's table: a record, the separator, the line expected
// and the result (the line's length unless given).
struct WriteCase {
    const char* comment;
    Bytes record;
    std::string line;
    const char* sep = ",";
    int result = 0;  // 0: the length of line
};

inline void checkWrites(WriteFn fn, std::initializer_list<WriteCase> cases) {
    for (const WriteCase& c : cases) {
        const Written out = writeLine(fn, c.record, c.sep);
        EXPECT_EQ(out.result, c.result ? c.result : static_cast<int>(c.line.size())) << c.comment;
        EXPECT_TEXT(c.line, out.text) << c.comment;
    }
}

// One row of a reader's table: a line, the separator and the record expected
// in an output buffer of exactly its size.
struct ReadCase {
    const char* comment;
    std::string line;
    Bytes record;
    const char* sep = ",";
    int result = 0;  // 0: the record's size
};

inline void checkReads(ReadFn fn, std::initializer_list<ReadCase> cases) {
    for (const ReadCase& c : cases) {
        const ReadBack back =
            readLine(fn, c.line, static_cast<unsigned long>(c.record.size()), c.sep);
        EXPECT_EQ(back.result, c.result ? c.result : static_cast<int>(c.record.size()))
            << c.comment;
        EXPECT_BYTES(c.record, back.record) << c.comment;
    }
}

// Little-endian bytes of a value.
inline Bytes le16(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}
inline Bytes le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// A written line without its closing "\r\n", as a line of a text file
// reaches a reader.
inline std::string withoutLineEnd(std::string line) {
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
        line.resize(line.size() - 2);
    return line;
}

}  // namespace scalelink::records::testing
