// The worked examples of the formats page: every type has one, each converts
// both ways through the type's converters as the page says, and the check
// that the generator runs refuses an example that does not.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "examples.h"
#include "scalelink.h"

namespace {

using scalelink::docs::checkExample;
using scalelink::docs::Example;
using scalelink::docs::examples;
using scalelink::docs::parseHex;

TEST(FormatsExamples, OnePerTypeEachConvertingBothWays) {
    std::set<int> codes;
    for (const Example& e : examples()) {
        EXPECT_TRUE(codes.insert(e.code).second) << e.code << " has two examples";
        EXPECT_EQ(checkExample(e), "") << e.code;
    }
    for (int i = 0; i < scalelink_type_count(); ++i) {
        scalelink_type_info_t t{};
        ASSERT_GT(scalelink_type_info(i, &t, sizeof t), 0);
        EXPECT_TRUE(codes.count(t.code)) << t.name << " has no example";
    }
}

TEST(FormatsExamples, CheckRefusesAnExampleThatDoesNotConvert) {
    const Example wrong[] = {
        {215, "5,1234", "05 00 D2 04 00 01", nullptr, "5,1.234,"},  // record
        {215, "5,1234", "05 00 D2 04 00 00", nullptr, "5,1234,"},   // text
        {215, "5,1234", "05 00 D2 04 00", nullptr, "5,1.234,"},     // record too short
        {4001, "0,0,0,12", "00 0C 00 00 00 0C 00 00 00", "00*58", "0,0,0,0\r\n"},
        {802, "262144,0,1", "00 00 04 00 01 00*511", nullptr, nullptr},
        {238, "x", "00", nullptr, "x"},                            // no converters
        {215, "5,1234", "05 00 D2 04 00 0", nullptr, "5,1.234,"},  // malformed hex
    };
    for (const Example& e : wrong) EXPECT_NE(checkExample(e), "") << e.code << " " << e.lineRecord;
}

TEST(FormatsExamples, HexNotation) {
    EXPECT_EQ(parseHex("05 00 d2"), (std::vector<std::uint8_t>{5, 0, 0xD2}));
    EXPECT_EQ(parseHex("20*3 0A"), (std::vector<std::uint8_t>{0x20, 0x20, 0x20, 0x0A}));
    EXPECT_EQ(parseHex(""), std::vector<std::uint8_t>{});
    EXPECT_FALSE(parseHex("0"));
    EXPECT_FALSE(parseHex("GG"));
    EXPECT_FALSE(parseHex("00*0"));
}

}  // namespace
