// The fleet file as the server reads it: the scales, the files of each group
// and the [serve] table (poll_seconds).
#pragma once

#include <map>

#include <string>
#include <vector>
#include "serve/cron.h"

namespace scalectl::serve {

struct ServedScale {
    std::string name;
    std::string address;
    int port = 0;
    std::vector<std::string> groups;
    std::string descriptor() const { return "network:" + address + ":" + std::to_string(port); }
};

// A run the [serve] table's schedule starts: { cron = "0 6 * * *", kind = "sync", target = "all" }.
struct Scheduled {
    std::string cron;
    CronTime time;
    std::string kind, target;
};

struct ServedFleet {
    std::string path;
    std::vector<ServedScale> scales;
    std::map<std::string, std::vector<std::string>> groupFiles;  // absolute paths
    int pollSeconds = 60;
    std::vector<Scheduled> schedule;

    const ServedScale* scale(const std::string& name) const;
    // The files a scale gets: those of its groups, in the order the groups are named.
    std::vector<std::string> filesOf(const ServedScale& s) const;
};

// Throws Failure (exit 6) naming the file and line of what is wrong.
ServedFleet loadServedFleet(const std::string& path);

}  // namespace scalectl::serve
