// push: one data file to many scales at once, one line and one thread per
// scale.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "commands/commands.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/fleet_engine.h"
#include "core/line.h"
#include "core/output.h"
#include "core/transfers.h"
#include "core/types.h"

namespace scalectl {

namespace {

// The result of one scale. Its worker fills it in, and the table and the JSON document are made
// from it after the fleet has run.
struct Row {
    std::string scale;
    std::unique_ptr<Line> line;
    bool ok = false;
    // Starts as kExitOk, so a failure path that sets no code is caught by the check at the end of
    // the worker.
    int exitCode = kExitOk;  // this scale's own, as a push of it alone would exit
    long sent = 0;
    double seconds = 0;
    std::string reason;
};

// A bare HOST:PORT names a network scale.
std::string withKind(const std::string& entry) {
    // Exactly one colon marks the bare form: "host:2000" becomes "network:host:2000". "sim" has no
    // colon and "network:host:2000" has two, so both stay unchanged.
    return std::count(entry.begin(), entry.end(), ':') == 1 ? "network:" + entry : entry;
}

// The scales a --scales list names: blanks trimmed, empty entries dropped,
// "@FILE" read as a list of its own (one or more scales a line, "#" starts a
// comment).
std::vector<std::string> scaleList(const std::vector<std::string>& given) {
    std::vector<std::string> scales;
    auto add = [&](std::string entry) {
        // Carriage returns count as blanks here, which is what makes list files with CRLF line
        // ends work. An entry of blanks alone is dropped.
        const auto start = entry.find_first_not_of(" \t\r\n");
        if (start == std::string::npos) return;
        entry = entry.substr(start, entry.find_last_not_of(" \t\r\n") - start + 1);
        scales.push_back(withKind(entry));
    };
    for (const std::string& entry : given) {
        const auto start = entry.find_first_not_of(" \t");
        // Only an entry whose first non-blank character is "@" names a file; the entries read from
        // that file go to add() directly, so an "@" inside it does not open another file.
        if (start == std::string::npos || entry[start] != '@') {
            add(entry);
            continue;
        }
        std::string path = entry.substr(start + 1);
        // If nothing but blanks follows the "@", find_last_not_of returns npos, npos + 1 wraps to
        // 0 and the path becomes empty.
        path.erase(path.find_last_not_of(" \t") + 1);
        const std::string text = readInput(path);
        std::size_t at = 0;
        // The comparison includes the end of the text: a file that ends in a newline yields one
        // last empty row, which add() drops.
        while (at <= text.size()) {
            std::size_t end = text.find('\n', at);
            std::string row = text.substr(at, end == std::string::npos ? end : end - at);
            // The comment is cut off before the row is split, so commas and names behind "#" are
            // ignored. Without a "#" the whole row is kept.
            row = row.substr(0, row.find('#'));
            std::size_t from = 0;
            // Splits at every comma, blank or tab and leaves the empty pieces to add(). "a:1, b:2
            // # spare" is cut to "a:1, b:2 " and splits into "a:1", "", "b:2" and "", which gives
            // network:a:1 and network:b:2.
            for (;;) {
                std::size_t comma = row.find_first_of(", \t", from);
                add(row.substr(from, comma == std::string::npos ? comma : comma - from));
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
            if (end == std::string::npos) break;
            at = end + 1;
        }
    }
    if (scales.empty()) throw Failure(kExitUsage, "--scales names no scale");
    for (const std::string& scale : scales) parseTarget(scale);  // a usage Failure for a typo
    return scales;
}

// The scale list and the file are read and checked before the first worker starts, so a wrong
// argument or an unreadable file ends the push with no scale touched.
int runPush(const std::string& path, int mode, const std::vector<std::string>& given, int jobs,
            const CheckOptions& checkOptions) {
    if (jobs < 1) throw Failure(kExitUsage, "--jobs must be at least 1");
    const std::vector<std::string> scales = scaleList(given);
    const DataFile checked = inspectDataFile(path, mode);
    if (checked.mode == 0) binaryBlocks(checked.path, checked.bytes);
    const FileCheck check = checkDataFile(checked);
    const DataFile file = preparedForSending(checked, check, checkOptions);
    // Sized once and not resized afterwards; the workers hold references to its elements while
    // they run.
    std::vector<Row> rows(scales.size());
    note("pushing " + file.path + " to " + std::to_string(scales.size()) + " scales, " +
         std::to_string(fleetWorkers(jobs, scales.size())) + " at a time");

    // Each scale on a thread of its own from opening its line to the end of
    // the transfer, so that a scale that does not answer keeps nobody waiting.
    auto worker = [&](std::size_t i) {
        {
            Row& row = rows[i];
            row.scale = scales[i];
            auto start = std::chrono::steady_clock::now();
            // A Failure is turned into this row's reason and code here, so that one scale that
            // cannot be reached does not stop the push to the others.
            try {
                row.line = std::make_unique<Line>(parseTarget(scales[i]));
                row.line->requireAcknowledge();
                SendOutcome outcome = sendDataFile(*row.line, file, false);
                row.sent = outcome.sent;
                // Both conditions are needed: a transfer can finish with a result of 0 or more and
                // still have blocks that the scale did not take.
                row.ok = outcome.result >= 0 && outcome.blocksFailed == 0;
                // Failed blocks come with their own reason and code in the outcome. Only a
                // transfer that broke off without them gets its reason from the line, which
                // therefore must still be open at this point.
                if (outcome.blocksFailed > 0) {
                    row.reason = outcome.failure;
                    row.exitCode = outcome.failureCode;
                } else if (!row.ok) {
                    const Failure f =
                        transferFailure(*row.line, outcome.result, "sending " + file.path);
                    row.reason = f.what();
                    row.exitCode = f.exitCode();
                }
            } catch (const Failure& f) {
                row.reason = f.what();
                row.exitCode = f.exitCode();
            }
            // Keeps a failed row from reporting success when the failure carried kExitOk as its
            // code.
            if (!row.ok && row.exitCode == kExitOk) row.exitCode = kExitFailed;
            // The line is closed as soon as its scale is finished, not when the table is printed,
            // and before the time is taken, so seconds covers opening, transfer and closing.
            row.line.reset();
            row.seconds = since(start);
            note(row.scale + ": " + (row.ok ? "done" : "FAILED: " + row.reason));
        }
    };
    // One thread per scale, with a small stack; the file's records are one
    // copy that every thread reads.
    runFleet(rows.size(), fleetWorkers(jobs, rows.size()), worker);

    // 5 is the length of the heading "scale", the least width of the first column; a longer scale
    // name widens it for all rows.
    std::size_t width = 5;
    for (const Row& row : rows) width = std::max(width, row.scale.size());
    char text[512];
    std::snprintf(text, sizeof text, "%-*s  %-6s  %6s  %6s  %7s  %s", static_cast<int>(width),
                  "scale", "result", "sent", "failed", "time", "reason");
    say(text);
    int failures = 0;
    nlohmann::json table = nlohmann::json::array();
    for (const Row& row : rows) {
        // Estimated from the line count: of 100 data lines with 60 sent, a failed scale shows 40.
        // A scale that succeeded shows 0 whatever the counts are, and max() prevents a negative
        // number.
        long failed = row.ok ? 0 : std::max(0L, file.dataLines - row.sent);
        if (!row.ok) ++failures;
        std::snprintf(text, sizeof text, "%-*s  %-6s  %6ld  %6ld  %6.2fs  ",
                      static_cast<int>(width), row.scale.c_str(), row.ok ? "ok" : "FAILED",
                      row.sent, failed, row.seconds);
        // The reason is appended to the formatted columns and not formatted into the buffer, so a
        // long one is not cut at 512 bytes.
        say(text + row.reason);
        table.push_back({{"scale", row.scale},
                         {"ok", row.ok},
                         {"exit", row.exitCode},
                         {"sent", row.sent},
                         {"failed", failed},
                         {"seconds", row.seconds},
                         {"reason", row.reason}});
    }
    say(std::to_string(rows.size() - failures) + " of " + std::to_string(rows.size()) +
        " scales took " + file.path);
    output().doc["file"] = file.path;
    output().doc["scales"] = table;
    // Bad lines make the run fail even if every scale took all the others, since the file did not
    // arrive completely anywhere.
    if (!check.bad.empty()) {
        warn("scalectl: " + std::to_string(check.bad.size()) + " bad lines of " + file.path +
             " were sent to no scale (listed above)");
        return kExitFailed;
    }
    return failures == 0 ? kExitOk : kExitFailed;
}

struct PushOptions {
    std::string file;
    std::vector<std::string> scales;
    // Optional, so that "not given" stays distinct from a number; an explicit 0 reaches runPush()
    // and is refused there.
    std::optional<int> jobs;  // default: min(scales, 16)
    int mode = -1;            // guessed from the file
    CheckOptions check;
};

}  // namespace

void addPushCommand(CLI::App& app, Cli& cli) {
    // Held by a shared pointer because the options write into it during parsing, after this
    // function is done.
    auto o = std::make_shared<PushOptions>();
    auto* pushCmd = app.add_subcommand("push", "send one data file to many scales at once");
    pushCmd->add_option("FILE", o->file, "data file (\"-\": standard input)")->required();
    pushCmd
        ->add_option("--scales", o->scales,
                     "scales, comma-separated network:HOST:PORT or HOST:PORT (HOST: a dotted "
                     "IPv4 address or a host name), or @FILE with one or more a line")
        ->required()
        ->delimiter(',');
    pushCmd->add_option("--jobs", o->jobs,
                        "scales served at once (default: all, up to what the machine holds)");
    pushCmd->add_option("--mode", o->mode, "as for send")->check(CLI::Range(0, 4));
    pushCmd->add_flag("--skip-bad", o->check.skipBad, "as for send");
    pushCmd->add_flag("--strict", o->check.strict, "as for send");
    addWindowOption(*pushCmd);
    pushCmd->callback(cli.then([o] {
        // Without --jobs the number of workers is derived from the number of scales, so the list,
        // including any @FILE, has to be expanded first.
        const int jobs = o->jobs.value_or(
            static_cast<int>(fleetWorkers(std::nullopt, scaleList(o->scales).size())));
        return runPush(o->file, o->mode, o->scales, jobs, o->check);
    }));
}

}  // namespace scalectl
