#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "record_fixtures.h"
#include "scalelink.h"

namespace scalelink::records::testing {
namespace {

constexpr unsigned long kSize = 516;

TEST(BramWrite, CopiesTheDataRaw) {
    Bytes rec(kSize);
    // The bytes repeat only after 256 places, so a copy starting at the wrong offset, such as at
    // the address, does not match.
    for (std::size_t i = 0; i < kSize; ++i) rec[i] = static_cast<std::uint8_t>(i * 7 + 1);
    Bytes dst(600, 0xEE);
    EXPECT_EQ(BinToStrBRAM(rec.data(), kSize, reinterpret_cast<char*>(dst.data()), 512, ","), 512);
    // The data bytes only; the address stays out, no terminator follows.
    EXPECT_BYTES(Bytes(rec.begin() + 4, rec.end()), Bytes(dst.begin(), dst.begin() + 512));
    EXPECT_EQ(dst[512], 0xEE);
}

TEST(BramWrite, ShortBuffersClearTheDestination) {
    const Bytes rec(kSize, 0x55);
    struct Case {
        const char* comment;
        unsigned long binLen, dstLen;
    } cases[] = {
        {"destination one byte short", kSize, 511},
        {"record one byte short", kSize - 1, 600},
    };
    for (const Case& c : cases) {
        // The buffer is larger than the length passed in, so the fill behind that length shows
        // whether the clearing stops where it should.
        Bytes dst(600, 0xEE);
        EXPECT_EQ(
            BinToStrBRAM(rec.data(), c.binLen, reinterpret_cast<char*>(dst.data()), c.dstLen, ","),
            -1)
            << c.comment;
        Bytes expected(600, 0xEE);
        std::fill(expected.begin(), expected.begin() + static_cast<long>(c.dstLen), 0);
        EXPECT_BYTES(expected, dst) << c.comment;
    }
    EXPECT_EQ(BinToStrBRAM(rec.data(), kSize, nullptr, 512, ","), -1);
}

// An image file of 1000 bytes, byte i holding i modulo 251.
class BramImage : public ::testing::Test {
  protected:
    void SetUp() override {
        m_path = ::testing::TempDir() + "scalelink_bram_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
        std::ofstream f(m_path, std::ios::binary);
        for (int i = 0; i < 1000; ++i) f.put(static_cast<char>(i % 251));
    }
    void TearDown() override { std::remove(m_path.c_str()); }

    static Bytes fileBytes(int from, int to) {
        Bytes b;
        for (int i = from; i < to; ++i) b.push_back(static_cast<std::uint8_t>(i % 251));
        return b;
    }
    // Low byte first: 262144 is 0x00040000 and gives 00 00 04 00.
    static Bytes address(std::uint32_t a) {
        return {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(a >> 8),
                static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 24)};
    }

    std::string m_path;
};

TEST_F(BramImage, BlocksFromTheImage) {
    const Bytes last = address(0xFFFFFFFF);
    struct Case {
        const char* comment;
        std::string address;
        std::string mode;
        std::string file;  // empty: the test's image
        int result;
        Bytes expected;  // the whole record
    } cases[] = {
        {"first block", "262144", "2", "", 512, bytesOf({address(262144), fileBytes(0, 512)})},
        {"block that ends within the file", "262656", "2", "", 0,
         bytesOf({last, fileBytes(512, 1000)}, kSize)},
        {"block past the end of the file", "263680", "2", "", 0, bytesOf({last}, kSize)},
        {"below the image base: read from the start", "100", "2", "", 512,
         bytesOf({address(100), fileBytes(0, 512)})},
        {"file that does not exist", "262144", "2", "/nonexistent/scalelink/image.bin", 0,
         bytesOf({last}, kSize)},
        {"address only: file not opened", "262144", "1", "/nonexistent/x", 516,
         bytesOf({address(262144)}, kSize)},
        {"any other mode: all zero", "262144", "3", "", 516, Bytes(kSize, 0)},
        {"no mode: all zero", "262144", "", "", 516, Bytes(kSize, 0)},
    };
    for (const Case& c : cases) {
        const std::string line =
            c.address + ",4194304," + c.mode + "," + (c.file.empty() ? m_path : c.file) + ",";
        const ReadBack back = readLine(StrToBinBRAM, line, kSize);
        EXPECT_EQ(back.result, c.result) << c.comment;
        EXPECT_BYTES(c.expected, back.record) << c.comment;
    }
}

TEST_F(BramImage, ShortOutputIsClearedWhateverTheResult) {
    const std::string line = "262144,4194304,2," + m_path + ",";
    const ReadBack back = readLine(StrToBinBRAM, line, kSize - 1);
    EXPECT_EQ(back.result, -1);
    EXPECT_BYTES(Bytes(kSize - 1, 0), back.record);
}

}  // namespace
}  // namespace scalelink::records::testing
