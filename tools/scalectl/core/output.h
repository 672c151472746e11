// -q, -v and --json, and the one JSON document a command leaves on stdout.
#pragma once

#include <chrono>
#include <ctime>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace scalectl {

struct Output {
    bool quiet = false;    // errors and warnings only
    bool verbose = false;  // the library's trace of every frame
    bool json = false;     // one JSON document on stdout instead of text
    nlohmann::json& doc;   // what --json prints; an object until a command fills it
};
Output& output();

// The one place where bytes of a scale or a file become text of a JSON
// document: valid UTF-8 as it stands, every other byte as the four
// characters \xHH, and a backslash as \\ so that the text can be turned
// back into the bytes. Writing any \xHH marks the document (escaped_bytes).
std::string jsonText(std::string_view bytes);
bool isUtf8(std::string_view bytes);
// The document as text, never failing: every string or key that is not
// UTF-8 (an error quoting a record, say) is passed through jsonText first.
std::string documentText(nlohmann::json& doc);
void say(const std::string& text);   // stdout, unless --json or -q
void note(const std::string& text);  // stderr, unless -q
void warn(const std::string& text);  // stderr, always
bool stderrIsTerminal();

// A time of this PC as "2026-12-24 18:10:00" (local time).
std::string localTimeText(std::time_t t);
// Seconds from start until now.
double since(std::chrono::steady_clock::time_point start);

}  // namespace scalectl
