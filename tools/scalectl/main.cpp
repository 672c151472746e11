// scalectl: ping, identify, send, read, delete, report, convert and push,
// on a scale named with --scale or on the built-in simulator.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "scalectl.h"

namespace scalectl {

namespace {

// Shown as the footer of --help. The numbers repeat the values of enum Exit in scalectl.h, so a
// change to one needs the same change here.
constexpr const char* kExitCodes =
    "Exit codes:\n"
    "  0  done\n"
    "  1  a transfer failed, records read back differ, or a scale of a push failed\n"
    "  2  bad arguments or an unknown type name\n"
    "  3  no connection (bad address, connection refused, unreachable)\n"
    "  4  no reply from the scale within 5 s\n"
    "  5  the scale answered but did not acknowledge\n"
    "  6  a file could not be read or written\n";

// The subcommand groups, in the order --help lists them.
constexpr void (*kCommandGroups[])(CLI::App&, Cli&) = {
    addIdentifyCommands, addSendCommand,  addRecordCommands, addReportCommand,  addConvertCommand,
    addPushCommand,      addSyncCommands, addFleetCommands,  addBackupCommands,
};

}  // namespace

int run(int argc, char** argv) {
    CLI::App app{
        "scalectl: exchange data with retail scales through the scalelink library.\n"
        "With no --scale, a built-in simulator on 127.0.0.1 plays the scale."};
    app.footer(kExitCodes);
    app.require_subcommand(1);
    // Lets a subcommand hand options it doesn't know up to the app, so --scale also works after
    // the subcommand's name.
    app.fallthrough();
    // The options and callbacks registered below keep pointers into this object, so it has to live
    // until the action has run.
    Cli cli;
    app.add_option("--scale", cli.scale, "the scale, as network:ADDRESS:PORT")
        ->type_name("network:ADDR:PORT");
    for (auto add : kCommandGroups) add(app, cli);

    try {
        // Parsing only stores the chosen subcommand's action; nothing is sent to a scale yet.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 throws for --help too, with code 0. Its various error codes are all folded into
        // kExitUsage.
        int code = app.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    }
    try {
        // Failure derives from std::exception, so its handler must stand first or its exit code
        // would be lost.
        return cli.action ? cli.action() : kExitUsage;
    } catch (const Failure& f) {
        std::fprintf(stderr, "scalectl: %s\n", f.what());
        return f.exitCode();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scalectl: %s\n", e.what());
        return kExitFailed;
    }
}

}  // namespace scalectl

int main(int argc, char** argv) {
    return scalectl::run(argc, argv);
}
