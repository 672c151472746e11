// scalectl: ping, identify, send, read, delete, report, convert and push,
// on the scale named with --scale (or SCALECTL_SCALE), or on a scalesim of
// its own with --scale sim.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "commands/commands.h"
#include "core/failure.h"
#include "core/files.h"
#include "core/line.h"
#include "core/output.h"
#include "core/text.h"
#include "core/transfers.h"
#include "core/types.h"

namespace scalectl {

namespace {

// The subcommand groups, in the order --help lists them.
constexpr void (*kCommandGroups[])(CLI::App&, Cli&) = {
    addIdentifyCommands, addSendCommand,  addRecordCommands, addReportCommand, addConvertCommand,
    addPushCommand,      addNameCommands, addSyncCommands,   addFleetCommands, addBackupCommands,
    addServeCommands,  // serve, token, history
};

std::string versionText() {
    const std::string library = scalelink_version_string();
    return "scalectl " SCALECTL_VERSION " (scalelink library " + library + ")";
}

// Counts the single-character insertions, deletions and substitutions that turn a into b, keeping
// one row of the usual table instead of all of it. "raed" to "read" gives 2, since a swap of
// neighbours counts as two substitutions.
std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    // Row 0: building the first j characters of b from nothing takes j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // diagonal holds the previous row's value one column to the left, which row[] itself no
        // longer has once that cell is overwritten.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before the cell is overwritten; it becomes the diagonal of the next column.
            // Updating diagonal first would mix values of two rows.
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// The first word that is no option: the subcommand the user meant.
std::string givenSubcommand(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The value of --scale would otherwise be taken for the subcommand: in "--scale sim raed"
        // the word wanted is "raed". The form --scale=sim is one word starting with a dash and is
        // passed over as it is.
        if (arg == "--scale") {
            ++i;  // its value
        } else if (arg.empty() || arg[0] != '-') {
            return arg;
        }
    }
    // An empty result makes unknownSubcommand() return nothing, so the parser's own message is
    // shown.
    return {};
}

// A sentence for a word that names no subcommand, with the nearest name.
std::optional<std::string> unknownSubcommand(const CLI::App& app, const std::string& word) {
    if (word.empty()) return std::nullopt;
    std::string nearest;
    std::size_t best = 1000;
    // The filter that accepts everything is needed: without a filter CLI11 returns only the
    // subcommands that were parsed, and here the parse has just failed.
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        // The word is a real subcommand, so the parse failed over something else and the caller
        // falls back to the parser's message.
        if (sub->get_name() == word) return std::nullopt;
        const std::size_t d = editDistance(word, sub->get_name());
        // The strict comparison keeps the first of several equally near names, in the order they
        // were registered.
        if (d < best) best = d, nearest = sub->get_name();
    }
    std::string sentence = "unknown subcommand \"" + word + "\"";
    // A suggestion is made only for a near miss: up to 2 edits, or a third of the word's length if
    // that is more. A 4-letter word allows 2 edits, a 9-letter word 3.
    if (best <= std::max<std::size_t>(2, word.size() / 3)) {
        sentence += "; did you mean \"" + nearest + "\"?";
    }
    return sentence + " (scalectl --help lists the subcommands)";
}

// Standard output that cannot be written (a full disk, a closed pipe) after
// a scale was changed: the result goes to stderr and the run fails, since a
// script reading stdout has lost it.
int finish(int code, const std::string& error) {
    Output& out = output();
    // The error goes to stderr in text and JSON mode alike; in JSON mode it is also repeated
    // inside the document.
    if (!error.empty()) std::fprintf(stderr, "scalectl: %s\n", error.c_str());
    // Declared outside the JSON branch because the same text is written a second time, to stderr,
    // if stdout turns out to be unwritable.
    std::string document;
    if (out.json) {
        // Filled in last, over whatever the command has put into the document, so that "exit" and
        // "ok" match the code handed to this function.
        out.doc["exit"] = code;
        out.doc["ok"] = code == kExitOk;
        if (!error.empty()) out.doc["error"] = error;
        document = documentText(out.doc);
        std::fwrite(document.data(), 1, document.size(), stdout);
    }
    // Buffered output may fail only when it is flushed, so the flush has to come before the
    // verdict. ferror also catches a write that failed earlier, while the command was still
    // printing.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr,
                     "scalectl: cannot write to standard output (%s); the result follows here\n",
                     std::strerror(errno));
        if (out.json) std::fwrite(document.data(), 1, document.size(), stderr);
        // This replaces the command's own code, even kExitOk; the document on stderr keeps the
        // original one under "exit".
        return kExitFile;
    }
    return code;
}

}  // namespace

void addWindowOption(CLI::App& command) {
    // The value goes straight to setLineWindow() during parsing, ahead of the call to cli.action
    // in run(). Without the option the setter is not called and the defaults stay in force.
    command
        .add_option_function<int>(
            "--window", [](int frames) { setLineWindow(frames); },
            "frames kept in flight, for reads and writes alike, 1 to 64 (default: 32 read "
            "requests, 8 write frames; 1 waits for each answer); pays on links with a long "
            "round trip")
        ->type_name("N")
        ->check(CLI::Range(1, 64));
}

int run(int argc, char** argv) {
    // A closed pipe on stdout is a write error to report, not a signal that ends the run.
    std::signal(SIGPIPE, SIG_IGN);
    CLI::App app{
        "scalectl: exchange data with retail scales through the scalelink library.\n"
        "Name the scale with --scale network:ADDRESS:PORT (or set SCALECTL_SCALE);\n"
        "--scale sim starts a built-in simulator on 127.0.0.1 for this one command."};
    app.footer(exitCodeHelp() + "\nType names: " + typeNameList() + "\nReport names: " +
               typeNameList(true) + "\n(letter case does not matter; quote names with blanks)\n");
    // Exactly one subcommand must be given; none or two is a parse error.
    app.require_subcommand(1);
    // Lets options of the main command, such as --scale or --json, also stand after the
    // subcommand. Subcommands inherit this setting when they are created, so it must be set before
    // the loop over kCommandGroups.
    app.fallthrough();
    app.set_version_flag("--version", versionText);
    Cli cli;
    // The flags below write directly into this shared object, so the commands and finish() see
    // --quiet, --verbose and --json without having them passed along.
    Output& out = output();
    app.add_option("--scale", cli.scale,
                   "the scale, as network:ADDRESS:PORT (ADDRESS: a dotted IPv4 address or a "
                   "host name), or sim for the built-in simulator (default: $SCALECTL_SCALE)")
        ->type_name("DESCRIPTOR");
    auto* quiet = app.add_flag("-q,--quiet", out.quiet, "errors and warnings only");
    auto* verbose =
        app.add_flag("-v,--verbose", out.verbose, "show every frame sent and received (stderr)");
    quiet->excludes(verbose);
    std::string traceFile;
    app.add_option("--trace", traceFile, "append the library's trace of every frame to FILE")
        ->type_name("FILE");
    app.add_flag("--json", out.json, "one JSON document on stdout instead of text");
    auto* codePage = app.add_option("--codepage", textChoice().codePage,
                                    "the scale's code page (1252, 28591, 932, ...): data files "
                                    "are UTF-8 and converted to it; the scale's texts are shown "
                                    "in UTF-8")
                         ->type_name("N");
    // Excludes --codepage because both name the scale's code page but disagree about the data
    // files: with --codepage they are UTF-8 and get converted, with --encoding they are sent as
    // they stand.
    app.add_option("--encoding", textChoice().encoding,
                   "the scale's code page, in which the data files already are: they are sent as "
                   "they are; the scale's texts are shown in UTF-8")
        ->type_name("N")
        ->excludes(codePage);
    bool probe = false;
    app.add_flag("--probe", probe,
                 "ping each scale before connecting (off: a dead scale is bounded by the "
                 "connect time-out, and scales that drop ping are still reached)");
    // The groups get a reference to cli, which lives until run() returns and so outlasts the
    // callbacks and the action.
    for (auto add : kCommandGroups) add(app, cli);
    // Comes after the loop so that it sees the complete set of subcommands and options. A returned
    // code ends the run before anything is parsed.
    if (auto code = generateDocs(app, argc, argv)) return *code;

    try {
        // CLI11 throws help and version requests as classes derived from ParseError, so their
        // handlers have to come first; otherwise --help would end as a usage error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // A mistyped subcommand gets its own sentence with a suggestion; for other parse errors
        // unknownSubcommand() returns nothing and the parser's text is used.
        if (auto sentence = unknownSubcommand(app, givenSubcommand(argc, argv))) {
            return finish(kExitUsage, *sentence);
        }
        return finish(kExitUsage, e.what());
    }
    // The library's trace: a summary and the bytes of every frame.
    if ((out.verbose || !traceFile.empty()) &&
        scalelink_set_trace(traceFile.empty() ? nullptr : traceFile.c_str(), SCALELINK_TRACE_HEX) !=
            0) {
        // The buffer starts empty and is used only if the library reports a text, so the message
        // ends after the file name when there is none.
        char why[256] = "";
        const bool said = scalelink_last_error_text(why, sizeof why) > 0;
        return finish(kExitFile, "cannot append the trace to " + traceFile +
                                     (said ? std::string(": ") + why : std::string()));
    }
    // From here on the line settings are made; they must be in place before cli.action runs, since
    // that is what opens lines.
    setLineProbe(probe);
    for (const CLI::App* sub : app.get_subcommands()) out.doc["command"] = sub->get_name();
    // Page 0 means that no page was named. Otherwise zero bytes are converted merely to learn
    // whether the library knows the page, so an unknown one ends as a usage error before any scale
    // is contacted.
    if (const int page = textChoice().scalePage(); page != 0) {
        char none[1];
        if (scalelink_text_to_scale(page, "", 0, none, sizeof none, nullptr) != 0) {
            char why[256] = {};
            scalelink_last_error_text(why, sizeof why);
            return finish(kExitUsage, why);
        }
        setLineCodePage(page);
    }
    try {
        // Parsing only chooses the action; the work is done here, after the trace, probe and code
        // page are set. With no action chosen the result is kExitUsage without a message.
        return finish(cli.action ? cli.action() : kExitUsage, {});
    } catch (const Failure& f) {
        // A Failure brings its own exit code, any other exception becomes kExitFailed. Both pass
        // through finish(), so in JSON mode the document still appears with whatever the command
        // had stored before it stopped.
        return finish(f.exitCode(), f.what());
    } catch (const std::exception& e) {
        return finish(kExitFailed, e.what());
    }
}

}  // namespace scalectl

int main(int argc, char** argv) {
    return scalectl::run(argc, argv);
}
