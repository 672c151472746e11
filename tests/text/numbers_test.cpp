// Number reading and writing of the column forms: 32-bit integer reading,
// decimal reading in "." whatever the locale, and decimal writing rounded
// as the scale's software prints it.
#include "text/numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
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

TEST(ParseDouble, ReadsDecimalNotationOnly) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"1.5", 1.5},
        {"-1.5", -1.5},
        {"+2", 2.0},
        {"  \t3.25x", 3.25},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"1.5E-2", 0.015},
        {"2e+2", 200.0},
        {"7e", 7.0},  // an exponent without digits is not read
        {"7e+", 7.0},
        {"7ex", 7.0},
        {"1,5", 1.0},   // "," is never a decimal point
        {"0x10", 0.0},  // no hex
        {"inf", 0.0},   // no infinity or NaN by name
        {"-infinity", 0.0},
        {"nan", 0.0},
        {"", 0.0},
        {".", 0.0},
        {"-.e1", 0.0},
        {"1e400", HUGE_VAL},  // overflow gives HUGE_VAL, as strtod does
        {"-1e400", -HUGE_VAL},
        {"1e-400", 0.0},  // underflow gives 0
        {"0.0000001e-400", 0.0},
        {"0.001e310", 1e307},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDouble(c.text), c.value) << "'" << c.text << "'";
}

TEST(ParseDouble, MatchesStrtodOnDecimalText) {
    const char* texts[] = {"0.1",     "0.29", "12.34",         "1.001",  "-1.50",
                           "3.14159", "1e-5", "123456789.987", "0.0005", "2.675"};
    for (const char* t : texts) EXPECT_EQ(parseDouble(t), std::strtod(t, nullptr)) << t;
}

// Plain decimals of up to 15 digits take a path of their own; around it and
// beyond it (16 and more digits, signs, points at either end, leading
// zeros, trailing bytes) every text must read as strtod reads it.
TEST(ParseDouble, MatchesStrtodAroundTheShortDecimalPath) {
    std::mt19937 rng(19);
    const char* const signs[] = {"", "-", "+"};
    char text[40];
    for (int i = 0; i < 200000; ++i) {
        std::string digits;
        const int count = 1 + static_cast<int>(rng() % 19);
        for (int k = 0; k < count; ++k) digits += static_cast<char>('0' + rng() % 10);
        const auto point = static_cast<std::size_t>(rng() % (digits.size() + 2));
        if (point <= digits.size()) digits.insert(point, 1, '.');
        const char* tail = rng() % 8 ? "" : (rng() % 2 ? "x" : "e2");
        std::snprintf(text, sizeof text, "%s%s%s", signs[rng() % 3], digits.c_str(), tail);
        ASSERT_EQ(parseDouble(text), std::strtod(text, nullptr)) << "'" << text << "'";
    }
}

TEST(DecimalReading, ScalesAndTruncates) {
    struct Case {
        const char* text;
        std::int64_t hundredths;
        std::int64_t thousandths;
    } cases[] = {
        {"12.34", 1234, 12340},
        {"0.29", 29, 290},  // 2 places: (v * 1000 + 1) / 10 catches 28.999...
        {"-1.50", -149, -1500},
        {"-0.01", 0, -10},  // toward zero after the offset
        {"-0", 0, 0},
        {"83886.07", 8388607, 83886070},  // the last value of the integer path
        {"83886.08", 8388608, 83886080},  // the first beyond it
        {"1.234", 123, 1234},
        {"1.001", 100, 1000},  // 1.001 * 1000 is 1000.9999999999999
        {"", 0, 0},
        {"abc", 0, 0},
        {"5", 500, 5000},
        {"2147483.647", 214748364, 2147483647},
        // Beyond the signed 32-bit range: the nearest limit.
        {"2147483.648", 214748364, 2147483647},
        {"1e12", 2147483647, 2147483647},
        {"-1e12", -2147483647 - 1, -2147483647 - 1},
        {"1e400", 2147483647, 2147483647},
        {"-1e400", -2147483647 - 1, -2147483647 - 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readDecimal2(c.text), c.hundredths) << "'" << c.text << "'";
        EXPECT_EQ(readDecimal3(c.text), c.thousandths) << "'" << c.text << "'";
    }
}

// The integer path of hundredths against the double path it replaces, for
// every value it takes: digits below the limit with 0, 1 or 2 places, both
// signs. (The double is the one the text parses to: digits / 10^places,
// correctly rounded.)
TEST(DecimalReading, HundredthsIntegerPathMatchesTheDoublePathEverywhere) {
    constexpr double kPow[] = {1.0, 10.0, 100.0};
    for (int places = 0; places <= 2; ++places) {
        for (std::uint32_t d = 0; d < kHundredthsDigitsLimit; ++d) {
            const double v = static_cast<double>(d) / kPow[places];
            const auto viaDouble = [](double x) {
                return truncateToInt64((x * 1000.0 + 1.0) / 10.0);
            };
            const std::int64_t up = hundredthsOf(false, d, places);
            const std::int64_t down = hundredthsOf(true, d, places);
            if (up != viaDouble(v) || down != viaDouble(-v)) {
                FAIL() << d << " with " << places << " places: " << up << " " << down << " vs "
                       << viaDouble(v) << " " << viaDouble(-v);
            }
        }
    }
}

// Which texts take the integer path, and their parts.
TEST(DecimalReading, PlainHundredthsTakesOnlyPlainShortNumbers) {
    struct Case {
        const char* text;
        bool plain;
        bool negative;
        std::uint32_t digits;
        int places;
    } cases[] = {
        {"12.34", true, false, 1234, 2},
        {"-0.29", true, true, 29, 2},
        {"+7", true, false, 7, 0},
        {"5.", true, false, 5, 0},
        {".5", true, false, 5, 1},
        {"-0", true, true, 0, 0},
        {"0008388607", true, false, 8388607, 0},  // leading zeros add nothing
        {"8388608", false, false, 0, 0},          // the limit itself
        {"83886.08", false, false, 0, 0},
        {"1.234", false, false, 0, 0},  // a third place: the double path truncates it
        {"", false, false, 0, 0},
        {"-", false, false, 0, 0},
        {".", false, false, 0, 0},
        {" 5", false, false, 0, 0},  // white space: strtod's rules
        {"5 ", false, false, 0, 0},
        {"1e2", false, false, 0, 0},
        {"1..2", false, false, 0, 0},
        {"--1", false, false, 0, 0},
    };
    for (const Case& c : cases) {
        bool negative = false;
        std::uint32_t digits = 0;
        int places = -1;
        ASSERT_EQ(plainHundredths(c.text, negative, digits, places), c.plain) << c.text;
        if (!c.plain) continue;
        EXPECT_EQ(negative, c.negative) << c.text;
        EXPECT_EQ(digits, c.digits) << c.text;
        EXPECT_EQ(places, c.places) << c.text;
    }
}

TEST(DecimalReading, TruncateToInt64Saturates) {
    EXPECT_EQ(truncateToInt64(-2.9), -2);
    EXPECT_EQ(truncateToInt64(2.9), 2);
    EXPECT_EQ(truncateToInt64(1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(truncateToInt64(-1e300), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(truncateToInt64(std::nan("")), 0);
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

TEST(DecimalWriting, WholeRangeOfSixtyFourBits) {
    struct Case {
        std::int64_t value;
        int divExp;
        int places;
        const char* text;
    } cases[] = {
        // Floats of 2^24 and above are whole numbers: no fraction to round.
        {std::numeric_limits<std::int64_t>::max(), 0, 2, "9223372036854775808.00"},
        {std::numeric_limits<std::int64_t>::min(), 2, 2, "-92233718306963456.00"},
        {4611686018427400249, 3, 3, "4611686237470720.000"},
        {123456789012, 1, 1, "12345678848.0"},
        {7, 0, 9, "7.000000000"},
        {1, 9, 9, "0.000000001"},
        {16777217, 0, 2, "16777216.00"},  // 2^24 + 1 is no float
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scaled(c.value, c.divExp, c.places), c.text)
            << c.value << " / 10^" << c.divExp << " with " << c.places << " places";
    }
}

// True when the float's exact decimal value has a 5 at place + 1 and nothing after.
bool isTie(float f, int places) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.200f", static_cast<double>(f));
    const char* dot = std::strchr(buf, '.');
    if (dot[1 + places] != '5') return false;
    for (const char* p = dot + 2 + places; *p; ++p) {
        if (*p != '0') return false;
    }
    return true;
}

TEST(DecimalWriting, MatchesPrintfOfTheFloatOffTies) {
    std::mt19937 rng(20240601);
    std::uniform_int_distribution<std::int64_t> any(-2147483648LL, 4294967295LL);
    std::uniform_int_distribution<std::int64_t> small(-100000, 100000);
    int compared = 0;
    for (int i = 0; i < 100000; ++i) {
        const std::int64_t value = (i & 1) ? any(rng) : small(rng);
        for (int places = 2; places <= 3; ++places) {
            const double pow = places == 2 ? 100.0 : 1000.0;
            const float f = static_cast<float>(static_cast<double>(value) / pow);
            if (isTie(f, places)) continue;
            char expected[64];
            std::snprintf(expected, sizeof expected, "%.*f", places, static_cast<double>(f));
            char buf[64];
            LineWriter w(buf, sizeof buf);
            w.appendDecimal(value, places);
            ASSERT_GE(w.finish(), 0);
            ASSERT_STREQ(buf, expected) << value << " with " << places << " places";
            ++compared;
        }
    }
    EXPECT_GT(compared, 0);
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
    EXPECT_EQ(parseDouble("1.5"), 1.5);
    EXPECT_EQ(parseDouble("1,5"), 1.0);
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
