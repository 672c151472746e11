/*
 * Parses a five-field cron text into bitsets and tests a calendar time against them. parseCron
 * splits the text at white space and hands each part to field, which expands numbers, ranges,
 * steps and lists into set bits, so that matches needs nothing but lookups. Weekdays pass through
 * a wider bitset first, because 7 is accepted there and then folded onto 0.
 */
#include "serve/cron.h"

#include <sstream>
#include <vector>

namespace scalectl::serve {

namespace {

// Two digits at most keep the value within 0 to 99, so it cannot overflow. After a false return,
// out may hold a partial value.
bool number(const std::string& s, int& out) {
    if (s.empty() || s.size() > 2) return false;
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

// One field into its bits, low to high; false for a field that is none.
template <std::size_t N>
bool field(const std::string& text, int low, int high, std::bitset<N>& bits, bool& any) {
    any = text == "*";
    std::stringstream items(text);
    std::string item;
    bool some = false;
    while (std::getline(items, item, ',')) {
        int step = 1;
        if (auto slash = item.find('/'); slash != std::string::npos) {
            if (!number(item.substr(slash + 1), step) || step == 0) return false;
            item = item.substr(0, slash);
        }
        int from = low, to = high;
        if (item != "*") {
            auto dash = item.find('-');
            if (dash == std::string::npos) {
                if (!number(item, from)) return false;
                // A single number with a larger step runs on to the top of the field: minute 5/20
                // sets 5, 25 and 45, a plain 5 only itself.
                to = step == 1 ? from : high;
            } else if (!number(item.substr(0, dash), from) || !number(item.substr(dash + 1), to)) {
                return false;
            }
        }
        // Checked before any bit is set, as bitset::set throws beyond its size. A range does not
        // wrap: 22-2 is refused.
        if (from < low || to > high || from > to) return false;
        for (int v = from; v <= to; v += step) bits.set(static_cast<std::size_t>(v));
        some = true;
    }
    // getline gives no empty item after a final comma, so "1," needs its own test. For an empty
    // text some is false, which keeps back() from being called on it.
    return some && text.back() != ',';
}

}  // namespace

bool CronTime::matches(const std::tm& t) const {
    // tm_mon counts from 0 and the month bits from 1. Seconds are not looked at, so a time matches
    // throughout its minute.
    if (!minutes[static_cast<std::size_t>(t.tm_min)] ||
        !hours[static_cast<std::size_t>(t.tm_hour)] ||
        !months[static_cast<std::size_t>(t.tm_mon + 1)])
        return false;
    const bool day = days[static_cast<std::size_t>(t.tm_mday)];
    const bool weekday = weekdays[static_cast<std::size_t>(t.tm_wday)];
    // As cron has it: with both restricted, either one will do.
    if (!anyDay && !anyWeekday) return day || weekday;
    // A field of "*" has its whole range set, so the other one decides.
    return day && weekday;
}

std::optional<CronTime> parseCron(const std::string& text, std::string& why) {
    std::istringstream words(text);
    std::vector<std::string> f;
    for (std::string w; words >> w;) f.push_back(w);
    if (f.size() != 5) {
        why = "a cron time has 5 fields (minute hour day month weekday), not " +
              std::to_string(f.size());
        return std::nullopt;
    }
    CronTime c;
    bool any = false;
    std::bitset<8> weekdays;
    const char* names[] = {"minute (0-59)", "hour (0-23)", "day (1-31)", "month (1-12)",
                           "weekday (0-7)"};
    // The five results are gathered first, and the loop then names the leftmost bad field.
    const bool ok[] = {field(f[0], 0, 59, c.minutes, any), field(f[1], 0, 23, c.hours, any),
                       field(f[2], 1, 31, c.days, c.anyDay), field(f[3], 1, 12, c.months, any),
                       field(f[4], 0, 7, weekdays, c.anyWeekday)};
    for (int i = 0; i < 5; ++i) {
        if (!ok[i]) {
            why = "the " + std::string(names[i]) + " field \"" + f[static_cast<std::size_t>(i)] +
                  "\" is no cron field";
            return std::nullopt;
        }
    }
    for (std::size_t d = 0; d < 7; ++d) c.weekdays[d] = weekdays[d];
    if (weekdays[7]) c.weekdays[0] = true;
    return c;
}

}  // namespace scalectl::serve
