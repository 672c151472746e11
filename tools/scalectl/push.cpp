// push: one data file to many scales at once, one line and one thread per
// scale.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "scalectl.h"

namespace scalectl {

namespace {

// One scale's line and its result. A null line after the opening pass means the scale was not
// reached or did not acknowledge, and reason says why. The vector of rows is never resized once
// threads run, so each worker can hold a reference to its row.
struct Row {
    std::string scale;
    std::unique_ptr<Line> line;
    bool ok = false;
    long sent = 0;
    double seconds = 0;
    std::string reason;
};

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int runPush(const std::string& path, int mode, const std::vector<std::string>& scales, int jobs) {
    const DataFile file = inspectDataFile(path, mode);
    std::vector<Row> rows(scales.size());

    // Opening lines and identifying scales fill the library's shared tables,
    // which must not change while transfers run: this part goes one scale at
    // a time.
    for (std::size_t i = 0; i < scales.size(); ++i) {
        Row& row = rows[i];
        row.scale = scales[i];
        auto start = std::chrono::steady_clock::now();
        try {
            row.line = std::make_unique<Line>(parseTarget(scales[i]));
            row.line->requireAcknowledge();
        } catch (const Failure& f) {
            // A scale that fails here costs only its own row; the loop goes on with the others.
            // Dropping the line makes the workers pass over this row.
            row.reason = f.what();
            row.line.reset();
        }
        row.seconds = since(start);
    }

    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        // The atomic increment hands each index to exactly one worker, so rows need no lock, and a
        // worker that finishes early takes the next waiting scale.
        for (std::size_t i = next++; i < rows.size(); i = next++) {
            Row& row = rows[i];
            if (!row.line) continue;
            SendOutcome outcome = sendDataFile(*row.line, file, false);
            // Added to the time spent connecting and identifying. Waiting for a free worker is not
            // counted.
            row.seconds += outcome.seconds;
            row.sent = outcome.sent;
            row.ok = outcome.result >= 0;
            if (!row.ok) {
                row.reason = transferFailure(*row.line, outcome.result, "sending " + path).what();
            }
        }
    };
    // Zero or negative jobs means one thread per scale, and more jobs than scales is cut down: 10
    // jobs for 3 scales start 3 threads. The clamp needs at least one row, which the required
    // --scales option provides.
    std::size_t threads = std::clamp<std::size_t>(jobs > 0 ? jobs : rows.size(), 1, rows.size());
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
    // Lines are closed here, one after another, once all workers have been joined.
    for (Row& row : rows) row.line.reset();

    // Starts at the length of the heading "scale" and grows to the longest descriptor.
    std::size_t width = 5;
    for (const Row& row : rows) width = std::max(width, row.scale.size());
    std::printf("%-*s  %-6s  %6s  %6s  %7s  %s\n", static_cast<int>(width), "scale", "result",
                "sent", "failed", "time", "reason");
    int failures = 0;
    for (const Row& row : rows) {
        // With 100 data lines and 40 sent, a failed row shows 60. A binary file or a command other
        // than WRITE has dataLines 0, so its failed rows show 0 here.
        long failed = row.ok ? 0 : std::max(0L, file.dataLines - row.sent);
        if (!row.ok) ++failures;
        std::printf("%-*s  %-6s  %6ld  %6ld  %6.2fs  %s\n", static_cast<int>(width),
                    row.scale.c_str(), row.ok ? "ok" : "FAILED", row.sent, failed, row.seconds,
                    row.reason.c_str());
    }
    std::printf("%zu of %zu scales took %s\n", rows.size() - failures, rows.size(), path.c_str());
    // A single failed scale is enough for kExitFailed, whatever its own cause; the exit code of
    // the Failure caught above is not passed on.
    return failures == 0 ? kExitOk : kExitFailed;
}

struct PushOptions {
    std::string file;
    std::vector<std::string> scales;
    int jobs = 0;   // all at once
    int mode = -1;  // guessed from the file
};

}  // namespace

void addPushCommand(CLI::App& app, Cli& cli) {
    // Shared with the callback's lambda, because the options are filled in and read after this
    // function has returned.
    auto o = std::make_shared<PushOptions>();
    auto* pushCmd = app.add_subcommand("push", "send one data file to many scales at once");
    pushCmd->add_option("FILE", o->file, "data file")->required();
    pushCmd->add_option("--scales", o->scales, "scales, comma-separated network:ADDR:PORT")
        ->required()
        ->delimiter(',');
    pushCmd->add_option("--jobs", o->jobs, "scales served at once (default: all)");
    // The range applies to a value given on the command line; the default of -1 stays out of its
    // reach and asks for a guess.
    pushCmd->add_option("--mode", o->mode, "as for send")->check(CLI::Range(0, 4));
    pushCmd->callback(cli.then([o] { return runPush(o->file, o->mode, o->scales, o->jobs); }));
}

}  // namespace scalectl
