// What scalectl will not do without being told: empty or thin out a type on
// a scale (sync and restore --delete), send a file of no records, move prices
// far (sync --max-change); and delete by range, which deletes only the keys
// that exist. Checked by what the simulator holds afterwards.
#if defined(SCALELINK_HAVE_SCALESIM) && defined(SCALECTL_EXECUTABLE)

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "scalectl/plu_store.h"
#include "scalelink.h"
#include "simulator.h"
#include "support/data_types.h"
#include "support/scalectl_runner.h"
#include "support/simulator_fixture.h"
#include "support/temp_files.h"

namespace {

using scalelink::test::CommandOutcome;
using scalelink::test::dataFrames;
using scalelink::test::kPlu;
using scalelink::test::kPluMarker;
using scalelink::test::pluRecord;
using scalelink::test::pluStore;
using scalelink::test::started;

std::string pluLine(std::uint32_t key, const std::string& price, const std::string& name = "Item") {
    return std::to_string(key) + ",0,0," + price + ",0,0,0,0,0,0.000,1,0,0," + name + "\r\n";
}

std::vector<std::uint32_t> keys(const std::map<std::uint32_t, std::vector<std::uint8_t>>& store) {
    std::vector<std::uint32_t> out;
    for (const auto& [key, record] : store) out.push_back(key);
    return out;
}

std::size_t framesOf(const scalesim::Simulator& sim, std::uint16_t command) {
    std::size_t n = 0;
    for (const auto& f : sim.frames()) n += f.dataType == kPlu && f.command == command;
    return n;
}

// PLU first..last at price 1.00 on the scale.
void fill(scalesim::Simulator& sim, std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t k = first; k <= last; ++k)
        sim.putRecord(kPlu, pluRecord(pluLine(k, "1.00")));
}

// A file of PLU first..last at price 1.00, the records fill() puts.
std::string pluFile(std::uint32_t first, std::uint32_t last) {
    std::string text = kPluMarker;
    for (std::uint32_t k = first; k <= last && last != 0; ++k) text += pluLine(k, "1.00");
    return text;
}

class Guards : public ::testing::Test {
  protected:
    CommandOutcome run(const std::string& args) {
        return scalelink::test::runScalectl(SCALECTL_EXECUTABLE, args, m_temp,
                                            {m_temp.dir().string(), {}, {}});
    }
    static std::string on(const scalesim::Simulator& sim) {
        return "--scale " + sim.descriptor() + " ";
    }
    std::string file(const std::string& name, const std::string& content) {
        return m_temp.write(name, content);
    }
    scalelink::test::TempDir m_temp;
};

// The limit is "more than 10% and more than 20": 21 of 100 is refused, 20 of
// 100 is not, and 25 of 300 (8%) is not either.
TEST_F(Guards, SyncDeleteRefusesToEmptyOrThinOutAType) {
    struct Case {
        const char* what;
        std::uint32_t held;                 // the scale holds PLU 1..held
        std::uint32_t fileFirst, fileLast;  // the file holds these (0, 0: none)
        const char* flags;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {"a header-only file", 100, 0, 0, "", 6, "would delete all 100 PLU records"},
        {"a header-only file with --yes", 100, 0, 0, "--yes ", 6, "scalectl delete-all PLU"},
        {"21 of 100", 100, 22, 100, "", 6, "would delete 21 of the 100 PLU records"},
        {"21 of 100, --max-delete 20", 100, 22, 100, "--max-delete 20 ", 6, "--max-delete 21"},
        {"21 of 100, --max-delete 21", 100, 22, 100, "--max-delete 21 ", 0, ""},
        {"21 of 100, --yes", 100, 22, 100, "--yes ", 0, ""},
        {"20 of 100", 100, 21, 100, "", 0, ""},
        {"25 of 300", 300, 26, 300, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scalesim::Simulator sim;
        ASSERT_TRUE(started(sim));
        fill(sim, 1, c.held);
        const auto before = pluStore(sim);
        file("p.txt", pluFile(c.fileFirst, c.fileLast));
        CommandOutcome r = run(on(sim) + "sync --delete " + c.flags + "p.txt");
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (c.exitCode != 0) {
            EXPECT_EQ(pluStore(sim), before) << "nothing deleted";
            EXPECT_EQ(framesOf(sim, scalelink::catalog::kDelete), 0u);
        } else {
            EXPECT_EQ(pluStore(sim).size(), c.fileLast - c.fileFirst + 1);
        }
    }
}

// A backup of a scale of 5 PLU restored with --delete onto a scale of 100:
// refused before any type is written, then allowed.
TEST_F(Guards, RestoreDeleteIsGuardedBeforeAnythingIsSent) {
    scalesim::Simulator small, big;
    ASSERT_TRUE(started(small));
    ASSERT_TRUE(started(big));
    fill(small, 1, 5);
    small.putRecord(scalelink::test::kTare, {7, 0, 1, 0, 0, 0});
    ASSERT_EQ(run(on(small) + "backup -o saved").exitCode, 0);
    fill(big, 1, 100);
    const auto before = pluStore(big);

    CommandOutcome r = run(on(big) + "restore --delete saved");
    EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
    EXPECT_NE(r.err.find("would delete 95 of the 100 PLU records"), std::string::npos) << r.err;
    EXPECT_EQ(pluStore(big), before);
    EXPECT_TRUE(big.records(scalelink::test::kTare).empty()) << "no type restored before refusing";

    r = run(on(big) + "restore --delete --max-delete 95 saved");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(pluStore(big), pluStore(small));
}

TEST_F(Guards, SendRefusesAFileOfNoRecordsUnlessAllowed) {
    struct Case {
        const char* what;
        std::string content;
    };
    const Case cases[] = {
        {"a marker line alone", kPluMarker},
        {"a marker line and blank lines", kPluMarker + "\r\n\r\n"},
        {"a delete-all line alone (mode 3)", "D:A\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scalesim::Simulator sim;
        ASSERT_TRUE(started(sim));
        fill(sim, 1, 3);
        const std::string f = file("empty.txt", c.content);
        CommandOutcome r = run(on(sim) + "send " + f);
        EXPECT_EQ(r.exitCode, 6) << r.out << r.err;
        EXPECT_NE(r.err.find("holds no records"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--allow-empty"), std::string::npos) << r.err;
        EXPECT_TRUE(sim.frames().empty()) << "the scale is not touched";
        EXPECT_EQ(pluStore(sim).size(), 3u);

        r = run(on(sim) + "send --allow-empty " + f);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    }
}

// The scale holds PLU 99, 101, 105, 110 and 111: deleting 101..110 reads the
// range once and deletes the three that are there.
TEST_F(Guards, DeleteRemovesOnlyTheKeysThatExist) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    for (std::uint32_t k : {99u, 101u, 105u, 110u, 111u}) {
        sim.putRecord(kPlu, pluRecord(pluLine(k, "1.00")));
    }
    // A window of 1, so that the read pass's requests can be counted one by one.
    CommandOutcome r = run(on(sim) + "delete --window 1 PLU 101 110");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("deleted 3 PLU records (3 existed in 101..110)"), std::string::npos)
        << r.out;
    EXPECT_EQ(keys(pluStore(sim)), (std::vector<std::uint32_t>{99, 111}));
    EXPECT_EQ(framesOf(sim, scalelink::catalog::kDelete), 3u) << "one delete per record";
    EXPECT_LE(framesOf(sim, scalelink::catalog::kReadGreaterOrEqual), 5u) << "one read pass";

    r = run(on(sim) + "--json delete PLU 101 110");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["existed"], 0);
    EXPECT_EQ(doc["deleted"], 0);
    r = run(on(sim) + "delete PLU 101 110");
    EXPECT_NE(r.out.find("deleted 0 PLU records (none existed in 101..110)"), std::string::npos)
        << r.out;

    // A range of a billion keys costs what the records in it cost.
    r = run(on(sim) + "delete PLU 1 999999999");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("deleted 2 PLU records (2 existed in 1..999999999)"), std::string::npos)
        << r.out;
    EXPECT_TRUE(pluStore(sim).empty());
}

// The scale's prices are 2.00 (PLU 1), 1.00 (PLU 2) and 0.00 (PLU 3); the
// limit is compared in exact decimals: 2.00 to 2.20 is 10%, not more.
TEST_F(Guards, MaxChangeRefusesPricesThatMoveTooFar) {
    struct Case {
        const char* what;
        std::string file;
        const char* flags;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {"10% exactly", pluLine(1, "2.20") + pluLine(2, "1.00"), "--max-change 10 ", 0, ""},
        {"10% down", pluLine(1, "1.80") + pluLine(2, "0.90"), "--max-change 10 ", 0, ""},
        {"one cent past 10%", pluLine(1, "2.21") + pluLine(2, "1.00"), "--max-change 10 ", 6,
         "1 prices of"},
        {"multiplied by 100", pluLine(1, "200.00") + pluLine(2, "100.00"), "--max-change 50 ", 6,
         "PLU 1 price 2.00 -> 200.00, PLU 2 price 1.00 -> 100.00"},
        {"from nothing", pluLine(3, "0.01"), "--max-change 1000 ", 6, "PLU 3 price 0.00 -> 0.01"},
        {"no limit given", pluLine(1, "200.00"), "", 0, ""},
        {"new records have no old price", pluLine(4, "99.00"), "--max-change 1 ", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scalesim::Simulator sim;
        ASSERT_TRUE(started(sim));
        sim.putRecord(kPlu, pluRecord(pluLine(1, "2.00")));
        sim.putRecord(kPlu, pluRecord(pluLine(2, "1.00")));
        sim.putRecord(kPlu, pluRecord(pluLine(3, "0.00")));
        const auto before = pluStore(sim);
        const std::string f = file("p.txt", kPluMarker + c.file);
        CommandOutcome r = run(on(sim) + "sync " + c.flags + f);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (c.exitCode != 0) {
            EXPECT_EQ(pluStore(sim), before);
        } else {
            EXPECT_NE(pluStore(sim), before);
        }
    }
}

}  // namespace

#endif
