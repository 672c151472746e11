// Cron times ("MIN HOUR DAY MONTH WEEKDAY") for the [serve] table's schedule.
#pragma once

#include <bitset>
#include <ctime>
#include <optional>
#include <string>

namespace scalectl::serve {

struct CronTime {
    std::bitset<60> minutes;
    std::bitset<24> hours;
    std::bitset<32> days;     // 1 to 31
    std::bitset<13> months;   // 1 to 12
    std::bitset<7> weekdays;  // 0 (Sunday) to 6; 7 is read as 0
    bool anyDay = true, anyWeekday = true;

    // Whether a time (local, as a cron daemon sees it) is one of these.
    bool matches(const std::tm& t) const;
};

// Fields of numbers, ranges A-B, steps */N and A-B/N, lists with ",", and
// "*". nullopt with why set when the text is none.
std::optional<CronTime> parseCron(const std::string& text, std::string& why);

}  // namespace scalectl::serve
