// Number reading and writing of the column forms: 32-bit integer reading,
// exact decimal reading in "." whatever the locale, and exact decimal
// writing.
#include "text/numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "scalelink.h"
#include "text/line_writer.h"

namespace scalelink::text {
namespace {

TEST(ParseInt32, ReadsLikeStrtolWithA32BitLong) {
    struct Case {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"0", 0},
        {"42", 42},
        {"-42", -42},
        {"+42", 42},
        {" \t\n\v\f\r17", 17},  // every C white-space byte is skipped
        {"12abc", 12},          // stops at the first other character
        {"1.9", 1},
        {"0x1F", 0},  // base 10: no hex
        {"", 0},      // no digits
        {"abc", 0},
        {"-", 0},
        {"+-3", 0},
        {"- 3", 0},  // no blank between sign and digits
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},  // beyond the range: the nearest limit
        {"99999999999999999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", -2147483647 - 1},
        {"-99999999999999999999999", -2147483647 - 1},
        {"4294967296", 2147483647},  // not the low bits of a wider value
        {"000000000000000000000012", 12},
    };
    for (const auto& c : cases) EXPECT_EQ(parseInt32(c.text), c.value) << "'" << c.text << "'";
}

TEST(ParseInt32, StopsAtTheEndOfTheView) {
    EXPECT_EQ(parseInt32(std::string_view("1234", 2)), 12);
}

// The grammar and the flags of the one exact parser, at 2 places unless
// said: what a text is worth and what a line check learns from it.
TEST(ParseExact, ReadsTheGrammarExactly) {
    constexpr auto kInt = NumberGrammar::Integer;
    constexpr auto kDec = NumberGrammar::Decimal;
    struct Case {
        const char* text;
        int places;
        NumberGrammar grammar;
        std::int64_t value;
        std::size_t end;
        bool number, dropped, outOfRange;
    } cases[] = {
        {"12.34", 2, kDec, 1234, 5, true, false, false},
        {"-1.50", 2, kDec, -150, 5, true, false, false},
        {"+2", 2, kDec, 200, 2, true, false, false},
        {" \t\n\v\f\r3.25x", 2, kDec, 325, 10, true, false, false},
        {".5", 2, kDec, 50, 2, true, false, false},
        {"5.", 2, kDec, 500, 2, true, false, false},
        {"1e3", 2, kDec, 100000, 3, true, false, false},
        {"1.5E-2", 2, kDec, 1, 6, true, true, false},
        {"2e+2", 0, kDec, 200, 4, true, false, false},
        {"7e", 2, kDec, 700, 1, true, false, false},  // an exponent without digits is not read
        {"7e+", 2, kDec, 700, 1, true, false, false},
        {"1,5", 2, kDec, 100, 1, true, false, false},   // "," is never a decimal point
        {"2.999", 2, kDec, 299, 5, true, true, false},  // extra places dropped toward zero
        {"-2.999", 2, kDec, -299, 6, true, true, false},
        {"1.500", 2, kDec, 150, 5, true, false, false},  // zeros dropped lose nothing
        {"1.001", 3, kDec, 1001, 5, true, false, false},
        {"0.29", 2, kDec, 29, 4, true, false, false},
        {"-0.001", 2, kDec, 0, 6, true, true, false},
        {"123e-5", 3, kDec, 1, 6, true, true, false},
        {"0.000123e6", 0, kDec, 123, 10, true, false, false},
        {"000000000000000000000000012.5", 1, kDec, 125, 29, true, false, false},
        {"1e400", 2, kDec, kNumberLimit, 5, true, false, true},
        {"-1e400", 2, kDec, -kNumberLimit, 6, true, false, true},
        {"1e-400", 2, kDec, 0, 6, true, true, false},
        {"0e999999999", 2, kDec, 0, 11, true, false, false},
        {"99999999999999999999", 0, kDec, kNumberLimit, 20, true, false, true},
        {"-9943255787754956770", 0, kInt, -kNumberLimit, 20, true, false, true},  // past int64
        {"1000000000000000000", 0, kInt, kNumberLimit, 19, true, false, false},
        {"1000000000000000001", 0, kInt, kNumberLimit, 19, true, false, true},
        {"1e18", 0, kDec, kNumberLimit, 4, true, false, false},
        {"1.1e18", 0, kDec, kNumberLimit, 6, true, false, true},
        {"0x10", 2, kDec, 0, 1, true, false, false},  // no hex: the 0, then other bytes
        {"inf", 2, kDec, 0, 0, false, false, false},  // no infinity or NaN by name
        {"nan", 2, kDec, 0, 0, false, false, false},
        {"", 2, kDec, 0, 0, false, false, false},
        {".", 2, kDec, 0, 0, false, false, false},
        {"-", 2, kDec, 0, 0, false, false, false},
        {"-.e1", 2, kDec, 0, 0, false, false, false},
        {"- 3", 2, kDec, 0, 0, false, false, false},
        {"abc", 2, kDec, 0, 0, false, false, false},
        // strtol's grammar: no point, no exponent.
        {"4294967295", 0, kInt, 4294967295LL, 10, true, false, false},
        {"-2147483649", 0, kInt, -2147483649LL, 11, true, false, false},
        {"1.9", 0, kInt, 1, 1, true, false, false},
        {"1e3", 0, kInt, 1, 1, true, false, false},
        {"+-3", 0, kInt, 0, 0, false, false, false},
    };
    for (const Case& c : cases) {
        const ExactNumber n = parseExact(c.text, c.places, c.grammar);
        EXPECT_EQ(n.value, c.value) << "'" << c.text << "'";
        EXPECT_EQ(n.end, c.end) << "'" << c.text << "'";
        EXPECT_EQ(n.number, c.number) << "'" << c.text << "'";
        EXPECT_EQ(n.droppedPlaces, c.dropped) << "'" << c.text << "'";
        EXPECT_EQ(n.outOfRange, c.outOfRange) << "'" << c.text << "'";
    }
}

// The column readers: the exact value of the digits, before the field's
// rule is applied. Rows marked "was" read otherwise before the reading was
// exact.
TEST(DecimalReading, ReadsTheExactValueOfTheDigits) {
    struct Case {
        const char* text;
        std::int64_t hundredths;
        std::int64_t thousandths;
    } cases[] = {
        {"12.34", 1234, 12340},
        {"0.29", 29, 290},
        {"-1.50", -150, -1500},  // was -149 at 2 places
        {"-0.01", -1, -10},      // was 0
        {"-1", -100, -1000},     // was -99
        {"2.999", 299, 2999},    // was 300 at 2 places
        {"1.001", 100, 1001},    // was 1000 at 3 places
        {"-0", 0, 0},
        {"1.234", 123, 1234},
        {"", 0, 0},
        {"abc", 0, 0},
        {"5", 500, 5000},
        {"21474836.48", 2147483648LL, 21474836480LL},  // was 2147483647
        {"42949672.95", 4294967295LL, 42949672950LL},
        {"4294967.295", 429496729, 4294967295LL},
        {"1e12", 100000000000000LL, 1000000000000000LL},
        {"-1e400", -kNumberLimit, -kNumberLimit},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readDecimal2(c.text), c.hundredths) << "'" << c.text << "'";
        EXPECT_EQ(readDecimal3(c.text), c.thousandths) << "'" << c.text << "'";
    }
}

// The inline path of plain decimals and the general parser must agree on
// every text, whichever one takes it: random digits, signs, points, places,
// blanks and exponents around the inline path's limits (16 digits, places).
TEST(DecimalReading, InlinePathAgreesWithTheGeneralParser) {
    std::mt19937 rng(19);
    const char* const signs[] = {"", "-", "+", " "};
    const char* const tails[] = {"", "", "", "", "x", "e2", "e-1", " ", "."};
    char text[48];
    for (int i = 0; i < 300000; ++i) {
        std::string digits;
        const int count = 1 + static_cast<int>(rng() % 19);
        for (int k = 0; k < count; ++k) digits += static_cast<char>('0' + rng() % 10);
        const auto point = static_cast<std::size_t>(rng() % (digits.size() + 2));
        if (point <= digits.size()) digits.insert(point, 1, '.');
        std::snprintf(text, sizeof text, "%s%s%s", signs[rng() % 4], digits.c_str(),
                      tails[rng() % 9]);
        for (int places = 0; places <= 3; ++places) {
            ASSERT_EQ(readDecimal(text, places), parseExact(text, places).value)
                << "'" << text << "' at " << places;
        }
        ASSERT_EQ(readInteger(text), parseExact(text, 0, NumberGrammar::Integer).value)
            << "'" << text << "'";
    }
}

// The field's rule: within the 32 bits the value itself (its low bits go to
// the field), beyond them the nearest limit; signed fields keep the signed
// limits they always had.
TEST(DecimalReading, HeldToThirtyTwoBits) {
    struct Case {
        std::int64_t value;
        bool isSigned;
        std::int64_t held;
    } cases[] = {
        {4294967295LL, false, 4294967295LL},
        {4294967296LL, false, 4294967295LL},
        {kNumberLimit, false, 4294967295LL},
        {2147483648LL, false, 2147483648LL},
        {-1, false, -1},
        {-2147483648LL, false, -2147483648LL},
        {-2147483649LL, false, -2147483648LL},
        {-kNumberLimit, false, -2147483648LL},
        {2147483647, true, 2147483647},
        {2147483648LL, true, 2147483647},
        {4294967295LL, true, 2147483647},
        {-2147483649LL, true, -2147483648LL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(heldTo32(c.value, c.isSigned), c.held) << c.value << " " << c.isSigned;
}

// ---- decimal writing ----------------------------------------------------------

std::string scaled(std::int64_t value, int divExp, int places) {
    char buf[64];
    LineWriter w(buf, sizeof buf);
    w.appendScaled(value, divExp, places);
    EXPECT_GE(w.finish(), 0);
    return buf;
}

TEST(DecimalWriting, HalfwayRoundsAwayFromZero) {
    struct Case {
        std::int64_t value;
        int divExp;
        int places;
        const char* text;
    } cases[] = {
        {125, 3, 2, "0.13"},  // 0.125 exactly
        {-125, 3, 2, "-0.13"},
        {375, 3, 2, "0.38"},
        {5, 1, 0, "1"},  // 0.5 with no places
        {-5, 1, 0, "-1"},
        {25, 1, 0, "3"},
        {1, 3, 2, "0.00"},  // not halfway: correctly
                            // rounded
        {-1, 3, 2, "-0.00"},
        {126, 3, 2, "0.13"},
        {124, 3, 2, "0.12"},
        {1234, 3, 3, "1.234"},
        {0, 2, 2, "0.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scaled(c.value, c.divExp, c.places), c.text)
            << c.value << " / 10^" << c.divExp << " with " << c.places << " places";
    }
}

TEST(DecimalWriting, ExactOverTheWholeRangeOfSixtyFourBits) {
    struct Case {
        std::int64_t value;
        int divExp;
        int places;
        const char* text;
    } cases[] = {
        {std::numeric_limits<std::int64_t>::max(), 0, 2, "9223372036854775807.00"},
        {std::numeric_limits<std::int64_t>::min(), 2, 2, "-92233720368547758.08"},
        {std::numeric_limits<std::int64_t>::min(), 0, 0, "-9223372036854775808"},
        {4611686018427400249, 3, 3, "4611686018427400.249"},
        {123456789012, 1, 1, "12345678901.2"},
        {7, 0, 9, "7.000000000"},
        {1, 9, 9, "0.000000001"},
        {16777217, 0, 2, "16777217.00"},
        {20000001, 2, 2, "200000.01"},        // single precision gave 200000.02
        {16777215, 2, 2, "167772.15"},        // and 167772.16
        {99999999, 2, 2, "999999.99"},        // and 1000000.00
        {4294967295LL, 3, 3, "4294967.295"},  // and 4294967.500
        {-2147483648LL, 2, 2, "-21474836.48"},
        {999999995, 3, 2, "1000000.00"},  // halfway, away from zero
        {999999994, 3, 2, "999999.99"},
        {-999999995, 3, 2, "-1000000.00"},
        {1005, 3, 2, "1.01"},  // single precision gave 1.00
        {5, 18, 0, "0"},
        {std::numeric_limits<std::int64_t>::max(), 18, 0, "9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scaled(c.value, c.divExp, c.places), c.text)
            << c.value << " / 10^" << c.divExp << " with " << c.places << " places";
    }
}

// ---- the host's locale ----------------------------------------------------------

// Sets a locale whose decimal point is "," for the test and restores "C".
class CommaLocale : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8",
                                 "nl_NL.UTF-8", "German_Germany.1252"}) {
            if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',') {
                return;
            }
        }
        std::setlocale(LC_ALL, "C");
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(CommaLocale, ReadingAndWritingStillUseThePoint) {
    EXPECT_EQ(parseExact("1.5", 1).value, 15);
    EXPECT_EQ(parseExact("1,5", 1).value, 10);
    EXPECT_EQ(readDecimal2("12.34"), 1234);
    EXPECT_EQ(readDecimal3("1.234"), 1234);
    EXPECT_EQ(scaled(125, 3, 2), "0.13");

    const unsigned char tare[6] = {5, 0, 0xD2, 4, 0, 0};
    char line[16];
    ASSERT_EQ(BinToStrTare(tare, sizeof tare, line, sizeof line, ";"), 8);
    EXPECT_STREQ(line, "5;1.234;");
}

}  // namespace
}  // namespace scalelink::text
