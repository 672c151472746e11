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
Written writeLine(WriteFn fn, const Bytes& record, const char* sep = ",",
                  unsigned long dstLen = 512);

struct ReadBack {
    int result;
    Bytes record;  // the whole output buffer
};

// Reads a line into an output buffer of binLen bytes, prefilled with
// kUntouched so that untouched bytes show.
ReadBack readLine(ReadFn fn, std::string_view line, unsigned long binLen, const char* sep = ",");

// One row run: the result, the output, and the guard bytes past the size given.
void checkWrite(WriteFn fn, const WriteCase& c);
void checkRead(ReadFn fn, const ReadCase& c);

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
