// -q, -v and --json, and the one JSON document a command leaves on stdout.
#pragma once

#include <chrono>
#include <ctime>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace scalectl {

struct Output {
    bool quiet = false;    // errors and warnings only
    bool verbose = false;  // the library's trace of every frame
    bool json = false;     // one JSON document on stdout instead of text
    nlohmann::json& doc;   // what --json prints; an object until a command fills it
};
Output& output();
void say(const std::string& text);   // stdout, unless --json or -q
void note(const std::string& text);  // stderr, unless -q
void warn(const std::string& text);  // stderr, always
bool stderrIsTerminal();

// A time of this PC as "2026-12-24 18:10:00" (local time).
std::string localTimeText(std::time_t t);
// Seconds from start until now.
double since(std::chrono::steady_clock::time_point start);

}  // namespace scalectl
