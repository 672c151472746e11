// scalectl read, delete and delete-all: key ranges checked against the
// type's keys, long ranges asked for, and files that read writes restore
// exactly what they read.
#if defined(SCALELINK_HAVE_SCALESIM) && defined(SCALECTL_EXECUTABLE)

#include <map>

#include "catalog/data_types.h"
#include "scalectl/scalectl_run.h"

namespace scalectl::test {
namespace {

TEST_F(Scalectl, KeyRangesOutsideTheTypesKeysAreRefused) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    ASSERT_EQ(run(scaleOf(sim) + " send examples/tares.txt").exitCode, 0);
    // Tare 44 would be hit if 300 wrapped at the one-byte key.
    sim.putRecord(kTare, {44, 0, 1, 0, 0, 0});
    const auto before = sim.records(kTare);
    struct Case {
        const char* args;
        const char* says;
    };
    const Case cases[] = {
        {"delete Tare 300 400", "key 300 is out of range: the keys of Tare run from 0 to 255"},
        {"delete Tare 2 256", "key 256 is out of range"},
        {"delete Tare -- -1 4", "key -1 is negative: the keys of Tare run from 0 to 255"},
        {"delete Tare 9 2", "the first key 9 lies above the last key 2"},
        {"delete Tare 2x 4", "\"2x\" is no key"},
        {"delete PLU 0 4294967296", "the keys of PLU run from 0 to 4294967295"},
        {"read Tare 300", "key 300 is out of range"},
        {"read Tare 5 1", "lies above the last key"},
        {"read Barcode 0 256", "the keys of Barcode run from 0 to 255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = run(scaleOf(sim) + " " + c.args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(sim.records(kTare), before);
}

TEST_F(Scalectl, DeleteRemovesAKeyRangeAndDeleteAllTheRest) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    ASSERT_EQ(run(scaleOf(sim) + " send examples/tares.txt").exitCode, 0);
    Outcome r = run(scaleOf(sim) + " delete tare 2 4");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("deleting Tare 2..4 on 127.0.0.1:" + std::to_string(sim.port())),
              std::string::npos)
        << r.err;
    EXPECT_EQ(keysOf(sim.records(kTare)), (std::vector<std::uint32_t>{1, 5, 6, 7, 8}));

    r = run(scaleOf(sim) + " delete-all Tare");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(sim.records(kTare).empty());
}

TEST_F(Scalectl, ReadGivesTheRecordsOfARangeInTheirWriteForm) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    ASSERT_EQ(run(scaleOf(sim) + " send examples/vendors.txt").exitCode, 0);
    Outcome r = run(scaleOf(sim) + " read vendor 2 3");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "[QZ_STAND_FIRE,Vendor,WRITE,0,0,0,0]\r\n2,Northsea Fisheries\r\n3,Hillside "
              "Dairy\r\n");
    EXPECT_NE(r.err.find("read 2 Vendor records (keys 2 to 3)"), std::string::npos) << r.err;
}

class ScalectlRoundTrip : public Scalectl {
  protected:
    // read TYPE into a file, empty the store, send the file back: the store
    // must hold what it held, byte for byte. The file holds the scale's bytes,
    // which --encoding sends as they are (28591: every byte is a character).
    void expectRestored(scalesim::Simulator& sim, std::uint16_t code, const std::string& type) {
        const auto before = sim.records(code);
        ASSERT_FALSE(before.empty());
        const fs::path saved = m_dir / "read.txt";
        Outcome read = run(scaleOf(sim) + " read '" + type + "' -o '" + saved.string() + "'");
        ASSERT_EQ(read.exitCode, 0) << read.err;
        sim.clearStore();
        Outcome send = run(scaleOf(sim) + " send --encoding 28591 '" + saved.string() + "'");
        EXPECT_EQ(send.exitCode, 0) << send.err << slurp(saved);
        EXPECT_EQ(send.err.find("warning"), std::string::npos) << send.err;
        EXPECT_EQ(sim.records(code), before) << slurp(saved);
    }
};

TEST_F(ScalectlRoundTrip, TareWeightsAndPluFlagBit13ComeBackExactly) {
    scalesim::Simulator sim;
    ASSERT_TRUE(started(sim));
    // Tare 5: 1234 thousandths (read back as "1.234").
    sim.putRecord(kTare, {5, 0, 0xD2, 0x04, 0, 0});
    expectRestored(sim, kTare, "Tare");

    ASSERT_EQ(run(scaleOf(sim) + " send examples/prices.txt").exitCode, 0);
    std::size_t withBit13 = 0;
    for (const auto& rec : sim.records(kPlu)) withBit13 += (rec.at(61) & 0x20) != 0;
    ASSERT_GT(withBit13, 0u) << "the example file should set flag bit 13 somewhere";
    expectRestored(sim, kPlu, "PLU");
}

// A written line per type at the top of its key range, with every column
// that matters filled: the seed where filled bytes make no record the
// type's line can express.
const std::map<std::uint16_t, std::string> kSeeds = {
    {207, "2147483647,999999,1,99999.99,3,4,5,6,7,0.125,1,1,1,Apples,1,1,1,1,1,1,1,1,1,1,1"},
    {209, "4294967295,<p font=3>Fresh<br>from the oven"},
    {220, "65535,Fresh bread daily"},
    {216, "255,65535"},
    {219, "65535,Best before"},
    {214, "255,EAN13,2012345"},
    {213, "Welcome to the shop"},
    {215, "255,65535"},
    {243, "255,2,3,4,0,5,6,7,8,9,10,1,0"},
    {210, "255,Fruit,3"},
    {208, "255,2,3,4,5,6,7,8,9,10,11,1,0,1"},
    {204, "255,Anna"},
    {218, "255,99.99"},
    {221, "255,Summer,Sale,12.50"},
    {212, "255,Corner Shop"},
    {233, "255,2,0,0,1,0,1,0,1,0"},
    {211, "255,0,0,Thank you"},
    {224, "65535,3,1000,1.99"},
    {831, "255,Style text"},
    {830, "255,Word text"},
};

// Records of edge values for every type that has a line form: bytes all
// 0x00, all 0xFF, 0x7F and 0x80 (the signed limits) and digits, at the
// lowest and highest keys, each first made a record the type's line can
// express (the library's read, write form and write), and the seed line.
TEST_F(ScalectlRoundTrip, IsByteExactForEveryTypeAtEdgeValues) {
    struct Type {
        std::uint16_t code;
        const char* name;
        int keyWidth;
        int size;
        int(SCALELINK_CALL* binToStr)(const void*, unsigned long, char*, unsigned long,
                                      const char*);
        int(SCALELINK_CALL* strToBin)(const char*, unsigned long, void*, unsigned long,
                                      const char*);
        bool report;
    };
#define SCALECTL_TYPE_ROW(code, name, keyWidth, keyStep, perFrame, size, readOnce, kind, perReply, \
                          reader, writer)                                                          \
    Type{code, name, keyWidth, size, BinToStr##writer, StrToBin##reader, kind >= 0},
    const Type all[] = {SCALELINK_DATA_TYPES(SCALECTL_TYPE_ROW)};
#undef SCALECTL_TYPE_ROW
    for (const Type& t : all) {
        if (t.report || t.code == 802) continue;  // no line form to send back
        SCOPED_TRACE(t.name);
        scalesim::Simulator sim;
        ASSERT_TRUE(started(sim));
        const std::uint32_t top = t.keyWidth >= 4 ? 2147483647u : (1u << (8 * t.keyWidth)) - 1;
        const std::uint32_t keys[] = {0, 1, top / 2, top - 1, top};
        const std::uint8_t fills[] = {0x00, 0xFF, 0x7F, 0x80, '9'};
        std::map<std::uint32_t, std::vector<std::uint8_t>> stored;
        for (std::size_t i = 0; i < std::size(fills); ++i) {
            std::vector<std::uint8_t> raw(static_cast<std::size_t>(t.size), fills[i]);
            for (int b = 0; b < t.keyWidth; ++b)
                raw[b] = static_cast<std::uint8_t>(keys[i] >> (8 * b));
            char text[8192], written[8192];
            int n = t.binToStr(raw.data(), raw.size(), text, sizeof text, ",");
            if (n < 0) continue;
            n = scalelink_read_to_write_form(t.code, text, static_cast<unsigned long>(n), written,
                                             sizeof written, ",");
            if (n < 0) continue;
            // A record whose line the line check refuses (a key field holding
            // more than the key) is no record a host can send.
            scalelink_line_check_t check{};
            check.size = sizeof check;
            if (scalelink_check_line(t.code, written, static_cast<unsigned long>(n), ",", &check,
                                     sizeof check) < 0)
                continue;
            std::vector<std::uint8_t> record(raw.size());
            if (t.strToBin(written, static_cast<unsigned long>(n), record.data(), record.size(),
                           ",") <= 0)
                continue;
            std::uint32_t key = 0;
            for (int b = t.keyWidth - 1; b >= 0; --b) key = key << 8 | record[b];
            stored[key] = record;
        }
        ASSERT_EQ(kSeeds.count(t.code), 1u);
        const std::string& seed = kSeeds.at(t.code);
        std::vector<std::uint8_t> record(static_cast<std::size_t>(t.size));
        ASSERT_GT(t.strToBin(seed.c_str(), seed.size(), record.data(), record.size(), ","), 0)
            << seed;
        std::uint32_t key = 0;
        for (int b = t.keyWidth - 1; b >= 0; --b) key = key << 8 | record[b];
        stored[key] = record;
        for (const auto& [key, record] : stored) sim.putRecord(t.code, record);
        expectRestored(sim, t.code, t.name);
    }
}

}  // namespace
}  // namespace scalectl::test

#endif
