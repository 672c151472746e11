#include "support/expect.h"

#include <cstddef>

namespace scalelink::test {

std::string hexRows(std::span<const std::uint8_t> b) {
    std::string out;
    for (std::size_t at = 0; at < b.size(); at += 16) {
        const std::size_t n = b.size() - at < 16 ? b.size() - at : 16;
        const std::uint8_t offset[2] = {static_cast<std::uint8_t>(at >> 8),
                                        static_cast<std::uint8_t>(at)};
        out += "\n  " + toHex(offset, 1) + toHex(offset + 1, 1) + ": " + toHex(b.data() + at, n);
    }
    return out;
}

::testing::AssertionResult bytesEqual(const char* expectedExpr, const char* actualExpr,
                                      std::span<const std::uint8_t> expected,
                                      std::span<const std::uint8_t> actual) {
    std::size_t first = 0;
    while (first < expected.size() && first < actual.size() && expected[first] == actual[first])
        ++first;
    if (first == expected.size() && first == actual.size()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << actualExpr << " differs from " << expectedExpr << " first at byte " << first
           << "\nexpected (" << expected.size() << " bytes):" << hexRows(expected) << "\n  actual ("
           << actual.size() << " bytes):" << hexRows(actual);
}

::testing::AssertionResult textEqual(const char* expectedExpr, const char* actualExpr,
                                     std::string_view expected, std::string_view actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actualExpr << " differs from " << expectedExpr
                                         << "\nexpected: \"" << visible(expected) << "\""
                                         << "\n  actual: \"" << visible(actual) << "\"";
}

}  // namespace scalelink::test
