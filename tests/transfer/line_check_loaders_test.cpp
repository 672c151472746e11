// The loaders and the text streams' writes run the line check on every data
// line before anything is sent.
#include <gtest/gtest.h>

#include <string>

#include "scalelink.h"
#include "support/data_types.h"
#include "support/simulator_fixture.h"

namespace scalelink {
namespace {

using test::kPlu;

class LineCheckLoaders : public test::SimulatorFixture {
  protected:
    std::string lastErrorText() {
        char text[1024] = {};
        scalelink_last_error_text(text, sizeof text);
        return text;
    }
};

std::string pluLine(int number, const std::string& price = "1.99") {
    return std::to_string(number) + ",2001," + "7," + price + ",2,5,1,4,3,0.500,1,0,1,Item " +
           std::to_string(number) + ",,,,,,,,,,,0";
}

TEST_F(LineCheckLoaders, AFileWithOneDecimalCommaSendsNothing) {
    std::string content;
    for (int line = 1; line <= 5000; ++line) {
        content += pluLine(10000 + line, line == 3143 ? "1,99" : "1.99") + "\r\n";
    }
    const std::string path = writeFile("prices.txt", content);
    for (const bool proc : {false, true}) {
        SCOPED_TRACE(proc ? "ProcFile" : "LoadTxtFile");
        EXPECT_EQ(
            proc ? ProcFile(path.c_str(), handle, 6, 2) : LoadTxtFile(path.c_str(), handle, 0, 2),
            -1);
        EXPECT_EQ(scalelink_last_error(), SCALELINK_E_BAD_FILE_LINE);
        const std::string text = lastErrorText();
        EXPECT_NE(text.find("prices.txt line 3143: column 15 (empty_15): 'Item 13143' where "
                            "neither the write form nor the read form"),
                  std::string::npos)
            << text;
    }
    EXPECT_TRUE(frames().empty()) << frames().size() << " frames went out";
    EXPECT_TRUE(sim.records(kPlu).empty());
}

TEST_F(LineCheckLoaders, AFileOfTheReadFormLoads) {
    // The lines a read delivers: 27 columns, flag bit 13 in column 27.
    std::string content;
    std::vector<std::vector<std::uint8_t>> records;
    for (int n = 1; n <= 3; ++n) {
        std::vector<std::uint8_t> record(68, 0);
        record[0] = static_cast<std::uint8_t>(n);
        const std::string written = pluLine(n);
        ASSERT_EQ(StrToBinPlu(written.c_str(), written.size(), record.data(), record.size(), ","),
                  68);
        char line[512];
        const int len = BinToStrPlu(record.data(), record.size(), line, sizeof line, ",");
        ASSERT_GT(len, 0);
        content.append(line, static_cast<std::size_t>(len));
        records.push_back(record);
    }
    const std::string path = writeFile("read.txt", content);
    EXPECT_EQ(LoadTxtFile(path.c_str(), handle, 0, 2), 0) << lastErrorText();
    EXPECT_EQ(sim.records(kPlu), records);
}

TEST_F(LineCheckLoaders, AStreamWriteWithARefusedRecordSendsNothing) {
    const std::string text = pluLine(1) + "\t" + pluLine(2, "abc");
    CMDHEADER header{};
    const std::string command = "PLU,WRITE,0,0,0,0";
    ASSERT_EQ(StrToBinCmd(command.c_str(), command.size(), &header, sizeof header, ","),
              static_cast<int>(sizeof header));
    EXPECT_EQ(ProcStrStream(&header, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                            nullptr, 0, handle, 0, "\t", ","),
              -1);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_BAD_FILE_LINE);
    EXPECT_EQ(lastErrorText().rfind("record 2: column 4 (price): 'abc' is not a number", 0), 0u)
        << lastErrorText();
    EXPECT_TRUE(frames().empty());

    // A record with warnings only goes.
    const std::string warned = pluLine(3, "1.999");
    EXPECT_EQ(ProcStrStream(&header, warned.c_str(), static_cast<int>(warned.size()), nullptr, 0,
                            nullptr, 0, handle, 0, "\t", ","),
              0)
        << lastErrorText();
    EXPECT_EQ(sim.records(kPlu).size(), 1u);
}

}  // namespace
}  // namespace scalelink
