// The subcommand groups, one file each: each adds its subcommands and their
// options to the command line that main.cpp builds. A new group: a file
// here with its add...Commands, declared below and listed once in main.cpp.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace scalectl {

// What every subcommand shares: the options given before it, and the action
// the subcommand named on the command line leaves to run after parsing.
struct Cli {
    std::string scale;  // --scale; empty: SCALECTL_SCALE
    std::function<int()> action;

    // A subcommand's callback: body runs once the whole line is parsed.
    std::function<void()> then(std::function<int()> body) {
        return [this, body] { action = body; };
    }
    // The same for a subcommand that talks to a scale: body gets --scale.
    std::function<void()> onScale(std::function<int(const std::string& scale)> body) {
        return [this, body] { action = [this, body] { return body(scale); }; };
    }
};

// --window N on a subcommand that reads or writes records: every line the
// command opens keeps up to N frames in flight (main.cpp).
void addWindowOption(CLI::App& command);

void addIdentifyCommands(CLI::App& app, Cli& cli);  // ping, identify
void addSendCommand(CLI::App& app, Cli& cli);       // send (and --verify)
void addRecordCommands(CLI::App& app, Cli& cli);    // read, delete, delete-all
void addReportCommand(CLI::App& app, Cli& cli);     // report
void addConvertCommand(CLI::App& app, Cli& cli);    // convert
void addPushCommand(CLI::App& app, Cli& cli);       // push
void addNameCommands(CLI::App& app, Cli& cli);      // types, reports
void addSyncCommands(CLI::App& app, Cli& cli);      // diff, sync
void addFleetCommands(CLI::App& app, Cli& cli);     // status
void addBackupCommands(CLI::App& app, Cli& cli);    // backup, restore
void addServeCommands(CLI::App& app, Cli& cli);     // serve, token, history

// scalectl --generate-man TEMPLATE OUT and --generate-completion bash|zsh OUT
// (docs.cpp): the exit code, or nullopt for any other command line.
std::optional<int> generateDocs(const CLI::App& app, int argc, char** argv);

}  // namespace scalectl
