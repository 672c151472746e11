// scalesim: serve the scale's side of the protocol until SIGINT or SIGTERM.
//
// Exit codes (also in --help and the man page): 0 stopped by SIGINT or
// SIGTERM, 1 could not start, 2 bad arguments.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "faults.h"
#include "simulator.h"

namespace {

// Turns the command line into one set of simulator options per --listen address, runs a simulator
// for each, and stops them all on a signal. Control goes through fixed steps: parse, check every
// address, make the state directory, block the stop signals, set up all simulators, start them in
// order, wait, stop. The fault options are built from the fault table and turned back into
// NAME=VALUE text, so they reach a simulator by the same call as --fault. Each failure prints one
// line to stderr and picks its exit code by whether the arguments or the start were at fault.
constexpr int kExitStopped = 0;
constexpr int kExitCannotStart = 1;
constexpr int kExitUsage = 2;

// Repeats the three constants above as text, so a changed or added code has to be changed here
// too.
constexpr const char* kExitCodeHelp =
    "Exit codes:\n"
    "  0  stopped by SIGINT or SIGTERM\n"
    "  1  could not start: an address cannot be bound, a state file or the report data\n"
    "     does not load, the state directory cannot be made\n"
    "  2  bad arguments\n";

bool splitListen(const std::string& listen, std::string& address, std::uint16_t& port) {
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos) return false;
    address = listen.substr(0, colon);
    const std::string p = listen.substr(colon + 1);
    // At most five digits and nothing else, so stoul below can neither throw nor overflow; 99999
    // still gets through and is caught by the range check.
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long value = std::stoul(p);
    if (value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

// One option per row of the fault table (--drop N, --nak all|deletes, ...),
// turned into the table's NAME=VALUE form once parsed.
struct FaultOption {
    // Points at a row of the fault table itself, so the table must outlive the option.
    const scalesim::FaultKind* kind = nullptr;
    CLI::Option* option = nullptr;
    // CLI11 keeps a reference to the variable an option writes to. These values live on the heap
    // so that their addresses stay the same when the FaultOption is moved, as happens when the
    // vector grows.
    std::unique_ptr<int> number = std::make_unique<int>(0);
    std::unique_ptr<std::string> word = std::make_unique<std::string>();
    std::unique_ptr<bool> flag = std::make_unique<bool>(false);

    // Examples: a counted fault given as --drop 3 becomes "drop=3", and a flag that was set
    // becomes its bare name. A flag given as false becomes "NAME=off".
    std::string setting() const {
        const std::string name = kind->name;
        switch (kind->value) {
            case scalesim::FaultValue::None:
                return *flag ? name : name + "=off";
            case scalesim::FaultValue::Choice:
                return name + "=" + *word;
            default:
                return name + "=" + std::to_string(*number);
        }
    }
};

// Must run before app.parse, and the returned vector must still be alive then, because parsing
// writes through it.
std::vector<FaultOption> addFaultOptions(CLI::App& app) {
    std::vector<FaultOption> options;
    for (const scalesim::FaultKind& kind : scalesim::faultKinds()) {
        FaultOption f;
        f.kind = &kind;
        const std::string name = std::string("--") + kind.name;
        switch (kind.value) {
            case scalesim::FaultValue::None:
                f.option = app.add_flag(name, *f.flag, kind.help);
                break;
            case scalesim::FaultValue::Choice:
                // A word that is not among the row's choices is refused while parsing, and so ends
                // as a usage error.
                f.option = app.add_option(name, *f.word, kind.help)
                               ->check(CLI::IsMember(scalesim::faultChoices(kind)));
                break;
            default:
                f.option =
                    app.add_option(name, *f.number, kind.help)->check(CLI::NonNegativeNumber);
                break;
        }
        options.push_back(std::move(f));
    }
    return options;
}

// The state file of one address under a state directory: "ADDR_PORT.state".
std::string stateFileIn(const std::string& dir, const std::string& address, std::uint16_t port) {
    return (std::filesystem::path(dir) / (address + "_" + std::to_string(port) + ".state"))
        .string();
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"scalesim: a scale simulator speaking the scale's side of the protocol over TCP"};
    app.footer(kExitCodeHelp);
    app.set_version_flag("--version", "scalesim " SCALESIM_VERSION);
    std::vector<std::string> listens;
    bool variantMode = false;
    // -1 means not given; the range check below keeps a user from entering it.
    int variantNumber = -1;
    std::string stateFile;
    std::string reportFile;
    bool trace = false;
    std::vector<std::string> faultSettings;
    std::size_t logLimit = 10000;

    app.add_option("--listen", listens,
                   "ADDR:PORT to listen on (port 0: a free port; default 127.0.0.1:0); repeated, "
                   "each address is a scale of its own with its own store");
    app.add_flag("--variant-mode", variantMode, "answer the clock frame with 102 and a variant");
    app.add_option("--variant-number", variantNumber,
                   "variant number to report (implies --variant-mode)")
        ->check(CLI::Range(0, 255));
    app.add_option("--state", stateFile,
                   "keep the store in this file across restarts; with several --listen, or when "
                   "it names a directory, a directory holding one file per address "
                   "(ADDR_PORT.state)");
    app.add_option("--report-data", reportFile, "load report data from this file");
    app.add_flag("--trace", trace, "one line per frame on stderr");
    std::vector<FaultOption> faultOptions = addFaultOptions(app);
    app.add_option("--fault", faultSettings,
                   "a fault by name, NAME or NAME=VALUE (NAME=off: none), as the fault "
                   "options above; may be repeated");
    app.add_option("--log-limit", logLimit, "frames kept in the in-memory log (0: all)");
    double idleSeconds = 120;
    std::size_t maxConnections = 256;
    app.add_option("--idle-timeout", idleSeconds,
                   "close a connection that sends nothing, or no whole frame, for this many "
                   "seconds (0: never)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--max-connections", maxConnections,
                   "connections served at once; further ones are refused and logged (0: no limit)");
    long latencyMs = 0;
    app.add_option("--latency", latencyMs,
                   "stand for a slow link: each reply leaves MS milliseconds after its request "
                   "arrived; replies to requests in flight overlap (0: at once; at most a day)")
        ->check(CLI::Range(0L, 24L * 3600 * 1000))
        ->type_name("MS");
    // CLI11 has various nonzero codes of its own for parse errors; they are all folded into
    // kExitUsage, while app.exit still prints the message.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end here too, with 0.
        return app.exit(e) == 0 ? kExitStopped : kExitUsage;
    }

    if (listens.empty()) listens.push_back("127.0.0.1:0");
    std::error_code ec;
    // One --listen with a path that does not exist yet means a single file, not a directory. The
    // error_code overload makes that case answer false instead of throwing.
    const bool stateDir =
        !stateFile.empty() && (listens.size() > 1 || std::filesystem::is_directory(stateFile, ec));
    scalesim::Options common;
    common.variantMode = variantMode || variantNumber >= 0;
    // The cast loses nothing, since parsing admits only 0 to 255.
    common.variantNumber = static_cast<std::uint8_t>(variantNumber < 0 ? 0 : variantNumber);
    common.trace = trace;
    common.frameLogLimit = logLimit;
    // Fractions of a second count: 1.5 becomes 1500 ms.
    common.idleTimeout = std::chrono::milliseconds(static_cast<long long>(idleSeconds * 1000));
    common.maxConnections = maxConnections;
    common.latency = std::chrono::milliseconds(latencyMs);
    std::vector<scalesim::Options> scales;
    std::set<std::string> seen;
    for (const std::string& listen : listens) {
        scalesim::Options options = common;
        if (!splitListen(listen, options.address, options.port)) {
            std::fprintf(stderr, "scalesim: --listen wants ADDR:PORT, got '%s'\n", listen.c_str());
            return kExitUsage;
        }
        if (stateDir) {
            // A free port differs at each start, so its store could not be
            // found again; and two scales must not share one file.
            if (options.port == 0) {
                std::fprintf(stderr,
                             "scalesim: --listen %s: a state directory needs a fixed port\n",
                             listen.c_str());
                return kExitUsage;
            }
            options.stateFile = stateFileIn(stateFile, options.address, options.port);
        } else {
            options.stateFile = stateFile;
        }
        if (options.port != 0 &&
            !seen.insert(options.address + ":" + std::to_string(options.port)).second) {
            std::fprintf(stderr, "scalesim: --listen %s is given twice\n", listen.c_str());
            return kExitUsage;
        }
        scales.push_back(std::move(options));
    }
    // Comes after the loop so that a bad --listen leaves no directory behind. A directory that
    // already exists is no error.
    if (stateDir) {
        std::filesystem::create_directories(stateFile, ec);
        if (ec) {
            std::fprintf(stderr, "scalesim: cannot make the state directory %s: %s\n",
                         stateFile.c_str(), ec.message().c_str());
            return kExitCannotStart;
        }
    }

    // Block the stop signals before any thread starts, then wait for one.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // New threads inherit this mask. Without it a signal could end the process by its default
    // action, and no stop would run. One that arrives during start-up stays pending until sigwait
    // takes it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Every scale is set up before the first starts: a bad setting ends the
    // program before any port is taken.
    std::vector<std::unique_ptr<scalesim::Simulator>> sims;
    for (const scalesim::Options& options : scales) {
        auto sim = std::make_unique<scalesim::Simulator>(options);
        if (!reportFile.empty()) {
            std::string error;
            if (!sim->loadReportData(reportFile, &error)) {
                std::fprintf(stderr, "scalesim: %s\n", error.c_str());
                return kExitCannotStart;
            }
        }
        // The fault options first, then --fault in the order given.
        std::vector<std::string> settings;
        // Options not given are skipped: their defaults would otherwise be sent as settings, such
        // as a choice fault with an empty word.
        for (const FaultOption& f : faultOptions)
            if (f.option->count() > 0) settings.push_back(f.setting());
        settings.insert(settings.end(), faultSettings.begin(), faultSettings.end());
        // Every simulator gets the whole list, so with two addresses --drop 3 is set on both.
        for (const std::string& setting : settings) {
            std::string error;
            if (!sim->setFault(setting, &error)) {
                std::fprintf(stderr, "scalesim: --fault %s: %s\n", setting.c_str(), error.c_str());
                return kExitUsage;
            }
        }
        sims.push_back(std::move(sim));
    }

    // sims and scales were filled in the same order, so index i is the same scale in both.
    for (std::size_t i = 0; i < sims.size(); ++i) {
        if (!sims[i]->start()) {
            std::fprintf(stderr, "scalesim: %s\n", sims[i]->error().c_str());
            // The ones started already stop and keep their state.
            for (std::size_t j = 0; j < i; ++j) sims[j]->stop();
            return kExitCannotStart;
        }
        // The port comes from the simulator, not the options, where it may still be 0.
        std::printf("scalesim listening on %s:%u (%s)\n", scales[i].address.c_str(),
                    static_cast<unsigned>(sims[i]->port()), sims[i]->descriptor().c_str());
    }
    // Output to a pipe or file is buffered in blocks; without the flush, a program reading the
    // chosen port from it would wait until exit.
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    // The signals are still blocked here, so a second Ctrl-C does not cut the stops short.
    for (auto& sim : sims) sim->stop();
    return kExitStopped;
}
