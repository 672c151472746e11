// Little-endian field access of records and frames.
#include "base/bytes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/bytes.h"

namespace scalelink {
namespace {

using test::toHex;

TEST(Bytes, LoadsLittleEndian) {
    const std::uint8_t b[] = {0x78, 0x56, 0x34, 0x12, 0xFF};
    EXPECT_EQ(loadLE16(b), 0x5678u);
    EXPECT_EQ(loadLE32(b), 0x12345678u);
    EXPECT_EQ(loadLE32(b + 1), 0xFF123456u);  // high byte set: no sign trouble
    struct Case {
        int width;
        std::uint32_t value;
    } cases[] = {{0, 0}, {1, 0x78}, {2, 0x5678}, {3, 0x345678}, {4, 0x12345678}};
    for (const auto& c : cases) EXPECT_EQ(loadLE(b, c.width), c.value) << c.width;
}

TEST(Bytes, StoresLittleEndian) {
    struct Case {
        int width;
        const char* bytes;  // all five after storing 0x12345678 into EE...
    } cases[] = {
        {0, "EE EE EE EE EE"}, {1, "78 EE EE EE EE"}, {2, "78 56 EE EE EE"},
        {3, "78 56 34 EE EE"}, {4, "78 56 34 12 EE"},
    };
    for (const auto& c : cases) {
        std::uint8_t b[5];
        std::memset(b, 0xEE, sizeof b);
        storeLE(b, c.width, 0x12345678);
        EXPECT_EQ(toHex(b, sizeof b), c.bytes) << c.width;
    }
    std::uint8_t b[5];
    std::memset(b, 0xEE, sizeof b);
    storeLE16(b, 0xABCD1234);  // the low 16 bits only
    EXPECT_EQ(toHex(b, sizeof b), "34 12 EE EE EE");
    storeLE32(b + 1, 0x80000001);
    EXPECT_EQ(toHex(b, sizeof b), "34 01 00 00 80");
}

}  // namespace
}  // namespace scalelink
