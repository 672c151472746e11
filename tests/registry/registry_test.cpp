// The data-type table and the handler registry: empty until
// RegisterHandlers(6), then the 28 rows.
#include "registry/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <thread>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/data_types.h"

namespace scalelink::registry {
namespace {

// Every test starts from the empty registry of a freshly loaded library.
class Registry : public ::testing::Test {
  protected:
    // The registry is shared by the whole process, so rows one test registers would still be there
    // for the next. Clearing before and after keeps a test independent of run order.
    void SetUp() override { clearRegistry(); }
    void TearDown() override { clearRegistry(); }
};

TEST_F(Registry, OtherScaleTypesChangeNothing) {
    // Both neighbours of 6 (5 and 7), zero and a negative number are tried. RegisterHandlers still
    // returns true for them, so true alone does not show that rows were added; the count and a
    // lookup settle that.
    for (int type : {5, 102, 0, -1, 7}) {
        EXPECT_TRUE(RegisterHandlers(type)) << type;
        EXPECT_EQ(registeredCount(), 0u) << type;
        EXPECT_EQ(findHandler(207), nullptr) << type;
    }
}

// The data types as the catalogue and the registration table give them, in
// catalogue order. Every view of the library's one table is checked against
// these rows: the catalogue, the report table and the registry.
struct Row {
    int code;
    const char* name;
    // 0 for Run Message, the one row without a key.
    int keyWidth;
    int perFrame;
    // How far the key advances from one record to the next. It is 1 except for BRAM, whose keys
    // are block addresses 512 apart; its 516-byte record equals the 4-byte key plus that step.
    int keyStep;
    int size;
    bool readOnce;
    // 0 is a real kind (4001), so a report is told by kind >= 0 and not by a non-zero value. Kinds
    // are not unique: 4002 and 4006 both have 2.
    int kind;  // -1: not a report
    // 0 in rows that are not reports, 5 or 1 in the report rows.
    int perReply;
    StrToBinFn reader;
    // Null leaves the writer out of the row-by-row comparison.
    BinToStrFn writer;
};

// Position matters: the catalogue is compared index by index, so a new data type goes in at the
// same place here as there, and the counts of 28 in the tests below change with it.
const Row kRows[] = {
    {207, "PLU", 4, 8, 1, 68, false, -1, 0, StrToBinPlu, BinToStrPlu},
    {209, "Extra Text", 4, 1, 1, 204, false, -1, 0, StrToBinExt, BinToStrExt},
    {220, "Advertisement", 2, 1, 1, 62, false, -1, 0, StrToBinAdv, BinToStrAdv},
    {216, "Preset Key", 1, 1, 1, 8, false, -1, 0, StrToBinPsk, BinToStrPsk},
    {219, "Date Text", 2, 1, 1, 32, false, -1, 0, StrToBinDte, BinToStrDte},
    {214, "Barcode", 1, 1, 1, 20, false, -1, 0, StrToBinEan, BinToStrEan},
    {213, "Run Message", 0, 1, 1, 100, false, -1, 0, StrToBinMsg, BinToStrMsg},  // no key
    {215, "Tare", 1, 1, 1, 6, false, -1, 0, StrToBinTare, BinToStrTare},
    {243, "Default Label", 1, 1, 1, 18, false, -1, 0, StrToBinGnl, BinToStrGnl},
    {210, "Group", 1, 1, 1, 24, false, -1, 0, StrToBinGroup, BinToStrGroup},
    {208, "PLU Label", 1, 1, 1, 20, false, -1, 0, StrToBinLblFmt, BinToStrLblFmt},
    {204, "Vendor", 1, 1, 1, 22, false, -1, 0, StrToBinVendor, BinToStrVendor},
    {218, "Tax Rate", 1, 1, 1, 4, false, -1, 0, StrToBinVat, BinToStrVat},
    {221, "Discount", 1, 1, 1, 44, false, -1, 0, StrToBinDiscount, BinToStrDiscount},
    {212, "Store Name", 1, 1, 1, 72, false, -1, 0, StrToBinStore, BinToStrStore},
    {233, "Keyboard Config", 1, 1, 1, 258, false, -1, 0, StrToBinKeyConfig, BinToStrKeyConfig},
    {211, "Head and Foot", 1, 1, 1, 142, false, -1, 0, StrToBinHeadFoot, BinToStrHeadFoot},
    {802, "BRAM", 4, 1, 512, 516, false, -1, 0, StrToBinBRAM, BinToStrBRAM},  // block addresses
    {224, "Special Offer Price", 2, 1, 1, 24, false, -1, 0, StrToBinSpecOff, BinToStrSpecOff},
    {830, "BackWord Inform", 1, 1, 1, 22, false, -1, 0, StrToBinBackWord830, BinToStrBackWord830},
    {831, "BackWord Style", 1, 1, 1, 42, false, -1, 0, StrToBinBackStyle831, BinToStrBackStyle831},
    {4001, "PLU Total Report", 2, 1, 1, 58, false, 0, 5, StrToBinPluTotal_Report_0,
     BinToStrPluTotal_Report_0},
    {4002, "Non-PLU Report", 2, 1, 1, 58, false, 2, 5, StrToBinNonPluTotal_Report_0,
     nullptr},  // writer checked below
    {4003, "Scale Report", 2, 1, 1, 12, false, 1, 1, StrToBinScale_Report, BinToStrScale_Report},
    {4004, "Vendor Report", 2, 1, 1, 190, true, 4, 1, StrToBinVendor_Report, BinToStrVendor_Report},
    {4005, "Department Report", 2, 1, 1, 96, true, 5, 1, StrToBinDepart_Report,
     BinToStrDepart_Report},
    {4006, "Price Change Report", 1, 1, 1, 18, false, 2, 5, StrToBinChangePrice_Report,
     BinToStrChangePrice_Report},
    {4007, "Time Report", 1, 1, 1, 496, false, 3, 1, StrToBinTime_Report, BinToStrTime_Report},
};

TEST(DataTypeTable, EveryViewHoldsTheCatalogueRowsInOrder) {
    // Sizes are asserted before the loop because it indexes both tables by the position in kRows;
    // a shorter table would be read past its end.
    ASSERT_EQ(catalog::kDataTypes.size(), std::size(kRows));
    ASSERT_EQ(catalog::FileTypeTable.size(), std::size(kRows));
    // A separate index, as the report table holds the report rows alone. Row 21 here (4001) is its
    // entry 0, and row 27 (4007) its entry 6.
    std::size_t report = 0;
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        const Row& row = kRows[i];
        SCOPED_TRACE(row.code);
        const catalog::DataType& t = catalog::kDataTypes[i];
        EXPECT_EQ(t.code, row.code);
        EXPECT_STREQ(t.name, row.name);
        EXPECT_EQ(t.keyWidth, row.keyWidth);
        EXPECT_EQ(t.recordsPerFrame, row.perFrame);
        EXPECT_EQ(t.keyStep, row.keyStep);
        EXPECT_EQ(t.recordSize, row.size);
        EXPECT_EQ(t.readOnce, row.readOnce);
        EXPECT_EQ(t.reportKind, row.kind);
        EXPECT_EQ(t.recordsPerReply, row.perReply);

        const catalog::FILETYPE& f = catalog::FileTypeTable[i];
        EXPECT_EQ(f.code, row.code);
        EXPECT_STREQ(f.name, row.name);
        EXPECT_EQ(f.readOnce, row.readOnce);
        EXPECT_EQ(f.isReport, row.kind >= 0);

        // Skipping before the increment below keeps the report index in step with the reports met
        // so far.
        if (row.kind < 0) continue;
        ASSERT_LT(report, catalog::ReportTypeTable.size());
        const catalog::REPORTTYPE& r = catalog::ReportTypeTable[report++];
        EXPECT_EQ(r.code, row.code);
        EXPECT_EQ(r.kind, row.kind);
        EXPECT_EQ(r.recordCount, row.perReply);
        EXPECT_EQ(r.recordSize, row.size);
    }
    // Catches surplus entries at the end of the report table, which the loop would not reach.
    EXPECT_EQ(report, catalog::ReportTypeTable.size());
}

TEST_F(Registry, ScaleType6FillsTheTable) {
    ASSERT_TRUE(RegisterHandlers(6));
    // The count together with the lookups below rules out extra rows: 28 distinct codes are found
    // among 28 entries.
    EXPECT_EQ(registeredCount(), 28u);
    for (const auto& row : kRows) {
        const FILEHANDLER* h = findHandler(row.code);
        ASSERT_NE(h, nullptr) << row.code;
        EXPECT_EQ(h->keyOffset, 0) << row.code;
        EXPECT_EQ(h->keyWidth, row.keyWidth) << row.code;
        EXPECT_EQ(h->recordsPerFrame, row.perFrame) << row.code;
        EXPECT_EQ(h->keyStep, row.keyStep) << row.code;
        EXPECT_EQ(h->recordSize, row.size) << row.code;
        EXPECT_EQ(h->strToBin, row.reader) << row.code;
        if (row.writer) {
            EXPECT_EQ(h->binToStr, row.writer) << row.code;
        }
        // Checked here for presence alone; which types share these two callbacks is the next
        // test's subject.
        EXPECT_NE(h->buildFrames, nullptr) << row.code;
        EXPECT_NE(h->handleReply, nullptr) << row.code;
    }
}

TEST_F(Registry, SameRecordSizeSharesTheProtocolCallbacks) {
    ASSERT_TRUE(RegisterHandlers(6));
    // Both codes of a pair have the same record size in kRows: 20, 24, 18, 22 and 58 bytes in
    // turn. Key widths may differ, as for 210 (1) and 224 (2).
    const int pairs[][2] = {{214, 208}, {210, 224}, {243, 4006}, {204, 830}, {4001, 4002}};
    for (const auto& p : pairs) {
        const FILEHANDLER* a = findHandler(p[0]);
        const FILEHANDLER* b = findHandler(p[1]);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->buildFrames, b->buildFrames) << p[0] << " " << p[1];
        EXPECT_EQ(a->handleReply, b->handleReply) << p[0] << " " << p[1];
    }
    // The two total reports are written by one function.
    EXPECT_EQ(findHandler(4001)->binToStr, findHandler(4002)->binToStr);
    // The counter-check: 68-byte and 6-byte records need different builders. Without it, one
    // function registered for all types would pass the loop above.
    EXPECT_NE(findHandler(207)->buildFrames, findHandler(215)->buildFrames);
}

TEST_F(Registry, RegisteringTwiceKeepsTheSameRows) {
    ASSERT_TRUE(RegisterHandlers(6));
    // A copy, not the pointer: if the second registration rewrote the row in place, a kept pointer
    // would compare the new values with themselves. 802 serves well because its key step of 512 is
    // unlike any other row's.
    const FILEHANDLER before = *findHandler(802);
    ASSERT_TRUE(RegisterHandlers(6));
    ASSERT_TRUE(RegisterHandlers(5));  // another type removes nothing
    // Still 28 and not 56, so registering again replaces rows or leaves them, but does not append.
    EXPECT_EQ(registeredCount(), 28u);
    const FILEHANDLER* after = findHandler(802);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->keyStep, before.keyStep);
    EXPECT_EQ(after->recordSize, before.recordSize);
    EXPECT_EQ(after->strToBin, before.strToBin);
}

TEST_F(Registry, LookupsNeverAdd) {
    // An unknown code gives null. The count afterwards shows that the lookup did not insert an
    // empty row, as a map's operator[] would.
    EXPECT_EQ(findHandler(215), nullptr);  // empty before registration
    EXPECT_EQ(registeredCount(), 0u);
    ASSERT_TRUE(RegisterHandlers(6));
    // Includes near misses of real codes, 205 beside 204 and 4008 just after 4007, and the largest
    // 16-bit value.
    for (int code : {238, 4008, 909, 0, -1, 205, 65535}) {
        EXPECT_EQ(findHandler(code), nullptr) << code;
    }
    EXPECT_EQ(registeredCount(), 28u);
}

// Registering again while other threads look rows up (a host that
// identifies a second scale while a transfer runs) must not race.
class RegistryConcurrency : public Registry {};

TEST_F(RegistryConcurrency, LookupsWhileRegisteringAgain) {
    // The table is filled before the readers start, so a null lookup in a thread is an error and
    // not merely an early one.
    ASSERT_TRUE(RegisterHandlers(6));
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 3; ++t) {
        // The lambda holds references to stop and wrong, so the threads must be joined before
        // those locals go out of scope.
        readers.emplace_back([&] {
            while (!stop.load()) {
                const FILEHANDLER* h = findHandler(215);
                // Null is tested first, before the row is read. Size and writer are then compared
                // with the Tare row, so a half-written entry counts as wrong too.
                if (!h || h->recordSize != 6 || h->binToStr != BinToStrTare) ++wrong;
            }
        });
    }
    for (int i = 0; i < 2000; ++i) RegisterHandlers(6);
    // Must come before the joins: the readers loop until they see it, and join would otherwise
    // wait for ever.
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace scalelink::registry
