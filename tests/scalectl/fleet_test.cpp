// Keeping scales in step: scalectl diff, sync (alone, resumed and over a
// fleet file), status, backup and restore, run as programs against
// in-process simulators and checked by what the simulators hold afterwards.
#if defined(SCALELINK_HAVE_SCALESIM) && defined(SCALECTL_EXECUTABLE)

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "registry/registry.h"
#include "scalectl/manifest_seal.h"
#include "scalectl/plu_store.h"
#include "scalelink.h"
#include "simulator.h"
#include "support/data_types.h"
#include "support/refused_port.h"
#include "support/scalectl_runner.h"
#include "support/simulator_fixture.h"
#include "support/temp_files.h"
#include "support/test_clock.h"

namespace {

namespace fs = std::filesystem;
using scalelink::test::CommandOutcome;
using scalelink::test::dataFrames;
using scalelink::test::kPlu;
using scalelink::test::kPluMarker;
using scalelink::test::kWriteCommand;
using scalelink::test::pluRecord;
using scalelink::test::pluStore;
using scalelink::test::started;

#ifdef SCALECTL_HAVE_TOML
// A constant instead of an #ifdef around each test: the fleet tests compile in both builds and
// skip themselves at run time when this is false.
constexpr bool kFleetFiles = true;
#else
constexpr bool kFleetFiles = false;
#endif
// The price is passed as text so that a test can write one value in several ways, such as 1.50 and
// 1.500. The line ends after the name, its 14th column.
std::string pluLine(int key, const char* price, const char* name) {
    return std::to_string(key) + ",0,0," + price + ",0,0,0,0,0,0.000,1,0,0," + name + "\r\n";
}

// Records that went out in write frames of a type.
std::size_t writtenRecords(const scalesim::Simulator& sim, std::uint16_t type = kPlu) {
    // Adds up the records inside the frames, since one frame can carry several. It counts what was
    // sent, not what was stored; deletes are not in the count, as the sync test with --delete
    // shows.
    std::size_t n = 0;
    for (const auto& f : sim.frames()) {
        if (f.dataType == type && f.command == kWriteCommand) n += f.recordCount;
    }
    return n;
}

// Expects one JSON document on each line. Empty lines are skipped, and a line that does not parse
// throws and so fails the test. Empty text gives an empty vector, so check the size before using
// back().
std::vector<nlohmann::json> jsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty()) lines.push_back(nlohmann::json::parse(l));
    }
    return lines;
}

// GoogleTest builds a new fixture for each test, so each has its own directory. Programs are run
// with that directory in their options, which is why the tests can name files and backups by
// relative names such as p.txt.
class Fleet : public ::testing::Test {
  protected:
    CommandOutcome run(const std::string& args) {
        return scalelink::test::runScalectl(SCALECTL_EXECUTABLE, args, m_temp,
                                            {m_temp.dir().string(), {}, {}});
    }
    // The same on the test clock of `scale`.
    CommandOutcome runFast(const std::string& args, int scale = scalelink::test::kFastClock) {
        // For runs that wait for a time-out. A larger scale makes the clock faster: at 10, a wait
        // of 5 s takes 0.5 s.
        return scalelink::test::runScalectl(
            SCALECTL_EXECUTABLE, args, m_temp,
            {m_temp.dir().string(), {}, scalelink::test::testClockEnvironment(scale)});
    }
    // Ends in a blank so that the command can be appended directly.
    static std::string on(const scalesim::Simulator& sim) {
        return "--scale " + sim.descriptor() + " ";
    }
    std::string file(const std::string& name, const std::string& content) {
        return m_temp.write(name, content);
    }
    scalelink::test::TempDir m_temp;
};

// The scale holds PLU 1 to 3; the file keeps 1 (written another way), gives
// 2 a new price and adds 4.
TEST_F(Fleet, DiffNamesWhatDiffersAndOnlyDeletesWhenAsked) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    sim.putRecord(kPlu, pluRecord(pluLine(1, "1.50", "One")));
    sim.putRecord(kPlu, pluRecord(pluLine(2, "2.00", "Two")));
    sim.putRecord(kPlu, pluRecord(pluLine(3, "3.00", "Three")));
    const std::string f = file("p.txt", kPluMarker + pluLine(1, "1.500", "One") +
                                            pluLine(2, "2.25", "Two") + pluLine(4, "4.00", "Four"));

    // Exit 1 means that differences were found, not that the run failed; stderr is printed in case
    // it did.
    CommandOutcome r = run(on(sim) + "diff p.txt");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.out.find("add     PLU 4\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("change  PLU 2: price\n"), std::string::npos) << r.out;
    // A plain search for "PLU 1" would also hit PLU 10 to 19, so the keys in this test have to
    // stay below 10.
    EXPECT_EQ(r.out.find("PLU 1"), std::string::npos) << "1.500 is the price 1.50: " << r.out;
    EXPECT_EQ(r.out.find("delete  PLU"), std::string::npos) << r.out;

    // The four counts cover each key once: 4 is added, 2 changed, 3 deleted and 1 unchanged.
    r = run(on(sim) + "diff --delete --json p.txt");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["add"], 1);
    EXPECT_EQ(j["change"], 1);
    EXPECT_EQ(j["delete"], 1);
    EXPECT_EQ(j["unchanged"], 1);

    // diff only reads.
    EXPECT_EQ(writtenRecords(sim), 0u);
    // The frame count above covers writes only; the store's size shows that --delete, given to
    // diff, removed nothing either.
    EXPECT_EQ(pluStore(sim).size(), 3u);

    // Puts the differences right, so that the same diff that gave exit 1 must now give 0.
    ASSERT_EQ(run(on(sim) + "sync --delete p.txt").exitCode, 0);
    r = run(on(sim) + "diff --delete p.txt");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("no difference"), std::string::npos) << r.out;
}

TEST_F(Fleet, SyncSendsOnlyTheDifferenceAndJournalsEachRecord) {
    struct Case {
        const char* what;
        const char* flags;
        std::vector<std::uint32_t> keysAfter;
        // Lines about single records, without the summary: the change of PLU 2 and the addition of
        // PLU 4, and with --delete also the removal of PLU 3.
        std::size_t journalRecords;
    };
    const Case cases[] = {
        {"PLU 3 stays without --delete", "", {1, 2, 3, 4}, 2},
        {"--delete removes PLU 3", "--delete ", {1, 2, 4}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scalesim::Simulator sim;
        ASSERT_TRUE(started(sim));
        sim.putRecord(kPlu, pluRecord(pluLine(1, "1.50", "One")));
        sim.putRecord(kPlu, pluRecord(pluLine(2, "2.00", "Two")));
        sim.putRecord(kPlu, pluRecord(pluLine(3, "3.00", "Three")));
        // PLU 4 has the price "4" here and is compared with a record made from "4.00" below: what
        // is stored depends on the value, not on how it is written.
        const std::string body = kPluMarker + pluLine(1, "1.50", "One") +
                                 pluLine(2, "2.25", "Two") + pluLine(4, "4", "Four");
        file("p.txt", body);
        const std::string journal = m_temp.path("journal.jsonl");
        // Both cases use the same path, and lines left by the first would spoil the count of the
        // second.
        fs::remove(journal);

        CommandOutcome r = run(on(sim) + "sync " + c.flags + "--journal " + journal + " p.txt");
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(writtenRecords(sim), 2u) << "PLU 2 and 4 only";
        auto store = pluStore(sim);
        std::vector<std::uint32_t> keys;
        // Collect the keys before the lookups with store[2] and store[4]: the index operator adds
        // an entry for a missing key, which would hide that the record was not written.
        for (auto& [k, rec] : store) keys.push_back(k);
        EXPECT_EQ(keys, c.keysAfter);
        EXPECT_EQ(store[2], pluRecord(pluLine(2, "2.25", "Two")));
        EXPECT_EQ(store[4], pluRecord(pluLine(4, "4.00", "Four")));

        auto lines = jsonLines(scalelink::test::fileText(journal));
        // The extra line is the summary. This must stop the test on a mismatch, since the loop and
        // the lookups below index into the list.
        ASSERT_EQ(lines.size(), c.journalRecords + 1);
        for (std::size_t i = 0; i < c.journalRecords; ++i) {
            EXPECT_EQ(lines[i]["result"], "ok") << lines[i];
            EXPECT_EQ(lines[i]["type"], "PLU");
            EXPECT_TRUE(lines[i].contains("time") && lines[i].contains("scale"));
        }
        // The first journal line belongs to the change of PLU 2, so it comes before the addition
        // of PLU 4 and any deletion.
        EXPECT_EQ(lines[0]["key"], 2);
        EXPECT_EQ(lines[0]["action"], "change");
        const auto& summary = lines.back();
        EXPECT_EQ(summary["summary"], true);
        EXPECT_EQ(summary["exit"], 0);
        EXPECT_EQ(summary["added"], 1);
        EXPECT_EQ(summary["changed"], 1);

        // Run again: nothing left to send.
        sim.clearFrames();
        // The frames were cleared just before, so a count of 0 covers this second run alone.
        r = run(on(sim) + "sync " + c.flags + "p.txt");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(writtenRecords(sim), 0u);
    }
}

// Each way a sync can fail gives its exit code, the reason on stderr and
// the journal's summary line, and claims no record it could not prove.
TEST_F(Fleet, SyncFailuresGiveTheirExitCodeAndSummaryLine) {
    struct Case {
        const char* what;
        // Applied to the running simulator before the sync starts, so the program's first frame
        // already meets the fault.
        std::function<void(scalesim::Simulator&)> fault;
        std::string fileBody;
        int exitCode;
        bool summaryLine;  // file errors come before the journal is opened
    };
    // The scale starts empty, so all 40 records have to be written. With one clock frame and 40
    // reads, the writes begin at frame 42: a limit of 5 frames falls among the reads and one of 43
    // among the writes.
    std::string good = kPluMarker;
    for (int k = 1; k <= 40; ++k) good += pluLine(k, "1.00", "Item");
    const Case cases[] = {
        {"the scale refuses the clock frame", [](auto& s) { s.setNak(scalesim::NakMode::All); },
         good, 5, true},
        // The clock frame, then one read request per key of the file (40), then the writes.
        {"the connection drops during the reads", [](auto& s) { s.closeAfterFrames(5); }, good, 3,
         true},
        {"the connection drops during the writes", [](auto& s) { s.closeAfterFrames(43); }, good, 3,
         true},
        {"read replies are spoilt", [](auto& s) { s.setCorruptCrc(true); }, good, 5, true},
        {"the scale stops answering", [](auto& s) { s.dropReplies(1000); }, good, 4, true},
        {"a line of the file is no PLU", [](auto&) {}, kPluMarker + "garbage\r\n", 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scalesim::Simulator sim;
        ASSERT_TRUE(started(sim));
        c.fault(sim);
        file("p.txt", c.fileBody);
        const std::string journal = m_temp.path("journal.jsonl");
        fs::remove(journal);
        // On the test clock, because the case of the silent scale would otherwise wait out its
        // time-outs in real time.
        CommandOutcome r = runFast(on(sim) + "sync --journal " + journal + " p.txt");
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_FALSE(r.err.empty());
        // "now holds" belongs to the report of success and must not appear after a failure, not
        // even for the part that went through.
        EXPECT_EQ(r.out.find("now holds"), std::string::npos) << r.out;
        auto lines = jsonLines(scalelink::test::fileText(journal));
        // A faulty file ends the run before the journal has a line, so there is no summary to look
        // at; going on would call back() on an empty vector.
        if (!c.summaryLine) {
            EXPECT_TRUE(lines.empty());
            EXPECT_TRUE(sim.records(kPlu).empty());
            continue;
        }
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back()["exit"], c.exitCode) << lines.back();
        EXPECT_EQ(lines.back()["result"], "failed");
        // Leaves out the last line, the summary. Writing i + 1 < size() avoids size() - 1, which
        // wraps around for an empty list. Lines about failed records are allowed; only "ok" is
        // not.
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            EXPECT_NE(lines[i]["result"], "ok") << "no record was proved: " << lines[i];
        }
    }
}

// The scale is stopped half way through a sync and started again on the
// same port, keeping what it stored: the second run sends only the rest.
TEST_F(Fleet, SyncResumesAfterTheScaleWasStoppedHalfWay) {
    // The probe finds a usable port and gives it up at the end of its block. The real simulator
    // needs a fixed one, so that it can come back under the same address after the stop.
    std::uint16_t port = 0;
    {
        scalesim::Simulator probe;
        ASSERT_TRUE(started(probe));
        port = probe.port();
    }
    scalesim::Options options;
    options.port = port;
    scalesim::Simulator sim(options);
    ASSERT_TRUE(started(sim));
    // Slows each reply so that the 600 records take long enough for the stop to fall inside the
    // run.
    sim.setReplyDelay(std::chrono::milliseconds(5));
    std::string body = kPluMarker;
    constexpr int kRecords = 600;
    for (int k = 1; k <= kRecords; ++k) body += pluLine(k, "1.25", "Item");
    file("p.txt", body);

    // The run goes on in another thread while this one watches the frames. The lambda borrows the
    // fixture and the simulator, so get() must be called before they go away.
    auto first = std::async(std::launch::async, [&] { return run(on(sim) + "sync p.txt"); });
    // The deadline keeps a sync that sends nothing from hanging the test; the checks on the stored
    // count then report it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits until 150 of the 600 records have been sent. Sent is not yet stored, so the number
    // held is read from the store later and not taken from here.
    while (writtenRecords(sim) < kRecords / 4 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    sim.stop();
    CommandOutcome r = first.get();
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    // Read after the first run has ended, so the number no longer moves. It must lie strictly
    // between 0 and 600: at either end the second run would prove nothing about resuming.
    const std::size_t held = pluStore(sim).size();
    ASSERT_GT(held, 0u);
    ASSERT_LT(held, static_cast<std::size_t>(kRecords));

    ASSERT_TRUE(started(sim));
    sim.setReplyDelay(std::chrono::milliseconds(0));
    // Drops the first run's frames, so that the count below is the second run's alone.
    sim.clearFrames();
    r = run(on(sim) + "sync p.txt");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // If 200 records were held, for example, exactly 400 may go out now; one sent twice would make
    // the sum too large.
    EXPECT_EQ(writtenRecords(sim), kRecords - held);
    EXPECT_EQ(pluStore(sim).size(), static_cast<std::size_t>(kRecords));
}

std::string fleetFile(const std::vector<std::pair<std::string, std::uint16_t>>& deli,
                      const std::vector<std::pair<std::string, std::uint16_t>>& bakery) {
    std::string text =
        "[groups.deli]\nfiles = [\"deli.txt\"]\n[groups.bakery]\nfiles = [\"bakery.txt\"]\n"
        "[scales]\n";
    for (auto& [name, port] : deli) {
        text += name + " = { address = \"127.0.0.1\", port = " + std::to_string(port) +
                ", groups = [\"deli\"] }\n";
    }
    for (auto& [name, port] : bakery) {
        text += name + " = { address = \"127.0.0.1\", port = " + std::to_string(port) +
                ", groups = [\"bakery\"] }\n";
    }
    return text;
}

TEST_F(Fleet, FleetSyncServesEveryScaleWhileOthersFail) {
    if (!kFleetFiles) GTEST_SKIP() << "scalectl was built without toml++: no fleet files";
    scalesim::Simulator deli1, deli2, bakery, silent;
    for (auto* s : {&deli1, &deli2, &bakery, &silent}) ASSERT_TRUE(started(*s));
    silent.dropReplies(1000);  // answers nothing: a 5 s time-out
    // Kept as a variable until the end of the test, because the second run needs the same port to
    // refuse as well.
    const scalelink::testing::RefusedPort refusing;
    const std::uint16_t refused = refusing.port();
    file("deli.txt", kPluMarker + pluLine(1, "9.99", "Ham") + pluLine(2, "4.50", "Cheese"));
    file("bakery.txt", kPluMarker + pluLine(7, "2.10", "Bread"));
    file("shops.toml", fleetFile({{"deli-1", deli1.port()},
                                  {"deli-2", deli2.port()},
                                  {"deli-off", refused},
                                  {"deli-silent", silent.port()}},
                                 {{"bakery-1", bakery.port()}}));

    // On a test clock ten times faster, the silent scale's 5 s are 0.5 s.
    constexpr int kScale = 10;
    CommandOutcome r = runFast("sync --fleet shops.toml --json", kScale);
    // Exit 1 says that some scales failed; why each one did is in its own row, as 3 for the
    // refused connection and 4 for the time-out.
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    auto j = nlohmann::json::parse(r.out);
    std::map<std::string, nlohmann::json> rows;
    // Keyed by name, so the test does not depend on the order in which the scales finish or are
    // listed.
    for (auto& row : j["scales"]) rows[row["scale"]] = row;
    // Checked before the lookups, since the index operator would add an empty row for a name that
    // is missing.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows["deli-off"]["exit"], 3);
    EXPECT_EQ(rows["deli-silent"]["exit"], 4);
    // The limit on the seconds is 3.0 / 10 = 0.3 s, below the 0.5 s that the silent scale takes to
    // time out; a scale that had to wait for it would exceed the limit.
    for (const char* good : {"deli-1", "deli-2", "bakery-1"}) {
        SCOPED_TRACE(good);
        EXPECT_EQ(rows[good]["ok"], true) << rows[good];
        // Served beside the silent scale, not after it.
        EXPECT_LT(rows[good]["seconds"].get<double>(), 3.0 / kScale);
    }
    EXPECT_EQ(pluStore(deli1).size(), 2u);
    EXPECT_EQ(pluStore(deli2).size(), 2u);
    EXPECT_EQ(pluStore(bakery).size(), 1u);
    // Key 7 occurs only in bakery.txt, so this scale got the file of its own group.
    EXPECT_EQ(pluStore(bakery).begin()->first, 7u);

    // The table gives every scale a line and the count of those that succeeded.
    deli1.clearStore();
    // Narrowed to one group with two jobs: four scales, of which deli-1 and deli-2 succeed, hence
    // "2 of 4". The store of deli-1 was emptied, so it has to be filled again beside the failing
    // ones.
    r = runFast("sync --fleet shops.toml --group deli --jobs 2", kScale);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("deli-off"), std::string::npos);
    EXPECT_NE(r.out.find("connection refused"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("bakery-1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 of 4 scales hold their files"), std::string::npos) << r.out;
    EXPECT_EQ(pluStore(deli1).size(), 2u);

    // With no failing scale in the file, the same command exits with 0.
    file("ok.toml", fleetFile({{"deli-1", deli1.port()}}, {{"bakery-1", bakery.port()}}));
    r = run("sync --fleet ok.toml");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("2 of 2 scales hold their files"), std::string::npos) << r.out;
}

TEST_F(Fleet, FleetFileFaultsAreRefusedBeforeAnyScaleIsTouched) {
    if (!kFleetFiles) GTEST_SKIP() << "scalectl was built without toml++: no fleet files";
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    const std::string port = std::to_string(sim.port());
    file("deli.txt", kPluMarker + pluLine(1, "1.00", "Ham"));
    struct Case {
        const char* what;
        std::string toml;
        std::string args;
        int exitCode;
        const char* message;
    };
    const std::string groups = "[groups.deli]\nfiles = [\"deli.txt\"]\n";
    // Mistakes in the file or in what it names exit with 6; a --group that the fleet lacks is a
    // mistake on the command line and exits with 2.
    const Case cases[] = {
        {"not TOML", "[scales\n", "", 6, "f.toml:1:"},
        {"no port", groups + "[scales]\na = { address = \"127.0.0.1\", groups = [\"deli\"] }\n", "",
         6, "f.toml:4: scale \"a\" needs a port"},
        {"unknown group",
         groups + "[scales]\na = { address = \"127.0.0.1\", port = " + port +
             ", groups = [\"bakery\"] }\n",
         "", 6, "names group \"bakery\""},
        {"a missing data file",
         "[groups.deli]\nfiles = [\"gone.txt\"]\n[scales]\na = { address = \"127.0.0.1\", port = " +
             port + ", groups = [\"deli\"] }\n",
         "", 6, "gone.txt"},
        {"an address that is none",
         groups + "[scales]\na = { address = \"300.1.1.1\", port = " + port +
             ", groups = [\"deli\"] }\n",
         "", 6,
         "f.toml:4: scale \"a\": \"300.1.1.1\" is neither a dotted IPv4 address nor a host name"},
        {"a host name with a blank",
         groups + "[scales]\na = { address = \"scale 1\", port = " + port +
             ", groups = [\"deli\"] }\n",
         "", 6, "\"scale 1\" is neither"},
        {"--group the fleet lacks",
         groups + "[scales]\na = { address = \"127.0.0.1\", port = " + port +
             ", groups = [\"deli\"] }\n",
         "--group bakery", 2, "no group \"bakery\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        file("f.toml", c.toml);
        CommandOutcome r = run("sync --fleet f.toml " + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Checked once after the loop, so it covers all the cases: a single frame from any of them
    // fails the test.
    EXPECT_TRUE(sim.frames().empty());
}

// A host name is resolved when its scale's turn comes: one that does not
// resolve fails that scale (exit 3) and no other.
TEST_F(Fleet, FleetScalesByHostName) {
    if (!kFleetFiles) GTEST_SKIP() << "scalectl was built without toml++: no fleet files";
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    file("deli.txt", kPluMarker + pluLine(1, "1.00", "Ham"));
    // The top-level name "invalid" is reserved and does not resolve, so the second scale fails
    // before its port matters.
    file("f.toml",
         "[groups.deli]\nfiles = [\"deli.txt\"]\n[scales]\n"
         "named = { address = \"localhost\", port = " +
             std::to_string(sim.port()) +
             ", groups = [\"deli\"] }\n"
             "gone = { address = \"nosuch.invalid\", port = 3001, groups = [\"deli\"] }\n");
    CommandOutcome r = run("--json sync --fleet f.toml");
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    auto j = nlohmann::json::parse(r.out);
    std::map<std::string, nlohmann::json> rows;
    for (auto& row : j["scales"]) rows[row["scale"]] = row;
    // The scale that resolves has its own exit code 0, although the run as a whole gives 1.
    EXPECT_EQ(rows["named"]["exit"], 0) << rows["named"];
    EXPECT_EQ(rows["gone"]["exit"], 3) << rows["gone"];
    EXPECT_NE(rows["gone"]["reason"].get<std::string>().find("does not resolve"),
              std::string::npos);
    EXPECT_EQ(pluStore(sim).size(), 1u);
}

TEST_F(Fleet, StatusShowsWhichScalesAnswerAndHow) {
    if (!kFleetFiles) GTEST_SKIP() << "scalectl was built without toml++: no fleet files";
    scalesim::Simulator one, variant;
    ASSERT_TRUE(started(one));
    ASSERT_TRUE(started(variant));
    // The 3 given here comes back as "variant" in the status row below.
    variant.setVariantMode(true, 3);
    // The files hold a marker and no records; status needs them to exist because the fleet file
    // names them.
    file("deli.txt", kPluMarker);
    file("bakery.txt", kPluMarker);
    const scalelink::testing::RefusedPort off;
    file("shops.toml", fleetFile({{"deli-1", one.port()}, {"deli-off", off.port()}},
                                 {{"bakery-1", variant.port()}}));

    CommandOutcome r = run("status --fleet shops.toml --json");
    // Two of the three count as failed: deli-off, which refuses, and bakery-1, which answers but
    // does not take the clock. Being reachable is therefore not enough for success.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::map<std::string, nlohmann::json> rows;
    const auto status = nlohmann::json::parse(r.out);
    // A failed status says so in error, as every --json document does.
    EXPECT_EQ(status.value("error", ""), "2 of 3 scales failed; see their reasons") << r.out;
    for (auto& row : status["scales"]) rows[row["scale"]] = row;
    EXPECT_EQ(rows["deli-1"]["reachable"], true);
    EXPECT_EQ(rows["deli-1"]["answer"], 6);
    EXPECT_EQ(rows["deli-1"]["clock_set"], true);
    EXPECT_EQ(rows["deli-off"]["reachable"], false);
    EXPECT_EQ(rows["bakery-1"]["reachable"], true);
    EXPECT_EQ(rows["bakery-1"]["answer"], 102);
    EXPECT_EQ(rows["bakery-1"]["clock_set"], false);
    EXPECT_EQ(rows["bakery-1"]["variant"], 3);
    // The clock frame reached the scale that answered.
    EXPECT_EQ(one.clock().size(), 6u);

    r = run("status --fleet shops.toml --group deli");
    EXPECT_EQ(r.exitCode, 1);
    // The text form counts the scales that answer, here deli-1 but not deli-off.
    EXPECT_NE(r.out.find("1 of 2 scales answer"), std::string::npos) << r.out;
    r = run("status --fleet shops.toml --group bakery --json");
    EXPECT_EQ(r.exitCode, 1) << "answers, but takes no data";

    // A group without scales asks nothing: a usage error, as for sync.
    file("empty.toml", fleetFile({{"deli-1", one.port()}}, {}));
    // With --json the error has to be in the document on stdout as well, so the output is parsed
    // even though the run failed.
    for (const char* command : {"status", "sync"}) {
        SCOPED_TRACE(command);
        r = run(std::string(command) + " --fleet empty.toml --group bakery --json");
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_NE(nlohmann::json::parse(r.out).value("error", "").find("no scale"),
                  std::string::npos)
            << r.out;
    }
}

// Every master data type the library converts both ways (the memory image
// and the reports have no line form to save).
std::vector<scalelink_type_info_t> masterTypes() {
    std::vector<scalelink_type_info_t> out;
    for (int i = 0, n = scalelink_type_count(); i < n; ++i) {
        scalelink_type_info_t info{};
        // The caller's struct size goes along with the pointer, so the library knows how much room
        // it has to fill.
        scalelink_type_info(i, &info, sizeof info);
        // Code 802 is the memory image, which has a backup test of its own below.
        if (!info.isReport && info.code != 802) out.push_back(info);
    }
    return out;
}

// A record of the type as its converters make it from the line of an empty
// record with this key. A head-and-foot record of zeros holds no valid code
// character, so that type starts from a line of its own.
std::vector<std::uint8_t> recordWithKey(const scalelink_type_info_t& type, std::uint32_t key) {
    const auto size = static_cast<std::size_t>(type.recordSize);
    std::vector<std::uint8_t> blank(size, 0), record(size, 0);
    // The key goes into the first keyWidth bytes, lowest byte first: 0x0102 in two bytes becomes
    // 02 01. A width of 0 leaves the record all zeros.
    for (int i = 0; i < type.keyWidth; ++i) blank[i] = static_cast<std::uint8_t>(key >> (8 * i));
    char text[4096] = {};
    for (const auto& row : scalelink::registry::registrationTable()) {
        const auto& t = row.handler;
        // Rows that convert in one direction only cannot make the round trip and are passed over.
        if (row.code != type.code || !t.binToStr || !t.strToBin) continue;
        const int n = t.binToStr(blank.data(), size, text, sizeof text, ",");
        EXPECT_GT(n, 0) << type.name;
        // A negative n has been reported by the check above; it becomes an empty line here instead
        // of a huge length.
        std::string line(text, n > 0 ? static_cast<std::size_t>(n) : 0);
        if (type.code == 211) line = std::to_string(key) + ",1,3,Welcome|to our shop";
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        EXPECT_GT(t.strToBin(line.c_str(), line.size(), record.data(), size, ","), 0) << type.name;
    }
    return record;
}

TEST_F(Fleet, BackupRestoredToAnEmptyScaleBacksUpTheSame) {
    scalesim::Simulator full;
    ASSERT_TRUE(started(full));
    // Every type at its first and last key, and records whose fields differ
    // between the line a read gives and the line a write takes.
    for (const auto& type : masterTypes()) {
        // The lower key is keyMin + 1 and not keyMin itself; the upper one is keyMax.
        for (std::uint32_t key : {type.keyMin + 1, type.keyMax}) {
            // A type without a key has room for one record only, so it is stored once, on the pass
            // for keyMax.
            if (type.keyWidth == 0 && key != type.keyMax) continue;
            full.putRecord(static_cast<std::uint16_t>(type.code), recordWithKey(type, key));
        }
    }
    file("edges.txt",
         kPluMarker + "12,2001013,1,6.09,0,10,1,0,7,1.250,1,0,1,Apples,,,,,,,,,,,1\r\n");
    // Sent by the program instead of being put into the store, so these records take the same way
    // as a user's file.
    ASSERT_EQ(run(on(full) + "send edges.txt").exitCode, 0);
    file("tare.txt", "[QZ_STAND_FIRE,Tare,WRITE,0,0,0,0]\r\n3,250\r\n");
    ASSERT_EQ(run(on(full) + "send tare.txt").exitCode, 0);

    CommandOutcome r = run(on(full) + "backup -o first");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const fs::path first = m_temp.dir() / "first";
    auto manifest =
        nlohmann::json::parse(scalelink::test::fileText((first / "manifest.json").string()));
    // A type that the manifest leaves out reads as 0 in this map and fails the comparison if the
    // scale holds records of it.
    std::map<std::string, long> counts;
    for (auto& t : manifest["types"]) counts[t["type"]] = t["records"].get<long>();
    for (const auto& type : masterTypes()) {
        EXPECT_EQ(counts[type.name], full.records(static_cast<std::uint16_t>(type.code)).size())
            << type.name;
    }
    // Two records from the loop over the keys and the one that was sent; the same sum holds for
    // Tare.
    EXPECT_EQ(counts["PLU"], 3);
    EXPECT_EQ(counts["Tare"], 3);

    scalesim::Simulator empty;
    ASSERT_TRUE(started(empty));
    r = run(on(empty) + "restore first");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // Goes over the master types and not over the manifest, so a type that the backup forgot shows
    // up here.
    for (const auto& type : masterTypes()) {
        const auto code = static_cast<std::uint16_t>(type.code);
        EXPECT_EQ(empty.records(code), full.records(code)) << type.name;
    }
    r = run(on(empty) + "backup -o second");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Compares the data files byte by byte under the names in the first manifest; the two
    // manifests themselves are not compared.
    for (auto& t : manifest["types"]) {
        const std::string name = t["file"];
        EXPECT_EQ(scalelink::test::fileText((first / name).string()),
                  scalelink::test::fileText((m_temp.dir() / "second" / name).string()))
            << name;
    }

    // --delete clears what the backup does not hold; without it, it stays.
    empty.putRecord(kPlu, pluRecord(pluLine(55, "1.00", "Extra")));
    // PLU 55 is in the store but not in the backup: a plain restore has to leave it, and the one
    // with --delete has to remove it.
    ASSERT_EQ(run(on(empty) + "restore first").exitCode, 0);
    EXPECT_EQ(pluStore(empty).count(55), 1u);
    ASSERT_EQ(run(on(empty) + "restore --delete first").exitCode, 0);
    EXPECT_EQ(pluStore(empty).count(55), 0u);
    EXPECT_EQ(empty.records(kPlu), full.records(kPlu));
}

// A memory block: its address, then 512 bytes.
std::vector<std::uint8_t> bramBlock(std::uint32_t address, std::size_t used, std::uint8_t seed) {
    // 516 is the 4 address bytes, lowest first, and 512 of data. At most 512 may be used; the rest
    // stays 0.
    std::vector<std::uint8_t> block(516, 0);
    for (int i = 0; i < 4; ++i) block[i] = static_cast<std::uint8_t>(address >> (8 * i));
    // The values count up from the seed and wrap after 255, so a full block contains zeros too.
    // Different seeds let the test notice blocks that change places.
    for (std::size_t i = 0; i < used; ++i) block[4 + i] = static_cast<std::uint8_t>(seed + i);
    return block;
}

TEST_F(Fleet, BackupWithTheMemoryImageRestoresItBlockForBlock) {
    scalesim::Simulator full;
    ASSERT_TRUE(started(full));
    // Two whole blocks, and a tail of 100 bytes (one of them 0) under the last address.
    full.putRecord(802, bramBlock(0x40000, 512, 1));
    // 0x40000 plus 512 (0x200) is 0x40200, so the two blocks join without a gap.
    full.putRecord(802, bramBlock(0x40200, 512, 7));
    // The last of the 100 bytes is 3 + 99 = 102, not 0, so the tail's end can be told from the
    // padding. The 0 set at position 50 must survive, which it would not if the data were cut at
    // the first zero.
    auto tail = bramBlock(0xFFFFFFFF, 100, 3);
    tail[4 + 50] = 0;
    full.putRecord(802, tail);

    ASSERT_EQ(run(on(full) + "backup --bram -o b").exitCode, 0);
    const std::string image = scalelink::test::fileText(m_temp.path("b/bram.img"));
    // Two blocks of 512 and the tail's 100 bytes; its 412 bytes of padding are not in the file.
    EXPECT_EQ(image.size(), 1024u + 100u);
    EXPECT_EQ(scalelink::test::fileText(m_temp.path("b/bram.txt")),
              "BRAM image,BRAM,WRITE,0,0,0,bram.img,bram.img\r\n");

    scalesim::Simulator empty;
    ASSERT_TRUE(started(empty));
    CommandOutcome r = run(on(empty) + "restore b");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // Compares all 516 bytes of each block, so the restore must also bring back the tail's address
    // and its padding.
    EXPECT_EQ(empty.records(802), full.records(802));
    ASSERT_EQ(run(on(empty) + "backup --bram -o again").exitCode, 0);
    EXPECT_EQ(scalelink::test::fileText(m_temp.path("again/bram.img")), image);

    // An image changed after the backup is refused before anything is sent.
    m_temp.write("b/bram.img", image.substr(0, 600));
    // The store and the frames of the earlier restore are cleared, so that the frame check below
    // speaks for the refused one alone.
    empty.clearStore();
    empty.clearFrames();
    r = run(on(empty) + "restore b");
    EXPECT_EQ(r.exitCode, 6);
    EXPECT_NE(r.err.find("bram.img does not have the checksum"), std::string::npos) << r.err;
    EXPECT_TRUE(empty.frames().empty());

    // A scale whose image has a gap cannot be saved as an image file.
    full.putRecord(802, bramBlock(0x40600, 512, 9));
    // With 0x40600 added, the blocks at 0x40000 and 0x40200 are followed by a hole at 0x40400, the
    // address the message names. In a plain image file a block's place is its address, so the hole
    // cannot be expressed.
    r = run(on(full) + "backup --bram -o gap");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("no block at memory block 00040400"), std::string::npos) << r.err;
    // A backup that failed must not leave a manifest, or the directory would look complete to a
    // later restore.
    EXPECT_FALSE(fs::exists(m_temp.dir() / "gap" / "manifest.json"));
}

TEST_F(Fleet, RestoreRefusesADamagedBackupBeforeSendingAnything) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    sim.putRecord(kPlu, pluRecord(pluLine(1, "1.00", "One")));
    ASSERT_EQ(run(on(sim) + "backup -o b").exitCode, 0);
    const fs::path dir = m_temp.dir() / "b";
    // Both originals are kept in memory, to be put back after each case.
    const std::string plu = scalelink::test::fileText((dir / "plu.txt").string());
    const std::string manifest = scalelink::test::fileText((dir / "manifest.json").string());
    struct Case {
        const char* what;
        std::string file;
        std::string content;
        const char* message;
    };
    // The new price has the same length and is valid, so nothing but the checksum can give the
    // change away. The text must contain "1.00", as replace throws when find returns npos.
    std::string priced = plu;
    priced.replace(priced.find("1.00"), 4, "9.00");
    // Nine characters are plu.txt and its two quotes.
    std::string escaping = manifest;
    escaping.replace(escaping.find("\"plu.txt\""), 9, "\"../plu.txt\"");
    // Sealed again after the change, so that the refusal comes from the path and not from a seal
    // that no longer fits.
    escaping = scalectl::test::sealedManifest(nlohmann::json::parse(escaping));
    const Case cases[] = {
        {"a price changed after the backup", "plu.txt", priced, "checksum"},
        {"a file gone", "plu.txt", "", "checksum"},
        {"the manifest is no JSON", "manifest.json", "{", "no manifest"},
        {"the manifest names a path outside", "manifest.json", escaping, "no file name"},
    };
    // Making the backup left frames behind; without this the check after the loop would fail even
    // if each restore was refused in time.
    sim.clearStore();
    sim.clearFrames();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_temp.write("b/" + c.file, c.content);
        CommandOutcome r = run(on(sim) + "restore b");
        EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Puts back both files whichever one the case replaced, so that each case meets one kind
        // of damage.
        m_temp.write("b/plu.txt", plu);
        m_temp.write("b/manifest.json", manifest);
    }
    EXPECT_TRUE(sim.frames().empty());
    // The untouched backup is accepted, which shows that the refusals above came from the damage.
    EXPECT_EQ(run(on(sim) + "restore b").exitCode, 0);
    EXPECT_EQ(pluStore(sim).size(), 1u);
}

// Every scale of a fleet at once, not in waves: 64 scales that each answer
// after a delay are all connected at the same moment, and every one ends up
// holding its file. Waves of 16 would never have more than 16 open.
TEST_F(Fleet, AFleetSyncServesEveryScaleAtOnce) {
    if (!kFleetFiles) GTEST_SKIP() << "scalectl was built without toml++: no fleet files";
    constexpr int kScales = 64;
    std::vector<std::unique_ptr<scalesim::Simulator>> sims;
    std::vector<std::pair<std::string, std::uint16_t>> deli;
    for (int i = 0; i < kScales; ++i) {
        sims.push_back(std::make_unique<scalesim::Simulator>());
        ASSERT_TRUE(started(*sims.back()));
        // The delay keeps each connection open far longer than the 20 ms between two looks of the
        // watcher, so that all 64 can be seen open together.
        sims.back()->setReplyDelay(std::chrono::milliseconds(300));
        deli.emplace_back("deli-" + std::to_string(i), sims.back()->port());
    }
    const std::string lines = pluLine(1, "9.99", "Ham") + pluLine(2, "4.50", "Cheese");
    file("deli.txt", kPluMarker + lines);
    file("bakery.txt", kPluMarker);
    file("shops.toml", fleetFile(deli, {}));

    // The flag is shared between the threads and has to be atomic. The peak is a plain number: the
    // watcher alone writes it, and it is read here only after join().
    std::atomic<bool> done{false};
    std::size_t peak = 0;
    std::thread watcher([&] {
        while (!done) {
            std::size_t open = 0;
            for (auto& sim : sims) open += sim->connections().open;
            peak = std::max(peak, open);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // No --jobs here, so the run must not hold any scale back.
    CommandOutcome r = run("sync --fleet shops.toml --json");
    done = true;
    watcher.join();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // Exactly one connection for each scale: fewer means that some had to wait, more that a scale
    // was connected twice at once.
    EXPECT_EQ(peak, static_cast<std::size_t>(kScales));
    for (auto& sim : sims) {
        const auto store = pluStore(*sim);
        EXPECT_EQ(store.size(), 2u);
        EXPECT_EQ(store.at(2), pluRecord(pluLine(2, "4.50", "Cheese")));
    }
    // --jobs still limits (a shorter delay: the waves of 4 now follow each other).
    for (auto& sim : sims) {
        // With the stores still full, the second sync would find no difference and have nothing to
        // write.
        sim->clearStore();
        sim->setReplyDelay(std::chrono::milliseconds(30));
    }
    // Both are reset before the new thread starts; a flag still true would end it at once, and the
    // old peak of 64 would break the limit.
    done = false;
    peak = 0;
    std::thread limited([&] {
        while (!done) {
            std::size_t open = 0;
            for (auto& sim : sims) open += sim->connections().open;
            peak = std::max(peak, open);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    r = run("sync --fleet shops.toml --jobs 4");
    done = true;
    limited.join();
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // A bound and not an exact number, because the samples can miss the moment when all four are
    // open.
    EXPECT_LE(peak, 4u);
    for (auto& sim : sims) EXPECT_EQ(pluStore(*sim).size(), 2u);
}

// Among live scales, exactly the dead ones are named: a port nobody listens
// on (refused) and a scale that takes the connection but never answers.
TEST_F(Fleet, StatusNamesExactlyTheDeadScales) {
    if (!kFleetFiles) GTEST_SKIP() << "scalectl was built without toml++: no fleet files";
    std::vector<std::unique_ptr<scalesim::Simulator>> live;
    std::vector<std::pair<std::string, std::uint16_t>> deli;
    for (int i = 0; i < 8; ++i) {
        live.push_back(std::make_unique<scalesim::Simulator>());
        ASSERT_TRUE(started(*live.back()));
        deli.emplace_back("live-" + std::to_string(i), live.back()->port());
    }
    scalesim::Simulator silent;
    ASSERT_TRUE(started(silent));
    // The connection is accepted but no reply comes, so this scale fails by time-out, unlike the
    // refused port.
    silent.dropReplies(1000);
    const scalelink::testing::RefusedPort refusing;
    deli.emplace_back("dead-refused", refusing.port());
    deli.emplace_back("dead-silent", silent.port());
    file("deli.txt", kPluMarker);
    file("bakery.txt", kPluMarker);
    file("shops.toml", fleetFile(deli, {}));

    // On the test clock, so that the silent scale's time-out passes quickly.
    CommandOutcome r = runFast("status --fleet shops.toml --json");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::set<std::string> unreachable;
    std::map<std::string, std::string> reasons;
    const auto status = nlohmann::json::parse(r.out);
    for (auto& row : status["scales"]) {
        if (row["reachable"] == false) unreachable.insert(row["scale"].get<std::string>());
        // The document is const, and a const lookup does not add a missing key, so each row must
        // carry a reason, including the rows of scales that answer.
        reasons[row["scale"]] = row["reason"];
    }
    // Comparing the whole set fails in both directions: when a dead scale is missing and when a
    // live one is named.
    EXPECT_EQ(unreachable, (std::set<std::string>{"dead-refused", "dead-silent"})) << r.out;
    EXPECT_NE(reasons["dead-refused"].find("refused"), std::string::npos);
    // A scale that answers ping is never told to check that it does.
    for (auto& [name, reason] : reasons) EXPECT_EQ(reason.find("ping"), std::string::npos) << name;
}

}  // namespace

#endif
