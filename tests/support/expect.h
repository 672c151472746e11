// Assertions on byte buffers and texts that print both sides readably when
// they fail: bytes in hex, texts with their control bytes visible.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/bytes.h"
#include "support/text.h"

namespace scalelink::test {

// Hex in rows of 16 bytes, each row led by its offset, so that a difference
// deep in a record can be found by eye.
std::string hexRows(std::span<const std::uint8_t> b);

::testing::AssertionResult bytesEqual(const char* expectedExpr, const char* actualExpr,
                                      std::span<const std::uint8_t> expected,
                                      std::span<const std::uint8_t> actual);

::testing::AssertionResult textEqual(const char* expectedExpr, const char* actualExpr,
                                     std::string_view expected, std::string_view actual);

}  // namespace scalelink::test

// Byte buffers (anything that makes a span of bytes) compared, printed in hex.
#define EXPECT_BYTES(expected, actual) \
    EXPECT_PRED_FORMAT2(::scalelink::test::bytesEqual, expected, actual)
#define ASSERT_BYTES(expected, actual) \
    ASSERT_PRED_FORMAT2(::scalelink::test::bytesEqual, expected, actual)
// Texts compared, printed with their control bytes visible.
#define EXPECT_TEXT(expected, actual) \
    EXPECT_PRED_FORMAT2(::scalelink::test::textEqual, expected, actual)
