// scalectl's shared core: which scale, exit codes by cause, --version,
// --help, -q, -v, --json, unknown subcommands, standard input and output.
#if defined(SCALELINK_HAVE_SCALESIM) && defined(SCALECTL_EXECUTABLE)

#include "scalectl/scalectl_run.h"
#include "support/refused_port.h"
#include "support/test_clock.h"

namespace scalectl::test {
namespace {

// Each file goes to a simulator of its own, so the record count belongs to that file alone. The
// paths are relative and resolve because run() starts scalectl in SCALELINK_SOURCE_DIR. A change
// to an example file's records means changing its count here.
TEST_F(Scalectl, ExampleFilesLoadAsTheyStand) {
    struct Case {
        const char* file;
        std::uint16_t type;
        std::size_t records;
    };
    const Case cases[] = {
        {"examples/prices.txt", kPlu, 246},
        {"examples/tares.txt", kTare, 8},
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
        // The example files are clean: no bad line, no value lost.
        EXPECT_EQ(r.err.find(c.file + std::string(":")), std::string::npos) << r.err;
    }
}

// Three ways to name a scale are tried in turn: none at all, the SCALECTL_SCALE variable, and
// --scale sim. The simulator started here serves the variable's run; --scale sim brings up another
// one inside the program.
TEST_F(Scalectl, TheBuiltInSimulatorIsUsedOnlyWhenAskedForByName) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));

    // No scale named: an error with a hint, nothing sent anywhere.
    Outcome none = run("send examples/tares.txt");
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE(none.err.find("no scale named"), std::string::npos) << none.err;
    EXPECT_NE(none.err.find("--scale sim"), std::string::npos) << none.err;

    // SCALECTL_SCALE names the default scale.
    Outcome env = run("send examples/tares.txt", "", "SCALECTL_SCALE=" + sim.descriptor());
    EXPECT_EQ(env.exitCode, 0) << env.err;
    EXPECT_EQ(sim.records(kTare).size(), 8u);

    // A typo in the variable fails; it never falls back to a simulator.
    Outcome typo = run("send examples/tares.txt", "", "SCALECTL_SCALE=127.0.0.1:3001");
    // The value lacks the "network:" prefix that a descriptor needs, so it is a usage error (2)
    // and not a failed connection (3).
    EXPECT_EQ(typo.exitCode, 2) << typo.err;

    Outcome sim2 = run("--scale sim send --verify examples/prices.txt");
    EXPECT_EQ(sim2.exitCode, 0) << sim2.out << sim2.err;
    // The text ends at the colon because the port is not known to the test beforehand.
    EXPECT_NE(sim2.err.find("built-in simulator at 127.0.0.1:"), std::string::npos) << sim2.err;
    EXPECT_NE(sim2.out.find("sent 246 PLU records, read 246 back: they match"), std::string::npos)
        << sim2.out;
}

// Every exit code of the table, each from the cause it stands for.
TEST_F(Scalectl, ExitCodesNameTheCause) {
    // The scales below are set up before the table and live until the test ends, since the rows
    // hold only their descriptors. Each simulator gets its one fault before the first run, so a
    // row's exit code can be traced to that fault.
    const scalelink::testing::RefusedPort closed;
    const std::string closedScale = "--scale " + closed.descriptor();
    scalesim::Simulator refusing;
    ASSERT_TRUE(started(refusing));
    refusing.setNak(scalesim::NakMode::All);
    scalesim::Simulator keeping;
    ASSERT_TRUE(started(keeping));
    keeping.setNak(scalesim::NakMode::Deletes);
    // The first byte is the key, so this stores Tare 2, the record that the row "delete Tare 2 4"
    // is refused on. With an empty store no delete would go out, and NakMode::Deletes would have
    // nothing to refuse.
    keeping.putRecord(kTare, {2, 0, 1, 0, 0, 0});  // a delete is sent only for a key that exists
    scalesim::Simulator spoiling;
    ASSERT_TRUE(started(spoiling));
    spoiling.setCorruptCrc(true);  // writes acknowledged, read replies spoilt
    scalesim::Simulator silent;
    ASSERT_TRUE(started(silent));
    // The count is far beyond the frames an identify exchanges, so no reply gets through and the
    // program runs into its own time limit.
    silent.dropReplies(1000000);
    scalesim::Simulator good;
    ASSERT_TRUE(started(good));

    struct Case {
        std::string args;
        int exitCode;
        std::string says;
    };
    const Case cases[] = {
        {"types", 0, ""},
        {scaleOf(good) + " send --skip-bad " + file("bad.txt", "x,Tare,WRITE\n1,250\n2,3,4\n"), 1,
         "1 bad lines of"},
        {"read Plux", 2, "unknown type name \"Plux\"; the type names are \"PLU\", \"Extra Text\""},
        {"--scale 192.168.1.20 identify", 2, "write network:ADDRESS:PORT"},
        {"report PLU", 2, "is no report"},
        {"convert BRAM --to-text", 2, "have no line form"},
        {"send", 2, "FILE is required"},
        {"push examples/tares.txt --jobs 0 --scales " + good.descriptor(), 2,
         "--jobs must be at least 1"},
        {closedScale + " identify", 3, "connection refused by 127.0.0.1:"},
        {scaleOf(silent) + " identify", 4, "no reply within 5 s"},
        {scaleOf(refusing) + " read PLU", 5, "did not acknowledge: it answered 21"},
        {scaleOf(keeping) + " delete Tare 2 4", 5, "deleting Tare 2"},
        // A window of 1 sends no fences, so the spoilt replies meet the read-back.
        {scaleOf(spoiling) + " send --window 1 --verify examples/vendors.txt", 5,
         "reading the records back"},
        {scaleOf(good) + " send /no/such/file.txt", 6, "cannot open /no/such/file.txt"},
        {scaleOf(good) + " send examples/bram.img", 6, "block 1 names the data type"},
        {"convert Tare --to-text -i /no/such/file", 6, "cannot open /no/such/file"},
    };
    // The arguments, including the path of bad.txt, were built when the table was initialised, so
    // the file exists before the first run. The rows that use the good simulator share its store;
    // none of them checks what is stored there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // The empty second argument is standard input. The third puts the test clock's environment
        // into every row, not only the one that waits for a reply.
        Outcome r = run(c.args, {}, scalelink::test::testClockEnvironment());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        // The reason is looked for on standard error even where part of the work was done, as with
        // --skip-bad and exit code 1.
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// A connection the scale drops in the middle of a transfer is a connection
// failure, not a refusal, whatever the kind of file.
TEST_F(Scalectl, ADroppedConnectionDuringATransferIsExitCode3) {
    std::string plu;
    for (int i = 1; i <= 40; ++i) {
        plu += std::to_string(i) + ",1" + std::to_string(i) + ",0,1.00,0,0,0,0,0,0.000,1,0,0,P\n";
    }
    // Three tare blocks of a binary data file.
    std::string tareBlocks;
    // The lengths 8 and 5 must be given, because the literals hold NUL bytes and a plain
    // conversion would stop at the first one. Each block is 14 bytes: 8 of header, then a 6-byte
    // record made of the key and five more bytes.
    for (char key : {'\x01', '\x02', '\x03'}) {
        tareBlocks += std::string("\x00\xD7\x00\x00\x00\x01\x00\x01", 8);
        tareBlocks += std::string(1, key) + std::string("\x00\x64\x00\x00\x00", 5);
    }
    struct Case {
        const char* what;
        std::string content;
    };
    const Case cases[] = {
        {"PLU lines", plu},
        {"a binary data file", tareBlocks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scalesim::Simulator sim;
        ASSERT_TRUE(started(sim));
        sim.closeAfterFrames(3);  // the clock frame, one block, then the line drops
        // Both cases write the same file name. Opening the stream truncates the file, so the
        // second content replaces the first completely.
        Outcome r = run(scaleOf(sim) + " send " + file("data", c.content));
        EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
        EXPECT_NE(r.err.find("dropped"), std::string::npos) << r.err;
    }
}

TEST_F(Scalectl, VersionHelpAndUnknownSubcommands) {
    Outcome version = run("--version");
    EXPECT_EQ(version.exitCode, 0);
    // rfind with position 0 can match only at the start, so this is a "begins with" test. Only the
    // major version is fixed; a new minor version does not break it.
    EXPECT_EQ(version.out.rfind("scalectl 1.", 0), 0u) << version.out;
    EXPECT_NE(version.out.find("(scalelink library 1."), std::string::npos) << version.out;

    Outcome help = run("--help");
    EXPECT_EQ(help.exitCode, 0);
    // The type and report names are searched for with their quotation marks, so a name that merely
    // turns up in running text does not satisfy the check.
    for (const char* shown : {"Exit codes:", "\"Extra Text\"", "\"BackWord Style\"",
                              "Report names:", "\"Time Report\"", "--scale", "--json"}) {
        EXPECT_NE(help.out.find(shown), std::string::npos) << shown << "\n" << help.out;
    }

    struct Case {
        const char* word;
        const char* says;
    };
    // The second row puts an option before the misspelt word, so the subcommand has to be found
    // behind it. The third is close to no subcommand: its expected text runs straight on to the
    // help hint, and a suggestion in between would fail the match.
    const Case cases[] = {
        {"sendd examples/tares.txt", "unknown subcommand \"sendd\"; did you mean \"send\"?"},
        {"--scale sim delet Tare 1 2", "did you mean \"delete\"?"},
        {"xyzzy", "unknown subcommand \"xyzzy\" (scalectl --help"},
    };
    for (const Case& c : cases) {
        Outcome r = run(c.word);
        EXPECT_EQ(r.exitCode, 2) << c.word;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// The outcome's standard error is captured and not shown on a terminal, so these runs take the
// form without a progress bar. It is compared as a whole, so one extra line there fails the test.
TEST_F(Scalectl, QuietLeavesOnlyErrorsAndOffATerminalOneLinePerPhase) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    Outcome plain = run(scaleOf(sim) + " send examples/prices.txt");
    EXPECT_EQ(plain.exitCode, 0);
    // Off a terminal: no bar, no carriage returns, a line when the phase starts.
    EXPECT_EQ(plain.err,
              "sending examples/prices.txt to 127.0.0.1:" + std::to_string(sim.port()) + "\n");
    // Standard error is already fixed to the character above; this covers the other stream.
    EXPECT_EQ(plain.out.find('\r'), std::string::npos);

    Outcome quiet = run("-q " + scaleOf(sim) + " send examples/prices.txt");
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, "");

    // The row needs port 1 of this machine to have no listener. It shows that -q silences progress
    // but keeps the error line, with its "scalectl: " prefix.
    Outcome failing = run("-q --scale network:127.0.0.1:1 send examples/prices.txt");
    EXPECT_EQ(failing.exitCode, 3);
    EXPECT_NE(failing.err.find("scalectl: "), std::string::npos);
}

TEST_F(Scalectl, VerboseTracesEveryFrame) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    Outcome r = run("-v " + scaleOf(sim) + " identify");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The library's trace: the clock frame out and the acknowledge back, each
    // summarised and with its bytes.
    EXPECT_NE(r.err.find(" > Clock WRITE"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("| 02 0e 00"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" < ACK | 06"), std::string::npos) << r.err;
    // The same command without -v is the counterpart: the trace must come from the option and not
    // from identify itself.
    Outcome plain = run(scaleOf(sim) + " identify");
    EXPECT_EQ(plain.err.find("Clock WRITE"), std::string::npos) << plain.err;

    // With --trace the frames go to the file and stay off standard error. The path is put in
    // single quotes because the arguments pass through a shell.
    const fs::path trace = m_dir / "trace.txt";
    Outcome toFile = run("--trace '" + trace.string() + "' " + scaleOf(sim) + " identify");
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_EQ(toFile.err.find("Clock WRITE"), std::string::npos) << toFile.err;
    EXPECT_NE(slurp(trace).find(" > Clock WRITE"), std::string::npos) << slurp(trace);
    // The folder does not exist, so the trace cannot be opened: exit code 6, as for other files
    // that cannot be opened, although the scale itself would answer.
    EXPECT_EQ(run("--trace /no/such/dir/trace.txt " + scaleOf(sim) + " identify").exitCode, 6);
}

TEST_F(Scalectl, JsonGivesOneDocumentForEverySubcommand) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    // The tares must be in the store before the table runs, because its read and delete rows work
    // on them.
    ASSERT_EQ(run(scaleOf(sim) + " send examples/tares.txt").exitCode, 0);
    const std::string scale = scaleOf(sim);
    struct Case {
        // A negative exitCode means that the code is not fixed for this row; the document's own
        // "exit" must still agree with it.
        std::string args;
        int exitCode;
        const char* key;  // a member the document must hold
    };
    // The rows share one simulator and run in order: vendors are sent before delete-all Vendor,
    // and Tare 2 and 3 are left alone because the read after the loop needs them. Keep this in
    // mind when adding a row that deletes.
    const Case cases[] = {
        {scale + " identify", 0, "command"},
        {"ping 127.0.0.1 --timeout 200", -1, "command"},  // may be refused ICMP
        {scale + " send examples/vendors.txt", 0, "sent"},
        {scale + " read Tare 2 3", 0, "records"},
        {scale + " delete Tare 7 8", 0, "deleted"},
        {scale + " delete-all Vendor", 0, "type"},
        {scale + " report 'Scale Report'", 0, "lines"},
        {"convert Tare --to-bin -i examples/tares.txt -o /dev/null", 0, "records"},
        {"push examples/tares.txt --scales " + sim.descriptor(), 0, "scales"},
        {"types", 0, "types"},
        {"reports", 0, "reports"},
        {"read Tare 300", 2, "error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = run("--json " + c.args);
        if (c.exitCode >= 0) {
            EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        }
        // The last argument turns exceptions off. Bad JSON then gives a discarded value, and the
        // assertion below can print the output instead of the test ending in a parse error.
        nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << r.out;
        // A missing "exit" reads as -1, which matches no ordinary exit code, so leaving the member
        // out fails too.
        EXPECT_EQ(doc.value("exit", -1), r.exitCode);
        EXPECT_TRUE(doc.contains(c.key)) << doc.dump();
    }

    // The records of a read, in the form that writes them back.
    nlohmann::json read = nlohmann::json::parse(run("--json " + scale + " read Tare 2 3").out);
    // An assertion, because the next line indexes the first record.
    ASSERT_EQ(read["records"].size(), 2u);
    EXPECT_EQ(read["records"][0]["key"], 2);
    EXPECT_EQ(read["type"], "Tare");
}

TEST_F(Scalectl, DashIsStandardInputAndOutput) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    // This input has CRLF line ends and a full header line; the push below uses LF and a header of
    // three columns. Both must be accepted from standard input.
    Outcome sent =
        run(scaleOf(sim) + " send -", "[QZ_STAND_FIRE,Tare,WRITE,0,0,0,0]\r\n4,250\r\n9,1000\r\n");
    EXPECT_EQ(sent.exitCode, 0) << sent.err;
    EXPECT_EQ(keysOf(sim.records(kTare)), (std::vector<std::uint32_t>{4, 9}));

    Outcome read = run(scaleOf(sim) + " read Tare -o -");
    EXPECT_EQ(read.exitCode, 0) << read.err;
    // The read depends on the send above: keys 4 and 9 are stored, so the first line after the
    // header must begin with "4,".
    EXPECT_EQ(read.out.rfind("[QZ_STAND_FIRE,Tare,WRITE,0,0,0,0]\r\n4,", 0), 0u) << read.out;

    Outcome pushed = run("push - --scales " + sim.descriptor(), "x,Tare,WRITE\n5,500\n");
    EXPECT_EQ(pushed.exitCode, 0) << pushed.err;
    // Tare 5 was not among the records sent before, so finding it shows that the push read
    // standard input.
    EXPECT_TRUE(sim.record(kTare, 5).has_value());
}

TEST_F(Scalectl, PingAnswersForTheLoopback) {
    Outcome r = run("ping 127.0.0.1 --timeout 500");
    // Exit code 3 is taken as the system refusing ICMP to the library, which says nothing about
    // scalectl; the test is skipped then. Other nonzero codes still fail.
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

    // The options must be filled in before the simulator is constructed from them. This scale
    // reports type 102 with a variant number, and identify ends with 5 without setting the clock,
    // yet still prints on standard output what it learned.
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

TEST_F(Scalectl, ReportComesBackAsText) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    // Scale report: amount 1234.56, weight 1.500, quantity 7.
    sim.setReportData(4003, {0x40, 0xE2, 0x01, 0x00, 0xDC, 0x05, 0x00, 0x00, 7, 0, 0, 0});
    const fs::path saved = m_dir / "report.txt";
    // The name is in lower case here and "Scale Report" in the JSON test, so case must not matter.
    // The numbers are stored low byte first: 40 E2 01 00 is 123456, shown as 1234.56, and DC 05 00
    // 00 is 1500, shown as 1.500. The text puts weight and quantity before the amount, unlike the
    // data.
    Outcome r = run(scaleOf(sim) + " report 'scale report' -o '" + saved.string() + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(slurp(saved), "1.500,7,1234.56\r\n");
}

}  // namespace
}  // namespace scalectl::test

#endif
