// scalectl as a person runs it: the built program against in-process
// simulators on 127.0.0.1, checked by its exit code, its output and what the
// simulator stored.
#if defined(SCALELINK_HAVE_SCALESIM) && defined(SCALECTL_EXECUTABLE)

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "simulator.h"
#include "support/simulator_fixture.h"
#include "support/temp_files.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Scalectl : public ::testing::Test {
  protected:
    // Runs scalectl from the source tree's root (the examples name paths
    // relative to it) with the arguments as one shell line.
    Outcome run(const std::string& args, const std::string& input = {}) {
        const fs::path out = dir_ / "out", err = dir_ / "err", in = dir_ / "in";
        std::ofstream(in, std::ios::binary) << input;
        std::string command = "cd '" SCALELINK_SOURCE_DIR "' && '" SCALECTL_EXECUTABLE "' " + args +
                              " <'" + in.string() + "' >'" + out.string() + "' 2>'" + err.string() +
                              "'";
        int status = std::system(command.c_str());
        Outcome r;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    static std::string scaleOf(const scalesim::Simulator& sim) {
        return "--scale " + sim.descriptor();
    }

    scalelink::test::TempDir temp_;
    const fs::path& dir_ = temp_.dir();
};

using scalelink::test::started;

constexpr std::uint16_t kPlu = 207;
// Bit 13 of the PLU flags word at offset 60: byte 61, bit 5.
constexpr std::size_t kFlagsHigh = 61;
constexpr std::uint8_t kBit13 = 0x20;

TEST_F(Scalectl, ExampleFilesLoadAsTheyStand) {
    struct Case {
        const char* file;
        std::uint16_t type;
        std::size_t records;
    };
    const Case cases[] = {
        {"examples/prices.txt", kPlu, 246},
        {"examples/tares.txt", 215, 8},
        {"examples/barcodes.txt", 214, 5},
        {"examples/vendors.txt", 204, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        scalesim::Simulator sim;
        ASSERT_TRUE(started(sim));
        Outcome r = run(scaleOf(sim) + " send " + c.file);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(sim.records(c.type).size(), c.records);
    }
}

TEST_F(Scalectl, MemoryImageLoadsFromItsHeaderLine) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    Outcome r = run(scaleOf(sim) + " send examples/bram.txt");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string image = slurp(fs::path(SCALELINK_SOURCE_DIR) / "examples/bram.img");
    ASSERT_GE(image.size(), 512u);
    auto block = sim.bramBlock(0x40000);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(std::string(block->begin(), block->end()), image.substr(0, 512));
}

TEST_F(Scalectl, WithoutAScaleTheBuiltInSimulatorTakesThePriceFileAndItReadsBackTheSame) {
    Outcome r = run("send --verify examples/prices.txt");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("built-in simulator at 127.0.0.1:"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("sent 246 of 246 PLU lines"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("sent 246 PLU records, read 246 back: they match"), std::string::npos)
        << r.out;
}

TEST_F(Scalectl, VerifyDoesNotClaimAMatchWhenTheRecordsDoNotComeBack) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    sim.setCorruptCrc(true);  // writes are acknowledged, read replies are spoilt
    Outcome r = run(scaleOf(sim) + " send --verify examples/vendors.txt");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(sim.records(204).size(), 6u);
    EXPECT_EQ(r.out.find("they match"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("reading the records back"), std::string::npos) << r.err;
}

TEST_F(Scalectl, SendGuessesTheModeFromTheFile) {
    const std::string plu1 = "1,11,0,1.00,0,0,0,0,0,0.000,1,0,0,One\n";
    const std::string plu2 = "2,22,0,2.00,0,0,0,0,0,0.000,1,0,0,Two\n";
    // A tare block of a binary data file: the header, then one record.
    const std::string tareBlock("\x00\xD7\x00\x00\x00\x01\x00\x01\x09\x00\x64\x00\x00\x00", 14);
    struct Case {
        const char* what;
        std::string content;
        std::uint16_t type;
        std::vector<std::uint32_t> keys;  // in the store afterwards; PLU 9 was there before
    };
    const Case cases[] = {
        {"PLU lines only: every line is sent", plu1 + plu2, kPlu, {1, 2, 9}},
        {"D:A first: all PLU deleted, then the lines", "d:a\n" + plu1 + plu2, kPlu, {1, 2}},
        {"a header line names the type", "x,Tare,WRITE\n3,250\n", 215, {3}},
        {"NUL bytes: a binary data file", tareBlock, 215, {9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scalesim::Simulator sim;
        ASSERT_TRUE(started(sim));
        std::vector<std::uint8_t> nine(68, 0);
        nine[0] = 9;
        sim.putRecord(kPlu, nine);
        const fs::path file = dir_ / "data";
        std::ofstream(file, std::ios::binary) << c.content;
        Outcome r = run(scaleOf(sim) + " send '" + file.string() + "'");
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        std::vector<std::uint32_t> keys;
        for (const auto& rec : sim.records(c.type)) keys.push_back(rec.at(0));
        EXPECT_EQ(keys, c.keys);
    }
}

TEST_F(Scalectl, ReadPluSentBackLeavesTheStoreAsItWasButForFlagBit13) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    ASSERT_EQ(run(scaleOf(sim) + " send examples/prices.txt").exitCode, 0);
    const auto before = sim.records(kPlu);
    ASSERT_EQ(before.size(), 246u);
    std::size_t withBit13 = 0;
    for (const auto& rec : before) withBit13 += (rec.at(kFlagsHigh) & kBit13) != 0;
    ASSERT_GT(withBit13, 0u) << "the example file should set bit 13 somewhere";

    const fs::path saved = dir_ / "plu.txt";
    Outcome read = run(scaleOf(sim) + " read PLU -o '" + saved.string() + "'");
    ASSERT_EQ(read.exitCode, 0) << read.err;
    const std::string text = slurp(saved);
    EXPECT_EQ(text.rfind("[QZ_STAND_FIRE,PLU,WRITE,0,0,0,0]\r\n", 0), 0u) << text.substr(0, 80);

    sim.clearStore();
    Outcome send = run(scaleOf(sim) + " send '" + saved.string() + "'");
    ASSERT_EQ(send.exitCode, 0) << send.err;
    const auto after = sim.records(kPlu);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        std::vector<std::uint8_t> expected = before[i];
        expected[kFlagsHigh] &= static_cast<std::uint8_t>(~kBit13);
        EXPECT_EQ(after[i], expected) << "record " << i;
    }
}

TEST_F(Scalectl, PushTellsEachScaleApartAndFailsWhenOneDoesNotAnswer) {
    scalesim::Simulator good1, good2, silent;
    ASSERT_TRUE(started(good1));
    ASSERT_TRUE(started(good2));
    ASSERT_TRUE(started(silent));
    silent.dropReplies(1000000);
    Outcome r = run("push examples/prices.txt --scales " + good1.descriptor() + "," +
                    silent.descriptor() + "," + good2.descriptor());
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.exitCode, 1);
    std::istringstream lines(r.out);
    std::string line;
    int ok = 0, failed = 0;
    while (std::getline(lines, line)) {
        if (line.rfind(good1.descriptor(), 0) == 0 || line.rfind(good2.descriptor(), 0) == 0) {
            EXPECT_NE(line.find(" ok "), std::string::npos) << line;
            EXPECT_NE(line.find(" 246 "), std::string::npos) << line;
            ++ok;
        } else if (line.rfind(silent.descriptor(), 0) == 0) {
            EXPECT_NE(line.find("FAILED"), std::string::npos) << line;
            EXPECT_NE(
                line.find("no reply within 5 s from 127.0.0.1:" + std::to_string(silent.port())),
                std::string::npos)
                << line;
            ++failed;
        }
    }
    EXPECT_EQ(ok, 2) << r.out;
    EXPECT_EQ(failed, 1) << r.out;
    EXPECT_EQ(good1.records(kPlu).size(), 246u);
    EXPECT_EQ(good2.records(kPlu).size(), 246u);
}

// Lines on several threads at once; under ThreadSanitizer the program itself
// is checked too, and a race ends it with a non-zero exit.
using ScalectlConcurrency = Scalectl;

TEST_F(ScalectlConcurrency, PushServesThreeScalesAtOnce) {
    scalesim::Simulator a, b, c;
    ASSERT_TRUE(started(a));
    ASSERT_TRUE(started(b));
    ASSERT_TRUE(started(c));
    Outcome r = run("push examples/prices.txt --jobs 3 --scales " + a.descriptor() + "," +
                    b.descriptor() + "," + c.descriptor());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("3 of 3 scales took examples/prices.txt"), std::string::npos) << r.out;
    for (scalesim::Simulator* sim : {&a, &b, &c}) {
        EXPECT_EQ(sim->records(kPlu).size(), 246u) << sim->descriptor();
    }
}

TEST_F(Scalectl, FailuresBecomeSentencesWithTheirExitCodes) {
    scalesim::Simulator closed;
    ASSERT_TRUE(started(closed));
    const std::string closedScale = scaleOf(closed);
    closed.stop();
    scalesim::Simulator refusing;
    ASSERT_TRUE(started(refusing));
    refusing.setNak(scalesim::NakMode::All);
    scalesim::Simulator keeping;
    ASSERT_TRUE(started(keeping));
    keeping.setNak(scalesim::NakMode::Deletes);

    struct Case {
        std::string args;
        int exitCode;
        std::string says;
    };
    const Case cases[] = {
        {"read Plux", 2, "unknown type name \"Plux\"; the type names are \"PLU\", \"Extra Text\""},
        {"send /no/such/file.txt", 6, "cannot open /no/such/file.txt"},
        {"--scale 192.168.1.20 identify", 2, "write network:ADDRESS:PORT"},
        {closedScale + " identify", 3, "connection refused by 127.0.0.1:"},
        {scaleOf(refusing) + " read PLU", 5, "did not acknowledge: it answered 21"},
        {scaleOf(keeping) + " delete Tare 2 4", 5, "did not acknowledge while deleting Tare 2 "},
        {"report PLU", 2, "is no report"},
        {"convert BRAM --to-text", 2, "have no line form"},
        {"send", 2, "FILE is required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

TEST_F(Scalectl, PingAnswersForTheLoopback) {
    Outcome r = run("ping 127.0.0.1 --timeout 500");
    if (r.exitCode == 3)
        GTEST_SKIP() << "this machine does not let the library send ICMP: " << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "127.0.0.1 answered\n");
}

TEST_F(Scalectl, IdentifyShowsTheScaleTypeAndTheVariantNumber) {
    scalesim::Simulator full;
    ASSERT_TRUE(started(full));
    Outcome r = run(scaleOf(full) + " identify");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("scale type: 6, acknowledged"), std::string::npos) << r.out;
    EXPECT_EQ(full.clock().size(), 6u);
    EXPECT_NE(r.out.find("clock set to"), std::string::npos) << r.out;

    scalesim::Options options;
    options.variantMode = true;
    options.variantNumber = 35;
    scalesim::Simulator variant(options);
    ASSERT_TRUE(started(variant));
    r = run(scaleOf(variant) + " identify");
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_NE(r.out.find("scale type: 102"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("variant number: 35"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("clock not set"), std::string::npos) << r.out;
}

TEST_F(Scalectl, DeleteRemovesAKeyRangeAndDeleteAllTheRest) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    ASSERT_EQ(run(scaleOf(sim) + " send examples/tares.txt").exitCode, 0);
    Outcome r = run(scaleOf(sim) + " delete tare 2 4");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<int> left;
    for (const auto& rec : sim.records(215)) left.push_back(rec.at(0));
    EXPECT_EQ(left, (std::vector<int>{1, 5, 6, 7, 8}));

    r = run(scaleOf(sim) + " delete-all Tare");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(sim.records(215).empty());
}

TEST_F(Scalectl, ReadGivesTheRecordsOfARangeInTheirLineForm) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    ASSERT_EQ(run(scaleOf(sim) + " send examples/vendors.txt").exitCode, 0);
    Outcome r = run(scaleOf(sim) + " read vendor 2 3");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "[QZ_STAND_FIRE,Vendor,WRITE,0,0,0,0]\r\n2,Northsea Fisheries\r\n3,Hillside "
              "Dairy\r\n");
}

TEST_F(Scalectl, ReportComesBackAsText) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    // Scale report: amount 1234.56, weight 1.500, quantity 7.
    sim.setReportData(4003, {0x40, 0xE2, 0x01, 0x00, 0xDC, 0x05, 0x00, 0x00, 7, 0, 0, 0});
    const fs::path saved = dir_ / "report.txt";
    Outcome r = run(scaleOf(sim) + " report 'scale report' -o '" + saved.string() + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(slurp(saved), "1.500,7,1234.56\r\n");
}

TEST_F(Scalectl, ConvertRunsBothWaysOnPipes) {
    // Tare text gives whole thousandths; tare binary writes units.
    Outcome toBin =
        run("convert tare --to-bin", "5,1234\n[QZ_STAND_FIRE,Tare,WRITE,0,0,0,0]\n\n7,2\n");
    EXPECT_EQ(toBin.exitCode, 0) << toBin.err;
    EXPECT_EQ(toBin.out, std::string("\x05\x00\xD2\x04\x00\x00\x07\x00\x02\x00\x00\x00", 12));

    Outcome toText = run("convert Tare --to-text --sep ';'", toBin.out);
    EXPECT_EQ(toText.exitCode, 0) << toText.err;
    EXPECT_EQ(toText.out, "5;1.234;\r\n7;0.002;\r\n");

    Outcome partial = run("convert Tare --to-text", std::string("\x05\x00\xD2\x04\x00\x00\x01", 7));
    EXPECT_EQ(partial.exitCode, 1);
    EXPECT_EQ(partial.out, "5,1.234,\r\n");
    EXPECT_NE(partial.err.find("1 bytes that make no whole 6-byte Tare record"), std::string::npos)
        << partial.err;
}

}  // namespace

#endif
