// The tare record, both directions, through the exports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "scalelink.h"
#include "support/bytes.h"

namespace {

using scalelink::test::fromHex;
using scalelink::test::toHex;

TEST(TareWrite, Lines) {
    struct Case {
        const char* record;  // hex
        const char* sep;
        const char* line;
    } cases[] = {
        {"05 00 D2 04 00 00", ",", "5,1.234,"},
        {"05 00 D2 04 00 00", "::", "5::1.234::"},
        {"05 00 D2 04 00 00", "", "51.234"},
        {"FF 00 FF FF FF FF", ",", "255,4294967.500,"},  // single-precision rounding
        {"00 00 00 00 00 00", ",", "0,0.000,"},
        {"01 7A E8 03 00 00", ",", "1,1.000,"},  // the reserved byte is not read
        {"0A 00 01 00 00 00", "\t", "10\t0.001\t"},
        {"02 00 A0 86 01 00", ",", "2,100.000,"},
    };
    for (const auto& c : cases) {
        const auto record = fromHex(c.record);
        char line[32];
        EXPECT_EQ(BinToStrTare(record.data(), record.size(), line, sizeof line, c.sep),
                  static_cast<int>(std::strlen(c.line)))
            << c.record;
        EXPECT_STREQ(line, c.line);
    }
}

TEST(TareWrite, Failures) {
    std::uint8_t record[100] = {5, 0, 0xD2, 4, 0, 0, 0xFF};
    struct Case {
        unsigned long binLen;
        unsigned long dstLen;
        int result;
    } cases[] = {
        {6, 9, 8},  {100, 9, 8},  // only the first 6 bytes are read
        {6, 8, -1},               // no room for the NUL: cleared
        {5, 9, -1},               // short record: cleared
        {0, 9, -1},
    };
    for (const auto& c : cases) {
        char line[16];
        std::memset(line, 'x', sizeof line);
        EXPECT_EQ(BinToStrTare(record, c.binLen, line, c.dstLen, ","), c.result)
            << "binLen " << c.binLen << " dstLen " << c.dstLen;
        if (c.result < 0) {
            EXPECT_EQ(std::string(line, c.dstLen), std::string(c.dstLen, '\0'));
        } else {
            EXPECT_STREQ(line, "5,1.234,");
        }
        EXPECT_EQ(line[c.dstLen], 'x');
    }
    EXPECT_EQ(BinToStrTare(nullptr, 6, nullptr, 0, ","), -1);
}

TEST(TareRead, Records) {
    struct Case {
        const char* text;
        const char* sep;
        const char* record;  // hex
    } cases[] = {
        {"5,1234", ",", "05 00 D2 04 00 00"},
        {"5,1.234,", ",", "05 00 01 00 00 00"},  // the reader takes whole thousandths
        {"7", ",", "07 00 00 00 00 00"},
        {"", ",", "00 00 00 00 00 00"},
        {"abc,12x", ",", "00 00 0C 00 00 00"},
        {" -3,5", ",", "FD 00 05 00 00 00"},  // the low 8 bits of -3
        {"5,99999999999", ",", "05 00 FF FF FF 7F"},
        {"5,-1", ",", "05 00 FF FF FF FF"},
        {"5::1234::", "::", "05 00 D2 04 00 00"},
        {"5:1234", "::", "05 00 00 00 00 00"},  // one column "5:1234": 5
        {"5,1234", "", "05 00 00 00 00 00"},    // empty separator: one column
        {"256,1", ",", "00 00 01 00 00 00"},
    };
    for (const auto& c : cases) {
        std::uint8_t record[6];
        std::memset(record, 0xEE, sizeof record);
        EXPECT_EQ(StrToBinTare(c.text, std::strlen(c.text), record, sizeof record, c.sep), 6)
            << c.text;
        EXPECT_EQ(toHex(record, sizeof record), toHex(fromHex(c.record))) << c.text;
    }
}

TEST(TareRead, Failures) {
    std::uint8_t record[8];
    std::memset(record, 0xEE, sizeof record);
    EXPECT_EQ(StrToBinTare("5,1234", 6, record, 4, ","), -1);
    EXPECT_EQ(toHex(record, sizeof record), "00 00 00 00 EE EE EE EE");
    EXPECT_EQ(StrToBinTare("5,1234", 6, nullptr, 6, ","), -1);
}

// Converters keep their state in the call, so hosts may run them on
// several threads at once.
TEST(TareConcurrency, ConvertersOnSeveralThreads) {
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            for (std::uint32_t i = 0; i < 2000; ++i) {
                const std::uint32_t weight = i * 1000 + static_cast<std::uint32_t>(t);
                const std::uint8_t record[6] = {static_cast<std::uint8_t>(t),
                                                0,
                                                static_cast<std::uint8_t>(weight),
                                                static_cast<std::uint8_t>(weight >> 8),
                                                static_cast<std::uint8_t>(weight >> 16),
                                                0};
                char line[32];
                const std::string expected =
                    std::to_string(t) + "," + std::to_string(i) + ".00" + std::to_string(t) + ",";
                if (BinToStrTare(record, 6, line, sizeof line, ",") < 0 || line != expected) {
                    ++wrong[t];
                }
                const std::string text = std::to_string(t) + "," + std::to_string(weight);
                std::uint8_t back[6];
                if (StrToBinTare(text.c_str(), text.size(), back, 6, ",") != 6 ||
                    std::memcmp(back, record, 6) != 0) {
                    ++wrong[t];
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
