// Whole jobs against scales and disks that misbehave: a scale that restarts
// empty, answers that come late, a full disk, a manifest that contradicts
// itself, a trace that cannot be written. Each is checked by the exit code
// and by what the scale and the files hold afterwards.
#if defined(SCALELINK_HAVE_SCALESIM) && defined(SCALECTL_EXECUTABLE)

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "reliability/job_faults.h"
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
using scalelink::test::kPlu;
using scalelink::test::kPluMarker;
using scalelink::test::kWriteCommand;
using scalelink::test::pluRecord;
using scalelink::test::pluStore;
using scalelink::test::started;

// Builds one line of a PLU text file: the key first, the price in the fourth field, the name last,
// closed by CR LF. The price and the name go in as given, with no quoting, so a comma in either
// would shift the fields after it.
std::string pluLine(int key, const std::string& price, const std::string& name) {
    return std::to_string(key) + ",0,0," + price + ",0,0,0,0,0,0.000,1,0,0," + name + "\r\n";
}

// Parses each line on its own, as a journal holds one JSON document per line. Empty lines are
// passed over. A line that is not JSON throws from parse, which gtest reports as a failure of the
// calling test.
std::vector<nlohmann::json> jsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty()) lines.push_back(nlohmann::json::parse(l));
    }
    return lines;
}

// PLU first..last, each line's price from the key and the version given.
std::string pluLines(int first, int last, int version) {
    std::string text;
    for (int k = first; k <= last; ++k) {
        // The cents run from 10 to 99, so there are two digits for each key: key 1 at version 5
        // gives 5.11, key 90 gives 5.10. Keys 90 apart share a price (1 and 91) and differ by name
        // and key. The version is the whole part of the price, so two versions of the same key
        // never make equal lines.
        text += pluLine(k, std::to_string(version) + "." + std::to_string(10 + k % 90),
                        "Item" + std::to_string(k));
    }
    return text;
}

// Puts the records straight into the simulator's store, without a scalectl run. getline takes off
// only the LF, so pluRecord is handed a line that still ends in CR.
void putPlus(scalesim::Simulator& sim, int first, int last, int version) {
    std::istringstream in(pluLines(first, last, version));
    for (std::string l; std::getline(in, l);) sim.putRecord(kPlu, pluRecord(l));
}

// Runs the real scalectl executable in a temporary folder. gtest builds a new fixture for each
// test, so files written by one test are not seen by the next, while several runs within one test
// share them.
class WholeJob : public ::testing::Test {
  protected:
    // Commands name their files relative to m_temp ("p.txt", "b"), the same folder that read()
    // looks in. With clockScale left at 0 the environment string is empty and the run keeps normal
    // time; the time-out tests pass kFastClock so as not to wait the full seconds.
    CommandOutcome run(const std::string& args, int clockScale = 0) {
        return scalelink::test::runScalectl(
            SCALECTL_EXECUTABLE, args, m_temp,
            {m_temp.dir().string(),
             {},
             clockScale > 0 ? scalelink::test::testClockEnvironment(clockScale) : std::string()});
    }
    // Ends in a blank so that the command can be appended directly.
    static std::string on(const scalesim::Simulator& sim) {
        return "--scale " + sim.descriptor() + " ";
    }
    std::string read(const std::string& name) const {
        return scalelink::test::fileText(m_temp.path(name));
    }
    scalelink::test::TempDir m_temp;
};

// The line's connection count as scalectl reads it (core/line.cpp): the
// header's member once it declares one, else the member as it will be
// declared, where the library says it filled it.
template <typename Info>
bool countsConnections(int handle) {
    // This has to stay inside a template: the branch not taken is dropped only because Info is a
    // template parameter. In a plain function both branches would be compiled, and naming a member
    // the header lacks would be an error.
    if constexpr (requires(Info i) { i.connections; }) {
        Info info{};
        info.size = sizeof info;
        return scalelink_scale_info(handle, &info, sizeof info) == 0 &&
               info.size >= offsetof(Info, connections) + sizeof info.connections;
    } else {
        // Stands in for a later, longer form of the struct: the known part followed by the count.
        // The size passed covers both, and the answer counts only if the size read back after the
        // call reaches to the end of the added member.
        struct Later {
            Info info;
            unsigned long connections;
        } got{};
        got.info.size = sizeof got;
        return scalelink_scale_info(handle, &got.info, sizeof got) == 0 &&
               got.info.size >= sizeof got;
    }
}

// Opens a line of its own in this process, apart from any scalectl run. The checks run in order:
// the type must come back as 6 before the line's info is asked for. The result is kept in a
// variable so that kill_line is reached on either answer. The frames this may leave on the
// simulator are why callers clear them before they count.
bool libraryCountsConnections(const scalesim::Simulator& sim) {
    const int handle = 4242;
    if (setup_line(sim.descriptor().c_str(), nullptr, nullptr, 0, handle) == 0) return false;
    const bool counts =
        Check_Scale_type(handle) == 6 && countsConnections<scalelink_scale_info_t>(handle);
    kill_line(handle);
    return counts;
}

// --- A closed connection is not a time-out ---

TEST_F(WholeJob, ExitCodesFollowTheLastErrorOfIdentificationAndTransfers) {
    struct Case {
        const char* what;
        const char* fault;  // on the scale before the command
        const char* command;
        int exitCode;
        const char* says;
    };
    // The exit code tells the kinds of failure apart: 3 for a connection closed or reset, 5 for an
    // answer that makes no sense, 4 for silence. The last row moves the close to a later frame, so
    // that identification is over and the message speaks of reading.
    const Case cases[] = {
        {"closed on the clock frame", "close-after=1", "identify", 3, "while identifying"},
        {"reset on the clock frame", "reset-after=1", "identify", 3, "while identifying"},
        {"garbage for an answer", "endless", "identify", 5, "identifying"},
        {"silent", "drop=1000", "identify", 4, "no reply within 5 s"},
        {"closed during a read", "close-after=3", "read PLU", 3, "dropped while reading"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new simulator for each row, so that a fault set for one cannot reach the next.
        scalesim::Simulator sim;
        ASSERT_TRUE(started(sim));
        putPlus(sim, 1, 5, 1);
        ASSERT_TRUE(sim.setFault(c.fault));
        CommandOutcome r = run(on(sim) + c.command, scalelink::test::kFastClock);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Only the silent scale may be reported as a time-out; in the other rows that text would
        // send the user looking for the wrong cause.
        if (c.exitCode != 4) {
            EXPECT_EQ(r.err.find("no reply within"), std::string::npos) << r.err;
        }
    }
}

// --- The journal tells what the scale holds ---

// The scale keeps each write frame at once, but answers it after the line's
// time-out: the records are on the scale although no answer said so.
TEST_F(WholeJob, AWriteAnsweredTooLateIsJournaledAsTheReadBackFindsIt) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    m_temp.write("p.txt", kPluMarker + pluLines(1, 3, 1));
    // 5 s on the test clock is 100 ms: 400 ms is late.
    ASSERT_TRUE(sim.setFault("delay-write=400"));
    // The test clock runs 50 times as fast (5 s in 100 ms), so an answer held back 400 ms comes
    // after 20 s by scalectl's reckoning, four times the limit.
    CommandOutcome r = run(on(sim) + "sync --journal j.jsonl p.txt", scalelink::test::kFastClock);
    EXPECT_EQ(r.exitCode, 4) << "the scale did not answer in time: " << r.err;
    ASSERT_EQ(pluStore(sim).size(), 3u);
    const auto lines = jsonLines(read("j.jsonl"));
    // Three record lines and one closing line with the exit code. The records read "ok" while the
    // run still ends with 4: the journal states what is on the scale, the exit code that the
    // answers did not come in time.
    ASSERT_EQ(lines.size(), 4u) << read("j.jsonl");
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i].value("result", ""), "ok") << lines[i].dump();
    }
    EXPECT_EQ(lines[3].value("exit", -1), 4);
}

// --- Output files on a full disk ---

// A tmpfs of 64 KB, filled to the last byte; unmounted at the end.
class FullFileSystem {
  public:
    // A mount that is refused does not throw: the reason is kept for whyNot(), which the test must
    // ask before it relies on the disk being full. Files for the disk have to be written after
    // this, since a mount hides what the folder held before.
    explicit FullFileSystem(const fs::path& dir) : m_dir(dir) {
        fs::create_directories(dir);
        if (::geteuid() != 0) {
            m_why = "not root: no tmpfs can be mounted";
            return;
        }
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) {
            m_why = std::string("mount failed: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
    }
    ~FullFileSystem() {
        // Detaching works even if something still has a file open there. The disk is a local of
        // the test body, so it is unmounted before the fixture's m_temp is destroyed.
        if (m_mounted) ::umount2(m_dir.c_str(), MNT_DETACH);
    }
    const std::string& whyNot() const { return m_why; }
    void fill() {
        std::ofstream out(m_dir / "filler", std::ios::binary);
        // The flush after each block hands it to the kernel at once, so that a lack of space shows
        // in the stream's state and ends the loop at the next write. Without it the failure would
        // surface only when the stream's own buffer ran over.
        const std::string block(4096, 'x');
        while (out.write(block.data(), block.size())) out.flush();
    }
    void makeRoom() { fs::remove(m_dir / "filler"); }
    // Sorted because a directory iterator gives no fixed order, and two listings are compared with
    // each other.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(m_dir)) {
            out.push_back(fs::relative(e.path(), m_dir).string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

  private:
    fs::path m_dir;
    bool m_mounted = false;
    std::string m_why;
};

TEST_F(WholeJob, OutputOnAFullDiskFailsAndLeavesTheOldFile) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    putPlus(sim, 1, 20, 1);
    // Devices are written in place, every write checked.
    m_temp.write("one.txt", pluLine(1, "1.00", "One"));
    // Linux lets /dev/full be opened but fails each write to it with "no space left", so these
    // cases need neither root nor a mount.
    for (const char* command :
         {"read PLU -o /dev/full", "convert PLU --to-bin -i one.txt -o /dev/full"}) {
        SCOPED_TRACE(command);
        CommandOutcome r = run(on(sim) + command);
        EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
        EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    }
    CommandOutcome r = run(on(sim) + "sync --journal /dev/full --json " +
                           m_temp.write("p.txt", kPluMarker + pluLines(1, 2, 5)));
    EXPECT_EQ(r.exitCode, 6) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_NE(doc.value("journal_error", "").find("/dev/full"), std::string::npos) << r.out;
    EXPECT_NE(doc.value("error", ""), "") << r.out;
    // The sync did its work although the journal could not be written: PLU 1 now has version 5's
    // price, 5.11, in place of 1.11. Exit 6 here therefore does not mean that the scale is
    // unchanged.
    EXPECT_EQ(pluStore(sim).at(1), pluRecord(pluLine(1, "5.11", "Item1")));

    FullFileSystem disk(m_temp.dir() / "full");
    // The checks on /dev/full above have run by now and still count: gtest reports a test with a
    // failed check as failed even if it is skipped later.
    if (!disk.whyNot().empty()) GTEST_SKIP() << "no full file system: " << disk.whyNot();
    // The old files go in before fill(), as there is no room for them afterwards. The list of
    // names is taken after it, so it includes the filler.
    m_temp.write("full/prices.txt", "old prices\n");
    fs::create_directories(m_temp.dir() / "full" / "b");
    m_temp.write("full/b/manifest.json", "old manifest\n");
    disk.fill();
    const auto before = disk.names();
    for (const char* command : {"read PLU -o full/prices.txt", "backup -o full/b"}) {
        SCOPED_TRACE(command);
        r = run(on(sim) + command);
        EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
        EXPECT_EQ(read("full/prices.txt"), "old prices\n");
        EXPECT_EQ(read("full/b/manifest.json"), "old manifest\n");
        EXPECT_EQ(disk.names(), before) << "no temporary file is left behind";
    }
    r = run(on(sim) + "sync --journal full/j.jsonl p.txt");
    EXPECT_EQ(r.exitCode, 6) << r.err;

    // With room, through a link: the file it names is replaced, the link kept.
    disk.makeRoom();
    // The link's target is relative and so is resolved from the link's own folder, full. Replacing
    // the link instead of its target would leave prices.txt with the old text, which the last two
    // checks would show.
    fs::create_symlink("prices.txt", m_temp.dir() / "full" / "link.txt");
    r = run(on(sim) + "read PLU -o full/link.txt");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(m_temp.dir() / "full" / "link.txt"));
    EXPECT_NE(read("full/prices.txt").find("Item20"), std::string::npos);
}

// --- Backup manifests that contradict themselves ---

nlohmann::json& entry(nlohmann::json& manifest, const std::string& type) {
    // Returns a reference into the manifest, so callers can change the entry in place. With two
    // entries of one type the first is returned; with none it throws, which ends the test instead
    // of changing nothing unnoticed.
    for (auto& e : manifest["types"]) {
        if (e["type"] == type) return e;
    }
    throw std::runtime_error("no entry " + type);
}

class Manifests : public WholeJob {
  protected:
    // Takes a real backup of six PLUs and keeps its manifest and PLU file in memory, so that tests
    // can damage the files on disk and start again from the good text. If an assertion fails here,
    // gtest does not run the test body.
    void SetUp() override {
        ASSERT_TRUE(started(m_sim));
        putPlus(m_sim, 1, 6, 1);
        ASSERT_EQ(run(on(m_sim) + "backup -o b").exitCode, 0);
        m_manifest = nlohmann::json::parse(read("b/manifest.json"));
        m_plu = read("b/plu.txt");
    }
    scalesim::Simulator m_sim;
    nlohmann::json m_manifest;
    std::string m_plu;
};

TEST_F(Manifests, ANewManifestListsEveryTypeReadAndChecksItself) {
    EXPECT_EQ(m_manifest["scalectl_backup"], 2);
    const auto& listed = m_manifest["types_backed_up"];
    ASSERT_EQ(listed.size(), m_manifest["types"].size());
    for (const auto& e : m_manifest["types"]) {
        EXPECT_NE(std::find(listed.begin(), listed.end(), e["type"]), listed.end()) << e.dump();
        EXPECT_EQ(e.value("ended", ""), "end-of-range") << e.dump();
    }
    EXPECT_EQ(entry(m_manifest, "PLU")["records"], 6);
    // The checksum is the one the documentation defines.
    EXPECT_EQ(scalectl::test::sealedManifest(m_manifest), read("b/manifest.json"));
}

TEST_F(Manifests, ContradictionsAreRefusedBeforeAnythingIsSent) {
    // Another file of the same type, whole, its checksum the entry's.
    m_temp.write("b/plu2.txt", m_plu);
    // Each change is applied to a fresh copy of the good manifest. With seal set, the checksum is
    // made to fit the changed text; otherwise the refusal would come from the checksum and the
    // contradiction itself would go untested. The one row without it tests just that checksum.
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> change;
        bool seal;  // with a checksum that fits the change
        const char* says;
    };
    const Case cases[] = {
        {"a second PLU entry naming another file",
         [&](nlohmann::json& m) {
             nlohmann::json second = entry(m, "PLU");
             second["file"] = "plu2.txt";
             m["types"].push_back(second);
         },
         true, "two entries for PLU"},
        {"an entry removed",
         [](nlohmann::json& m) {
             auto& types = m["types"];
             for (auto it = types.begin(); it != types.end(); ++it) {
                 if ((*it)["type"] == "PLU") {
                     // Erasing makes the iterator invalid, so the loop has to stop here.
                     types.erase(it);
                     break;
                 }
             }
         },
         true, "has no entry for it"},
        {"an entry not among the types read",
         [](nlohmann::json& m) {
             auto& listed = m["types_backed_up"];
             listed.erase(std::find(listed.begin(), listed.end(), "PLU"));
         },
         true, "is not in \"types_backed_up\""},
        {"a changed count, not sealed again",
         [](nlohmann::json& m) { entry(m, "PLU")["records"] = 5; }, false,
         "manifest_sha256 does not match"},
        {"the version as a string", [](nlohmann::json& m) { m["scalectl_backup"] = "2"; }, true,
         "\"scalectl_backup\" of the manifest is string where number belongs"},
        {"a count as a string", [](nlohmann::json& m) { entry(m, "PLU")["records"] = "6"; }, true,
         "\"records\" of entry"},
        {"types_backed_up as an object",
         [](nlohmann::json& m) { m["types_backed_up"] = nlohmann::json::object(); }, true,
         "\"types_backed_up\" of the manifest is object where array belongs"},
        {"an unknown version", [](nlohmann::json& m) { m["scalectl_backup"] = 7; }, true,
         "version 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nlohmann::json m = m_manifest;
        c.change(m);
        std::string text = m.dump(2) + "\n";
        if (c.seal) text = scalectl::test::sealedManifest(m);
        m_temp.write("b/manifest.json", text);
        m_sim.clearStore();
        // Clears the frames left by the backup in SetUp and by earlier rows, so that an empty list
        // after the run speaks for this restore alone.
        m_sim.clearFrames();
        CommandOutcome r = run(on(m_sim) + "restore --delete b");
        EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(m_sim.frames().empty()) << "nothing is sent";
    }
}

// A version 1 manifest has nothing to check itself with: it restores, with
// a warning, and its files are still checked one by one.
TEST_F(Manifests, VersionOneStillRestoresWithAWarning) {
    nlohmann::json m = m_manifest;
    // Turns the good manifest into a version 1 one: the number changes, and the list, the checksum
    // and the "ended" members go. It is written without a seal.
    m["scalectl_backup"] = 1;
    m.erase("types_backed_up");
    m.erase("manifest_sha256");
    for (auto& e : m["types"]) e.erase("ended");
    m_temp.write("b/manifest.json", m.dump(2));
    m_sim.clearStore();
    CommandOutcome r = run(on(m_sim) + "restore b");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("version 1 manifest"), std::string::npos) << r.err;
    EXPECT_EQ(pluStore(m_sim).size(), 6u);

    // The file now has seven records while its entry still tells of the six-record file. The
    // restore must stop with 6 before the first record, so the store just cleared stays empty.
    m_temp.write("b/plu.txt", m_plu + pluLine(7, "7.00", "Seven"));
    m_sim.clearStore();
    r = run(on(m_sim) + "restore b");
    EXPECT_EQ(r.exitCode, 6) << r.err;
    EXPECT_TRUE(pluStore(m_sim).empty());
}

// --- The whole-job rows of docs/faults.md ---

using scalelink::reliability::JobFaultRow;
using scalelink::reliability::jobFaultRows;
using scalelink::reliability::JobSetup;

// The parameter is an index into jobFaultRows(), not the row itself; the row's name gets into a
// failure message through SCOPED_TRACE.
class JobFaults : public WholeJob, public ::testing::WithParamInterface<std::size_t> {};

// Each row goes through the same steps: prepare by its setup, set the fault, run the command,
// compare. The fault is set only after the preparation, so the runs that count frames or take a
// backup are undisturbed.
TEST_P(JobFaults, EndAsTheTableSays) {
    const JobFaultRow& row = jobFaultRows()[GetParam()];
    SCOPED_TRACE(row.name);
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    putPlus(sim, 1, 120, 1);
    // The file holds the same 120 keys as the scale at version 2 instead of 1, so each record
    // differs (1.11 against 2.11 for PLU 1) and a record that was not sent can be told from one
    // that was.
    m_temp.write("b.txt", kPluMarker + pluLines(1, 120, 2));
    std::string fault = row.scalesim;
    switch (row.setup) {
        case JobSetup::RestartAfterReadPass:
        case JobSetup::RestartMidReadPass: {
            if (!libraryCountsConnections(sim)) {
                GTEST_SKIP() << "this library does not count a line's connections yet";
            }
            // The read pass is the frames of the same job on a scale that
            // does not restart, less its writes and read-backs: a diff, or
            // for a backup the backup itself.
            const bool backup = std::string(row.command).find("backup") == 0;
            sim.clearFrames();
            run(on(sim) + (backup ? "backup -o counted" : "diff b.txt"));
            std::size_t frame = sim.frames().size();
            // Halves the count to strike in the middle of the pass: 13 frames give 6.
            if (row.setup == JobSetup::RestartMidReadPass) frame /= 2;
            // The table writes the frame number as %d, filled in here because it is known only
            // after counting. A row with one of these setups must contain it: without it find
            // gives npos and replace throws.
            fault.replace(fault.find("%d"), 2, std::to_string(frame));
            break;
        }
        case JobSetup::RestartAfterFirstType: {
            if (!libraryCountsConnections(sim)) {
                GTEST_SKIP() << "this library does not count a line's connections yet";
            }
            // The backup is taken at version 2 and the scale then set back to version 1, so the
            // restore has all 120 PLUs to change.
            sim.clearStore();
            putPlus(sim, 1, 120, 2);
            ASSERT_EQ(run(on(sim) + "backup -o saved").exitCode, 0);
            // The frames of the same restore on a scale that does not
            // restart: the fault strikes on the first one after the PLUs'.
            sim.clearStore();
            putPlus(sim, 1, 120, 1);
            sim.clearFrames();
            ASSERT_EQ(run(on(sim) + row.command).exitCode, 0);
            const auto frames = sim.frames();
            std::size_t lastPlu = 0;
            for (std::size_t i = 0; i < frames.size(); ++i) {
                // Keeps the position counted from 1: a last PLU frame at index 9 gives 10, and the
                // fault is set for frame 11. The assertion below makes sure that such a frame
                // exists, as otherwise the fault would never strike.
                if (frames[i].dataType == kPlu) lastPlu = i + 1;
            }
            ASSERT_LT(lastPlu, frames.size()) << "other types follow the PLUs";
            fault.replace(fault.find("%d"), 2, std::to_string(lastPlu + 1));
            // The counting run has already restored version 2. The store goes back to version 1 so
            // that the run under test sends the same frames as the one counted.
            sim.clearStore();
            putPlus(sim, 1, 120, 1);
            break;
        }
        case JobSetup::TwoPluEntries: {
            ASSERT_EQ(run(on(sim) + "backup -o saved").exitCode, 0);
            auto m = nlohmann::json::parse(read("saved/manifest.json"));
            nlohmann::json second = entry(m, "PLU");
            second["file"] = "plu2.txt";
            m["types"].push_back(second);
            m_temp.write("saved/plu2.txt", read("saved/plu.txt"));
            // Sealed again, so the checksum fits and the two entries are the only thing left to
            // object to.
            m_temp.write("saved/manifest.json", scalectl::test::sealedManifest(m));
            break;
        }
        case JobSetup::Fault:
        case JobSetup::FullDisk:
            break;
    }
    if (!fault.empty()) {
        std::string error;
        // A simulator that does not know the fault skips the row with its own message, so the row
        // is not run without its fault and taken for passed.
        if (!sim.setFault(fault, &error)) GTEST_SKIP() << "this scalesim: " << error;
    }
    sim.clearFrames();
    // Both are taken after the preparation: only the frames and changes of the command under test
    // count below.
    const auto before = pluStore(sim);
    CommandOutcome r = run(on(sim) + row.command);
    EXPECT_EQ(r.exitCode, row.exitCode) << r.out << r.err;
    const auto after = pluStore(sim);
    switch (row.setup) {
        case JobSetup::RestartAfterReadPass:
        case JobSetup::RestartMidReadPass:
        case JobSetup::RestartAfterFirstType:
            if (row.exitCode == 0) {
                std::istringstream in(pluLines(1, 120, 2));
                std::size_t held = 0;
                for (std::string l; std::getline(in, l);) {
                    const auto record = pluRecord(l);
                    // The key's low two bytes, lowest first: key 120 is 0x78 0x00, and 300 would
                    // be 0x2C 0x01, 44 + 256. Looking with count before at keeps a missing record
                    // from throwing, so it lowers the number held instead.
                    const std::uint32_t key = record[0] | record[1] << 8;
                    held += after.count(key) && after.at(key) == record ? 1 : 0;
                }
                EXPECT_EQ(held, 120u) << r.err;
            } else {
                // A backup that failed must leave no manifest behind, since a restore would take
                // the folder for a whole backup.
                EXPECT_FALSE(fs::exists(m_temp.path("saved/manifest.json")));
            }
            break;
        case JobSetup::Fault:
            // Goes by the exit code the run really gave: a backup either succeeded and lists all
            // 120 PLUs, or failed and has no manifest. There is no outcome in between.
            if (std::string(row.command).find("backup") == 0) {
                if (r.exitCode == 0) {
                    const auto m = nlohmann::json::parse(read("saved/manifest.json"));
                    EXPECT_EQ(entry(const_cast<nlohmann::json&>(m), "PLU")["records"], 120);
                } else {
                    EXPECT_FALSE(fs::exists(m_temp.path("saved/manifest.json")));
                }
            } else if (row.exitCode != 0) {
                EXPECT_NE(r.err.find("out of step"), std::string::npos) << r.err;
            }
            break;
        case JobSetup::FullDisk:
            EXPECT_EQ(r.out.find("read "), std::string::npos) << "no success claimed: " << r.out;
            EXPECT_NE(r.err.find("cannot write /dev/full"), std::string::npos) << r.err;
            break;
        case JobSetup::TwoPluEntries:
            EXPECT_NE(r.err.find("two entries for PLU"), std::string::npos) << r.err;
            EXPECT_TRUE(sim.frames().empty()) << "nothing is sent";
            EXPECT_EQ(after, before);
            break;
    }
}

// The range ends before size(), so each row of the table becomes one test, and a row added there
// needs no change here.
INSTANTIATE_TEST_SUITE_P(Rows, JobFaults, ::testing::Range<std::size_t>(0, jobFaultRows().size()));

// --- The trace says when it cannot write ---

TEST_F(WholeJob, ATraceThatCannotBeWrittenIsSaidOnceAndTheTransferGoesOn) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    putPlus(sim, 1, 4, 1);
    CommandOutcome r = run(on(sim) + "--trace /dev/full read PLU");
    // A trace that opens but cannot be written costs only a warning, and the transfer still ends
    // with 0. One that cannot be opened at all, as in the second run below, ends with 6.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Item4"), std::string::npos) << r.out;
    const std::size_t first = r.err.find("warning: trace: ");
    ASSERT_NE(first, std::string::npos) << r.err;
    // Searching from one past the first hit finds a second warning if there is one.
    EXPECT_EQ(r.err.find("warning: trace: ", first + 1), std::string::npos) << "once: " << r.err;
    EXPECT_NE(r.err.find(" trace lines could not be written"), std::string::npos) << r.err;

    r = run(on(sim) + "--trace /no/such/folder/t.log read PLU");
    EXPECT_EQ(r.exitCode, 6) << r.err;
    const std::string said = "cannot append the trace to /no/such/folder/t.log: ";
    ASSERT_NE(r.err.find(said), std::string::npos) << r.err;
    // More than two characters must follow the colon and blank, so a bare line end is not enough:
    // a reason has to be there.
    EXPECT_GT(r.err.size(), r.err.find(said) + said.size() + 2) << "and why: " << r.err;
}

}  // namespace

#endif
