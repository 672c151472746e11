// scalectl with a shop's own files: CSV and JSON through --map onto the
// scale's records (what the map leaves out keeps the scale's values),
// refusals that send nothing, and the files told apart without a map.
#if defined(SCALELINK_HAVE_SCALESIM) && defined(SCALECTL_EXECUTABLE)

#include "scalectl/scalectl_run.h"
#include "scalelink.h"

namespace scalectl::test {
namespace {

// A PLU record as a read shows it, column by column (texts without their
// padding): 1 number, 3 word_attribute_1, 4 price, 5 byte_attribute_1,
// 10 weight, 14 name.
std::vector<std::string> pluColumns(const scalesim::Simulator& sim, std::uint32_t key) {
    // An unknown key yields an empty vector, not a failure here. Callers check for at least 15
    // entries (0 to 14) before they index, so a missing record fails the test instead of reading
    // past the end.
    const auto record = sim.record(kPlu, key);
    if (!record) return {};
    char text[1024] = {};
    // A negative n means the conversion failed. The loop below then does not run and the result
    // has two empty entries, which the callers' size check refuses as well.
    const int n = BinToStrPlu(record->data(), static_cast<unsigned long>(record->size()), text,
                              sizeof text, ",");
    std::vector<std::string> columns(1);  // index 0 unused: columns count from 1
    std::string cell;
    // Stopping at the CR keeps the line end out of column 14, the name.
    for (int i = 0; i < n && text[i] != '\r'; ++i) {
        // The split knows no quoting, so a comma inside a name would shift the columns. The names
        // used with this helper may hold ';' or quotes, but no comma.
        if (text[i] != ',') {
            cell += text[i];
            continue;
        }
        // For a cell that is empty or all blanks, find_last_not_of gives npos, and npos + 1 wraps
        // to 0, so the column becomes an empty string.
        columns.push_back(cell.substr(0, cell.find_last_not_of(' ') + 1));
        cell.clear();
    }
    // No comma follows the last column, so the loop leaves it in cell. Without this line the name
    // would be missing.
    columns.push_back(cell.substr(0, cell.find_last_not_of(' ') + 1));
    return columns;
}

// Frames other than the clock frame that reached the scale.
std::size_t dataFrames(const scalesim::Simulator& sim) {
    std::size_t n = 0;
    // The comparison adds 1 for a frame of another type and 0 for type 238.
    for (const auto& f : sim.frames()) n += f.dataType != 238;
    return n;
}

// PLU 101 as the scale holds it before a shop's file arrives.
const std::string kHeld =
    "[QZ_STAND_FIRE,PLU,WRITE,0,0,0,0]\r\n101,55,3,1.00,7,0,0,0,0,0.500,1,0,0,Old name\r\n";

// The text ends inside [columns]. A case may append further column lines or open a new table after
// it, but a top-level key has to go in front, or TOML would count it as a column. The first line
// is 13 characters long with its LF.
const std::string kPriceMap =
    "type = \"PLU\"\n[columns]\nnumber = \"Artikel\"\nprice = \"Preis\"\n";

#if defined(SCALECTL_HAVE_TOML)

// Each case starts from a fresh scale that holds only PLU 101, so the same two-row file shows both
// an update (101) and a new record (102).
TEST_F(Scalectl, MappedFilesChangeOnlyTheColumnsTheyName) {
    struct Case {
        const char* what;
        const char* name;  // of the shop's file
        std::string content;
        std::string map;
    };
    // Column numbers in a map count from 1: in "x\t101\t2.49" column 2 is the number 101 and
    // column 3 the price 2.49. The JSON cases also vary the order of the members, give one price
    // as a string and leave a blank line between JSON Lines, none of which may change the result.
    const Case cases[] = {
#if defined(SCALECTL_HAVE_CSV)
        {"CSV with a header", "prices.csv", "Artikel,Preis\r\n101,2.49\r\n102,\"0.99\"\r\n",
         kPriceMap},
        {"CSV by column numbers, tabs, no header", "prices.csv", "x\t101\t2.49\n\t102\t0.99\n",
         "type = \"PLU\"\nseparator = \"\\t\"\nheader = false\n[columns]\nnumber = 2\nprice = 3\n"},
#endif
        {"a JSON array", "prices.json",
         "[{\"Artikel\": 101, \"Preis\": 2.49}, {\"Preis\": \"0.99\", \"Artikel\": 102}]",
         kPriceMap},
        {"JSON Lines", "prices.jsonl",
         "{\"Artikel\": 101, \"Preis\": 2.49}\n\n{\"Artikel\": 102, \"Preis\": 0.99}\n", kPriceMap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scalesim::Simulator sim;
        ASSERT_TRUE(started(sim));
        // The held record goes in through a plain send without a map, so all its columns have
        // known values before the mapped file arrives. Its price 1.00 differs from the 2.49 sent
        // later.
        ASSERT_EQ(run(scaleOf(sim) + " send " + file("held.txt", kHeld)).exitCode, 0);
        Outcome r = run(scaleOf(sim) + " send --map " + file("map.toml", c.map) + " " +
                        file(c.name, c.content));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto held = pluColumns(sim, 101), added = pluColumns(sim, 102);
        // These two checks guard the indexing below, the highest index being 14. ASSERT leaves the
        // whole test, so later cases do not run after a failure here.
        ASSERT_GE(held.size(), 15u);
        ASSERT_GE(added.size(), 15u);
        EXPECT_EQ(held[4], "2.49");
        // The rest of PLU 101 is what the scale held.
        EXPECT_EQ(held[2], "55");
        // Each of these columns was set to something other than zero or empty in kHeld. A record
        // built anew from the file alone would show up here.
        EXPECT_EQ(held[3], "3");
        EXPECT_EQ(held[5], "7");
        EXPECT_EQ(held[10], "0.500");
        EXPECT_EQ(held[14], "Old name");
        // A new record gets empty columns.
        EXPECT_EQ(added[4], "0.99");
        EXPECT_EQ(added[3], "0");
        EXPECT_EQ(added[14], "");
    }
}

#if defined(SCALECTL_HAVE_CSV)

// The spreadsheet example: ';', a BOM, CR LF, a header, decimal commas, a
// factor and a constant; convert --map, send and read agree with send --map.
TEST_F(Scalectl, TheSpreadsheetExampleRoundTrips) {
    const std::string map = "examples/shop-prices.toml", csv = "examples/shop-prices.csv";
    Outcome converted =
        run("convert --map " + map + " -i " + csv + " -o " + (dir_ / "loader.txt").string());
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    // The program must say which separator it worked out by itself, so that a wrong guess can be
    // noticed.
    EXPECT_NE(converted.err.find("columns separated by ';' (detected)"), std::string::npos)
        << converted.err;

    // Each way of sending gets a scale of its own. With a shared one, records left by an earlier
    // send could make the comparisons pass.
    scalesim::Simulator viaLoader, viaMap, viaRead;
    ASSERT_TRUE(started(viaLoader));
    ASSERT_TRUE(started(viaMap));
    ASSERT_TRUE(started(viaRead));
    Outcome sent = run(scaleOf(viaLoader) + " send " + (dir_ / "loader.txt").string());
    ASSERT_EQ(sent.exitCode, 0) << sent.err;
    Outcome mapped = run(scaleOf(viaMap) + " send --map " + map + " " + csv);
    ASSERT_EQ(mapped.exitCode, 0) << mapped.err;
    // This compares the stored bytes of the records, so columns that the table below does not look
    // at are covered too.
    EXPECT_EQ(viaLoader.records(kPlu), viaMap.records(kPlu));

    struct Row {
        std::uint32_t key;
        const char* name;
        const char* price;
        const char* weight;
    };
    // The expected names carry a UTF-8 letter, the file's own separator ';' and double quotes, the
    // characters that a careless CSV reader would split or drop.
    const Row rows[] = {{101, "\xC3\x84pfel Boskop", "2.49", "1.000"},
                        {102, "Brot; hell", "1.99", "0.750"},
                        {103, "Milch \"frisch\"", "0.89", "0.000"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        const auto columns = pluColumns(viaMap, row.key);
        ASSERT_GE(columns.size(), 15u);
        EXPECT_EQ(columns[14], row.name);
        EXPECT_EQ(columns[4], row.price);
        EXPECT_EQ(columns[10], row.weight);
        EXPECT_EQ(columns[3], "1");  // [constants]
    }

    // What read gives back stores the same records again, byte for byte.
    Outcome read = run(scaleOf(viaMap) + " read PLU 101 103 -o " + (dir_ / "read.txt").string());
    ASSERT_EQ(read.exitCode, 0) << read.err;
    // The file that read wrote is sent without a map, because it is already in the scale's own
    // line form.
    Outcome again = run(scaleOf(viaRead) + " send " + (dir_ / "read.txt").string());
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(viaRead.records(kPlu), viaMap.records(kPlu));
}

#endif  // SCALECTL_HAVE_CSV

TEST_F(Scalectl, MappedRefusalsSendNothing) {
    struct Case {
        const char* what;
        std::string map;
        const char* name;
        std::string content;
        std::string says;
    };
    // The decimal key goes in front of kPriceMap, since after it the key would belong to
    // [columns].
    const std::string commaMap = "decimal = \",\"\n" + kPriceMap;
    // A blank line is a row of its own, as a spreadsheet numbers it.
    const std::string rows = "Artikel,Preis\r\n101,1.00\r\n\r\n102,1.9.9\r\n";
    // Rows are counted from 1. In a CSV file the header is row 1, so in rows PLU 101 is row 2, the
    // blank line row 3 and the bad price row 4; in a JSON array the second element is row 2. The
    // misspelt-key case cuts the first 13 characters off kPriceMap, its type line, because the
    // type is already given and TOML refuses a key set twice. Cases with "[]" as data have no
    // rows, so only the map can be at fault.
    const Case cases[] = {
        {"a column the type lacks", kPriceMap + "colour = \"Farbe\"\n", "p.json",
         "[{\"Artikel\": 1, \"Preis\": 1}]", "colour: PLU has no such column"},
        {"a file column that is not there",
         "type = \"PLU\"\n[columns]\nnumber = \"Artikel\"\nprice = \"Preiss\"\n", "p.json",
         "[{\"Artikel\": 1, \"Preis\": 1}]", "p.json has no such column"},
        {"no key column", "type = \"PLU\"\n[columns]\nprice = \"Preis\"\n", "p.json",
         "[{\"Preis\": 1}]", "names no column for the key"},
        {"a misspelt key", "type = \"PLU\"\nseperator = \";\"\n" + kPriceMap.substr(13), "p.json",
         "[]", "unknown key \"seperator\""},
        {"a factor that is no power of ten", kPriceMap + "[factors]\nprice = \"0.002\"\n", "p.json",
         "[]", "must be a power of ten"},
        {"a nested JSON value", kPriceMap, "p.json", "[{\"Artikel\": 1, \"Preis\": {\"a\": 1}}]",
         "p.json row 1: "},
        {"a JSON Lines line that is no JSON", kPriceMap, "p.jsonl",
         "{\"Artikel\": 1, \"Preis\": 1}\n{\"Artikel\": 2,\n", "p.jsonl row 2: "},
        {"a price out of range", kPriceMap, "p.json",
         "[{\"Artikel\": 1, \"Preis\": 1}, {\"Artikel\": 2, \"Preis\": \"50000000\"}]",
         "p.json row 2, column \"Preis\": '50000000'"},
#if defined(SCALECTL_HAVE_CSV)
        {"a bad number", kPriceMap, "prices.csv", rows,
         "prices.csv row 4, column \"Preis\": '1.9.9' is not a number"},
        {"a bad number with decimal commas, named as written", commaMap, "prices.csv",
         "Artikel;Preis\n101;1,00\n102;1,9,9\n",
         "prices.csv row 3, column \"Preis\": '1,9,9' is not a number"},
        {"a point where the map says decimal comma", commaMap, "prices.csv",
         "Artikel;Preis\n101;1.50\n", "prices.csv row 2, column \"Preis\": '1.50' is not a number"},
        {"a decimal comma where the map says '.'", kPriceMap, "prices.csv",
         "Artikel,Preis\n101,\"1,99\"\n",
         "prices.csv row 2, column \"Preis\": '1,99' is not a number"},
        {"a name over two lines", kPriceMap + "name = \"Name\"\n", "prices.csv",
         "Artikel,Preis,Name\n101,1.00,\"two\nlines\"\n",
         "prices.csv row 2, column \"Name\": 'two\nlines' holds a ',' or a line end"},
        {"a quote left open", kPriceMap, "prices.csv", "Artikel,Preis\n101,\"1.00\n",
         "prices.csv row 2: not CSV"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scalesim::Simulator sim;
        ASSERT_TRUE(started(sim));
        const std::string map = file("map.toml", c.map), data = file(c.name, c.content);
        // All three commands have to refuse the same files in the same way. Exit code 6 also tells
        // a refusal from diff's 1, which reports a difference.
        for (const char* command : {" send", " sync", " diff"}) {
            SCOPED_TRACE(command);
            Outcome r = run(scaleOf(sim) + command + " --map " + map + " " + data);
            EXPECT_EQ(r.exitCode, 6) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            // This is stricter than dataFrames() == 0: not even the clock frame may have arrived.
            EXPECT_TRUE(sim.frames().empty()) << "nothing is read before the file is sound";
        }
        Outcome converted = run("convert --map " + map + " -i " + data);
        // Some files have a good row before the bad one, such as PLU 101 before '1.9.9'. The empty
        // output shows that convert does not print the good rows first and fail afterwards.
        EXPECT_EQ(converted.exitCode, 6) << converted.err;
        EXPECT_TRUE(converted.out.empty()) << converted.out;
    }
}

TEST_F(Scalectl, DiffAndSyncWithAMapSeeOnlyItsColumns) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    ASSERT_EQ(run(scaleOf(sim) + " send " + file("held.txt", kHeld)).exitCode, 0);
    const std::string map = file("map.toml", kPriceMap);
    // The price equals the held 1.00. The file says nothing of the name, weight or attributes, and
    // columns it leaves out must not count as differences.
    Outcome same = run(scaleOf(sim) + " diff --map " + map + " " +
                       file("same.json", "[{\"Artikel\": 101, \"Preis\": \"1.00\"}]"));
    EXPECT_EQ(same.exitCode, 0) << same.out << same.err;
    EXPECT_NE(same.out.find("no difference"), std::string::npos) << same.out;

    const std::string dearer = file("dearer.json", "[{\"Artikel\": 101, \"Preis\": \"1.20\"}]");
    Outcome changed = run(scaleOf(sim) + " diff --map " + map + " " + dearer);
    EXPECT_EQ(changed.exitCode, 1) << changed.err;
    // The line end directly after "price" matters: it proves that no further column is listed as
    // changed.
    EXPECT_NE(changed.out.find("change  PLU 101: price\n"), std::string::npos) << changed.out;

    Outcome synced = run(scaleOf(sim) + " sync --map " + map + " " + dearer);
    EXPECT_EQ(synced.exitCode, 0) << synced.out << synced.err;
    const auto columns = pluColumns(sim, 101);
    ASSERT_GE(columns.size(), 15u);
    EXPECT_EQ(columns[4], "1.20");
    EXPECT_EQ(columns[14], "Old name");
    EXPECT_EQ(columns[5], "7");
}

#endif  // SCALECTL_HAVE_TOML

// Without a map: a file is text or binary by its first line, and a
// spreadsheet's separator is named with the way to read it.
TEST_F(Scalectl, FilesAreToldApartByTheirFirstLine) {
    // The length is given because the text holds a zero byte, at which a plain C string would end
    // after two bytes.
    const std::string garbage("\x17\x5a\x00\x51\xff garbage\r\n", 12);
    struct Case {
        const char* what;
        std::string content;
        std::string says;
    };
    const Case cases[] = {
        {"a header line, then garbage", "[QZ_STAND_FIRE,PLU,WRITE,0,0,0,0]\r\n" + garbage,
         "data.txt:2: "},
        {"a PLU line, then garbage", "1,11,0,1.00,0,0,0,0,0,0.000,1,0,0,One\r\n" + garbage,
         "data.txt:2: "},
        {"';' between the columns", "Artikel;Preis\r\n101;2.49\r\n",
         "data.txt:1: the columns are separated by ';', not ','; read such a file with --map"},
        {"tabs between the columns", "101\t2.49\t0\n",
         "data.txt:1: the columns are separated by tabs, not ','; read such a file with --map "
         "MAP.toml (separator = \"\\t\")"},
        {"a binary file", std::string("\x00\xD7\x00\x00\x00\x01\x00\x01\x01\x00", 10),
         "block 1 ends with 2 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scalesim::Simulator sim;
        ASSERT_TRUE(started(sim));
        Outcome r = run(scaleOf(sim) + " send " + file("data.txt", c.content));
        EXPECT_EQ(r.exitCode, 6) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // The clock frame is allowed here, unlike in the mapped refusals, but no record may be
        // sent.
        EXPECT_EQ(dataFrames(sim), 0u);
    }
}

// A name longer than its field is cut at its last whole character, never
// inside one, and said so.
TEST_F(Scalectl, LongNamesAreCutAtAWholeCharacter) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    // The name has 30 bytes. A cut between bytes 28 and 29 would leave a lone \xC3, which is not
    // valid UTF-8, so only the 27 letters may stay. "b" is a literal of its own because it is a
    // hex digit and would otherwise become part of the \x84 escape.
    const std::string name = std::string(27, 'a') + "\xC3\x84" + "b";  // "Ä" at bytes 28 and 29
    Outcome r = run(scaleOf(sim) + " send " +
                    file("data.txt", "1,11,0,1.00,0,0,0,0,0,0.000,1,0,0," + name + "\r\n"));
    // Shortening is a warning, not a refusal: the record is still sent and the exit code stays 0.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("data.txt:1: warning: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("shortened to its last whole character"), std::string::npos) << r.err;
    const auto columns = pluColumns(sim, 1);
    ASSERT_GE(columns.size(), 15u);
    EXPECT_EQ(columns[14], std::string(27, 'a'));
}

}  // namespace
}  // namespace scalectl::test

#endif
