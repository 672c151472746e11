// Which scale a command talks to: the one --scale (or SCALECTL_SCALE) names;
// the built-in simulator only when asked for by name, so that a cron job with
// a typo in its scale fails instead of filling a throw-away simulator.
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "core/line.h"
#include "core/output.h"
#include "core/simulator_process.h"

namespace scalectl {

namespace {

// The prefix must be given in lower case, since the text alone is folded: "NETWORK" matches
// "network", but a prefix "N" would match nothing.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // The cast matters because tolower is undefined for a negative char, such as a byte of a
        // UTF-8 letter.
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

}  // namespace

Target parseTarget(const std::string& descriptor) {
    Target t;
    t.descriptor = descriptor;
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t colon = descriptor.find(':', start);
        // Without a further colon the count is npos - start, which substr cuts at the end of the
        // text. A trailing colon gives an empty last piece.
        pieces.push_back(descriptor.substr(start, colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    // Three pieces exactly, so an address with colons of its own is refused. The kind may be
    // shortened, as in n:ADDRESS:3001.
    bool kindOk = !pieces.empty() &&
                  (startsWithNoCase(pieces[0], "network") || startsWithNoCase(pieces[0], "n"));
    if (pieces.size() != 3 || !kindOk) {
        throw Failure(kExitUsage, "\"" + descriptor +
                                      "\" does not name a scale; write network:ADDRESS:PORT, "
                                      "for example network:192.168.1.20:3001");
    }
    t.address = pieces[1];
    t.port = pieces[2];
    return t;
}

ScaleChoice chooseScale(const std::string& given) {
    ScaleChoice choice;
    // An empty --scale counts as none given and falls back to the environment.
    std::string descriptor = given;
    if (descriptor.empty()) {
        const char* fromEnvironment = std::getenv("SCALECTL_SCALE");
        if (fromEnvironment != nullptr) descriptor = fromEnvironment;
    }
    if (descriptor.empty()) {
        throw Failure(kExitUsage,
                      "no scale named; give --scale network:ADDRESS:PORT (or set "
                      "SCALECTL_SCALE), or --scale sim for the built-in simulator");
    }
    // The match is exact: "Sim" goes to parseTarget as a single piece and ends as a usage Failure.
    if (descriptor != "sim") {
        choice.target = parseTarget(descriptor);
        return choice;
    }
    // The choice shares ownership of the child, whose destructor stops it, so it has to outlive
    // the work with the target.
    choice.simulator = SimulatorProcess::start();
    choice.target = parseTarget(choice.simulator->descriptor());
    note("using the built-in simulator at " + choice.target.where() +
         " (it lives as long as this command)");
    return choice;
}

}  // namespace scalectl
