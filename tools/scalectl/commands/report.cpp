// report: a sales report read from the scale as text.
#include <CLI/CLI.hpp>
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

// An empty out means that -o was not given; runReport() relies on that in JSON mode.
struct ReportOptions {
    std::string name;
    std::string out;
};

int runReport(const std::string& scale, const ReportOptions& options) {
    const TypeInfo& type = findType(options.name);
    // The counterpart of the check in recordType(): a data type is refused here as a usage error,
    // with the valid report names, before a scale is opened.
    if (!type.isReport) {
        throw Failure(kExitUsage, std::string("\"") + type.name +
                                      "\" is no report; the reports are " + typeNameList(true));
    }
    ScaleSession session(scale);
    Line& line = session.line;
    const Target& target = line.target();
    line.requireAcknowledge();
    // As the loader reads a report: from 0 on; the scale ends it with key 0.
    ReadResult read = readRange(line, type, 0, 9999999);
    if (read.result == -1)
        throw transferFailure(line, read.result, "reading the " + std::string(type.name));
    std::string text;
    nlohmann::json lines = nlohmann::json::array();
    for (const std::string& r : read.records) {
        // The text keeps each record exactly as delivered, including its line end; nothing is
        // added between records.
        text += r;
        // The JSON lines lose their line ends: for "Total\r\n" the last other character is at 4,
        // so 5 characters are kept. A record of line ends alone gives npos + 1, which is 0, and
        // stays in the list as an empty string.
        lines.push_back(r.substr(0, r.find_last_not_of("\r\n") + 1));
    }
    // Under --json the plain text is written only to a file named with -o, so that stdout holds
    // nothing but the document.
    if (!output().json || !options.out.empty()) writeOutput(options.out, text);
    output().doc["report"] = type.name;
    output().doc["lines"] = lines;
    note("read the " + std::string(type.name) + " from " + target.where() + " (" +
         std::to_string(read.records.size()) + " lines)");
    return kExitOk;
}

}  // namespace

void addReportCommand(CLI::App& app, Cli& cli) {
    // Shared with the callback, which needs the name and the output path after this function has
    // returned.
    auto report = std::make_shared<ReportOptions>();
    auto* reportCmd = app.add_subcommand("report", "read a sales report as text");
    reportCmd->add_option("NAME", report->name, "report name, e.g. \"PLU Total Report\"")
        ->required();
    reportCmd->add_option("-o,--output", report->out,
                          "file to write (default or \"-\": standard output)");
    reportCmd->callback(
        cli.onScale([report](const std::string& scale) { return runReport(scale, *report); }));
}

}  // namespace scalectl
