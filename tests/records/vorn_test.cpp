/*
 * Calls each _VORN converter pair and checks that it does nothing but return 0 and clear the
 * thread's last error. The pairs come from the SCALELINK_VARIANT_STUBS list, which the test
 * expands into a table of names and function pointers, so a kind added to the list is tested
 * without a change here.
 */
#include <gtest/gtest.h>

#include <string>

#include "cases/variant_stubs.h"
#include "record_fixtures.h"
#include "scalelink.h"

namespace scalelink::records::testing {
namespace {

TEST(VariantStubs, ReturnZeroAndTouchNothing) {
    struct Case {
        const char* name;
        WriteFn write;
        ReadFn read;
    } cases[] = {
#define SCALELINK_STUB_ROW(kind) {#kind, BinToStr##kind##_VORN, StrToBin##kind##_VORN},
        SCALELINK_VARIANT_STUBS(SCALELINK_STUB_ROW)
#undef SCALELINK_STUB_ROW
    };
    const std::string line = "1,2,3,4,5,6,7,8,9,10,11,12,13,14";
    for (const Case& c : cases) {
        // The fill values 0x5A and 'q' make a write to either buffer visible, including one that
        // merely clears it or adds a terminator.
        Bytes record(300, 0x5A);
        std::string dst(300, 'q');
        EXPECT_EQ(c.write(record.data(), 300, dst.data(), 300, ","), 0) << c.name;
        EXPECT_EQ(dst, std::string(300, 'q')) << c.name;
        EXPECT_BYTES(Bytes(300, 0x5A), record) << c.name;

        EXPECT_EQ(
            c.read(line.c_str(), static_cast<unsigned long>(line.size()), record.data(), 300, ","),
            0)
            << c.name;
        EXPECT_BYTES(Bytes(300, 0x5A), record) << c.name;

        // Null pointers and sizes that lie are never looked at.
        EXPECT_EQ(c.write(nullptr, 0xFFFFFFFF, nullptr, 0xFFFFFFFF, nullptr), 0) << c.name;
        EXPECT_EQ(c.read(nullptr, 0xFFFFFFFF, nullptr, 0xFFFFFFFF, nullptr), 0) << c.name;

        // Each is an export like the others: its success clears the error a
        // failed call before it left on this thread.
        ASSERT_EQ(BinToStrTare(nullptr, 6, nullptr, 0, ","), -1);
        // Without an error left behind, the checks for 0 below would prove nothing.
        ASSERT_NE(scalelink_last_error(), 0);
        EXPECT_EQ(c.write(record.data(), 300, dst.data(), 300, ","), 0) << c.name;
        EXPECT_EQ(scalelink_last_error(), 0) << c.name << " write";
        // The write call has just cleared the error, so it must be set again before the read call
        // is tried.
        ASSERT_EQ(BinToStrTare(nullptr, 6, nullptr, 0, ","), -1);
        EXPECT_EQ(
            c.read(line.c_str(), static_cast<unsigned long>(line.size()), record.data(), 300, ","),
            0)
            << c.name;
        EXPECT_EQ(scalelink_last_error(), 0) << c.name << " read";
    }
}

}  // namespace
}  // namespace scalelink::records::testing
