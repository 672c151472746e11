// ping and identify: is the scale there, and what kind of scale is it.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <ctime>

#include "scalectl.h"

namespace scalectl {

namespace {

// localtime_r fills the local tm, so threads share no static buffer here. The format yields 19
// characters for a four-digit year, well inside the 32 of text.
std::string localTimeText(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// --- askVariant: a hand-built clock frame, kept apart until the library
// gives the variant number through an export of its own. ---

// The clock frame with the command 255: a scale that answers 102 reports
// its variant number in the reply's command word. The library keeps that
// number inside the line; a host that wants to show it asks again itself.
std::optional<int> askVariant(Line& line) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    unsigned char frame[23] = {0x02, 14, 0, 1, 0, 6, 0, 0, 238, 0, 255, 0, 1, 0, 1};
    frame[15] = static_cast<unsigned char>(tm.tm_mday);
    frame[16] = static_cast<unsigned char>(tm.tm_mon + 1);
    frame[17] = static_cast<unsigned char>(tm.tm_year + 1900 + 48);
    frame[18] = static_cast<unsigned char>(tm.tm_hour);
    frame[19] = static_cast<unsigned char>(tm.tm_min);
    frame[20] = static_cast<unsigned char>(tm.tm_sec);
    int crc = CalcCRC16(frame + 1, 20);
    frame[21] = static_cast<unsigned char>(crc >> 8);
    frame[22] = static_cast<unsigned char>(crc);
    if (send_data(line.handle(), reinterpret_cast<const char*>(frame), 23) != 23) {
        return std::nullopt;
    }
    char reply[2048];
    int n = recv_data(line.handle(), reply, sizeof reply);
    if (n < 13 || static_cast<unsigned char>(reply[0]) != 102) return std::nullopt;
    int word = static_cast<unsigned char>(reply[11]) | static_cast<unsigned char>(reply[12]) << 8;
    return (word >> 4) & 0xFF;
}

// --- end of askVariant ---

int runIdentify(const std::string& scale) {
    ScaleSession session(scale);
    Line& line = session.line;
    const Target& target = line.target();
    std::time_t now = std::time(nullptr);
    int type = line.identify();
    std::printf("scale at %s\n", target.where().c_str());
    std::printf("clock set to %s (this PC's local time)\n", localTimeText(now).c_str());
    if (type == 6) {
        std::printf("scale type: 6, acknowledged: data transfers are enabled\n");
        std::printf("variant number: none (the scale acknowledged the clock frame)\n");
        return kExitOk;
    }
    std::printf("scale type: %d, not acknowledged: data transfers are not enabled\n", type);
    if (type == 102) {
        auto variant = askVariant(line);
        if (variant) {
            std::printf("variant number: %d\n", *variant);
        } else {
            std::printf("variant number: not reported\n");
        }
    }
    return kExitNotAcknowledged;
}

int runPing(const std::string& host, int timeoutMs) {
    if (ping(host.c_str(), timeoutMs)) {
        std::printf("%s answered\n", host.c_str());
        return kExitOk;
    }
    throw Failure(kExitConnect,
                  host + " did not answer an ICMP echo within " + std::to_string(timeoutMs) +
                      " ms; check the address and the network (on Linux, ICMP may also need "
                      "the ping group range or root)");
}

struct PingOptions {
    std::string host;
    int timeoutMs = 1000;
};

}  // namespace

void addIdentifyCommands(CLI::App& app, Cli& cli) {
    // The options are bound to fields of this object, and the callback's copy of the pointer keeps
    // it alive after the function returns.
    auto ping = std::make_shared<PingOptions>();
    auto* pingCmd = app.add_subcommand("ping", "probe a host with an ICMP echo request");
    pingCmd->add_option("HOST", ping->host, "IPv4 address or host name")->required();
    pingCmd->add_option("--timeout", ping->timeoutMs, "milliseconds to wait")
        ->capture_default_str();
    pingCmd->callback(cli.then([ping] { return runPing(ping->host, ping->timeoutMs); }));

    auto* identifyCmd = app.add_subcommand(
        "identify", "set the scale's clock and show its scale type and variant number");
    identifyCmd->callback(cli.onScale(runIdentify));
}

}  // namespace scalectl
