// scalectl send: the whole file checked before anything goes on the wire,
// values a record cannot hold, binary files block by block, memory images,
// and --verify for every kind of file.
#if defined(SCALELINK_HAVE_SCALESIM) && defined(SCALECTL_EXECUTABLE)

#include "scalectl/plu_store.h"
#include "scalectl/scalectl_run.h"

namespace scalectl::test {
namespace {

using scalelink::test::dataFrames;

const std::string kTareHeader = "[QZ_STAND_FIRE,Tare,WRITE,0,0,0,0]\r\n";

// Each file mixes in or consists of lines that cannot be read, and exit code 6 must come with an
// untouched simulator.
TEST_F(Scalectl, BadLinesStopTheFileBeforeAnythingIsSent) {
    struct Case {
        const char* what;
        std::string content;
        int line;          // the first bad line, as FILE:LINE: on stderr
        std::string says;  // what is wrong with it
    };
    const Case cases[] = {
        {"garbage as PLU lines", "this is no price file\nat all\n", 1,
         "a PLU line has at least 14"},
        {"a word where a tare holds numbers", kTareHeader + "1,250\r\nx,y\r\n", 3,
         "'x' is not a number"},
        {"more columns than a tare has", kTareHeader + "1,250\r\n2,300,7\r\n", 3,
         "column 3: '7' where neither the write form nor the read form"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scalesim::Simulator sim;
        ASSERT_TRUE(started(sim));
        Outcome r = run(scaleOf(sim) + " send " + file("data.txt", c.content));
        EXPECT_EQ(r.exitCode, 6) << r.err;
        const std::string where = "data.txt:" + std::to_string(c.line) + ": ";
        // This must hold before the next check, which uses the position found here as its starting
        // point.
        ASSERT_NE(r.err.find(where), std::string::npos) << r.err;
        // Searching from the FILE:LINE: position onwards ties the explanation to that line or a
        // later one; the same words earlier in the output do not count.
        EXPECT_NE(r.err.find(c.says, r.err.find(where)), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was sent"), std::string::npos) << r.err;
        // No frame at all may arrive, not even the clock frame that opens a transfer, so the file
        // has to be checked before the exchange with the scale begins.
        EXPECT_TRUE(sim.frames().empty());
        EXPECT_TRUE(sim.records(kPlu).empty());
        EXPECT_TRUE(sim.records(kTare).empty());
    }
}

TEST_F(Scalectl, ManyBadLinesAreListedUpToTwentyThenCounted) {
    // Without a header line the text is taken as PLU lines, and "garbage" has too few columns for
    // one. All 25 lines are therefore bad: 20 are listed and 25 - 20 = 5 are counted.
    std::string content;
    for (int i = 0; i < 25; ++i) content += "garbage\n";
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    // The simulator is named by both --scale and --scales, so the check on its frames covers
    // whichever of them push uses.
    Outcome r =
        run(scaleOf(sim) + " push " + file("data.txt", content) + " --scales " + sim.descriptor());
    EXPECT_EQ(r.exitCode, 6);
    EXPECT_NE(r.err.find("data.txt:20: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("data.txt:21: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("5 more bad lines not listed"), std::string::npos) << r.err;
    EXPECT_TRUE(sim.frames().empty());
}

TEST_F(Scalectl, SkipBadSendsTheGoodLinesAndStillFails) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    Outcome r = run(scaleOf(sim) + " send --skip-bad " +
                    file("data.txt", kTareHeader + "1,250\r\n2,300,7,9\r\n3,400\r\n"));
    // The run ends with 1 although the good lines arrived, so a script can tell a partial send
    // from a complete one.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("data.txt:3: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 bad lines of"), std::string::npos) << r.err;
    EXPECT_EQ(keysOf(sim.records(kTare)), (std::vector<std::uint32_t>{1, 3}));
}

// A value the record cannot hold is stored rounded or cut: a warning with
// both values, a failed --verify, and under --strict no send at all.
TEST_F(Scalectl, ValuesTheRecordCannotHoldAreReported) {
    const std::string vendors =
        "[QZ_STAND_FIRE,Vendor,WRITE,0,0,0,0]\r\n1,Short\r\n"
        "2,A vendor name far longer than the record keeps\r\n";
    // The weight counts whole thousandths, so 250 is exact and the .5 of 1234.5 has no place in
    // the record.
    const std::string tares = kTareHeader + "1,250\r\n2,1234.5\r\n";
    struct Case {
        const char* what;
        std::string content;
        std::string says;
    };
    const Case cases[] = {
        {"a name longer than its field", vendors, ":3: warning: "},
        {"thousandths with a fraction", tares, "'1234.5' has more places than the 0 kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scalesim::Simulator sim;
        ASSERT_TRUE(started(sim));
        const std::string data = file("data.txt", c.content);
        Outcome plain = run(scaleOf(sim) + " send " + data);
        // Without --strict or --verify a lost value is only a warning: the altered record is sent
        // and the exit code stays 0.
        EXPECT_EQ(plain.exitCode, 0) << plain.err;
        EXPECT_NE(plain.err.find(c.says), std::string::npos) << plain.err;
        EXPECT_EQ(plain.err.find(":2: "), std::string::npos) << "line 2 is exact\n" << plain.err;

        // The comparison is with the values in the file, not with the altered record that was
        // sent. Comparing the latter would report a match and hide the loss.
        Outcome verified = run(scaleOf(sim) + " send --verify " + data);
        EXPECT_EQ(verified.exitCode, 1) << verified.out;
        // The newline belongs to the search: only an output line that ends in "they match" counts
        // as an unqualified claim.
        EXPECT_EQ(verified.out.find("they match\n"), std::string::npos) << verified.out;

        // A second simulator is needed, since the first has already received frames from the two
        // sends above and could not show that --strict sent nothing.
        scalesim::Simulator strict;
        ASSERT_TRUE(started(strict));
        Outcome refused = run(scaleOf(strict) + " send --strict " + data);
        EXPECT_EQ(refused.exitCode, 6) << refused.err;
        EXPECT_TRUE(strict.frames().empty());
    }
}

// Builds one 14-byte block: the 8-byte header, then a record of key, zero byte, low weight byte
// and three zero bytes. tareBlock(2, 20) ends in 02 00 14 00 00 00, which is Tare 2 with weight
// 20. The explicit lengths keep the NUL bytes of the literals, and key and weight must each fit in
// one char.
std::string tareBlock(char key, char weightLow) {
    return std::string("\x00\xD7\x00\x00\x00\x01\x00\x01", 8) + key + '\0' + weightLow +
           std::string("\x00\x00\x00", 3);
}

TEST_F(Scalectl, BinaryFilesGoBlockByBlockAndVerify) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    const std::string blocks = file("tares.bin", tareBlock(1, 10) + tareBlock(2, 20));
    Outcome r = run(scaleOf(sim) + " send --verify " + blocks);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("2 records, every block answered"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("sent 2 Tare records, read 2 back: they match"), std::string::npos)
        << r.out;
    EXPECT_EQ(keysOf(sim.records(kTare)), (std::vector<std::uint32_t>{1, 2}));

    // A file cut inside a record is refused before connecting.
    const std::string cutShort = tareBlock(1, 10) + tareBlock(2, 20).substr(0, 10);
    // The second block keeps 10 of its 14 bytes: the whole header and 2 of the record's 6 bytes.
    // The first block is complete, but the file is still refused as a whole.
    Outcome cut = run(scaleOf(sim) + " send " + file("cut.bin", cutShort));
    EXPECT_EQ(cut.exitCode, 6) << cut.err;
    EXPECT_NE(cut.err.find("bytes that make no whole 6-byte Tare record"), std::string::npos)
        << cut.err;
}

TEST_F(Scalectl, ABlockWithoutAnswerIsNamed) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    sim.closeAfterFrames(3);  // clock, block 1, then block 2 goes unanswered
    Outcome r = run(scaleOf(sim) + " send " +
                    file("t.bin", tareBlock(1, 10) + tareBlock(2, 20) + tareBlock(3, 30)));
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    // The blocks are counted without the clock frame, so the third frame is block 2. The message
    // names the block where the transfer stopped, from which a user can tell that block 1 was
    // answered.
    EXPECT_NE(r.err.find("block 2 of 3 (1 Tare records): no answer"), std::string::npos) << r.err;
    EXPECT_FALSE(sim.record(kTare, 2).has_value());
}

TEST_F(Scalectl, MemoryImagesAreCheckedAndFoundBesideTheirHeader) {
    // 1024 bytes make exactly two 512-byte blocks. The fill is not zero, so a block of zeros
    // cannot pass for the image.
    const std::string image(1024, '\x5A');
    std::ofstream(m_dir / "image.bin", std::ios::binary) << image;
    std::ofstream(m_dir / "short.bin", std::ios::binary) << image.substr(0, 100);
    struct Case {
        const char* what;
        std::string header;
        int exitCode;
        std::string says;
    };
    // The image names carry no folder. The files exist only in the test's folder while scalectl
    // runs in the source root, so the first row passes only if the name is looked up beside the
    // header file.
    const Case cases[] = {
        {"beside the header", "x,BRAM,WRITE,0,0,0,image.bin,image.bin\r\n", 0, ""},
        {"missing", "x,BRAM,WRITE,0,0,0,none.bin,none.bin\r\n", 6, "none.bin: "},
        {"short", "x,BRAM,WRITE,0,0,0,short.bin,short.bin\r\n", 6,
         "holds 100 bytes, not whole 512-byte blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scalesim::Simulator sim;
        ASSERT_TRUE(started(sim));
        // Run from the source root: the image is found beside the header.
        Outcome r = run(scaleOf(sim) + " send " + file("bram.txt", c.header));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // The two addresses are 0x200, or 512 bytes, apart: one block each. Both must be present,
        // which shows that the image was sent beyond its first block.
        auto first = sim.bramBlock(0x40000), second = sim.bramBlock(0x40200);
        if (c.exitCode == 0) {
            ASSERT_TRUE(first.has_value() && second.has_value());
            EXPECT_EQ(std::string(first->begin(), first->end()), image.substr(0, 512));
        } else {
            // A missing or short image has to be noticed before any of its data goes out.
            EXPECT_EQ(dataFrames(sim), 0u);
        }
    }

    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    Outcome example = run(scaleOf(sim) + " send examples/bram.txt");
    EXPECT_EQ(example.exitCode, 0) << example.err;
    // The test reads this file itself and may run in another folder than scalectl does, so the
    // path is built from SCALELINK_SOURCE_DIR.
    const std::string exampleImage = slurp(fs::path(SCALELINK_SOURCE_DIR) / "examples/bram.img");
    auto block = sim.bramBlock(0x40000);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(std::string(block->begin(), block->end()), exampleImage.substr(0, 512));

    // A memory image cannot be read back: --verify says so and sends nothing.
    scalesim::Simulator refused;
    ASSERT_TRUE(started(refused));
    Outcome verify = run(scaleOf(refused) + " send --verify examples/bram.txt");
    // Asking for the impossible is a usage error (2), not a bad file (6): the same file was sent
    // without trouble above.
    EXPECT_EQ(verify.exitCode, 2) << verify.err;
    EXPECT_NE(verify.err.find("--verify cannot read a memory image back"), std::string::npos);
    EXPECT_TRUE(refused.frames().empty());
}

TEST_F(Scalectl, SendGuessesTheModeFromTheFile) {
    const std::string plu1 = "1,11,0,1.00,0,0,0,0,0,0.000,1,0,0,One\n";
    const std::string plu2 = "2,22,0,2.00,0,0,0,0,0,0.000,1,0,0,Two\n";
    struct Case {
        const char* what;
        std::string content;
        std::uint16_t type;
        std::vector<std::uint32_t> keys;  // in the store afterwards; PLU 9 was there before
    };
    // PLU 9 is stored before each run and tells the two PLU modes apart: plain lines leave it,
    // giving 1, 2, 9, while a leading D:A removes it, giving 1, 2. The last two rows look at the
    // Tare store, where PLU 9 does not count.
    const Case cases[] = {
        {"PLU lines only: every line is sent", plu1 + plu2, kPlu, {1, 2, 9}},
        {"D:A first: all PLU deleted, then the lines", "d:a\n" + plu1 + plu2, kPlu, {1, 2}},
        {"a header line names the type", "x,Tare,WRITE\n3,250\n", kTare, {3}},
        {"NUL bytes: a binary data file", tareBlock(9, 100), kTare, {9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scalesim::Simulator sim;
        ASSERT_TRUE(started(sim));
        // 68 bytes is the size of a PLU record, and the first byte is the low end of its key.
        std::vector<std::uint8_t> nine(68, 0);
        nine[0] = 9;
        sim.putRecord(kPlu, nine);
        // The name "data" has no extension and is the same for all rows, so the mode can come only
        // from the content.
        Outcome r = run(scaleOf(sim) + " send " + file("data", c.content));
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(keysOf(sim.records(c.type)), c.keys);
    }
}

TEST_F(Scalectl, VerifyDoesNotClaimAMatchWhenTheRecordsDoNotComeBack) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    sim.setCorruptCrc(true);  // writes are acknowledged, read replies are spoilt
    // A window of 1 sends no fences, so the spoilt replies meet the read-back.
    Outcome r = run(scaleOf(sim) + " send --window 1 --verify examples/vendors.txt");
    EXPECT_NE(r.exitCode, 0);
    // All six vendors are stored, so the sending half worked and the failure belongs to the
    // read-back alone.
    EXPECT_EQ(sim.records(204).size(), 6u);
    EXPECT_EQ(r.out.find("they match"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("reading the records back"), std::string::npos) << r.err;
}

// convert --to-bin writes the binary data file that send takes.
TEST_F(Scalectl, ConvertedBinaryFilesAreSendable) {
    // The input has a record before the header line and an empty line after it. Neither the header
    // nor the empty line may produce a block, and both records must come out as Tare, the type
    // given on the command line.
    Outcome toBin =
        run("convert tare --to-bin", "5,1234\n[QZ_STAND_FIRE,Tare,WRITE,0,0,0,0]\n\n7,2\n");
    EXPECT_EQ(toBin.exitCode, 0) << toBin.err;
    // A block per record: the header (Tare, WRITE), then the record.
    const std::string header("\x00\xD7\x00\x00\x00\x01\x00\x01", 8);
    // Numbers are stored low byte first: key 5 is 05 00, and weight 1234 is 0x04D2, written D2 04
    // 00 00.
    EXPECT_EQ(toBin.out, header + std::string("\x05\x00\xD2\x04\x00\x00", 6) + header +
                             std::string("\x07\x00\x02\x00\x00\x00", 6));

    // The separator is quoted because the shell would otherwise end the command at the semicolon.
    // The text gives the weight as a decimal, so the 1234 that went in comes back as 1.234.
    Outcome toText = run("convert Tare --to-text --sep ';'", toBin.out);
    EXPECT_EQ(toText.exitCode, 0) << toText.err;
    EXPECT_EQ(toText.out, "5;1.234;\r\n7;0.002;\r\n");

    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    Outcome sent = run(scaleOf(sim) + " send --verify " + file("tares.bin", toBin.out));
    EXPECT_EQ(sent.exitCode, 0) << sent.out << sent.err;
    EXPECT_EQ(keysOf(sim.records(kTare)), (std::vector<std::uint32_t>{5, 7}));

    // Eight PLU records make one block.
    std::string plu;
    // Nine records are one more than a block holds, which forces a second block. The expected size
    // is 8 + 8 * 68 = 552 bytes for the full block and 8 + 68 = 76 for the last, 628 in all.
    for (int i = 1; i <= 9; ++i) plu += std::to_string(i) + ",1,0,1.00,0,0,0,0,0,0.000,1,0,0,P\n";
    Outcome plus = run("convert PLU --to-bin", plu);
    EXPECT_EQ(plus.out.size(), 8 + 8 * 68u + 8 + 68u);

    // The blocks carry their type in the header, so a wrong type on the command line is detected
    // and the bytes are not read as vendors.
    Outcome wrongType = run("convert Vendor --to-text", toBin.out);
    EXPECT_EQ(wrongType.exitCode, 6);
    EXPECT_NE(wrongType.err.find("holds Tare records, not Vendor"), std::string::npos);
}

TEST_F(Scalectl, WindowKeepsFramesInFlightOnSendAndPush) {
    std::string plus;
    for (int k = 1; k <= 30; ++k) {
        plus += std::to_string(k) + ",11,0,1.00,0,0,0,0,0,0.000,1,0,0,P" + std::to_string(k) + "\n";
    }
    const std::string path = file("plu.txt", plus);
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    Outcome send = run(scaleOf(sim) + " --json send --window 8 " + path);
    EXPECT_EQ(send.exitCode, 0) << send.out << send.err;
    EXPECT_EQ(sim.records(kPlu).size(), 30u);
    // The search includes the space after the colon, so it depends on the layout of the JSON
    // output as well as on the count.
    EXPECT_NE(send.out.find("\"sent\": 30"), std::string::npos) << send.out;
    // The store must be emptied between the runs. Otherwise the 30 records from send would satisfy
    // the count even if push had sent nothing.
    sim.clearStore();
    Outcome push = run("push " + path + " --window 64 --scales " + sim.descriptor());
    EXPECT_EQ(push.exitCode, 0) << push.out << push.err;
    EXPECT_EQ(sim.records(kPlu).size(), 30u);

    // These lie just outside the range: 1 and 64 are accepted elsewhere in the tests, so 0 and 65
    // are the nearest values to refuse, and "x" is no number. Each is a usage error.
    for (const char* window : {"0", "65", "x"}) {
        SCOPED_TRACE(window);
        EXPECT_EQ(run(scaleOf(sim) + " send --window " + window + " " + path).exitCode, 2);
    }
}

}  // namespace
}  // namespace scalectl::test

#endif
