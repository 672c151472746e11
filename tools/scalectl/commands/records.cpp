// read, delete and delete-all: the records of one type on a scale, by key
// range or all of them.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <climits>
#include <cstdio>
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

// A master data type that has a line form to read and delete by key.
const TypeInfo& recordType(const std::string& name) {
    const TypeInfo& type = findType(name);
    if (type.isReport) {
        throw Failure(kExitUsage, std::string("\"") + type.name +
                                      "\" is a report; read it with: scalectl report \"" +
                                      type.name + "\"");
    }
    if (type.binToStr == nullptr) {
        throw Failure(kExitUsage, std::string(type.name) +
                                      " images are sent with `scalectl send`; scalectl does "
                                      "not read them back");
    }
    return type;
}

struct ReadOptions {
    std::string type;
    std::optional<std::string> first, last;
    std::string out;
};

// The records as the file `send` reads: each line in the form that writes the
// record it came from, so that a read file sent back restores them exactly.
std::string sendableText(const TypeInfo& type, const std::vector<std::string>& records,
                         nlohmann::json& list) {
    std::string text = markerLine(type);
    std::vector<unsigned char> bin(static_cast<std::size_t>(type.recordSize));
    for (const std::string& r : records) {
        std::string line = r;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        auto written = writeForm(type, line);
        if (!written) {
            throw Failure(kExitFailed, std::string("the library could not turn a ") + type.name +
                                           " record read back into its write form, so the file "
                                           "would not restore it: " +
                                           line);
        }
        line = *written;
        std::uint32_t key = 0;
        if (type.strToBin(line.c_str(), line.size(), bin.data(), bin.size(), ",") > 0) {
            key = recordKey(type, bin.data());
        }
        list.push_back({{"key", key}, {"line", line}});
        text += line + "\r\n";
    }
    return text;
}

int runRead(const std::string& scale, const ReadOptions& options) {
    const TypeInfo& type = recordType(options.type);
    const KeyRange range = checkedRange(type, options.first, options.last);
    ScaleSession session(scale);
    Line& line = session.line;
    const Target& target = line.target();
    line.requireAcknowledge();
    note("reading " + std::string(type.name) + " " + std::to_string(range.first) + " to " +
         std::to_string(range.last) + " from " + target.where());
    ReadResult read;
    {
        ProgressBar bar(true, 0, "round trips");
        read = readRange(line, type, range.first, range.last, &bar);
    }
    if (read.result == -1)
        throw transferFailure(line, read.result, "reading " + std::string(type.name));
    nlohmann::json list = nlohmann::json::array();
    const std::string text = sendableText(type, read.records, list);
    if (!output().json || !options.out.empty()) writeOutput(options.out, text);
    output().doc["type"] = type.name;
    output().doc["first"] = range.first;
    output().doc["last"] = range.last;
    output().doc["records"] = list;
    note("read " + std::to_string(read.records.size()) + " " + type.name + " records (keys " +
         std::to_string(range.first) + " to " + std::to_string(range.last) + ") from " +
         target.where());
    return kExitOk;
}

struct DeleteOptions {
    std::string type;
    std::string first, last;
    bool yes = false;
};

// One round trip per key: a range this long asks before it starts.
constexpr std::uint64_t kAskAbove = 100000;

std::string duration(double seconds) {
    char text[64];
    if (seconds >= 86400) {
        std::snprintf(text, sizeof text, "%.1f days", seconds / 86400);
    } else if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%.1f hours", seconds / 3600);
    } else if (seconds >= 60) {
        std::snprintf(text, sizeof text, "%.0f minutes", seconds / 60);
    } else {
        std::snprintf(text, sizeof text, "%.0f seconds", seconds);
    }
    return text;
}

void confirmLongRange(const TypeInfo& type, const KeyRange& range, const Line& line, bool yes) {
    if (yes || range.count() <= kAskAbove) return;
    const std::string what =
        "deleting " + std::string(type.name) + " " + std::to_string(range.first) + " to " +
        std::to_string(range.last) + " takes " + std::to_string(range.count()) +
        " round trips, about " +
        duration(static_cast<double>(range.count()) * std::max(line.roundTripSeconds(), 0.0001));
    if (!isatty(STDIN_FILENO) || !stderrIsTerminal()) {
        throw Failure(kExitUsage, what + "; give --yes to start it");
    }
    std::fprintf(stderr, "%s. Start? [y/N] ", what.c_str());
    std::fflush(stderr);
    int answer = std::getchar();
    if (answer != 'y' && answer != 'Y') throw Failure(kExitUsage, "not started");
}

int runDelete(const std::string& scale, const DeleteOptions& options) {
    const TypeInfo& type = recordType(options.type);
    const KeyRange range = checkedRange(type, options.first, options.last);
    ScaleSession session(scale);
    Line& line = session.line;
    const Target& target = line.target();
    line.requireAcknowledge();
    confirmLongRange(type, range, line, options.yes);
    note("deleting " + std::string(type.name) + " " + std::to_string(range.first) + " to " +
         std::to_string(range.last) + " on " + target.where() + ": " +
         std::to_string(range.count()) + " keys");
    int result;
    {
        ProgressBar bar(true, static_cast<long>(std::min<std::uint64_t>(range.count(), LONG_MAX)),
                        "keys");
        result = deleteRange(line, type, range.first, range.last, &bar);
    }
    output().doc["type"] = type.name;
    output().doc["first"] = range.first;
    output().doc["last"] = range.last;
    output().doc["roundTrips"] = line.lastCount();
    if (result < 0) {
        std::uint32_t at =
            range.first + static_cast<std::uint32_t>(std::max(0L, line.lastCount() - 1));
        throw transferFailure(line, result,
                              "deleting " + std::string(type.name) + " " + std::to_string(at));
    }
    say("deleted " + std::string(type.name) + " " + std::to_string(range.first) + " to " +
        std::to_string(range.last) + " on " + target.where() + " (" +
        std::to_string(line.lastCount()) + " round trips)");
    return kExitOk;
}

int runDeleteAll(const std::string& scale, const std::string& typeName) {
    const TypeInfo& type = findType(typeName);
    ScaleSession session(scale);
    Line& line = session.line;
    const Target& target = line.target();
    line.requireAcknowledge();
    int result = deleteAll(line, type);
    output().doc["type"] = type.name;
    if (result < 0) {
        throw transferFailure(line, result, "deleting all " + std::string(type.name) + " records");
    }
    say("deleted all " + std::string(type.name) + " records on " + target.where());
    return kExitOk;
}

}  // namespace

void addRecordCommands(CLI::App& app, Cli& cli) {
    auto read = std::make_shared<ReadOptions>();
    auto* readCmd = app.add_subcommand(
        "read", "read records in the loader's file form (marker line first), ready to send back");
    readCmd->add_option("TYPE", read->type, "type name, e.g. PLU, Tare, \"Extra Text\"")
        ->required();
    readCmd->add_option("FIRST", read->first, "first key (default: 0)");
    readCmd->add_option("LAST", read->last, "last key (default: the type's largest)");
    readCmd->add_option("-o,--output", read->out,
                        "file to write (default or \"-\": standard output)");
    addWindowOption(*readCmd);
    readCmd->callback(
        cli.onScale([read](const std::string& scale) { return runRead(scale, *read); }));

    auto del = std::make_shared<DeleteOptions>();
    auto* deleteCmd = app.add_subcommand("delete", "delete the records FIRST to LAST of a type");
    deleteCmd->add_option("TYPE", del->type, "type name")->required();
    deleteCmd->add_option("FIRST", del->first, "first key")->required();
    deleteCmd->add_option("LAST", del->last, "last key")->required();
    deleteCmd->add_flag("-y,--yes", del->yes,
                        "start a range of more than 100000 keys (one round trip each) without "
                        "asking");
    deleteCmd->callback(
        cli.onScale([del](const std::string& scale) { return runDelete(scale, *del); }));

    auto allType = std::make_shared<std::string>();
    auto* deleteAllCmd = app.add_subcommand("delete-all", "delete every record of a type");
    deleteAllCmd->add_option("TYPE", *allType, "type name")->required();
    deleteAllCmd->callback(
        cli.onScale([allType](const std::string& scale) { return runDeleteAll(scale, *allType); }));
}

}  // namespace scalectl
