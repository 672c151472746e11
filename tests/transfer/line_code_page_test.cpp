// Each line's transfers follow the double-byte rules of its own scale's code
// page: a 936 scale and a 1252 scale served at once by one host.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "registry/registry.h"
#include "scalelink.h"
#include "simulator.h"
#include "support/command_header.h"
#include "support/data_types.h"
#include "support/simulator_fixture.h"

namespace scalelink {
namespace {

using test::kPlu;
const std::string kName27(27, 'a');

// A PLU whose 28-byte name ends in 0xB0, a lead byte of 936: read under 936
// the line's name stops before it; under 1252 it is a character.
std::vector<std::uint8_t> pluRecord(std::uint32_t number) {
    std::vector<std::uint8_t> rec(68, 0);
    rec[0] = static_cast<std::uint8_t>(number);
    for (int i = 0; i < 13; ++i) rec[4 + i] = '0';
    for (int i = 0; i < 27; ++i) rec[17 + i] = 'a';
    rec[17 + 27] = 0xB0;
    return rec;
}

// The name column of the PLU line a read of number on handle delivers.
std::string readName(int handle, int number) {
    const CMDHEADER h = test::header(kPlu, 2);
    const std::string range = std::to_string(number) + "," + std::to_string(number);
    std::vector<char> out(2048, 0);
    if (ProcStrStream(&h, range.c_str(), static_cast<int>(range.size()), nullptr, 0, out.data(),
                      static_cast<int>(out.size()), handle, 0, "\r\n", ",") < 0) {
        return "(failed)";
    }
    const std::string line(out.data());
    std::size_t at = 0;
    for (int column = 1; column < 14; ++column) at = line.find(',', at) + 1;
    return line.substr(at, line.find(',', at) - at);
}

class LineCodePage : public ::testing::Test {
  protected:
    void SetUp() override {
        m_previous = platform::codePage();
        platform::setCodePage(936);
        registry::RegisterHandlers(6);
        for (scalesim::Simulator* sim : {&gbkScale, &latinScale}) {
            ASSERT_TRUE(test::started(*sim));
            sim->putRecord(kPlu, pluRecord(1));
        }
        gbk = setup_line(gbkScale.descriptor().c_str(), nullptr, nullptr, 0, 0);
        latin = setup_line(latinScale.descriptor().c_str(), nullptr, nullptr, 0, 0);
        ASSERT_NE(gbk, 0);
        ASSERT_NE(latin, 0);
    }
    void TearDown() override {
        kill_line(gbk);
        kill_line(latin);
        registry::clearRegistry();
        platform::setCodePage(m_previous);
    }
    int m_previous = 0;
    scalesim::Simulator gbkScale, latinScale;
    int gbk = 0, latin = 0;
};

TEST_F(LineCodePage, TwoLinesInParallelEachWithItsCodePage) {
    ASSERT_EQ(scalelink_set_codepage(gbk, 936), 0);
    ASSERT_EQ(scalelink_set_codepage(latin, 1252), 0);

    std::atomic<int> wrong{0};
    auto reads = [&](int handle, const std::string& expected) {
        for (int round = 0; round < 25; ++round) {
            if (readName(handle, 1) != expected) ++wrong;
        }
    };
    std::thread a(reads, gbk, kName27), b(reads, latin, kName27 + "\xB0");
    // Converters called directly meanwhile follow the process setting (936).
    const std::vector<std::uint8_t> rec = pluRecord(1);
    int directWrong = 0;
    for (int i = 0; i < 200; ++i) {
        char line[512];
        BinToStrPlu(rec.data(), rec.size(), line, sizeof line, ",");
        directWrong += std::string(line).find(kName27 + ",") == std::string::npos ? 1 : 0;
    }
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(directWrong, 0);

    // 0 gives the line back to the process setting.
    ASSERT_EQ(scalelink_set_codepage(latin, 0), 0);
    EXPECT_EQ(readName(latin, 1), kName27);
}

TEST_F(LineCodePage, WithoutASettingALineFollowsTheProcess) {
    EXPECT_EQ(readName(latin, 1), kName27);
    platform::setCodePage(1252);
    EXPECT_EQ(readName(latin, 1), kName27 + "\xB0");
}

TEST_F(LineCodePage, RefusedSettingsLeaveTheOneInPlace) {
    ASSERT_EQ(scalelink_set_codepage(latin, 1252), 0);
    for (const int page : {437, 65001, -936, 936 | SCALELINK_TEXT_ALLOW_REPLACEMENT}) {
        EXPECT_EQ(scalelink_set_codepage(latin, page), -1) << page;
        EXPECT_EQ(scalelink_last_error(), SCALELINK_E_BAD_ARGUMENT) << page;
    }
    EXPECT_EQ(readName(latin, 1), kName27 + "\xB0");
    EXPECT_EQ(scalelink_set_codepage(std::max(latin, gbk) + 1, 1252), -1);  // no such line
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_UNKNOWN_HANDLE);
}

}  // namespace
}  // namespace scalelink
