// Reports read end to end: a text command stream with the read code 909 to
// an in-process simulator, the reply matched to its report and written out by
// the report's converter into the host's data callback.
#ifdef SCALELINK_HAVE_SCALESIM

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "registry/registry.h"
#include "report_fixtures.h"
#include "scalelink.h"
#include "support/command_header.h"
#include "support/simulator_fixture.h"

namespace scalelink::reports {
namespace {

using namespace testing;

// What the host's data callback received on each line.
struct Delivery {
    std::string text;
    int count;
};
std::mutex gMutex;
std::map<int, std::vector<Delivery>> gDelivered;

int SCALELINK_CALL onData(int handle, intptr_t value1, int value2) {
    const auto text = reinterpret_cast<const char*>(value1);
    std::lock_guard lock(gMutex);
    gDelivered[handle].push_back({text ? std::string(text) : std::string(), value2});
    return 0;
}

// The range text the file loader forms for a read-all.
constexpr char kReadAllRange[] = "0,9999999,0,0,0,0,0,0,0,0,0,0,0,0,";

class ReportRead : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scalelink::test::started(m_sim));
        ASSERT_TRUE(registry::RegisterHandlers(6));
        m_handle = setup_line(m_sim.descriptor().c_str(), nullptr, onData, 0, kHandle);
        ASSERT_EQ(m_handle, kHandle);
        clearDelivered();
    }
    void TearDown() override {
        if (m_handle) kill_line(m_handle);
        m_sim.stop();
    }

    // Reads a report over the full range; the stream's result.
    int read(std::uint16_t reportCode) {
        const CMDHEADER header = test::header(reportCode, 3);  // READ GE
        std::vector<unsigned char> bin(2048);
        std::vector<char> text(2048);
        return ProcStrStream(&header, kReadAllRange, static_cast<int>(sizeof kReadAllRange - 1),
                             bin.data(), static_cast<int>(bin.size()), text.data(),
                             static_cast<int>(text.size()), m_handle, 0, "\t", ",");
    }

    void clearDelivered() {
        std::lock_guard lock(gMutex);
        gDelivered.erase(kHandle);
    }
    std::vector<Delivery> delivered() {
        std::lock_guard lock(gMutex);
        return gDelivered[kHandle];
    }

    // Every request went out with the read code, the first one with the
    // selector that the report's reader made from the range text.
    void expectReportRequests(std::uint16_t recordSize, std::uint8_t selectorKind,
                              std::uint32_t number) {
        const auto frames = m_sim.frames();
        ASSERT_FALSE(frames.empty());
        for (const auto& f : frames) {
            EXPECT_EQ(f.dataType, 909);
            EXPECT_EQ(f.recordSize, recordSize);
            EXPECT_TRUE(f.crcOk);
        }
        const auto first = frames.front().records();
        ASSERT_GE(first.size(), 9u);
        Record selector(9);
        selector.u8(0, selectorKind).s32(1, static_cast<std::int32_t>(number));
        selector.s32(5, static_cast<std::int32_t>(number));
        EXPECT_EQ(toHex(first.data(), 9), toHex(selector.bytes()));
    }

    static constexpr int kHandle = 4711;
    scalesim::Simulator m_sim;
    int m_handle = 0;
};

struct ReadCase {
    std::uint16_t code;
    std::vector<std::uint8_t> data;  // what the scale holds for the report
    std::uint16_t recordSize;
    std::uint8_t selectorKind;
    std::string textStart;  // the first delivered text begins so
    std::size_t lines;      // and has this many lines
};

TEST_F(ReportRead, EachReportReachesTheDataCallbackAsText) {
    const ReadCase cases[] = {
        {4001, block({pluTotal(12, 1234, 250, 3, "0000000000012", "Apple")}), 58, 0,
         "0,0,0,12,,,12.34,Apple,0,,2.50,,3,0000000000012\r\n", 1},
        {4002, block({pluTotal(3, 500, 0, 1, "", "Misc")}), 58, 0,
         "0,0,0,3,,,5.00,Misc,0,,0.00,,1,\r\n", 1},
        {4003, Record(12).s32(0, 123456).s32(4, 1500).s32(8, 7).bytes(), 12, 1,
         "1.500,7,1234.56\r\n", 1},
        {4004, Record(190).u8(0, 100).s32(4, 2500).bytes(), 190, 4,
         "0,0,0,Self Service,,,,Amount,,25.00,\r\n0,0,0,Self Service,,,,Weight,,0.000,\r\n", 27},
        {4005, Record(96).s32(0, 5).s32(24, 2500).s32(28, 750).s32(32, 3).bytes(), 96, 5,
         "0,0,0,5,,,Amount,,25.00,\r\n0,0,0,5,,,Weight,,0.750,\r\n0,0,0,5,,,Qty,,3,\r\n", 3},
        {4006, priceChange(12).bytes(), 18, 2, "0,0,0,12,,2009-05-17 14:30,2.99,1.50\r\n", 1},
        {4007, Record(496).s32(0, 1234).s32(4, 500).s32(8, 3).s32(12, 1).bytes(), 496, 3,
         "0,0,0,0,,,,,,1,0:00~1:00,12.34,0.500,3,1\r\n0,0,0,0,,,,,,2,1:00~2:00,", 31},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE("report " + std::to_string(c.code));
        m_sim.clearFrames();
        clearDelivered();
        m_sim.setReportData(c.code, c.data);
        read(c.code);

        const auto got = delivered();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(visible(got[0].text.substr(0, c.textStart.size())), visible(c.textStart));
        EXPECT_EQ(lines(got[0].text).size(), c.lines) << visible(got[0].text);
        EXPECT_EQ(got[0].count, static_cast<int>(got[0].text.size()));
        // Column 4 of the range text is "0"; the non-PLU reader ignores it.
        expectReportRequests(c.recordSize, c.selectorKind, c.code == 4002 ? 999999 : 0);
    }
}

TEST_F(ReportRead, VendorAndDepartmentReportsTakeOneRoundTrip) {
    // Numbers that would ask for a next key if the loop went on.
    m_sim.setReportData(4004, Record(190).u8(0, 7).bytes());
    m_sim.setReportData(4005, Record(96).s32(0, 5).bytes());
    for (std::uint16_t code : {4004, 4005}) {
        SCOPED_TRACE("report " + std::to_string(code));
        m_sim.clearFrames();
        clearDelivered();
        const int result = read(code);
        ASSERT_EQ(m_sim.frames().size(), 1u);
        ASSERT_EQ(delivered().size(), 1u);
        EXPECT_EQ(result, delivered()[0].count) << "the result of the one round trip";
    }
}

TEST_F(ReportRead, PluTotalsComePageByPage) {
    // Seven totals: a reply of five, then one of two and three empty slots.
    std::vector<Record> records;
    for (int i = 1; i <= 7; ++i)
        records.push_back(
            pluTotal(i, i * 100, 0, i, "", std::string("P").append(std::to_string(i))));
    std::vector<std::uint8_t> data;
    for (const Record& r : records) data.insert(data.end(), r.bytes().begin(), r.bytes().end());
    m_sim.setReportData(4001, data);
    read(4001);

    const auto got = delivered();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(visible(got[0].text),
              visible("0,0,0,1,,,1.00,P1,0,,0.00,,1,\r\n0,0,0,2,,,2.00,P2,0,,0.00,,2,\r\n"
                      "0,0,0,3,,,3.00,P3,0,,0.00,,3,\r\n0,0,0,4,,,4.00,P4,0,,0.00,,4,\r\n"
                      "0,0,0,5,,,5.00,P5,0,,0.00,,5,\r\n"));
    EXPECT_EQ(visible(got[1].text),
              visible("0,0,0,6,,,6.00,P6,0,,0.00,,6,\r\n0,0,0,7,,,7.00,P7,0,,0.00,,7,\r\n"));
}

TEST_F(ReportRead, KindTwoRepliesAreToldApartByTheirLength) {
    // The non-PLU and price change reports answer with the same kind; 290
    // data bytes make the one and 90 the other.
    m_sim.setReportData(4002, block({pluTotal(3, 500, 0, 1, "", "Misc")}));
    m_sim.setReportData(4006, priceChange(12).bytes());
    read(4002);
    read(4006);
    const auto got = delivered();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(visible(got[0].text), visible("0,0,0,3,,,5.00,Misc,0,,0.00,,1,\r\n"));
    EXPECT_EQ(visible(got[1].text), visible("0,0,0,12,,2009-05-17 14:30,2.99,1.50\r\n"));
}

}  // namespace
}  // namespace scalelink::reports

#endif
