// Which scale a command talks to: the one --scale (or SCALECTL_SCALE) names;
// the built-in simulator only when asked for by name, so that a cron job with
// a typo in its scale fails instead of filling a throw-away simulator.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "core/line.h"
#include "core/output.h"
#include "core/simulator_process.h"

namespace scalectl {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// Four numbers 0 to 255 with dots, nothing else.
bool isDottedIpv4(std::string_view text) {
    int parts = 0;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t dot = text.find('.', at);
        std::string_view part = text.substr(at, dot == std::string_view::npos ? dot : dot - at);
        if (part.empty() || part.size() > 3) return false;
        int value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255 || ++parts > 4) return false;
        if (dot == std::string_view::npos) break;
        at = dot + 1;
    }
    return parts == 4;
}

// A host name as DNS takes it: labels of letters, digits and inner hyphens.
// A name of digits and dots alone is a mistyped address, not a name.
bool isHostName(std::string_view text) {
    if (text.empty() || text.size() > 253) return false;
    bool letter = false;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t dot = text.find('.', at);
        std::string_view label = text.substr(at, dot == std::string_view::npos ? dot : dot - at);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
            return false;
        }
        for (char c : label) {
            const auto u = static_cast<unsigned char>(c);
            if (std::isalpha(u)) {
                letter = true;
            } else if (!std::isdigit(u) && c != '-') {
                return false;
            }
        }
        if (dot == std::string_view::npos) break;
        at = dot + 1;
    }
    return letter;
}

}  // namespace

const char* const kAddressForms =
    "network:ADDRESS:PORT, where ADDRESS is a dotted IPv4 address or a host name and PORT a "
    "number from 1 to 65534 (for example network:192.168.1.20:3001 or "
    "network:scale-deli.shop.lan:3001)";

std::optional<std::string> addressProblem(const std::string& address, const std::string& port) {
    if (!isDottedIpv4(address) && !isHostName(address)) {
        return "\"" + address + "\" is neither a dotted IPv4 address nor a host name";
    }
    bool digits = !port.empty() && port.size() <= 5;
    for (char c : port) digits = digits && c >= '0' && c <= '9';
    if (!digits || std::stol(port) < 1 || std::stol(port) > 65534) {
        return "\"" + port + "\" is no port: a port is a number from 1 to 65534";
    }
    return std::nullopt;
}

Target resolveTarget(const Target& given) {
    if (isDottedIpv4(given.address)) return given;
    addrinfo hints{};
    hints.ai_family = AF_INET;  // the library's lines are IPv4
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int error = getaddrinfo(given.address.c_str(), nullptr, &hints, &found);
    if (error != 0 || found == nullptr) {
        throw Failure(kExitConnect, "the host name \"" + given.address +
                                        "\" does not resolve to an IPv4 address (" +
                                        gai_strerror(error) +
                                        "); check the name, or give the scale's address");
    }
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, text,
              sizeof text);
    freeaddrinfo(found);
    Target resolved = given;  // address keeps the name, for messages
    resolved.descriptor = "network:" + std::string(text) + ":" + given.port;
    return resolved;
}

Target parseTarget(const std::string& descriptor) {
    Target t;
    t.descriptor = descriptor;
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t colon = descriptor.find(':', start);
        pieces.push_back(descriptor.substr(start, colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    bool kindOk = !pieces.empty() &&
                  (startsWithNoCase(pieces[0], "network") || startsWithNoCase(pieces[0], "n"));
    if (pieces.size() != 3 || !kindOk) {
        throw Failure(kExitUsage,
                      "\"" + descriptor + "\" does not name a scale; write " + kAddressForms);
    }
    if (auto problem = addressProblem(pieces[1], pieces[2])) {
        throw Failure(kExitUsage,
                      "--scale \"" + descriptor + "\": " + *problem + "; write " + kAddressForms);
    }
    t.address = pieces[1];
    t.port = pieces[2];
    // The library's descriptor keeps its own spelling of the kind.
    t.descriptor = "network:" + t.address + ":" + t.port;
    return t;
}

ScaleChoice chooseScale(const std::string& given) {
    ScaleChoice choice;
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
    if (descriptor != "sim") {
        choice.target = parseTarget(descriptor);
        return choice;
    }
    choice.simulator = SimulatorProcess::start();
    choice.target = parseTarget(choice.simulator->descriptor());
    note("using the built-in simulator at " + choice.target.where() +
         " (it lives as long as this command)");
    return choice;
}

}  // namespace scalectl
