// ProcStrStream and ProcStrStream_BRAM against the simulator: the requests
// the range loop makes, what reaches the host callbacks, and the results.
#include <array>
#include <string>
#include <vector>

#include "transfer/transfer_fixture.h"

namespace scalelink::testing {
namespace {

// Fixture for range-call tests: stream() makes one ProcStrStream call on the fixture's line, and
// the tests then compare its result with the frames the simulator received and with what the host
// callbacks logged. Frames and log entries pile up across calls, so a test that makes several
// calls clears what it compares in between.
class TextStream : public SimulatorFixture {
  protected:
    // Passes the text's length without its NUL and the full size of both buffers. Columns are
    // always split at a comma; only the record separator can be changed.
    int stream(std::uint16_t type, std::uint16_t command, const std::string& text,
               const char* recordSep = "\t") {
        const CMDHEADER h = header(type, command);
        return ProcStrStream(&h, text.c_str(), static_cast<int>(text.size()), bin.data(),
                             static_cast<int>(bin.size()), out.data(), static_cast<int>(out.size()),
                             handle, 0, recordSep, ",");
    }
    // The key of every request frame, as the type's key width reads it.
    std::vector<std::uint32_t> requestedKeys(int width) const {
        // Each frame must carry at least width bytes of records. The width depends on the type: 1
        // for tare (215), 4 for PLU (207), 2 for the report; a wider read would mix the bytes
        // after the key into it.
        std::vector<std::uint32_t> keys;
        for (const auto& f : sim.frames()) keys.push_back(loadLE(f.records().data(), width));
        return keys;
    }

    // Both buffers keep their contents between calls. The 2048 bytes of bin also set how many
    // records one write can take.
    std::array<unsigned char, 2048> bin{};
    std::array<char, 2048> out{};
};

// Both records go out although the call is made once, each in a frame of its own: 1000 is 0x03E8,
// sent low byte first as E8 03 00 00, and 2500 is 0x09C4. Unlike a delete, this write reports no
// progress.
TEST_F(TextStream, WriteSendsEveryRecordInOneRoundTrip) {
    EXPECT_EQ(stream(215, 0, "1,1000\t2,2500"), 0);
    const auto f = framesOnceThere(2);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(toHex(f[0].records()), "01 00 E8 03 00 00");
    EXPECT_EQ(toHex(f[1].records()), "02 00 C4 09 00 00");
    EXPECT_TRUE(log.data.empty());
    EXPECT_TRUE(log.messages.empty());
}

// Unlike tare, PLU records share a frame: two records of 68 bytes give the 136 bytes checked here.
TEST_F(TextStream, PluWriteOfTwoRecordsIsOneFrame) {
    EXPECT_EQ(stream(207, 0, "1,0,0,0,0,0,0,0,0,0,0,0,0,A\t2,0,0,0,0,0,0,0,0,0,0,0,0,B"), 0);
    const auto f = frames();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].recordCount, 2);
    EXPECT_EQ(f[0].records().size(), 136u);
    EXPECT_TRUE(log.data.empty());
}

// At 68 bytes a record, 30 records take 2040 of the 2048 bytes in bin, and the 31st would need
// 2108. The whole text is refused, so not even the records that fit are sent.
TEST_F(TextStream, MoreRecordsThanTheAreaHoldsAreRefused) {
    std::string text = "1";
    for (int i = 2; i <= 31; ++i) text.append("\t").append(std::to_string(i));
    EXPECT_EQ(stream(207, 0, text), -1);
    EXPECT_TRUE(frames().empty());
}

TEST_F(TextStream, DeleteWalksTheRangeOneKeyPerRoundTrip) {
    // Tare reads "5,7" as a record; PLU does not (too few columns), and its
    // first request must still carry the first key.
    struct Case {
        std::uint16_t type;
        int width;
    } cases[] = {{215, 1}, {207, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        sim.clearFrames();
        log.messages.clear();
        EXPECT_EQ(stream(c.type, 1, "5,7"), 0);
        EXPECT_EQ(requestedKeys(c.width), (std::vector<std::uint32_t>{5, 6, 7}));
        EXPECT_EQ(log.messages, (std::vector<std::string>{"1", "2", "3"}));
        EXPECT_TRUE(log.data.empty());
    }
}

// The progress message counts requests made, not deletes accepted: "1" arrives although key 5 was
// refused, and keys 6 and 7 are never asked for.
TEST_F(TextStream, RefusedDeleteEndsTheRange) {
    sim.setNak(scalesim::NakMode::Deletes);
    EXPECT_EQ(stream(215, 1, "5,7"), -1);
    EXPECT_EQ(frames().size(), 1u);
    EXPECT_EQ(log.messages, (std::vector<std::string>{"1"}));
}

// The weight bytes D2 04 00 00 are 1234 thousandths, hence "1.234". The result and the number
// given to the data callback are both 8, the length of "5,1.234,".
TEST_F(TextStream, ReadMakesOneRoundTripAndDeliversItsText) {
    sim.putRecord(215, {0x05, 0x00, 0xD2, 0x04, 0x00, 0x00});
    EXPECT_EQ(stream(215, 2, "5,5"), 8);
    EXPECT_EQ(frames().size(), 1u);
    EXPECT_EQ(log.data, (std::vector<std::string>{"5,1.234,"}));
    EXPECT_EQ(log.dataNumbers, (std::vector<int>{8}));
}

// Each request asks for the key after the one returned: 0 finds 10, 11 finds 20, 21 finds 120. As
// 120 is above 100 the loop ends there, yet the call still returns that last answer's length.
TEST_F(TextStream, ReadGreaterOrEqualDeliversEachRecordAndEnds) {
    sim.putRecord(215, {10, 0, 0x0A, 0, 0, 0});
    sim.putRecord(215, {20, 0, 0x14, 0, 0, 0});
    sim.putRecord(215, {120, 0, 0, 0, 0, 0});
    EXPECT_EQ(stream(215, 3, "0,100"), 10) << "the result of the request for 21 (\"120,0.000,\")";
    EXPECT_EQ(requestedKeys(1), (std::vector<std::uint32_t>{0, 11, 21}));
    EXPECT_EQ(log.data, (std::vector<std::string>{"10,0.010,", "20,0.020,"}))
        << "record 120 lies beyond the range and is not delivered";

    // Without a record beyond the range the scale's "nothing found" ends it.
    sim.clearFrames();
    log.data.clear();
    EXPECT_EQ(stream(215, 3, "0,255"), -2);
    // With 255 as the end, record 120 is delivered too, and the request for 121 finds nothing,
    // which gives -2.
    EXPECT_EQ(requestedKeys(1), (std::vector<std::uint32_t>{0, 11, 21, 121}));
    EXPECT_EQ(log.data.size(), 3u);
}

TEST_F(TextStream, ReadGreaterOrEqualWithoutRoomForTheKeyEnds) {
    // Without a binary output the returned key reads as 0, behind the key
    // asked for: the loop ends instead of asking for key 1 again and again.
    sim.putRecord(215, {10, 0, 0x0A, 0, 0, 0});
    sim.putRecord(215, {20, 0, 0x14, 0, 0, 0});
    const CMDHEADER h = header(215, 3);
    EXPECT_EQ(ProcStrStream(&h, "0,100", 5, nullptr, -1, out.data(), 2048, handle, 0, "\t", ","),
              9);
    // Key 0 is not behind the first request, so that record is delivered and key 1 comes next; the
    // second answer again reads as 0, now behind 1, and is dropped.
    EXPECT_EQ(requestedKeys(1), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(log.data, (std::vector<std::string>{"10,0.010,"}));
}

TEST_F(TextStream, ReportRangeEndsOnKeyZero) {
    // Two pages of the PLU total report: the first starts at key 7, the
    // second at key 0, which ends the range.
    Bytes pages(10 * 58);
    // Only the first page gets a key; the rest of the buffer is zero, so the second page reads as
    // key 0. That page ends the range but is still delivered, hence two deliveries.
    storeLE16(&pages[0], 7);
    sim.setReportData(4001, pages);
    EXPECT_GE(stream(4001, 3, "0,100"), 0);
    const auto f = frames();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].dataType, 909);
    EXPECT_EQ(requestedKeys(2), (std::vector<std::uint32_t>{0, 8}));
    EXPECT_EQ(log.data.size(), 2u);
}

TEST_F(TextStream, ReadOnceReportsMakeOneRoundTrip) {
    for (const std::uint16_t type : {4004, 4005}) {
        SCOPED_TRACE(type);
        sim.clearFrames();
        stream(type, 3, "0,100");
        EXPECT_EQ(frames().size(), 1u);
    }
}

// The range "3,9" shrinks to 3 alone, so a read or delete makes one request, while read-ge steps
// through 0, 1, 2 and 3 and delivers four times.
TEST_F(TextStream, RunMessageHasNoKeyAndMakesOneRangeStep) {
    // Run Message has no key: last becomes first, and a read-ge walks from
    // the carry (0 at first) to 3 with the same request record.
    struct Case {
        std::uint16_t command;
        std::size_t roundTrips;
        std::size_t delivered;
    } cases[] = {{3, 4, 4}, {2, 1, 1}, {1, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        sim.clearFrames();
        log.data.clear();
        sim.putRecord(213, Bytes(100, 'm'));
        EXPECT_GE(stream(213, c.command, "3,9"), 0);
        const auto f = frames();
        ASSERT_EQ(f.size(), c.roundTrips);
        // Equal request records show that the step count never reaches the scale.
        for (const auto& frame : f) EXPECT_EQ(frame.records(), f[0].records());
        EXPECT_EQ(log.data.size(), c.delivered);
    }
}

// The two columns travel as 32-bit little-endian values, so -1 becomes FF FF FF FF. The first two
// columns may hold any text, as "x,y" shows.
TEST_F(TextStream, DeleteAllSendsColumnsThreeAndFour) {
    struct Case {
        const char* text;
        const char* values;
    } cases[] = {{"PLU,DELETE ALL,0,0,0,0", "00 00 00 00 00 00 00 00"},
                 {"x,y,3,-1", "03 00 00 00 FF FF FF FF"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sim.clearFrames();
        EXPECT_EQ(stream(207, 8, c.text), 0);
        const auto f = frames();
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].bytes.size(), 25u);
        EXPECT_EQ(toHex(f[0].records()), c.values);
    }
}

// The text is still converted: 6 is the size of the tare record the reader made from "5,1000".
TEST_F(TextStream, OtherCommandsSendNothingAndGiveTheReadersResult) {
    EXPECT_EQ(stream(215, 5, "5,1000"), 6);
    EXPECT_TRUE(frames().empty());
}

TEST_F(TextStream, RefusedBeforeAnythingIsSent) {
    const CMDHEADER h = header(215, 2);
    EXPECT_EQ(
        ProcStrStream(&h, "5,5", 3, bin.data(), 2048, out.data(), 2048, handle + 1, 0, "\t", ","),
        -1);
    EXPECT_EQ(stream(238, 2, "5,5"), -1);
    // This comes last because it affects later calls: afterwards even type 215, which the other
    // tests read, is refused.
    registry::clearRegistry();
    EXPECT_EQ(stream(215, 2, "5,5"), -1);
    EXPECT_TRUE(frames().empty());
}

// The image is 1636 bytes: blocks at 262144, 262656 and 263168, then 100 bytes left over. The
// first column gives the start address and the fifth the file's path.
TEST_F(TextStream, BramImageIsWrittenWholeAndReadBack) {
    Bytes image(3 * 512 + 100);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 1);
    const std::string path = writeFile("image.bin", image);
    const std::string text = "262144,4194304,x,y," + path;
    const CMDHEADER h = header(802, 0);
    EXPECT_EQ(ProcStrStream_BRAM(&h, text.c_str(), static_cast<int>(text.size()), bin.data(), 2048,
                                 out.data(), 2048, handle, 0, "\t", ","),
              0);
    const auto f = framesOnceThere(4);
    ASSERT_EQ(f.size(), 4u) << "three whole blocks and the last, partial one";
    for (std::uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(loadLE32(f[i].records().data()), 262144 + 512 * i);
        const auto block = sim.bramBlock(262144 + 512 * i);
        ASSERT_TRUE(block.has_value());
        EXPECT_EQ(*block, Bytes(image.begin() + 512 * i, image.begin() + 512 * (i + 1)));
    }
    // The marker stands where the address 263680 would be, so nothing is stored under that
    // address.
    EXPECT_EQ(loadLE32(f[3].records().data()), 0xFFFFFFFFu) << "the block marked last";
    EXPECT_EQ(log.messages, (std::vector<std::string>{"1", "2", "3", "4"}));

    // ProcStrStream hands a BRAM write to the block loop.
    sim.clearFrames();
    EXPECT_EQ(stream(802, 0, text), 0);
    EXPECT_EQ(framesOnceThere(4).size(), 4u);

    // Read back block by block until the scale has no more.
    sim.clearFrames();
    const CMDHEADER read = header(802, 2);
    // The text area holds exactly one block, with no room for a NUL. The fourth request, for
    // 263680, finds nothing and ends the loop with -2, leaving the third block in out.
    EXPECT_EQ(ProcStrStream_BRAM(&read, text.c_str(), static_cast<int>(text.size()), bin.data(),
                                 2048, out.data(), 512, handle, 0, "\t", ","),
              -2);
    const auto reads = frames();
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(loadLE32(reads[3].records().data()), 262144u + 3 * 512);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 512),
              Bytes(image.begin() + 1024, image.begin() + 1536))
        << "the last block read fills the text area exactly";
}

}  // namespace
}  // namespace scalelink::testing
