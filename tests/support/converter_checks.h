// Converters called the way a host calls them, and the rows of
// support/converters.h run against them, each output buffer followed by
// guard bytes that catch a write past the size given.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "scalelink.h"
#include "support/bytes.h"
#include "support/converters.h"
#include "support/expect.h"

namespace scalelink::test {

using WriteFn = int(SCALELINK_CALL*)(const void*, unsigned long, char*, unsigned long, const char*);
using ReadFn = int(SCALELINK_CALL*)(const char*, unsigned long, void*, unsigned long, const char*);

constexpr std::size_t kGuard = 16;

inline std::span<const std::uint8_t> bytesAt(const void* p, std::size_t n) {
    return {static_cast<const std::uint8_t*>(p), n};
}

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

// Reads a line into an output buffer of binLen bytes, prefilled with
// kUntouched so that untouched bytes show.
inline ReadBack readLine(ReadFn fn, std::string_view line, unsigned long binLen,
                         const char* sep = ",") {
    Bytes bin(binLen, kUntouched);
    const int rc =
        fn(line.data(), static_cast<unsigned long>(line.size()), bin.data(), binLen, sep);
    return {rc, bin};
}

inline void checkWrite(WriteFn fn, const WriteCase& c) {
    SCOPED_TRACE(c.comment);
    std::string dst(c.dstLen + kGuard, static_cast<char>(kUntouched));
    // An empty record still comes with a real pointer, as a host's buffer.
    const std::uint8_t none = 0;
    const int rc = fn(c.record.empty() ? &none : c.record.data(),
                      static_cast<unsigned long>(c.record.size()), dst.data(), c.dstLen, c.sep);
    const int want = expectedResult(c);
    EXPECT_EQ(rc, want);
    if (want >= 0) {
        const std::size_t n = strnlen(dst.data(), c.dstLen);
        EXPECT_LT(n, c.dstLen) << "no NUL within dstLen";
        EXPECT_TEXT(c.line, std::string_view(dst.data(), n));
    } else {
        EXPECT_BYTES(Bytes(c.dstLen, 0), bytesAt(dst.data(), c.dstLen)) << "dst not cleared";
    }
    EXPECT_BYTES(Bytes(kGuard, kUntouched), bytesAt(dst.data() + c.dstLen, kGuard))
        << "written past dstLen";
}

inline void checkRead(ReadFn fn, const ReadCase& c) {
    SCOPED_TRACE(c.comment);
    const std::size_t binLen = c.record.size();
    Bytes bin(binLen + kGuard, kUntouched);
    const int rc = fn(c.line.data(), static_cast<unsigned long>(c.line.size()), bin.data(),
                      static_cast<unsigned long>(binLen), c.sep);
    EXPECT_EQ(rc, expectedResult(c));
    EXPECT_BYTES(c.record, bytesAt(bin.data(), binLen));
    EXPECT_BYTES(Bytes(kGuard, kUntouched), bytesAt(bin.data() + binLen, kGuard))
        << "written past binLen";
}

template <class Rows>
void checkWrites(WriteFn fn, const Rows& rows) {
    for (const WriteCase& c : rows) checkWrite(fn, c);
}
inline void checkWrites(WriteFn fn, std::initializer_list<WriteCase> rows) {
    for (const WriteCase& c : rows) checkWrite(fn, c);
}
template <class Rows>
void checkReads(ReadFn fn, const Rows& rows) {
    for (const ReadCase& c : rows) checkRead(fn, c);
}
inline void checkReads(ReadFn fn, std::initializer_list<ReadCase> rows) {
    for (const ReadCase& c : rows) checkRead(fn, c);
}

}  // namespace scalelink::test
