// read, delete and delete-all: the records of one type on a scale, by key
// range or all of them.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>

#include "scalectl.h"

namespace scalectl {

namespace {

// A master data type that has a line form to read and delete by key.
const TypeInfo& recordType(const std::string& name) {
    // Reports and types without a binary-to-text conversion are turned away here, before a session
    // is opened, so a wrong type name costs no connection.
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

// Equal keys pass and name a single record.
void requireOrder(std::uint32_t first, std::uint32_t last) {
    if (first > last) {
        throw Failure(kExitUsage, "the first key " + std::to_string(first) +
                                      " lies above the last key " + std::to_string(last));
    }
}

struct ReadOptions {
    std::string type;
    // Optional, so that a key left out can be told from a key of 0.
    std::optional<std::uint32_t> first, last;
    std::string out;
};

int runRead(const std::string& scale, const ReadOptions& options) {
    const TypeInfo& type = recordType(options.type);
    std::uint32_t from = options.first.value_or(0);
    // With only FIRST given, the read runs from there to the largest key of the type; with
    // neither, it covers the whole key range.
    std::uint32_t to = options.last.value_or(largestKey(type));
    requireOrder(from, to);
    // Opened only after the arguments have passed, since this connects to the scale or starts the
    // simulator.
    ScaleSession session(scale);
    Line& line = session.line;
    const Target& target = line.target();
    line.requireAcknowledge();
    ReadResult read = readRange(line, type, from, to);
    if (read.result == -1)
        throw transferFailure(line, read.result, "reading " + std::string(type.name));
    // The marker line goes out even when no record came back. It names the type and WRITE, so
    // inspectDataFile recognises the output as a mode 4 file.
    std::string text = markerLine(type);
    for (const std::string& r : read.records) text += r;
    writeOutput(options.out, text);
    // On stderr, so that the summary does not end up among records written to standard output.
    std::fprintf(stderr, "read %zu %s records (keys %u to %u) from %s\n", read.records.size(),
                 type.name, from, to, target.where().c_str());
    return kExitOk;
}

struct DeleteOptions {
    std::string type;
    std::uint32_t first = 0, last = 0;
};

// Same order as runRead: type and keys are checked first, then the session is opened, then the
// scale must acknowledge before anything is deleted.
int runDelete(const std::string& scale, const DeleteOptions& options) {
    const TypeInfo& type = recordType(options.type);
    const std::uint32_t first = options.first, last = options.last;
    requireOrder(first, last);
    ScaleSession session(scale);
    Line& line = session.line;
    const Target& target = line.target();
    line.requireAcknowledge();
    int result = deleteRange(line, type, first, last);
    if (result < 0) {
        // Works out the key to name in the message from the last progress count: with first 10 and
        // a count of 3 it is 12. A count of 0 would give -1, so it is held at 0 and the message
        // names the first key.
        std::uint32_t at = first + static_cast<std::uint32_t>(std::max(0L, line.lastCount() - 1));
        throw transferFailure(line, result,
                              "deleting " + std::string(type.name) + " " + std::to_string(at));
    }
    std::printf("deleted %s %u to %u on %s (%ld round trips)\n", type.name, first, last,
                target.where().c_str(), line.lastCount());
    return kExitOk;
}

int runDeleteAll(const std::string& scale, const std::string& typeName) {
    // Uses findType rather than recordType, so types without a text form are accepted here: no key
    // or record text is needed to delete everything.
    const TypeInfo& type = findType(typeName);
    ScaleSession session(scale);
    Line& line = session.line;
    const Target& target = line.target();
    line.requireAcknowledge();
    int result = deleteAll(line, type);
    if (result < 0) {
        throw transferFailure(line, result, "deleting all " + std::string(type.name) + " records");
    }
    std::printf("deleted all %s records on %s\n", type.name, target.where().c_str());
    return kExitOk;
}

}  // namespace

// Each subcommand has its own options object, held by a shared pointer that its callback copies.
// That keeps the targets of add_option alive until parsing fills them and the stored action reads
// them.
void addRecordCommands(CLI::App& app, Cli& cli) {
    auto read = std::make_shared<ReadOptions>();
    auto* readCmd = app.add_subcommand(
        "read", "read records in the loader's file form (marker line first), ready to send back");
    readCmd->add_option("TYPE", read->type, "type name, e.g. PLU, Tare, \"Extra Text\"")
        ->required();
    readCmd->add_option("FIRST", read->first, "first key (default: 0)");
    readCmd->add_option("LAST", read->last, "last key (default: the type's largest)");
    readCmd->add_option("-o,--output", read->out, "file to write (default: standard output)");
    readCmd->callback(
        cli.onScale([read](const std::string& scale) { return runRead(scale, *read); }));

    auto del = std::make_shared<DeleteOptions>();
    auto* deleteCmd = app.add_subcommand("delete", "delete the records FIRST to LAST of a type");
    deleteCmd->add_option("TYPE", del->type, "type name")->required();
    // Both keys are required, unlike for read, so leaving one out is a usage error and never
    // widens the range.
    deleteCmd->add_option("FIRST", del->first, "first key")->required();
    deleteCmd->add_option("LAST", del->last, "last key")->required();
    deleteCmd->callback(
        cli.onScale([del](const std::string& scale) { return runDelete(scale, *del); }));

    auto allType = std::make_shared<std::string>();
    auto* deleteAllCmd = app.add_subcommand("delete-all", "delete every record of a type");
    // Binds to the string inside the shared pointer; the lambda below captures the pointer and so
    // keeps that string alive.
    deleteAllCmd->add_option("TYPE", *allType, "type name")->required();
    deleteAllCmd->callback(
        cli.onScale([allType](const std::string& scale) { return runDeleteAll(scale, *allType); }));
}

}  // namespace scalectl
