// The handler registry: empty until RegisterHandlers(6), then the 28 rows.
#include "catalog/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace scalelink::catalog {
namespace {

// Every test starts from the empty registry of a freshly loaded library.
class Registry : public ::testing::Test {
  protected:
    // The registry is shared by the whole process, so rows left by one test would still be there
    // in the next.
    void SetUp() override { clearRegistry(); }
    // Clearing again afterwards keeps the rows from reaching tests outside this fixture.
    void TearDown() override { clearRegistry(); }
};

// The call reports success for types it does nothing for, so a true result does not prove that any
// row exists. Only the count or a lookup shows that.
TEST_F(Registry, OtherScaleTypesChangeNothing) {
    for (int type : {5, 102, 0, -1, 7}) {
        EXPECT_TRUE(RegisterHandlers(type)) << type;
        EXPECT_EQ(registeredCount(), 0u) << type;
        EXPECT_EQ(findHandler(207), nullptr) << type;
    }
}

// One expected row, compared field by field with the handler found under its code. A null writer
// means the writer is not compared in that loop.
struct Row {
    int code;
    int keyWidth;
    int perFrame;
    int keyStep;
    int size;
    StrToBinFn reader;
    BinToStrFn writer;
};

// Rows are looked up by code, so their order here is free. The separate count of 28 catches a
// registered row that this table lacks. For 802 the 516-byte record less its 4-byte key leaves
// 512, the same as its key step, whereas the other rows step by 1.
TEST_F(Registry, ScaleType6FillsTheTable) {
    const Row rows[] = {
        {207, 4, 8, 1, 68, StrToBinPlu, BinToStrPlu},
        {209, 4, 1, 1, 204, StrToBinExt, BinToStrExt},
        {220, 2, 1, 1, 62, StrToBinAdv, BinToStrAdv},
        {216, 1, 1, 1, 8, StrToBinPsk, BinToStrPsk},
        {219, 2, 1, 1, 32, StrToBinDte, BinToStrDte},
        {214, 1, 1, 1, 20, StrToBinEan, BinToStrEan},
        {213, 0, 1, 1, 100, StrToBinMsg, BinToStrMsg},  // no key
        {215, 1, 1, 1, 6, StrToBinTare, BinToStrTare},
        {243, 1, 1, 1, 18, StrToBinGnl, BinToStrGnl},
        {210, 1, 1, 1, 24, StrToBinGroup, BinToStrGroup},
        {208, 1, 1, 1, 20, StrToBinLblFmt, BinToStrLblFmt},
        {204, 1, 1, 1, 22, StrToBinVendor, BinToStrVendor},
        {218, 1, 1, 1, 4, StrToBinVat, BinToStrVat},
        {221, 1, 1, 1, 44, StrToBinDiscount, BinToStrDiscount},
        {212, 1, 1, 1, 72, StrToBinStore, BinToStrStore},
        {233, 1, 1, 1, 258, StrToBinKeyConfig, BinToStrKeyConfig},
        {211, 1, 1, 1, 142, StrToBinHeadFoot, BinToStrHeadFoot},
        {802, 4, 1, 512, 516, StrToBinBRAM, BinToStrBRAM},  // block addresses
        {224, 2, 1, 1, 24, StrToBinSpecOff, BinToStrSpecOff},
        {831, 1, 1, 1, 42, StrToBinBackStyle831, BinToStrBackStyle831},
        {830, 1, 1, 1, 22, StrToBinBackWord830, BinToStrBackWord830},
        {4001, 2, 1, 1, 58, StrToBinPluTotal_Report_0, BinToStrPluTotal_Report_0},
        {4002, 2, 1, 1, 58, StrToBinNonPluTotal_Report_0, nullptr},  // writer checked below
        {4003, 2, 1, 1, 12, StrToBinScale_Report, BinToStrScale_Report},
        {4004, 2, 1, 1, 190, StrToBinVendor_Report, BinToStrVendor_Report},
        {4005, 2, 1, 1, 96, StrToBinDepart_Report, BinToStrDepart_Report},
        {4006, 1, 1, 1, 18, StrToBinChangePrice_Report, BinToStrChangePrice_Report},
        {4007, 1, 1, 1, 496, StrToBinTime_Report, BinToStrTime_Report},
    };
    ASSERT_TRUE(RegisterHandlers(6));
    EXPECT_EQ(registeredCount(), 28u);
    for (const auto& row : rows) {
        const FILEHANDLER* h = findHandler(row.code);
        // Ends the test at the first absent code, as the checks below read through the pointer.
        ASSERT_NE(h, nullptr) << row.code;
        EXPECT_EQ(h->keyOffset, 0) << row.code;
        EXPECT_EQ(h->keyWidth, row.keyWidth) << row.code;
        EXPECT_EQ(h->recordsPerFrame, row.perFrame) << row.code;
        EXPECT_EQ(h->keyStep, row.keyStep) << row.code;
        EXPECT_EQ(h->recordSize, row.size) << row.code;
        EXPECT_EQ(h->strToBin, row.reader) << row.code;
        // Skips 4002, whose writer is compared with that of 4001 in the next test.
        if (row.writer) {
            EXPECT_EQ(h->binToStr, row.writer) << row.code;
        }
        EXPECT_NE(h->buildFrames, nullptr) << row.code;
        EXPECT_NE(h->handleReply, nullptr) << row.code;
    }
}

// Each pair has equal record sizes, for example 20 bytes for 214 and 208 or 58 for the two total
// reports. Codes 210 and 224 share their callbacks although their key widths are 1 and 2, so a
// shared callback must not take the key width from the record size.
TEST_F(Registry, SameRecordSizeSharesTheProtocolCallbacks) {
    ASSERT_TRUE(RegisterHandlers(6));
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
    // The opposite case: records of 68 and 6 bytes must not end up with the same frame builder.
    EXPECT_NE(findHandler(207)->buildFrames, findHandler(215)->buildFrames);
}

TEST_F(Registry, RegisteringTwiceKeepsTheSameRows) {
    ASSERT_TRUE(RegisterHandlers(6));
    // A copy, not a pointer: if registering again rewrote the row in place, a pointer would
    // compare the row with itself.
    const FILEHANDLER before = *findHandler(802);
    ASSERT_TRUE(RegisterHandlers(6));
    ASSERT_TRUE(RegisterHandlers(5));  // another type removes nothing
    EXPECT_EQ(registeredCount(), 28u);
    const FILEHANDLER* after = findHandler(802);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->keyStep, before.keyStep);
    EXPECT_EQ(after->recordSize, before.recordSize);
    EXPECT_EQ(after->strToBin, before.strToBin);
}

// A lookup that inserted an empty row on a miss would go unnoticed by the null checks alone, so
// the count is checked after the misses, both before and after registration.
TEST_F(Registry, LookupsNeverAdd) {
    EXPECT_EQ(findHandler(215), nullptr);  // empty before registration
    EXPECT_EQ(registeredCount(), 0u);
    ASSERT_TRUE(RegisterHandlers(6));
    // The value -1 is what LookupTypeCode returns for an unknown name, so that result can be
    // passed straight to findHandler and gives null.
    for (int code : {238, 4008, 909, 0, -1, 205, 65535}) {
        EXPECT_EQ(findHandler(code), nullptr) << code;
    }
    EXPECT_EQ(registeredCount(), 28u);
}

// Registering again while other threads look rows up (a host that
// identifies a second scale while a transfer runs) must not race.
class RegistryConcurrency : public Registry {};

// The rows are registered before the threads start, so a reader must find 215 at any moment. A
// registration that emptied the table before refilling it could show up here as a null or
// half-filled row.
TEST_F(RegistryConcurrency, LookupsWhileRegisteringAgain) {
    ASSERT_TRUE(RegisterHandlers(6));
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    // Threads only count mismatches, and the main thread checks the total once after joining, so a
    // failure gives one message instead of one per lookup.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const FILEHANDLER* h = findHandler(215);
                // The null test comes first so that a missing row is counted and not read through.
                if (!h || h->recordSize != 6 || h->binToStr != BinToStrTare) ++wrong;
            }
        });
    }
    // Runs in the main thread against three busy readers. The repetitions raise the chance of an
    // overlap but cannot force one, so a pass is not proof that no race exists.
    for (int i = 0; i < 2000; ++i) RegisterHandlers(6);
    // Has to be set before the joins: the readers loop until they see it, and join would otherwise
    // wait forever.
    stop = true;
    // Joining here also keeps the captured references valid, since the threads use local variables
    // of this test.
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace scalelink::catalog
