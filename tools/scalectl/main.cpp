// scalectl: ping, identify, send, read, delete, report, convert and push,
// on a scale named with --scale or on the built-in simulator.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>

#include "scalectl.h"

namespace scalectl {

int convertToText(const std::string& type, const std::string& in, const std::string& out,
                  const std::string& sep);
int convertToBinary(const std::string& type, const std::string& in, const std::string& out,
                    const std::string& sep);
int runPush(const std::string& path, int mode, const std::vector<std::string>& scales, int jobs);

namespace {

constexpr const char* kExitCodes =
    "Exit codes:\n"
    "  0  done\n"
    "  1  a transfer failed, records read back differ, or a scale of a push failed\n"
    "  2  bad arguments or an unknown type name\n"
    "  3  no connection (bad address, connection refused, unreachable)\n"
    "  4  no reply from the scale within 5 s\n"
    "  5  the scale answered but did not acknowledge\n"
    "  6  a file could not be read or written\n";

std::string localTimeText(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

int runIdentify(const std::string& scale) {
    ScaleChoice choice = chooseScale(scale);
    const Target& target = choice.target;
    Line line(target);
    std::time_t now = std::time(nullptr);
    int type = line.identify();
    // What the identification learned, as the library kept it on the line.
    scalelink_scale_info_t info{};
    info.size = sizeof info;
    const bool known = scalelink_scale_info(line.handle(), &info, sizeof info) == 0;
    std::printf("scale at %s\n", target.where().c_str());
    if (known && info.clock_set) {
        std::printf("clock set to %s (this PC's local time)\n", localTimeText(now).c_str());
    } else {
        std::printf("clock not set: the scale did not acknowledge the clock frame\n");
    }
    if (type == 6) {
        std::printf("scale type: 6, acknowledged: data transfers are enabled\n");
        std::printf("variant number: none (the scale acknowledged the clock frame)\n");
        return kExitOk;
    }
    std::printf("scale type: %d, not acknowledged: data transfers are not enabled\n", type);
    if (type == 102) {
        if (known && info.variant != 0) {
            std::printf("variant number: %d\n", info.variant);
        } else {
            std::printf("variant number: not reported\n");
        }
    }
    return kExitNotAcknowledged;
}

bool isWriteFile(const DataFile& file) {
    const std::string& c = file.command;
    return c.size() == 5 && std::equal(c.begin(), c.end(), "WRITE", [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == b;
           });
}

// Every record sent, in the form the scale gives it back, by key.
std::map<std::uint32_t, std::string> expectedRecords(const DataFile& file, long& refused) {
    std::map<std::uint32_t, std::string> expected;
    refused = 0;
    const TypeInfo& type = *file.type;
    std::vector<unsigned char> bin(static_cast<std::size_t>(type.recordSize));
    std::vector<char> text(4096);
    for (const std::string& record : file.records) {
        int n = type.strToBin(record.c_str(), record.size(), bin.data(), bin.size(), ",");
        if (n > 0) n = type.binToStr(bin.data(), bin.size(), text.data(), text.size(), ",");
        if (n <= 0) {
            ++refused;
            continue;
        }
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
    if (refused > 0) {
        throw Failure(kExitFailed, std::to_string(refused) + " lines of " + file.path + " are no " +
                                       type.name +
                                       " records the library can read; check their columns");
    }
    if (expected.empty()) {
        std::printf("nothing to read back: the file holds no %s records\n", type.name);
        return kExitOk;
    }
    ReadResult read =
        readRange(line, type, expected.begin()->first, std::prev(expected.end())->first);
    if (read.result == -1) throw transferFailure(line, read.result, "reading the records back");

    std::map<std::uint32_t, std::string> got;
    std::vector<unsigned char> bin(static_cast<std::size_t>(type.recordSize));
    for (const std::string& record : read.records) {
        if (type.strToBin(record.c_str(), record.size(), bin.data(), bin.size(), ",") > 0) {
            got[recordKey(type, bin.data())] = record;
        }
    }
    long same = 0;
    std::string firstDifference;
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
    if (same == static_cast<long>(expected.size())) {
        std::printf("they match\n");
        return kExitOk;
    }
    std::printf("%ld differ\nfirst difference, %s", static_cast<long>(expected.size()) - same,
                firstDifference.c_str());
    return kExitFailed;
}

int runSend(const std::string& scale, const std::string& path, int mode, bool check) {
    const DataFile file = inspectDataFile(path, mode);
    ScaleChoice choice = chooseScale(scale);
    const Target& target = choice.target;
    Line line(target);
    line.requireAcknowledge();
    SendOutcome outcome = sendDataFile(line, file, true);
    const bool write = isWriteFile(file);
    bool readEnded = !write && outcome.result == -2;  // a range read past its last record
    if (outcome.result < 0 && !readEnded) {
        throw transferFailure(line, outcome.result,
                              "sending " + path + " (after " + std::to_string(outcome.sent) +
                                  " of " + std::to_string(file.dataLines) + " lines)");
    }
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
    return check ? verify(line, file) : kExitOk;
}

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

void emit(const std::string& path, const std::string& text) {
    if (path.empty() || path == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    } else {
        writeWholeFile(path, text);
    }
}

int runRead(const std::string& scale, const std::string& typeName,
            std::optional<std::uint32_t> first, std::optional<std::uint32_t> last,
            const std::string& out) {
    const TypeInfo& type = recordType(typeName);
    std::uint32_t from = first.value_or(0);
    std::uint32_t to = last.value_or(largestKey(type));
    if (from > to) {
        throw Failure(kExitUsage, "the first key " + std::to_string(from) +
                                      " lies above the last key " + std::to_string(to));
    }
    ScaleChoice choice = chooseScale(scale);
    const Target& target = choice.target;
    Line line(target);
    line.requireAcknowledge();
    ReadResult read = readRange(line, type, from, to);
    if (read.result == -1)
        throw transferFailure(line, read.result, "reading " + std::string(type.name));
    std::string text = markerLine(type);
    for (const std::string& r : read.records) text += r;
    emit(out, text);
    std::fprintf(stderr, "read %zu %s records (keys %u to %u) from %s\n", read.records.size(),
                 type.name, from, to, target.where().c_str());
    return kExitOk;
}

int runDelete(const std::string& scale, const std::string& typeName, std::uint32_t first,
              std::uint32_t last) {
    const TypeInfo& type = recordType(typeName);
    if (first > last) {
        throw Failure(kExitUsage, "the first key " + std::to_string(first) +
                                      " lies above the last key " + std::to_string(last));
    }
    ScaleChoice choice = chooseScale(scale);
    const Target& target = choice.target;
    Line line(target);
    line.requireAcknowledge();
    int result = deleteRange(line, type, first, last);
    if (result < 0) {
        std::uint32_t at = first + static_cast<std::uint32_t>(std::max(0L, line.lastCount() - 1));
        throw transferFailure(line, result,
                              "deleting " + std::string(type.name) + " " + std::to_string(at));
    }
    std::printf("deleted %s %u to %u on %s (%ld round trips)\n", type.name, first, last,
                target.where().c_str(), line.lastCount());
    return kExitOk;
}

int runDeleteAll(const std::string& scale, const std::string& typeName) {
    const TypeInfo& type = findType(typeName);
    ScaleChoice choice = chooseScale(scale);
    const Target& target = choice.target;
    Line line(target);
    line.requireAcknowledge();
    int result = deleteAll(line, type);
    if (result < 0) {
        throw transferFailure(line, result, "deleting all " + std::string(type.name) + " records");
    }
    std::printf("deleted all %s records on %s\n", type.name, target.where().c_str());
    return kExitOk;
}

int runReport(const std::string& scale, const std::string& name, const std::string& out) {
    const TypeInfo& type = findType(name);
    if (!type.isReport) {
        throw Failure(kExitUsage,
                      std::string("\"") + type.name +
                          "\" is no report; the reports are \"PLU Total Report\", \"Non-PLU "
                          "Report\", \"Scale Report\", \"Vendor Report\", \"Department Report\", "
                          "\"Price Change Report\" and \"Time Report\"");
    }
    ScaleChoice choice = chooseScale(scale);
    const Target& target = choice.target;
    Line line(target);
    line.requireAcknowledge();
    // As the loader reads a report: from 0 on; the scale ends it with key 0.
    ReadResult read = readRange(line, type, 0, 9999999);
    if (read.result == -1)
        throw transferFailure(line, read.result, "reading the " + std::string(type.name));
    std::string text;
    for (const std::string& r : read.records) text += r;
    emit(out, text);
    std::fprintf(stderr, "read the %s from %s (%zu lines)\n", type.name, target.where().c_str(),
                 read.records.size());
    return kExitOk;
}

}  // namespace

int run(int argc, char** argv) {
    CLI::App app{
        "scalectl: exchange data with retail scales through the scalelink library.\n"
        "With no --scale, a built-in simulator on 127.0.0.1 plays the scale."};
    app.footer(kExitCodes);
    app.require_subcommand(1);
    app.fallthrough();
    std::string scale;
    app.add_option("--scale", scale, "the scale, as network:ADDRESS:PORT")
        ->type_name("network:ADDR:PORT");

    std::function<int()> action;
    auto onScale = [&](auto body) {
        return [&, body] { action = [&, body] { return body(scale); }; };
    };

    auto* pingCmd = app.add_subcommand("ping", "probe a host with an ICMP echo request");
    std::string host;
    int timeoutMs = 1000;
    pingCmd->add_option("HOST", host, "IPv4 address or host name")->required();
    pingCmd->add_option("--timeout", timeoutMs, "milliseconds to wait")->capture_default_str();
    pingCmd->callback([&] { action = [&] { return runPing(host, timeoutMs); }; });

    auto* identifyCmd = app.add_subcommand(
        "identify", "set the scale's clock and show its scale type and variant number");
    identifyCmd->callback(onScale([](const std::string& t) { return runIdentify(t); }));

    auto* sendCmd = app.add_subcommand("send", "send a text or binary data file");
    std::string sendFile;
    int mode = -1;
    bool check = false;
    sendCmd->add_option("FILE", sendFile, "data file")->required();
    sendCmd
        ->add_option("--mode", mode,
                     "0 binary data file; 1 skip the first line; 2 every line is a PLU line; "
                     "3 a first line D:A deletes all PLU first; 4 the first line names type "
                     "and command. Default: guessed from the file")
        ->check(CLI::Range(0, 4));
    sendCmd->add_flag("--verify", check,
                      "read the records back afterwards and compare them with what was sent");
    sendCmd->callback(
        onScale([&](const std::string& t) { return runSend(t, sendFile, mode, check); }));

    auto* readCmd = app.add_subcommand(
        "read", "read records in the loader's file form (marker line first), ready to send back");
    std::string readType, readOut;
    std::optional<std::uint32_t> readFirst, readLast;
    readCmd->add_option("TYPE", readType, "type name, e.g. PLU, Tare, \"Extra Text\"")->required();
    readCmd->add_option("FIRST", readFirst, "first key (default: 0)");
    readCmd->add_option("LAST", readLast, "last key (default: the type's largest)");
    readCmd->add_option("-o,--output", readOut, "file to write (default: standard output)");
    readCmd->callback(onScale(
        [&](const std::string& t) { return runRead(t, readType, readFirst, readLast, readOut); }));

    auto* deleteCmd = app.add_subcommand("delete", "delete the records FIRST to LAST of a type");
    std::string deleteType;
    std::uint32_t deleteFirst = 0, deleteLast = 0;
    deleteCmd->add_option("TYPE", deleteType, "type name")->required();
    deleteCmd->add_option("FIRST", deleteFirst, "first key")->required();
    deleteCmd->add_option("LAST", deleteLast, "last key")->required();
    deleteCmd->callback(onScale(
        [&](const std::string& t) { return runDelete(t, deleteType, deleteFirst, deleteLast); }));

    auto* deleteAllCmd = app.add_subcommand("delete-all", "delete every record of a type");
    std::string deleteAllType;
    deleteAllCmd->add_option("TYPE", deleteAllType, "type name")->required();
    deleteAllCmd->callback(
        onScale([&](const std::string& t) { return runDeleteAll(t, deleteAllType); }));

    auto* reportCmd = app.add_subcommand("report", "read a sales report as text");
    std::string reportName, reportOut;
    reportCmd->add_option("NAME", reportName, "report name, e.g. \"PLU Total Report\"")->required();
    reportCmd->add_option("-o,--output", reportOut, "file to write (default: standard output)");
    reportCmd->callback(
        onScale([&](const std::string& t) { return runReport(t, reportName, reportOut); }));

    auto* convertCmd = app.add_subcommand(
        "convert", "convert between binary records and text lines (files or pipes; no scale)");
    std::string convertType, convertIn, convertOut, sep = ",";
    bool toText = false, toBin = false;
    convertCmd->add_option("TYPE", convertType, "type name")->required();
    auto* textFlag = convertCmd->add_flag("--to-text", toText, "binary records to text lines");
    auto* binFlag = convertCmd->add_flag("--to-bin", toBin, "text lines to binary records");
    textFlag->excludes(binFlag);
    convertCmd->add_option("-i,--input", convertIn, "input file (default: standard input)");
    convertCmd->add_option("-o,--output", convertOut, "output file (default: standard output)");
    convertCmd->add_option("--sep", sep, "column separator")->capture_default_str();
    convertCmd->callback([&] {
        action = [&] {
            if (toText == toBin) throw Failure(kExitUsage, "convert needs --to-text or --to-bin");
            return toText ? convertToText(convertType, convertIn, convertOut, sep)
                          : convertToBinary(convertType, convertIn, convertOut, sep);
        };
    });

    auto* pushCmd = app.add_subcommand("push", "send one data file to many scales at once");
    std::string pushFile;
    std::vector<std::string> pushScales;
    int jobs = 0, pushMode = -1;
    pushCmd->add_option("FILE", pushFile, "data file")->required();
    pushCmd->add_option("--scales", pushScales, "scales, comma-separated network:ADDR:PORT")
        ->required()
        ->delimiter(',');
    pushCmd->add_option("--jobs", jobs, "scales served at once (default: all)");
    pushCmd->add_option("--mode", pushMode, "as for send")->check(CLI::Range(0, 4));
    pushCmd->callback(
        [&] { action = [&] { return runPush(pushFile, pushMode, pushScales, jobs); }; });

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    }
    try {
        return action ? action() : kExitUsage;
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
