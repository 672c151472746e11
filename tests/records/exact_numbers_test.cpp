// The inputs whose results changed when the number columns became exact,
// through the converters themselves: each row names the column form it
// exercises and, in its comment, what it gave before.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "record_fixtures.h"
#include "scalelink.h"

namespace scalelink::records::testing {
namespace {

// Splits at every comma, with no notion of quoting, and drops the line end. Empty columns are
// kept, so "a,,b" gives three, and an empty line still gives one empty column.
std::vector<std::string> columnsOf(const std::string& line) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == ',') {
            out.emplace_back();
        } else if (c != '\r' && c != '\n') {
            out.back() += c;
        }
    }
    return out;
}

// Reads a little-endian field from its highest byte down. The result is zero-extended whatever the
// field's sign: the bytes 6A FF at width 2 give 0xFF6A, not -150. The field must lie wholly inside
// the record, as nothing here checks the offset.
std::uint32_t fieldAt(const Bytes& record, std::size_t offset, int width) {
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | record[offset + static_cast<std::size_t>(i)];
    return v;
}

// The fields lie where a 24-bit float significand runs out (16777215 is 2^24 - 1) or where the
// sign bit of a 32-bit integer is set (2147483648 is 2^31), so a detour through either type would
// show in the text.
TEST(ExactNumbers, WritingShowsTheFieldsExactValue) {
    struct Case {
        const char* what;
        int (*write)(const void*, unsigned long, char*, unsigned long, const char*);
        std::size_t size, offset, column;  // column counted from 0
        std::uint32_t field;
        const char* text;
    } cases[] = {
        {"PLU price, u32 at 2 places", BinToStrPlu, 68, 46, 3, 20000001, "200000.01"},  // 200000.02
        {"PLU price", BinToStrPlu, 68, 46, 3, 16777215, "167772.15"},                   // 167772.16
        {"PLU price", BinToStrPlu, 68, 46, 3, 99999999, "999999.99"},       // 1000000.00
        {"PLU price", BinToStrPlu, 68, 46, 3, 4294967295u, "42949672.95"},  // 42949672.00
        {"tare weight, u32 at 3 places", BinToStrTare, 6, 2, 1, 4294967295u,
         "4294967.295"},  // 4294967.500
        {"special offer price, u32 at 2 places", BinToStrSpecOff, 24, 8, 3, 2147483648u,
         "21474836.48"},  // 21474836.00
    };
    for (const Case& c : cases) {
        // All other fields stay 0, so the column under test depends on these four bytes alone.
        Bytes rec(c.size, 0);
        // Stores the field lowest byte first: 20000001 is 0x01312D01 and goes in as 01 2D 31 01.
        for (int i = 0; i < 4; ++i)
            rec[c.offset + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(c.field >> (8 * i));
        const Written out = writeLine(c.write, rec);
        ASSERT_GT(out.result, 0) << c.what;
        const auto cols = columnsOf(out.text);
        // Guards the index below; a line with too few columns ends the test with its text shown.
        ASSERT_GT(cols.size(), c.column) << c.what << ": " << out.text;
        EXPECT_EQ(cols[c.column], c.text) << c.what << " " << c.field;
    }
}

TEST(ExactNumbers, ReadingStoresTheExactValueToTheFieldsFullWidth) {
    // A PLU line with the price (column 4) and the weight (column 10) given.
    const auto plu = [](const std::string& number, const std::string& price,
                        const std::string& weight) {
        // Builds 14 columns, the fewest that the line check accepts for a PLU line.
        return number + ",0,0," + price + ",0,0,0,0,0," + weight + ",0,0,0,x";
    };
    struct Case {
        const char* what;
        int (*read)(const char*, unsigned long, void*, unsigned long, const char*);
        std::string line;
        unsigned long size;
        std::size_t offset;
        int width;
        // The expected bits, zero-extended as fieldAt returns them, so -0.01 in a 2-byte field is
        // written 0xFFFF.
        std::uint32_t field;
    } cases[] = {
        {"PLU number, u32 integer", StrToBinPlu, plu("3000000000", "0", "0"), 68, 0, 4,
         3000000000u},  // 2147483647
        {"PLU number beyond 32 bits", StrToBinPlu, plu("99999999999", "0", "0"), 68, 0, 4,
         4294967295u},  // 2147483647
        {"PLU price, u32 at 2 places", StrToBinPlu, plu("1", "21474836.48", "0"), 68, 46, 4,
         2147483648u},  // 2147483647
        {"PLU price, the largest", StrToBinPlu, plu("1", "42949672.95", "0"), 68, 46, 4,
         4294967295u},  // 2147483647
        {"PLU price beyond the field", StrToBinPlu, plu("1", "42949672.96", "0"), 68, 46, 4,
         4294967295u},  // 2147483647
        {"PLU price, a third place of 9", StrToBinPlu, plu("1", "2.999", "0"), 68, 46, 4,
         299},  // 300
        {"PLU price, negative", StrToBinPlu, plu("1", "-1.50", "0"), 68, 46, 4,
         0xFFFFFF6Au},  // -149
        {"PLU weight, u32 at 3 places", StrToBinPlu, plu("1", "0", "1.001"), 68, 54, 4,
         1001},  // 1000
        {"PLU weight, the largest", StrToBinPlu, plu("1", "0", "4294967.295"), 68, 54, 4,
         4294967295u},  // 2147483647
        {"discount value, s16 at 2 places", StrToBinDiscount, "1,Fruit,Summer,-1.50", 44, 42, 2,
         0xFF6A},  // -149
        {"discount value, the smallest step below 0", StrToBinDiscount, "1,a,b,-0.01", 44, 42, 2,
         0xFFFF},  // 0
        {"tare weight, u32 integer", StrToBinTare, "5,4294967295", 6, 2, 4,
         4294967295u},  // 2147483647
        // A signed field keeps the signed limits.
        {"special offer, s32 integer", StrToBinSpecOff, "1,1,3000000000,1.00", 24, 4, 4,
         2147483647u},
    };
    for (const Case& c : cases) {
        const ReadBack back = readLine(c.read, c.line, c.size);
        // A successful read returns the record's size. Clamped input counts as success too.
        ASSERT_EQ(back.result, static_cast<int>(c.size)) << c.what;
        EXPECT_EQ(fieldAt(back.record, c.offset, c.width), c.field) << c.what << ": " << c.line;
    }
}

}  // namespace
}  // namespace scalelink::records::testing
