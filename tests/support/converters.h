// Rows of converter cases: a record and its line, run the same way by the
// native tests and by the Windows host program. Plain C++.
#pragma once

#include <climits>
#include <cstdint>
#include <string>

#include "support/bytes.h"

namespace scalelink::test {

// A result column that says "the length of the line" (writers) or "the
// size of the record" (readers).
constexpr int kWhole = INT_MIN;
// What output bytes hold before a call: bytes a converter must not touch
// are expected to keep it.
constexpr std::uint8_t kUntouched = 0xEE;

// A writer's row: record -> line. On a negative result the dstLen bytes are
// expected cleared.
struct WriteCase {
    const char* comment;
    Bytes record;  // the whole binary input; its size is binLen
    std::string line;
    const char* sep = ",";
    int result = kWhole;
    unsigned long dstLen = 512;
};

// A reader's row: line -> record, in an output buffer of the record's size
// (kUntouched where the reader must not write).
struct ReadCase {
    const char* comment;
    std::string line;
    Bytes record;
    const char* sep = ",";
    int result = kWhole;
};

inline int expectedResult(const WriteCase& c) {
    return c.result == kWhole ? static_cast<int>(c.line.size()) : c.result;
}
inline int expectedResult(const ReadCase& c) {
    return c.result == kWhole ? static_cast<int>(c.record.size()) : c.result;
}

}  // namespace scalelink::test
