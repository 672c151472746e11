// send: a data file to one scale, and with --verify the records read back
// and compared with what was sent.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/line.h"
#include "core/output.h"
#include "core/table_input.h"
#include "core/transfers.h"
#include "core/types.h"

namespace scalectl {

namespace {

// Every record sent, in the form the scale gives it back, by key.
std::map<std::uint32_t, std::string> expectedRecords(const DataFile& file) {
    std::map<std::uint32_t, std::string> expected;
    std::vector<char> text(8192);
    // Both branches below feed this helper: it prints the binary record back to text with the
    // type's own binToStr. A value written as 1.50 or 1.5 in the file therefore ends up in one
    // spelling, and verify can compare plain strings.
    auto add = [&](const TypeInfo& type, const unsigned char* bin) {
        int n = type.binToStr(bin, static_cast<unsigned long>(type.recordSize), text.data(),
                              text.size(), ",");
        if (n <= 0) return;
        std::vector<std::string> lines;
        splitRecordTexts(std::string_view(text.data(), static_cast<std::size_t>(n)), lines);
        // A key that occurs twice keeps only its last text, as a later record replaces an earlier
        // one. The map size is thus the number of distinct keys: three lines with keys 5, 5 and 8
        // give two expected records.
        expected[recordKey(type, bin)] = lines.empty() ? std::string() : lines.front();
    };
    if (file.mode == 0) {
        for (const BinaryBlock& block : binaryBlocks(file.path, file.bytes)) {
            for (int i = 0; i < block.count; ++i) {
                // Records lie back to back in the block, so record i starts at i times recordSize:
                // with 100-byte records, the third one (i = 2) starts at byte 200. The index is
                // widened before the multiplication so that the product is not computed in int.
                add(*block.type, reinterpret_cast<const unsigned char*>(block.records.data()) +
                                     static_cast<std::size_t>(i) * block.type->recordSize);
            }
        }
        return expected;
    }
    const TypeInfo& type = *file.type;
    std::vector<unsigned char> bin(static_cast<std::size_t>(type.recordSize));
    for (const FileRecord& record : file.records) {
        // The line goes from text to binary and then through add back to text. A line that does
        // not convert gives no expected record and so cannot count as a difference later.
        if (type.strToBin(record.text.c_str(), record.text.size(), bin.data(), bin.size(), ",") >
            0) {
            add(type, bin.data());
        }
    }
    return expected;
}

// The type a verify reads back, or a usage Failure before anything is sent.
const TypeInfo& verifiableType(const DataFile& file) {
    if (file.mode == 0) {
        const std::vector<BinaryBlock> blocks = binaryBlocks(file.path, file.bytes);
        // The first block's type is the candidate. One block of another type, or one with a
        // command other than 0, sets it to null, and null then stays: no later block can bring it
        // back. A file without blocks starts at null and ends in the same usage failure.
        const TypeInfo* type = blocks.empty() ? nullptr : blocks.front().type;
        for (const BinaryBlock& block : blocks) {
            if (block.type != type || block.header.command != 0) type = nullptr;
        }
        if (type != nullptr && type->binToStr != nullptr) return *type;
        throw Failure(kExitUsage,
                      "--verify reads back binary files that write records of one "
                      "master data type; " +
                          file.path + " is not such a file");
    }
    if (file.isMemoryImage()) {
        throw Failure(kExitUsage,
                      "--verify cannot read a memory image back: the scale gives "
                      "its blocks to no read; send it without --verify");
    }
    // The text of a record is what verify compares, so a type without binToStr cannot be verified.
    // Reports and commands other than a write are refused too, as they leave no sent records to
    // look for.
    if (file.type->binToStr == nullptr || file.type->isReport || !file.isWrite()) {
        throw Failure(kExitUsage, "--verify works on files that write master data records; " +
                                      file.path + " runs " + file.command);
    }
    return *file.type;
}

// Reads the scale's records over the range of the sent keys and compares them text by text with
// expectedRecords. changedLines is the number of lines whose values did not fit their records; it
// fails the verify even when every record read back is equal.
int verify(Line& line, const DataFile& file, const TypeInfo& type, long changedLines) {
    auto expected = expectedRecords(file);
    nlohmann::json& doc = output().doc["verify"];
    if (expected.empty()) {
        say(std::string("nothing to read back: the file holds no ") + type.name + " records");
        doc = {{"records", 0}, {"match", true}};
        return kExitOk;
    }
    note("reading the records back");
    // The map is ordered, so its first and last keys bound the range; the check for an empty map
    // above is what makes begin and prev(end) valid here. With keys 3 and 90 sent, everything from
    // 3 to 90 is read, so readBack can be larger than the number of records sent. The extra ones
    // are not compared.
    ReadResult read =
        readRange(line, type, expected.begin()->first, std::prev(expected.end())->first);
    // Only -1 ends the verify here. After other results the comparison goes on with the records
    // that did arrive, and a sent key that is missing among them counts as a difference.
    if (read.result == -1) throw transferFailure(line, read.result, "reading the records back");

    std::map<std::uint32_t, std::string> got;
    std::vector<unsigned char> bin(static_cast<std::size_t>(type.recordSize));
    for (const std::string& record : read.records) {
        // recordKey works on binary records, so the text is converted just to find its key. What
        // is stored is the scale's text as it came, since that is what the comparison needs.
        if (type.strToBin(record.c_str(), record.size(), bin.data(), bin.size(), ",") > 0) {
            got[recordKey(type, bin.data())] = record;
        }
    }
    long same = 0;
    std::string firstDifference;
    // Keys are visited in ascending order, so the difference shown is the one with the lowest key.
    // A record missing on the scale and a record with other text both count as differing.
    for (const auto& [key, text] : expected) {
        auto it = got.find(key);
        if (it != got.end() && it->second == text) {
            ++same;
        } else if (firstDifference.empty()) {
            auto plain = [](std::string t) {
                while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
                return t;
            };
            firstDifference = "key " + std::to_string(key) + ": sent " + plain(text) + ", read " +
                              (it == got.end() ? std::string("nothing") : plain(it->second));
        }
    }
    const long differ = static_cast<long>(expected.size()) - same;
    // match needs both: no differing record and no line that lost values. With 5 records sent, 5
    // equal and 1 line rounded, differ is 0 but match is false and the exit code is a failure.
    doc = {{"records", expected.size()},
           {"readBack", read.records.size()},
           {"differ", differ},
           {"valuesLost", changedLines},
           {"match", differ == 0 && changedLines == 0}};
    std::string summary = "sent " + std::to_string(expected.size()) + " " + type.name +
                          " records, read " + std::to_string(read.records.size()) + " back: ";
    if (differ != 0) {
        say(summary + std::to_string(differ) + " differ\nfirst difference, " + firstDifference);
        return kExitFailed;
    }
    if (changedLines != 0) {
        say(summary + "they match the records, but " + std::to_string(changedLines) +
            " lines gave values their records could not hold (warnings above)");
        return kExitFailed;
    }
    say(summary + "they match");
    return kExitOk;
}

struct SendOptions {
    std::string file;
    int mode = -1;  // guessed from the file
    bool verify = false;
    CheckOptions check;
    std::string map;  // --map: the shop's own CSV or JSON file
};

// Starting from an explicit array makes an empty list come out as [] in the JSON; a
// default-constructed value would be null.
nlohmann::json problems(const std::vector<LineProblem>& list) {
    nlohmann::json out = nlohmann::json::array();
    for (const LineProblem& p : list) out.push_back({{"line", p.line}, {"problem", p.what}});
    return out;
}

// The order matters: the file is inspected, tested for --verify and checked line by line before
// anything is sent, so that a usage or file failure leaves the scale's records as they were. Then
// the prepared file is sent, read back if asked, and the exit code is chosen last.
int runSend(const std::string& scale, const SendOptions& options) {
    std::unique_ptr<ScaleSession> mapped;  // --map reads the scale first
    const DataFile given = options.map.empty()
                               ? inspectDataFile(options.file, options.mode)
                               : mappedInputFromScale(options.file, options.map, scale, mapped);
    const std::string& path = given.path;
    // Called only for the exception it may throw; the blocks themselves are dropped.
    if (given.mode == 0) binaryBlocks(path, given.bytes);  // a file Failure before connecting
    const TypeInfo* verifyType = options.verify ? &verifiableType(given) : nullptr;
    const FileCheck check = checkDataFile(given);
    // The checks go into the document before the steps that can throw, so bad and valuesLost are
    // already there when preparing, connecting or sending fails.
    nlohmann::json& doc = output().doc;
    doc["file"] = path;
    doc["bad"] = problems(check.bad);
    doc["valuesLost"] = problems(check.changed);
    const DataFile file = preparedForSending(given, check, options.check);

    // The session that --map opened is taken over here, so the scale is not connected to a second
    // time. Without --map the pointer is still null and the connection is made now, after the file
    // has been checked.
    auto session = mapped ? std::move(mapped) : std::make_unique<ScaleSession>(scale);
    Line& line = session->line;
    const Target& target = line.target();
    line.requireAcknowledge();
    note("sending " + path + " to " + target.where());
    SendOutcome outcome = sendDataFile(line, file, true);
    doc["scale"] = target.where();
    doc["sent"] = outcome.sent;
    doc["seconds"] = outcome.seconds;
    const bool write = file.isWrite();
    // The result -2 is a normal end only for a file that reads. For a file that writes, the same
    // -2 goes into the failure branch below.
    bool readEnded = !write && outcome.result == -2;  // a range read past its last record
    if (file.mode == 0) {
        // Block counts and results are stored before the throw, so a partly answered file still
        // leaves its details in the document.
        doc["blocksFailed"] = outcome.blocksFailed;
        doc["blockResults"] = outcome.blockResults;
        if (outcome.blocksFailed > 0) {
            throw Failure(outcome.failureCode, outcome.failure + "; " +
                                                   std::to_string(outcome.blocksFailed) +
                                                   " blocks had no answer");
        }
        say("sent the binary file " + path + " to " + target.where() + ": " +
            std::to_string(outcome.sent) + " records, every block answered");
    } else if (outcome.result < 0 && !readEnded) {
        throw transferFailure(line, outcome.result,
                              "sending " + path + " (after " + std::to_string(outcome.sent) +
                                  " of " + std::to_string(file.dataLines) + " lines)");
    } else if (!write) {
        // Returning before the verify step loses nothing: verifiableType has already refused
        // --verify for a file that does not write, and likewise for the memory image in the next
        // branch.
        say("ran " + file.command + " of " + file.type->name + " from " + path + " on " +
            target.where() + ": result " + std::to_string(outcome.result));
        return kExitOk;
    } else if (file.isMemoryImage()) {
        say("sent " + std::to_string(outcome.sent) + " blocks of the memory image to " +
            target.where());
        return kExitOk;
    } else {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", outcome.seconds);
        say("sent " + std::to_string(outcome.sent) + " of " + std::to_string(file.dataLines) + " " +
            file.type->name + " lines to " + target.where() + " in " + seconds + " s");
    }
    int code = kExitOk;
    if (verifyType != nullptr) {
        code = verify(line, file, *verifyType, static_cast<long>(check.changed.size()));
    }
    // Bad lines outrank the verify result: even when every record sent was read back equal, the
    // command ends with a failure code, because part of the file is not on the scale.
    if (!check.bad.empty()) {
        warn("scalectl: " + std::to_string(check.bad.size()) + " bad lines of " + path +
             " were not sent (listed above)");
        return kExitFailed;
    }
    return code;
}

}  // namespace

void addSendCommand(CLI::App& app, Cli& cli) {
    // The options are bound by reference and the callback runs after this function has returned.
    // The shared pointer captured by the callback keeps them alive until then.
    auto send = std::make_shared<SendOptions>();
    auto* sendCmd = app.add_subcommand("send", "send a text or binary data file");
    sendCmd->add_option("FILE", send->file, "data file (\"-\": standard input)")->required();
    // The range check applies to a value given on the command line. The default -1, which stands
    // for guessing, lies outside 0 to 4 and so can only come from leaving the option out.
    sendCmd
        ->add_option("--mode", send->mode,
                     "0 binary data file; 1 skip the first line; 2 every line is a PLU line; "
                     "3 a first line D:A deletes all PLU first; 4 the first line names type "
                     "and command. Default: guessed from the file")
        ->check(CLI::Range(0, 4));
    sendCmd->add_flag("--verify", send->verify,
                      "read the records back afterwards and compare them with what was sent");
    sendCmd->add_flag("--skip-bad", send->check.skipBad,
                      "send the good lines of a file with bad lines (and still exit 1)");
    sendCmd->add_flag("--strict", send->check.strict,
                      "refuse a file with values its records cannot hold (rounded or cut)");
    sendCmd->add_option("--map", send->map,
                        "MAP.toml: FILE is a CSV or JSON file whose columns the map names");
    addWindowOption(*sendCmd);
    sendCmd->callback(
        cli.onScale([send](const std::string& scale) { return runSend(scale, *send); }));
}

}  // namespace scalectl
