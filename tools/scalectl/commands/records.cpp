// read, delete and delete-all: the records of one type on a scale, by key
// range or all of them.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "commands/sync.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/line.h"
#include "core/output.h"
#include "core/text.h"
#include "core/transfers.h"
#include "core/types.h"

namespace scalectl {

namespace {

// A master data type that has a line form to read and delete by key.
const TypeInfo& recordType(const std::string& name) {
    const TypeInfo& type = findType(name);
    // Reports have no records to read or delete by key. The message names the command that does
    // read them, and it comes before a scale is opened.
    if (type.isReport) {
        throw Failure(kExitUsage, std::string("\"") + type.name +
                                      "\" is a report; read it with: scalectl report \"" +
                                      type.name + "\"");
    }
    // A type without this conversion has no text form, so its records could not be written as
    // lines.
    if (type.binToStr == nullptr) {
        throw Failure(kExitUsage, std::string(type.name) +
                                      " images are sent with `scalectl send`; scalectl does "
                                      "not read them back");
    }
    return type;
}

struct ReadOptions {
    std::string type;
    // Either may be missing; checkedRange() gets them as optionals and supplies the missing bound.
    std::optional<std::string> first, last;
    std::string out;
};

// The records as the file `send` reads: each line in the form that writes the
// record it came from, so that a read file sent back restores them exactly
// (in UTF-8 when the scale's code page is named: sent back with --codepage).
std::string sendableText(const TypeInfo& type, const std::vector<std::string>& records,
                         nlohmann::json& list) {
    // The marker line has to come first, ahead of the records.
    std::string text = markerLine(type);
    // One buffer of the type's record size, reused for each record.
    std::vector<unsigned char> bin(static_cast<std::size_t>(type.recordSize));
    for (const std::string& r : records) {
        std::string line = r;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // A single record without a write form fails the whole read. Leaving it out would give a
        // file that looks complete but does not restore the scale.
        auto written = writeForm(type, line);
        if (!written) {
            throw Failure(kExitFailed, std::string("the library could not turn a ") + type.name +
                                           " record read back into its write form, so the file "
                                           "would not restore it: " +
                                           line);
        }
        line = *written;
        // The key is not taken from the text but from the binary record that the line converts to.
        // If that conversion fails, the key stays 0 and the line is still listed.
        std::uint32_t key = 0;
        if (type.strToBin(line.c_str(), line.size(), bin.data(), bin.size(), ",") > 0) {
            key = recordKey(type, bin.data());
        }
        // Must follow the conversion above, which needs the line as the library wrote it; from
        // here on it is in the form meant for the output file.
        line = shownText(line);
        list.push_back({{"key", key}, {"line", jsonText(line)}});
        // The record's own line ends were stripped above, so each line gets exactly one CRLF
        // whatever the library delivered.
        text += line + "\r\n";
    }
    return text;
}

// Type and key range are checked before the session is opened, so a typing error costs no
// connection and, with the simulator, no start of it.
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
        // The inner scope ends the progress bar before an error or the closing note is printed.
        // Its total is 0 because the number of round trips is not known beforehand.
        ProgressBar bar(true, 0, "round trips");
        read = readRange(line, type, range.first, range.last, &bar);
    }
    // Only -1 counts as a failed read here; an empty range is no error and gives a file with just
    // the marker line.
    if (read.result == -1)
        throw transferFailure(line, read.result, "reading " + std::string(type.name));
    nlohmann::json list = nlohmann::json::array();
    const std::string text = sendableText(type, read.records, list);
    // Under --json the records go into the document, and the file text is written only if -o was
    // given; otherwise both would end up on stdout.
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
    // Plain strings, unlike in ReadOptions, because both bounds are required: a delete does not
    // fall back to the whole range.
    std::string first, last;
    bool yes = false;
};

// The keys of the range that the scale holds, in one read-greater-or-equal
// pass: a delete then makes one round trip per record, not one per key.
std::vector<std::uint32_t> existingKeys(Line& line, const TypeInfo& type, const KeyRange& range) {
    std::vector<std::uint32_t> keys;
    for (const auto& [key, record] : readStored(line, type, range.first, range.last)) {
        // Guards the delete: only keys inside the range asked for are passed on. With 10 to 20
        // asked for and 8, 12 and 25 delivered, only 12 remains.
        if (key >= range.first && key <= range.last) keys.push_back(key);
    }
    return keys;
}

// Reads first which keys exist, then deletes them one at a time. A record added to the range after
// that read is therefore not deleted.
int runDelete(const std::string& scale, const DeleteOptions& options) {
    const TypeInfo& type = recordType(options.type);
    const KeyRange range = checkedRange(type, options.first, options.last);
    ScaleSession session(scale);
    Line& line = session.line;
    const Target& target = line.target();
    line.requireAcknowledge();
    const std::string span = std::to_string(range.first) + ".." + std::to_string(range.last);
    note("deleting " + std::string(type.name) + " " + span + " on " + target.where());
    // Collected completely before the first delete, so "existed" tells the state the scale was in
    // before anything was changed.
    const std::vector<std::uint32_t> keys = existingKeys(line, type, range);
    nlohmann::json& doc = output().doc;
    doc["type"] = type.name;
    doc["first"] = range.first;
    doc["last"] = range.last;
    doc["existed"] = keys.size();
    long deleted = 0;
    {
        ProgressBar bar(true, static_cast<long>(keys.size()), "records");
        for (std::uint32_t key : keys) {
            // A range of one key, so that a failure can name the record it happened at and the
            // count of those already gone is exact.
            const int result = deleteRange(line, type, key, key);
            if (result < 0) {
                // Stored before the throw: the deletes already made are not undone, and the JSON
                // document of the failed run has to say how many there were.
                doc["deleted"] = deleted;
                throw transferFailure(line, result,
                                      "deleting " + std::string(type.name) + " " +
                                          std::to_string(key) + " (after " +
                                          std::to_string(deleted) + " of " +
                                          std::to_string(keys.size()) + " deleted)");
            }
            // Counts the record first and then shows the new count, so the bar reaches its total
            // with the last record.
            bar.progress(++deleted);
        }
    }
    doc["deleted"] = deleted;
    // For three stored records in keys 10 to 20 the line reads "deleted 3 PLU records (3 existed
    // in 10..20)"; with none stored it says "none existed" and the run still succeeds.
    const std::string existed =
        keys.empty() ? "none existed" : std::to_string(keys.size()) + " existed";
    say("deleted " + std::to_string(deleted) + " " + type.name + " records (" + existed + " in " +
        span + ") on " + target.where());
    return kExitOk;
}

int runDeleteAll(const std::string& scale, const std::string& typeName) {
    // Uses findType() and not recordType(): no record is turned into text here, so a type without
    // a text form is not turned away at this point.
    const TypeInfo& type = findType(typeName);
    ScaleSession session(scale);
    Line& line = session.line;
    const Target& target = line.target();
    line.requireAcknowledge();
    int result = deleteAll(line, type);
    // Set before the result is checked, so a failed run's document names the type too.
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
    // FIRST and LAST are positional and filled in order, so a single key given is the first one,
    // and the range then runs to the type's largest key.
    readCmd->add_option("FIRST", read->first, "first key (default: 0)");
    readCmd->add_option("LAST", read->last, "last key (default: the type's largest)");
    readCmd->add_option("-o,--output", read->out,
                        "file to write (default or \"-\": standard output)");
    addWindowOption(*readCmd);
    // The pointer is captured and dereferenced only when the action runs; by then parsing has
    // filled in the options.
    readCmd->callback(
        cli.onScale([read](const std::string& scale) { return runRead(scale, *read); }));

    auto del = std::make_shared<DeleteOptions>();
    auto* deleteCmd = app.add_subcommand("delete", "delete the records FIRST to LAST of a type");
    deleteCmd->add_option("TYPE", del->type, "type name")->required();
    deleteCmd->add_option("FIRST", del->first, "first key")->required();
    deleteCmd->add_option("LAST", del->last, "last key")->required();
    deleteCmd->add_flag("-y,--yes", del->yes,
                        "accepted for older scripts: a delete now reads which keys exist and "
                        "never asks");
    addWindowOption(*deleteCmd);
    deleteCmd->callback(
        cli.onScale([del](const std::string& scale) { return runDelete(scale, *del); }));

    // One string is all this command needs, but it is shared for the same reason as the structs
    // above: the option refers to it after this function returns.
    auto allType = std::make_shared<std::string>();
    auto* deleteAllCmd = app.add_subcommand("delete-all", "delete every record of a type");
    deleteAllCmd->add_option("TYPE", *allType, "type name")->required();
    deleteAllCmd->callback(
        cli.onScale([allType](const std::string& scale) { return runDeleteAll(scale, *allType); }));
}

}  // namespace scalectl
