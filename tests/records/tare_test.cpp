// The tare record, both directions, through the exports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cases/tare.h"
#include "scalelink.h"
#include "support/converter_checks.h"

namespace {

using scalelink::test::checkReads;
using scalelink::test::checkWrites;

TEST(TareWrite, Lines) {
    checkWrites(BinToStrTare, scalelink::cases::kTareWrites);
}

TEST(TareWrite, Failures) {
    checkWrites(BinToStrTare, scalelink::cases::kTareWriteSizes);
    // Null pointers on both sides give -1, even with a plausible record length.
    EXPECT_EQ(BinToStrTare(nullptr, 6, nullptr, 0, ","), -1);
}

TEST(TareRead, Records) {
    checkReads(StrToBinTare, scalelink::cases::kTareReads);
}

TEST(TareRead, Failures) {
    checkReads(StrToBinTare, scalelink::cases::kTareReadSizes);
    // The line is valid and the size is right, so the null destination alone causes the failure.
    EXPECT_EQ(StrToBinTare("5,1234", 6, nullptr, 6, ","), -1);
}

// Converters keep their state in the call, so hosts may run them on
// several threads at once.
TEST(TareConcurrency, ConvertersOnSeveralThreads) {
    // gtest checks stay out of the threads. Each thread counts its mismatches in its own element
    // of wrong, so the counters need no lock, and they are compared after the joins.
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([t, &wrong] {
            for (std::uint32_t i = 0; i < 2000; ++i) {
                // Every round of every thread has its own weight, so a result mixed up between
                // threads shows. The largest, 1999 * 1000 + 3 = 1999003, fits in three bytes,
                // which is why the record's last byte is 0.
                const std::uint32_t weight = i * 1000 + static_cast<std::uint32_t>(t);
                const std::uint8_t record[6] = {static_cast<std::uint8_t>(t),
                                                0,
                                                static_cast<std::uint8_t>(weight),
                                                static_cast<std::uint8_t>(weight >> 8),
                                                static_cast<std::uint8_t>(weight >> 16),
                                                0};
                char line[32];
                // The writer shows the weight in thousandths: t = 2 and i = 15 give 15002 and the
                // line "2,15.002,".
                const std::string expected =
                    std::to_string(t) + "," + std::to_string(i) + ".00" + std::to_string(t) + ",";
                if (BinToStrTare(record, 6, line, sizeof line, ",") < 0 || line != expected) {
                    ++wrong[t];
                }
                // The reader takes the weight as a whole number, so its line is built apart from
                // the written one.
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
