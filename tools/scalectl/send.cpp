// send: a data file to one scale, and with --verify the records read back
// and compared with what was sent.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "scalectl.h"

namespace scalectl {

namespace {

// Sends one data file to one scale and turns the outcome into printed text and an exit code.
// runSend sorts files by mode, command and type, because only a text file whose command is WRITE,
// in upper or lower case, is reported by its lines and can be read back. When asked, verify puts
// the file's records through the library's own conversion with expectedRecords, reads the covering
// key range over the same line and compares the two maps by key. Failed transfers leave as Failure
// exceptions, while a mismatch is an ordinary return with its own exit code.
bool isWriteFile(const DataFile& file) {
    const std::string& c = file.command;
    return c.size() == 5 && std::equal(c.begin(), c.end(), "WRITE", [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == b;
           });
}

// Every record sent, in the form the scale gives it back, by key.
std::map<std::uint32_t, std::string> expectedRecords(const DataFile& file, long& refused) {
    // The ordered map gives verify its key range, and a later line with the same key replaces the
    // earlier one: key 7 sent twice is expected once, with the last text.
    std::map<std::uint32_t, std::string> expected;
    refused = 0;
    const TypeInfo& type = *file.type;
    std::vector<unsigned char> bin(static_cast<std::size_t>(type.recordSize));
    std::vector<char> text(4096);
    for (const std::string& record : file.records) {
        // The record goes to binary and back because the text read from the scale has the
        // library's formatting; the raw line of the file could differ from it in form alone.
        int n = type.strToBin(record.c_str(), record.size(), bin.data(), bin.size(), ",");
        if (n > 0) n = type.binToStr(bin.data(), bin.size(), text.data(), text.size(), ",");
        // A failed first conversion skips the second and arrives here with its own n, so one test
        // covers both. The caller words the error from the count.
        if (n <= 0) {
            ++refused;
            continue;
        }
        // The view ends at n, so what a longer record left in the reused buffer is not read again.
        std::vector<std::string> lines;
        splitRecordTexts(std::string_view(text.data(), static_cast<std::size_t>(n)), lines);
        expected[recordKey(type, bin.data())] = lines.empty() ? std::string() : lines.front();
    }
    return expected;
}

int verify(Line& line, const DataFile& file) {
    const TypeInfo& type = *file.type;
    if (type.binToStr == nullptr || type.isReport || !isWriteFile(file)) {
        throw Failure(kExitUsage, "--verify works on files that write master data records");
    }
    long refused = 0;
    auto expected = expectedRecords(file, refused);
    // One unreadable line stops the comparison before anything is read back, since a match over
    // the rest would say nothing about that line.
    if (refused > 0) {
        throw Failure(kExitFailed, std::to_string(refused) + " lines of " + file.path + " are no " +
                                       type.name +
                                       " records the library can read; check their columns");
    }
    // The range below takes the first and the last key, which an empty map does not have.
    if (expected.empty()) {
        std::printf("nothing to read back: the file holds no %s records\n", type.name);
        return kExitOk;
    }
    // One read covers everything from the smallest to the largest key. With keys 5 and 900 in the
    // file, records in between that it does not hold may come back too; the comparison passes over
    // them, but the printed count of records read includes them.
    ReadResult read =
        readRange(line, type, expected.begin()->first, std::prev(expected.end())->first);
    if (read.result == -1) throw transferFailure(line, read.result, "reading the records back");

    std::map<std::uint32_t, std::string> got;
    std::vector<unsigned char> bin(static_cast<std::size_t>(type.recordSize));
    for (const std::string& record : read.records) {
        // The conversion is only needed for the key; the text is kept as it was read, ready to be
        // compared with the expected one.
        if (type.strToBin(record.c_str(), record.size(), bin.data(), bin.size(), ",") > 0) {
            got[recordKey(type, bin.data())] = record;
        }
    }
    long same = 0;
    std::string firstDifference;
    // Keys are visited in ascending order, so the difference reported is the one with the smallest
    // key.
    for (const auto& [key, text] : expected) {
        auto it = got.find(key);
        if (it != got.end() && it->second == text) {
            ++same;
        } else if (firstDifference.empty()) {
            firstDifference = "key " + std::to_string(key) + ": sent " + text + "read " +
                              (it == got.end() ? std::string("nothing\r\n") : it->second);
        }
    }
    std::printf("sent %zu %s records, read %zu back: ", expected.size(), type.name,
                read.records.size());
    // Both a missing record and a differing one leave same behind: 10 sent and 9 equal prints "1
    // differ".
    if (same == static_cast<long>(expected.size())) {
        std::printf("they match\n");
        return kExitOk;
    }
    std::printf("%ld differ\nfirst difference, %s", static_cast<long>(expected.size()) - same,
                firstDifference.c_str());
    return kExitFailed;
}

struct SendOptions {
    std::string file;
    // The option's check admits 0 to 4, so -1 can only mean that no mode was given.
    int mode = -1;  // guessed from the file
    bool verify = false;
};

int runSend(const std::string& scale, const SendOptions& options) {
    const std::string& path = options.file;
    const DataFile file = inspectDataFile(path, options.mode);
    ScaleSession session(scale);
    Line& line = session.line;
    const Target& target = line.target();
    line.requireAcknowledge();
    SendOutcome outcome = sendDataFile(line, file, true);
    const bool write = isWriteFile(file);
    // For a write the same -2 stays an error and is thrown below.
    bool readEnded = !write && outcome.result == -2;  // a range read past its last record
    if (outcome.result < 0 && !readEnded) {
        throw transferFailure(line, outcome.result,
                              "sending " + path + " (after " + std::to_string(outcome.sent) +
                                  " of " + std::to_string(file.dataLines) + " lines)");
    }
    // The cases run from special to general, and each returns, so the line counts at the end are
    // printed only for a text file that writes records.
    if (file.mode == 0) {
        std::printf(
            "sent the binary file %s to %s in %.2f s (the library does not report "
            "the scale's answer to each block)\n",
            path.c_str(), target.where().c_str(), outcome.seconds);
        return kExitOk;
    }
    if (!write) {
        std::printf("ran %s of %s from %s on %s: result %d\n", file.command.c_str(),
                    file.type->name, path.c_str(), target.where().c_str(), outcome.result);
        return kExitOk;
    }
    if (file.type->code == 802) {
        std::printf("sent %ld blocks of the memory image to %s in %.2f s\n", outcome.sent,
                    target.where().c_str(), outcome.seconds);
        return kExitOk;
    }
    std::printf("sent %ld of %ld %s lines to %s in %.2f s\n", outcome.sent, file.dataLines,
                file.type->name, target.where().c_str(), outcome.seconds);
    // The session is still open here, so verify reads back over the line that was used for
    // sending.
    return options.verify ? verify(line, file) : kExitOk;
}

}  // namespace

void addSendCommand(CLI::App& app, Cli& cli) {
    // The options are shared because the callback runs after this function has returned; the
    // lambda's copy keeps alive the fields that the parser fills in.
    auto send = std::make_shared<SendOptions>();
    auto* sendCmd = app.add_subcommand("send", "send a text or binary data file");
    sendCmd->add_option("FILE", send->file, "data file")->required();
    sendCmd
        ->add_option("--mode", send->mode,
                     "0 binary data file; 1 skip the first line; 2 every line is a PLU line; "
                     "3 a first line D:A deletes all PLU first; 4 the first line names type "
                     "and command. Default: guessed from the file")
        ->check(CLI::Range(0, 4));
    sendCmd->add_flag("--verify", send->verify,
                      "read the records back afterwards and compare them with what was sent");
    sendCmd->callback(
        cli.onScale([send](const std::string& scale) { return runSend(scale, *send); }));
}

}  // namespace scalectl
