// LoadTxtFile, ProcFile and LoadBinFile against the simulator.
#include <string>
#include <vector>

#include "transfer/transfer_fixture.h"

namespace scalelink::testing {
namespace {

// Loads text and binary files through LoadTxtFile, ProcFile and LoadBinFile and compares what the
// simulated scale received, what the log recorded and what the call returned. Each test writes its
// input with writeFile, loads it and then reads sim or log; both gather entries across calls, so a
// test with several loads clears them in between. Modes 1 to 3 take PLU lines directly, mode 4
// takes type and command from the file's first line, and ProcFile's mode 0 loads a binary file.
constexpr const char* kPluMarker = "[QZ_STAND_FIRE,PLU,WRITE,0,0,0,0]\r\n";

std::string pluLine(int number) {
    return std::to_string(number) + ",12345,7,2.99,2,5,1,4,3,1.500,1,0,1,Item " +
           std::to_string(number);
}

std::string pluLines(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += pluLine(i) + "\n";
    return text;
}

class TextFile : public SimulatorFixture {
  protected:
    // Reads what the simulator holds at this moment and does not wait for frames still under way.
    std::vector<int> recordCounts() const {
        std::vector<int> counts;
        for (const auto& f : sim.frames()) counts.push_back(f.recordCount);
        return counts;
    }
    // width is the key size in bytes: 4 for PLU, 1 for Vendor. Each frame must carry at least that
    // many record bytes. A delete-all frame yields 0, because its value bytes are zero.
    std::vector<std::uint32_t> firstKeys(int width) const {
        std::vector<std::uint32_t> keys;
        for (const auto& f : sim.frames()) keys.push_back(loadLE(f.records().data(), width));
        return keys;
    }
};

// PLU lines go out eight to a frame, and messages holds the running total after each: 20 lines
// give 8, 8, 4 records and the totals 8, 16, 20. Skipping the first line leaves 19, so the keys
// start at 2. With d:a the delete-all reports 1 and the count starts afresh; without it mode 3
// keeps the first line, giving 21 records. Empty lines make no record and do not count.
TEST_F(TextFile, PluWriteModes) {
    struct Case {
        const char* what;
        int mode;
        std::string file;
        std::vector<int> counts;
        std::vector<std::uint32_t> firstKeys;
        std::vector<std::string> messages;
    } cases[] = {
        {"mode 2: every line is data",
         2,
         pluLines(1, 20),
         {8, 8, 4},
         {1, 9, 17},
         {"8", "16", "20"}},
        {"mode 1: the first line is skipped",
         1,
         pluLines(1, 20),
         {8, 8, 3},
         {2, 10, 18},
         {"8", "16", "19"}},
        {"mode 3 with d:a: a PLU delete-all first",
         3,
         "d:a\n" + pluLines(1, 19),
         {1, 8, 8, 3},
         {0, 1, 9, 17},
         {"1", "8", "16", "19"}},
        {"mode 3 otherwise: read from the start",
         3,
         pluLine(0) + "\n" + pluLines(1, 20),
         {8, 8, 5},
         {0, 8, 16},
         {"8", "16", "21"}},
        {"CR LF lines and empty lines",
         2,
         "1,0,0,0,0,0,0,0,0,0,0,0,0,a\r\n\r\n\n2,0,0,0,0,0,0,0,0,0,0,0,0,b\r\n",
         {2},
         {1},
         {"2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.clearFrames();
        log.messages.clear();
        log.data.clear();
        const std::string path = writeFile("plu.txt", c.file);
        EXPECT_EQ(LoadTxtFile(path.c_str(), handle, 0, c.mode), 0);
        EXPECT_EQ(log.data, (std::vector<std::string>{kPluMarker}));
        framesOnceThere(c.counts.size());
        EXPECT_EQ(recordCounts(), c.counts);
        EXPECT_EQ(firstKeys(4), c.firstKeys);
        EXPECT_EQ(log.messages, c.messages);
    }
    // The delete-all of mode 3 went out as the 25-byte frame for PLU.
    sim.clearFrames();
    const std::string path = writeFile("plu.txt", "D:A\n");
    EXPECT_EQ(LoadTxtFile(path.c_str(), handle, 0, 3), 0);
    const auto f = frames();
    ASSERT_EQ(f.size(), 1u);
    // CF 00 is type 207 and the 08 00 after it command 8, low byte first; eight zero value bytes
    // stand before the two closing CRC bytes.
    EXPECT_EQ(toHex(f[0].bytes),
              "02 10 00 01 00 08 00 00 CF 00 08 00 01 00 01 00 00 00 00 00 00 00 00 60 63");
}

TEST_F(TextFile, CarriageReturnsDoNotReachTheRecords) {
    const std::string path = writeFile("plu.txt", "3,0,0,0,0,0,0,0,0,0,0,0,0,Pear\r\n");
    EXPECT_EQ(LoadTxtFile(path.c_str(), handle, 0, 2), 0);
    const auto f = framesOnceThere(1);
    ASSERT_EQ(f.size(), 1u);
    const Bytes rec = f[0].records();
    // The name occupies bytes 17 to 44 of the record, padded with blanks: 4 letters and 24 blanks
    // make 28. A CR left on the line would show up in the first padding place.
    EXPECT_EQ(std::string(rec.begin() + 17, rec.begin() + 45), "Pear" + std::string(24, ' '));
}

TEST_F(TextFile, LongPluLinesStillGoEightToABatch) {
    std::string file;
    // Each line has 344 bytes with its LF, 2752 for all eight, so a batch limited to 2048 bytes of
    // text would break up here.
    for (int i = 1; i <= 8; ++i) file += pluLine(i) + std::string(300, ' ') + "\n";
    const std::string path = writeFile("plu.txt", file);
    EXPECT_EQ(LoadTxtFile(path.c_str(), handle, 0, 2), 0);
    EXPECT_EQ(recordCounts(), (std::vector<int>{8}));
    EXPECT_EQ(firstKeys(4), (std::vector<std::uint32_t>{1}));
}

// Tare lines go out one record to a frame, unlike PLU. 1000 is 0x3E8 and appears as E8 03 00 00
// behind the two-byte key; 2500 is 0x9C4. The empty line makes neither frame nor message.
TEST_F(TextFile, HeaderLineWriteOfTare) {
    const std::string path =
        writeFile("tare.txt", "[QZ_STAND_FIRE,Tare,WRITE,0,0,0,0]\r\n1,1000\r\n\r\n2,2500\r\n");
    EXPECT_EQ(LoadTxtFile(path.c_str(), handle, 0, 4), 0);
    EXPECT_EQ(log.data, (std::vector<std::string>{"[QZ_STAND_FIRE,Tare,WRITE,0,0,0,0]\r\n"}));
    EXPECT_EQ(log.dataNumbers, (std::vector<int>{36}));
    const auto f = frames();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(toHex(f[0].records()), "01 00 E8 03 00 00");
    EXPECT_EQ(toHex(f[1].records()), "02 00 C4 09 00 00");
    EXPECT_EQ(log.messages, (std::vector<std::string>{"1", "2"}));
}

// Read all walks by key: the request for 0 finds 3, the next asks for 4 and finds 9, the next asks
// for 10 and finds nothing. That answer ends the walk, so -2 comes back although both records were
// delivered behind the marker.
TEST_F(TextFile, HeaderLineRangeCommands) {
    sim.putRecord(207, keyed(68, 3, 4, 0x30));
    sim.putRecord(207, keyed(68, 9, 4, 0x30));
    const std::string readAll = writeFile("read.txt", "x,PLU,READ ALL\n");
    EXPECT_EQ(LoadTxtFile(readAll.c_str(), handle, 0, 4), -2)
        << "ends on the scale's nothing found";
    EXPECT_EQ(firstKeys(4), (std::vector<std::uint32_t>{0, 4, 10}));
    for (const auto& f : frames()) EXPECT_EQ(f.command, 3) << "read all goes out as read-ge";
    ASSERT_EQ(log.data.size(), 3u);
    EXPECT_EQ(log.data[0], "[QZ_STAND_FIRE,PLU,READ ALL,0,0,0,0]\r\n");

    sim.clearFrames();
    // Both bounds are included: 3,5 deletes keys 3, 4 and 5 with one frame each.
    const std::string del = writeFile("delete.txt", "x,Vendor,DELETE,3,5\n");
    EXPECT_EQ(LoadTxtFile(del.c_str(), handle, 0, 4), 0);
    EXPECT_EQ(firstKeys(1), (std::vector<std::uint32_t>{3, 4, 5}));
    for (const auto& f : frames()) EXPECT_EQ(f.dataType, 204);
}

// The empty log shows that each refusal comes before the marker is reported, not just before the
// first frame.
TEST_F(TextFile, RefusedFiles) {
    const std::string unknown = writeFile("unknown.txt", "x,Nothing,WRITE\n1,1000\n");
    const std::string good = writeFile("tare.txt", "x,Tare,WRITE\n1,1000\n");
    EXPECT_EQ(LoadTxtFile(unknown.c_str(), handle, 0, 4), -1) << "unknown type";
    EXPECT_EQ(LoadTxtFile((good + ".missing").c_str(), handle, 0, 4), -1) << "missing file";
    EXPECT_EQ(LoadTxtFile(good.c_str(), handle + 1, 0, 4), -1) << "unknown handle";
    EXPECT_EQ(LoadTxtFile(nullptr, handle, 0, 4), -1);
    EXPECT_TRUE(frames().empty());
    EXPECT_TRUE(log.data.empty());
    EXPECT_TRUE(log.messages.empty());
}

TEST_F(TextFile, ProcFileFillsTheRegistryFirst) {
    const std::string path = writeFile("tare.txt", "x,Tare,WRITE\n1,1000\n");
    // Emptied so that ProcFile itself has to fill it; entries already there would hide the
    // difference between 5 and 6.
    registry::clearRegistry();
    EXPECT_EQ(ProcFile(path.c_str(), handle, 5, 4), -1) << "type 5 leaves the registry empty";
    EXPECT_TRUE(frames().empty());
    EXPECT_EQ(ProcFile(path.c_str(), handle, 6, 4), 0);
    EXPECT_EQ(frames().size(), 1u);

    // Eight header bytes, then one tare record. The type stands high byte first here, 00 D7 for
    // 215, while the record keeps the low byte first as on the wire.
    Bytes bin{0x00, 0xD7, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0xE8, 0x03, 0x00, 0x00};
    const std::string binPath = writeFile("tare.bin", bin);
    sim.clearFrames();
    EXPECT_EQ(ProcFile(binPath.c_str(), handle, 6, 0), 0) << "mode 0 loads a binary file";
    EXPECT_EQ(frames().size(), 1u);
}

TEST_F(TextFile, BramFileSendsTheImageWithoutMarker) {
    const Bytes image(700, 0x5A);
    const std::string imagePath = writeFile("image.bin", image);
    // The eighth header field names the image file. Its 700 bytes lead to two frames: the first
    // one's leading word is 262144, or 0x40000, the second one's 0xFFFFFFFF.
    const std::string path = writeFile("bram.txt", "x,BRAM,WRITE,0,0,x,y," + imagePath + "\n");
    EXPECT_EQ(LoadTxtFile(path.c_str(), handle, 0, 4), 0);
    EXPECT_TRUE(log.data.empty());
    const auto f = framesOnceThere(2);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(loadLE32(f[0].records().data()), 262144u);
    EXPECT_EQ(loadLE32(f[1].records().data()), 0xFFFFFFFFu);
}

// Builds each record in binary, turns it into a line with BinToStrPlu, loads the lines and expects
// the simulator to hold the same bytes; a read-all must then reproduce the lines. Keys go up in
// threes, 3 to 6000, so the reading has to cross gaps.
TEST_F(TextFile, TwoThousandPluLinesLoadAndReadBack) {
    std::vector<Bytes> records;
    std::string file;
    char line[256];
    for (std::uint32_t k = 1; k <= 2000; ++k) {
        Bytes r(68, 0);
        storeLE32(&r[0], k * 3);
        const std::string code = std::to_string(1000000 + k);
        std::fill(r.begin() + 4, r.begin() + 17, '0');
        std::copy(code.begin(), code.end(), r.begin() + 17 - code.size());
        const std::string name = "Article " + std::to_string(k);
        std::fill(r.begin() + 17, r.begin() + 45, ' ');
        std::copy(name.begin(), name.end(), r.begin() + 17);
        storeLE32(&r[46], k * 17);
        r[50] = static_cast<std::uint8_t>(k);
        r[51] = static_cast<std::uint8_t>(k >> 3);
        storeLE32(&r[54], k * 250);
        storeLE16(&r[58], k);
        // Spreads the low four bits of k over bits 0, 1, 5 and 13, so all their combinations
        // occur: k = 15 gives 0x2023.
        storeLE16(&r[60], (k & 1) | (k & 2) | ((k & 4) << 3) | ((k & 8) << 10));
        storeLE16(&r[62], k + 1);
        storeLE16(&r[64], k + 2);
        storeLE16(&r[66], k + 3);
        const int n = BinToStrPlu(r.data(), 68, line, sizeof line, ",");
        ASSERT_GT(n, 0);
        // No line end is added here, so the n characters must already include it.
        file.append(line, static_cast<std::size_t>(n));
        storeLE16(&r[60], loadLE16(&r[60]) & ~0x2000u);  // the line cannot carry bit 13
        records.push_back(r);
    }
    const std::string path = writeFile("plu2000.txt", file);
    ASSERT_EQ(LoadTxtFile(path.c_str(), handle, 0, 2), 0);
    framesOnceThere(250);
    EXPECT_EQ(sim.records(207), records);

    log.data.clear();
    const std::string readAll = writeFile("read.txt", "x,PLU,READ ALL\n");
    // The result is left unchecked: after key 6000 nothing more is found, which ends a read-all
    // with -2, as in HeaderLineRangeCommands.
    LoadTxtFile(readAll.c_str(), handle, 0, 4);
    ASSERT_EQ(log.data.size(), 2001u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        BinToStrPlu(records[i].data(), 68, line, sizeof line, ",");
        ASSERT_EQ(log.data[i + 1], line) << i;
    }
}

class BinaryFile : public SimulatorFixture {};

// A block is an 8-byte header and at most eight PLU records. With eleven behind one header, the
// ninth starts at byte 8 + 8 * 68 = 552, where the next header is expected. The whole file is
// checked before the first frame leaves, so a faulty tail also holds back the good block ahead of
// it. An empty file counts as success, a header without records does not.
TEST_F(BinaryFile, Blocks) {
    const Bytes tareHeader{0x00, 0xD7, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01};
    const Bytes pluHeader{0x00, 0xCF, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01};
    auto plus = [](std::uint32_t from, std::uint32_t to) {
        Bytes b;
        for (std::uint32_t k = from; k <= to; ++k) {
            const Bytes r = keyed(68, k, 4, 0x30);
            b.insert(b.end(), r.begin(), r.end());
        }
        return b;
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    struct Case {
        const char* what;
        Bytes file;
        int result;
        std::vector<int> counts;
    } cases[] = {
        {"empty file: nothing to send", {}, 0, {}},
        {"one tare block", cat({tareHeader, {0x01, 0x00, 0xE8, 0x03, 0x00, 0x00}}), 0, {1}},
        {"11 PLU records behind one header: record 9 would be read as a header",
         cat({pluHeader, plus(1, 11)}),
         -1,
         {}},
        {"the header repeated before record 9",
         cat({pluHeader, plus(1, 8), pluHeader, plus(9, 11)}),
         0,
         {8, 3}},
        {"3 records and 30 bytes of a fourth: refused whole",
         cat({pluHeader, plus(1, 3), Bytes(30, 0x41)}),
         -1,
         {}},
        {"a header and nothing behind it", pluHeader, -1, {}},
        {"a header cut short", Bytes(tareHeader.begin(), tareHeader.begin() + 5), -1, {}},
        {"a good block, then a header cut short",
         cat({tareHeader, {0x01, 0x00, 0xE8, 0x03, 0x00, 0x00}, Bytes(3, 0)}),
         -1,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.clearFrames();
        const std::string path = writeFile("data.bin", c.file);
        EXPECT_EQ(LoadBinFile(path.c_str(), handle, 0, 0), c.result);
        std::vector<int> counts;
        for (const auto& f : framesOnceThere(c.counts.size())) counts.push_back(f.recordCount);
        EXPECT_EQ(counts, c.counts);
    }
}

TEST_F(BinaryFile, RefusedBeforeAnythingIsSent) {
    const Bytes file{0x00, 0xD7, 0x00, 0x00, 0x00, 0x01, 0x00,
                     0x01, 0x01, 0x00, 0xE8, 0x03, 0x00, 0x00};
    const std::string path = writeFile("tare.bin", file);
    EXPECT_EQ(LoadBinFile(path.c_str(), handle + 1, 0, 0), -1) << "unknown handle";
    EXPECT_EQ(LoadBinFile((path + ".missing").c_str(), handle, 0, 0), -1) << "missing file";
    EXPECT_EQ(LoadBinFile(nullptr, handle, 0, 0), -1);
    // Comes last, as an empty registry would refuse the calls above for the wrong reason.
    registry::clearRegistry();
    EXPECT_EQ(LoadBinFile(path.c_str(), handle, 0, 0), -1) << "type without registry entry";
    EXPECT_TRUE(frames().empty());
}

// Both blocks are well formed, so -1 comes from the missing answer and not from the check of the
// file.
TEST_F(BinaryFile, UnansweredBlockEndsTheFile) {
    const Bytes block{0x00, 0xD7, 0x00, 0x00, 0x00, 0x01, 0x00,
                      0x01, 0x01, 0x00, 0xE8, 0x03, 0x00, 0x00};
    Bytes file = block;
    file.insert(file.end(), block.begin(), block.end());
    const std::string path = writeFile("tare.bin", file);
    // The scale drops the line at the first block: the second is not sent.
    sim.closeAfterFrames(1);
    EXPECT_EQ(LoadBinFile(path.c_str(), handle, 0, 0), -1);
    EXPECT_EQ(frames().size(), 1u);
}

}  // namespace
}  // namespace scalelink::testing
