// ping and identify: is the scale there, and what kind of scale is it.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/line.h"
#include "core/output.h"
#include "core/transfers.h"
#include "core/types.h"

namespace scalectl {

namespace {

// Only type 6 ends with kExitOk. Any other type is still printed and put in the JSON document, but
// the run returns kExitNotAcknowledged, so a script can tell from the exit code alone whether data
// transfers will work.
int runIdentify(const std::string& scale) {
    ScaleSession session(scale);
    Line& line = session.line;
    const Target& target = line.target();
    // Taken before identify(), so the time shown later is this PC's clock just ahead of the
    // exchange, not a time read back from the scale.
    std::time_t now = std::time(nullptr);
    int type = line.identify();
    // What the identification learned, as the library keeps it on the line.
    scalelink_scale_info_t info{};
    info.size = sizeof info;
    // info starts zeroed with only its size set. If the query fails, known stays false, the clock
    // counts as not set and no variant is taken from info.
    const bool known = scalelink_scale_info(line.handle(), &info, sizeof info) == 0;
    nlohmann::json& doc = output().doc;
    doc["scale"] = target.where();
    doc["scaleType"] = type;
    doc["acknowledged"] = type == 6;
    doc["clockSet"] = known && info.clock_set;
    say("scale at " + target.where());
    // The "clock" key exists in the document only in this branch; a reader of the JSON must test
    // "clockSet" first.
    if (known && info.clock_set) {
        doc["clock"] = localTimeText(now);
        say("clock set to " + localTimeText(now) + " (this PC's local time)");
    } else {
        say("clock not set: the scale did not acknowledge the clock frame");
    }
    if (type == 6) {
        say("scale type: 6, acknowledged: data transfers are enabled");
        say("variant number: none (the scale acknowledged the clock frame)");
        return kExitOk;
    }
    say("scale type: " + std::to_string(type) +
        ", not acknowledged: data transfers are not enabled");
    // A variant is looked up for type 102 alone. Variant 0 counts as not reported, and the
    // "variant" key is then left out rather than written as 0.
    if (type == 102) {
        if (known && info.variant != 0) {
            doc["variant"] = info.variant;
            say("variant number: " + std::to_string(info.variant));
        } else {
            say("variant number: not reported");
        }
    }
    return kExitNotAcknowledged;
}

int runPing(const std::string& host, int timeoutMs) {
    output().doc["host"] = host;
    const bool answered = ping(host.c_str(), timeoutMs);
    // Stored before the failure is thrown, so that the JSON document written by finish() still
    // carries "host" and "answered": false.
    output().doc["answered"] = answered;
    if (answered) {
        say(host + " answered");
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
    // Shared, because the options hold references into it and the callback runs during parsing,
    // after this function has returned; the captured copy keeps it alive.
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
