// What goes where: records and results on stdout (or one JSON document with
// --json), progress and notes on stderr (not with -q), warnings and errors on
// stderr always. scalectl's own lines end with LF on every system.
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/output.h"

namespace scalectl {

Output& output() {
    static nlohmann::json doc = nlohmann::json::object();
    static Output settings{false, false, false, doc};
    return settings;
}

void say(const std::string& text) {
    if (output().json || output().quiet) return;
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
}

void note(const std::string& text) {
    if (output().quiet) return;
    std::fprintf(stderr, "%s\n", text.c_str());
}

void warn(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
}

bool stderrIsTerminal() {
    return isatty(STDERR_FILENO) != 0;
}

std::string localTimeText(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace scalectl
