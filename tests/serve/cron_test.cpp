// The cron times of serve's schedule.
#include "serve/cron.h"

#include <gtest/gtest.h>

namespace {

using scalectl::serve::parseCron;

// Takes the year and month as people write them and turns them into tm's offsets: at(2027, 1, 5,
// 10, 17) stores year 127 and month 0, and mktime works out weekday 2, a Tuesday. Without that
// call tm_wday would stay 0, and each date would pass for a Sunday.
std::tm at(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    // Lets mktime find out whether summer time applies; a fixed 0 would move the hour of a summer
    // date.
    t.tm_isdst = -1;
    std::mktime(&t);  // fills tm_wday
    return t;
}

struct Case {
    const char* cron;
    std::tm when;
    bool matches;
};

TEST(CronTest, MatchesAsCronDoes) {
    const Case cases[] = {
        {"* * * * *", at(2027, 1, 5, 10, 17), true},
        {"30 6 * * *", at(2027, 1, 5, 6, 30), true},
        {"30 6 * * *", at(2027, 1, 5, 6, 31), false},
        {"*/15 * * * *", at(2027, 1, 5, 6, 45), true},
        {"*/15 * * * *", at(2027, 1, 5, 6, 50), false},
        {"0 8-18/2 * * *", at(2027, 1, 5, 12, 0), true},
        {"0 8-18/2 * * *", at(2027, 1, 5, 13, 0), false},
        {"0 6 * * 1-5", at(2027, 1, 5, 6, 0), true},   // a Tuesday
        {"0 6 * * 1-5", at(2027, 1, 9, 6, 0), false},  // a Saturday
        {"0 6 * * 7", at(2027, 1, 10, 6, 0), true},    // 7 is Sunday too
        {"0 6 1,15 * *", at(2027, 1, 15, 6, 0), true},
        {"0 6 1,15 * *", at(2027, 1, 14, 6, 0), false},
        {"0 6 * 2 *", at(2027, 1, 5, 6, 0), false},
        // Day and weekday both restricted: either one will do.
        {"0 6 1 * 2", at(2027, 1, 5, 6, 0), true},  // a Tuesday, not the 1st
        {"0 6 1 * 2", at(2027, 1, 6, 6, 0), false},
        // Only the day restricted: the weekday does not widen it.
        {"0 6 1 * *", at(2027, 1, 5, 6, 0), false},
    };
    for (const Case& c : cases) {
        std::string why;
        auto cron = parseCron(c.cron, why);
        // Ends the whole test at a refused row, since the next line dereferences cron.
        ASSERT_TRUE(cron) << c.cron << ": " << why;
        EXPECT_EQ(cron->matches(c.when), c.matches) << c.cron << " at " << std::asctime(&c.when);
    }
}

TEST(CronTest, RefusesWhatIsNoCronTime) {
    // Wrong field counts come first, then values out of range, a zero step, a backward range and
    // malformed items.
    for (const char* text : {"", "* * * *", "* * * * * *", "60 * * * *", "* 24 * * *", "* * 0 * *",
                             "* * * 13 *", "* * * * 8", "*/0 * * * *", "5-1 * * * *", "1, * * * *",
                             "a * * * *", "1-2-3 * * * *", "-1 * * * *"}) {
        // Fresh for each text, so a reason found below can only come from this refusal.
        std::string why;
        EXPECT_FALSE(parseCron(text, why)) << '"' << text << '"';
        EXPECT_FALSE(why.empty()) << text;
    }
}

}  // namespace
