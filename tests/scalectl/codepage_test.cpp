// scalectl and the scale's code page: UTF-8 files converted (--codepage),
// files already in it sent as they are (--encoding), non-ASCII text refused
// without either, and the scale's texts shown in UTF-8; checked by the bytes
// the simulator stores.
#if defined(SCALELINK_HAVE_SCALESIM) && defined(SCALECTL_EXECUTABLE)

#include "scalectl/scalectl_run.h"

namespace scalectl::test {
namespace {

const std::string kMarker = "[QZ_STAND_FIRE,PLU,WRITE,0,0,0,0]\r\n";
// Offset of the name within a stored PLU record, counted in bytes from 0.
constexpr std::size_t kNameAt = 17;

// The name is the 14th column. The 13 before it take 35 bytes with their commas, so the name's
// first byte is byte 35 of the line, counted from 0. A test below expects that number in a
// message, so changing an earlier column's width breaks it.
std::string pluFile(const std::string& name) {
    return kMarker + "501,1,1,1.99,0,0,0,0,0,0.000,0,0,0," + name + ",,,,,,,,,,,0\r\n";
}

// The stored name's first n bytes.
std::string storedName(const scalesim::Simulator& sim, std::size_t n) {
    // With nothing stored the result is "(none)", which makes the comparison fail with a readable
    // text instead of indexing an empty list.
    const auto records = sim.records(kPlu);
    if (records.empty()) return "(none)";
    // The record must hold at least kNameAt + n bytes. What follows those n bytes is not looked
    // at.
    return std::string(records[0].begin() + kNameAt, records[0].begin() + kNameAt + n);
}

// The first letter is two bytes in UTF-8 (C3 84) and one in 1252 (C4). The hex escape ends before
// "pfel" because p is no hex digit; a letter from a to f there would be read as part of the
// escape.
const std::string kApfelUtf8 = "\xC3\x84pfel Boskop";
const std::string kApfel1252 = "\xC4pfel Boskop";

// Each case sends one file and compares the bytes that arrive, so the length changes with the code
// page: the nine UTF-8 bytes of the 932 case are six on the scale.
TEST_F(Scalectl, TheFilesTextGoesToTheScaleInItsCodePage) {
    const struct {
        const char* what;
        // Placed before the send command; the case that tests the other position leaves this
        // empty.
        std::string options;
        std::string name;    // as the file holds it
        std::string stored;  // the name's bytes on the scale
    } cases[] = {
        {"a UTF-8 file converted to 1252", "--codepage 1252", kApfelUtf8, kApfel1252},
        {"the option after the command", "", kApfelUtf8, kApfel1252},
        {"a file already in 1252", "--encoding 1252", kApfel1252, kApfel1252},
        {"a UTF-8 file converted to 932", "--codepage 932", "\xE3\x82\x8A\xE3\x82\x93\xE3\x81\x94",
         "\x82\xE8\x82\xF1\x82\xB2"},
        {"ASCII needs no code page", "", "Apfel Boskop", "Apfel Boskop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new simulator for each case, so the first stored record is the one this case sent.
        scalesim::Simulator sim;
        ASSERT_TRUE(started(sim));
        // The word "after" in a case's description moves the option behind the file name, so
        // another case must not use that word by chance.
        const std::string after =
            std::string(c.what).find("after") != std::string::npos ? " --codepage 1252" : "";
        Outcome r = run(scaleOf(sim) + " " + c.options + " send " +
                        file("plu.txt", pluFile(c.name)) + after);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(storedName(sim, c.stored.size()), c.stored);
    }
}

TEST_F(Scalectl, TextTheScaleCannotTakeIsRefusedBeforeAnythingIsSent) {
    // The name that 1252 lacks spells its d as \x64, since a plain d after \xB3 would be taken as
    // a further hex digit.
    const struct {
        const char* what;
        std::string options;
        std::string name;
        // 6 where the text of the file is at fault, 2 where the options are.
        int exitCode;
        // Each piece must occur somewhere in stderr; an empty list leaves the exit code and the
        // silence on the line as the checks.
        std::vector<std::string> says;
    } cases[] = {
        {"non-ASCII text and no code page",
         "",
         kApfelUtf8,
         6,
         {"plu.txt:2:", "--codepage", "--encoding", "nothing was sent"}},
        {"a character 1252 lacks",
         "--codepage 1252",
         "\xC5\x81\xC3\xB3\x64\xC5\xBA",
         6,
         {"plu.txt:2:", "code page 1252 lacks", "--encoding"}},
        {"a file that is no UTF-8",
         "--codepage 1252",
         kApfel1252,
         6,
         {"plu.txt:2:", "invalid UTF-8 at byte 35"}},
        {"a code page the library does not convert",
         "--codepage 437",
         kApfelUtf8,
         2,
         {"code page 437"}},
        {"both options", "--codepage 1252 --encoding 1252", kApfelUtf8, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scalesim::Simulator sim;
        ASSERT_TRUE(started(sim));
        Outcome r =
            run(scaleOf(sim) + " " + c.options + " send " + file("plu.txt", pluFile(c.name)));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        for (const std::string& s : c.says) EXPECT_NE(r.err.find(s), std::string::npos) << r.err;
        // No frame of any type may have gone out, so the whole file has to be checked before the
        // first exchange with the scale.
        EXPECT_TRUE(sim.frames().empty()) << sim.frames().size() << " frames went out";
    }
}

// read -o without a code page keeps the scale's bytes, so the file goes back
// with --encoding; with one, the file is UTF-8 and goes back with --codepage.
TEST_F(Scalectl, ReadThenSendRoundTrips) {
    // The first simulator is the source; the other two take the unconverted file and the UTF-8
    // file, and both must end up equal to it.
    scalesim::Simulator from, plain, utf8;
    ASSERT_TRUE(started(from));
    ASSERT_TRUE(started(plain));
    ASSERT_TRUE(started(utf8));
    ASSERT_EQ(run(scaleOf(from) + " --codepage 1252 send " + file("plu.txt", pluFile(kApfelUtf8)))
                  .exitCode,
              0);

    const std::string raw = (m_dir / "raw.txt").string();
    ASSERT_EQ(run(scaleOf(from) + " read PLU -o '" + raw + "'").exitCode, 0);
    // The comma ties the match to the start of the name column: in a converted file C3, not C4,
    // would follow it.
    EXPECT_NE(slurp(raw).find("," + kApfel1252), std::string::npos) << slurp(raw);
    Outcome r = run(scaleOf(plain) + " send --encoding 1252 '" + raw + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;

    const std::string shown = (m_dir / "utf8.txt").string();
    ASSERT_EQ(run(scaleOf(from) + " read PLU --codepage 1252 -o '" + shown + "'").exitCode, 0);
    EXPECT_NE(slurp(shown).find("," + kApfelUtf8), std::string::npos) << slurp(shown);
    r = run(scaleOf(utf8) + " send --codepage 1252 '" + shown + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;

    // Whole records are compared, so a change to any other column on the way through the file
    // shows as well.
    EXPECT_EQ(plain.records(kPlu), from.records(kPlu));
    EXPECT_EQ(utf8.records(kPlu), from.records(kPlu));

    r = run(scaleOf(from) + " --codepage 1252 --json read PLU");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The parser throws on invalid UTF-8, so a raw C4 in the output would fail here already.
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_NE(doc["records"][0]["line"].get<std::string>().find(kApfelUtf8), std::string::npos)
        << r.out;
}

TEST_F(Scalectl, DiffOfTheSameNameFindsNoChange) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    const std::string plu = file("plu.txt", pluFile(kApfelUtf8));
    ASSERT_EQ(run(scaleOf(sim) + " --codepage 1252 send " + plu).exitCode, 0);
    // The scale holds C4 and the file C3 84; they are equal only once both are in the same
    // encoding.
    Outcome r = run(scaleOf(sim) + " --codepage 1252 diff " + plu);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("no difference"), std::string::npos) << r.out;
    // Without a code page the file's text is refused with 6, not reported as a difference, which
    // would be exit 1.
    r = run(scaleOf(sim) + " diff " + plu);
    EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
}

TEST_F(Scalectl, ABackupInUtf8RestoresTheScalesBytes) {
    scalesim::Simulator from, to;
    ASSERT_TRUE(started(from));
    ASSERT_TRUE(started(to));
    ASSERT_EQ(run(scaleOf(from) + " --codepage 1252 send " + file("plu.txt", pluFile(kApfelUtf8)))
                  .exitCode,
              0);
    const std::string dir = (m_dir / "backup").string();
    Outcome r = run(scaleOf(from) + " --codepage 1252 backup -o '" + dir + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto manifest = nlohmann::json::parse(slurp(fs::path(dir) / "manifest.json"));
    EXPECT_EQ(manifest["codepage"], 1252);
    // Stays empty if the manifest lists no PLU file, and the search for the name below then fails.
    std::string saved;
    for (const auto& t : manifest["types"]) {
        if (t["type"] == "PLU") saved = slurp(fs::path(dir) / t["file"].get<std::string>());
    }
    EXPECT_NE(saved.find(kApfelUtf8), std::string::npos) << saved;
    // No --codepage is given here: the restore has to take it from the manifest.
    r = run(scaleOf(to) + " restore '" + dir + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(to.records(kPlu), from.records(kPlu));
}

// A scale's own code page before its group's; a group's encoding sends its
// files as they are.
TEST_F(Scalectl, FleetFilesNameCodePagesPerScaleOrGroup) {
#ifndef SCALECTL_HAVE_TOML
    // The skip returns from the test, so the rest is compiled but does not run in such a build.
    GTEST_SKIP() << "scalectl was built without toml++: no fleet files";
#endif
    scalesim::Simulator west, east, raw;
    for (auto* s : {&west, &east, &raw}) ASSERT_TRUE(started(*s));
    file("utf8.txt", pluFile("Preis \xE2\x82\xAC"));  // €
    file("cp1252.txt", pluFile("Preis \x80"));
    // The last argument goes inside the inline table after the groups, so it must be empty or
    // begin with a comma, as ", codepage = 28605" does.
    auto scale = [](const char* name, const scalesim::Simulator& sim, const char* group,
                    const char* more) {
        return std::string(name) +
               " = { address = \"127.0.0.1\", port = " + std::to_string(sim.port()) +
               ", groups = [\"" + group + "\"]" + more + " }\n";
    };
    // [scales] comes last because TOML puts key lines under the nearest header above them.
    file("shops.toml",
         "[groups.shops]\nfiles = [\"utf8.txt\"]\ncodepage = 1252\n"
         "[groups.old]\nfiles = [\"cp1252.txt\"]\nencoding = 1252\n[scales]\n" +
             scale("west", west, "shops", "") + scale("east", east, "shops", ", codepage = 28605") +
             scale("raw", raw, "old", ""));
    Outcome r = run("sync --fleet '" + (m_dir / "shops.toml").string() + "'");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // Seven bytes are "Preis " and the euro sign, which is 80 in 1252 and A4 in 28605; the east
    // scale thus shows that its own code page won over the group's.
    EXPECT_EQ(storedName(west, 7), "Preis \x80");
    EXPECT_EQ(storedName(east, 7), "Preis \xA4");
    EXPECT_EQ(storedName(raw, 7), "Preis \x80");

    file("both.toml",
         "[groups.shops]\nfiles = [\"utf8.txt\"]\ncodepage = 1252\nencoding = 1252\n"
         "[scales]\n" +
             scale("west", west, "shops", ""));
    // The same pair of settings exits with 2 on the command line, but with 6 here, where a file
    // holds the mistake.
    r = run("sync --fleet '" + (m_dir / "both.toml").string() + "'");
    EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
    EXPECT_NE(r.err.find("both codepage and encoding"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace scalectl::test

#endif
