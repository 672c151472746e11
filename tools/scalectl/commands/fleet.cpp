// Fleets: a TOML file of named scales, their groups and the data files each
// group gets; `sync --fleet` keeps every scale in step at once and `status`
// shows which scales answer. Each scale has a line and a thread of its own,
// so one that does not answer holds up no other.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "commands/sync.h"
#include "core/fleet_engine.h"

#ifdef SCALECTL_HAVE_TOML
#include <toml++/toml.h>
#endif

namespace scalectl {

namespace {

namespace fs = std::filesystem;

// One entry of the [scales] table. loadFleet fills it only after checking address, port and
// groups, so the later code uses the fields without checking them again.
struct FleetScale {
    std::string name;
    std::string address;
    int port = 0;
    std::vector<std::string> groups;
    std::optional<TextChoice> text;  // codepage or encoding of its own
    // parseTarget takes this text, and pingAddress cuts the resolved one apart at its first and
    // last colon, so a change of its form has to be made there too.
    std::string descriptor() const { return "network:" + address + ":" + std::to_string(port); }
};

// ping takes a dotted address: a host name is resolved first (and pinged
// as given when it does not resolve, so that the row says it is unreachable).
std::string pingAddress(const FleetScale& scale) {
    try {
        // The address is what stands between the first and the last colon. In "network:HOST:3001"
        // the first colon is at 7, so from is 8; the last is at 12, which leaves 4 characters,
        // "HOST".
        const std::string d = resolveTarget(parseTarget(scale.descriptor())).descriptor;
        const std::size_t from = d.find(':') + 1;
        return d.substr(from, d.rfind(':') - from);
    } catch (const Failure&) {
        return scale.address;
    }
}

// Filled once by loadFleet and only read afterwards, also from the worker threads. The keys of
// groupFiles double as the list of known groups: a group without files still has an entry there,
// and groupText holds just the groups that name a codepage or encoding.
struct Fleet {
    std::vector<FleetScale> scales;
    std::map<std::string, std::vector<std::string>> groupFiles;  // paths as given, resolved
    std::map<std::string, TextChoice> groupText;  // groups with a codepage or encoding
};

#ifdef SCALECTL_HAVE_TOML
// Puts the line of the TOML node in front of the message, as in "fleet.toml:12: ...", and gives
// every mistake in the fleet's content the same exit code.
Failure fleetError(const std::string& path, const toml::source_region& where,
                   const std::string& what) {
    return Failure(kExitFile, path + ":" + std::to_string(where.begin.line) + ": " + what);
}

std::vector<std::string> stringList(const std::string& path, const toml::node* node,
                                    const std::string& what) {
    std::vector<std::string> out;
    // A missing key counts as an empty list, so a group may leave out files and a scale may leave
    // out groups. A key that is there but is no list of texts is an error.
    if (node == nullptr) return out;
    const toml::array* list = node->as_array();
    if (list == nullptr) throw fleetError(path, node->source(), what + " must be a list of texts");
    for (const toml::node& item : *list) {
        auto text = item.value<std::string>();
        if (!text) throw fleetError(path, item.source(), what + " must be a list of texts");
        out.push_back(*text);
    }
    return out;
}

// The codepage or encoding key of a scale or group, if it has one.
std::optional<TextChoice> textKeys(const std::string& path, const toml::table& table,
                                   const std::string& what) {
    const toml::node* codePage = table.get("codepage");
    const toml::node* encoding = table.get("encoding");
    if (!codePage && !encoding) return std::nullopt;
    if (codePage && encoding) {
        throw fleetError(path, table.source(),
                         what + " has both codepage and encoding; give one of them");
    }
    const toml::node* node = codePage ? codePage : encoding;
    const auto page = node->value<std::int64_t>();
    char none[1];
    // The order of the tests matters: the value is known to be a whole number from 1 to 65535
    // before it is cast to int. Converting an empty text into a one-byte buffer then asks the
    // library whether it knows the page, without converting any real data.
    if (!page || *page <= 0 || *page > 65535 ||
        scalelink_text_to_scale(static_cast<int>(*page), "", 0, none, sizeof none, nullptr) != 0) {
        throw fleetError(path, node->source(),
                         what + ": " + (codePage ? "codepage" : "encoding") +
                             " must be a code page the library converts (1252, 28591, 932, ...)");
    }
    TextChoice choice;
    (codePage ? choice.codePage : choice.encoding) = static_cast<int>(*page);
    return choice;
}

Fleet loadFleet(const std::string& path) {
    const std::string text = readWholeFile(path);
    toml::table root;
    try {
        // The path goes in as the name of the source; the parser's own exception is turned into a
        // Failure below, so callers have one kind of error to catch.
        root = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        throw fleetError(path, e.source(), std::string(e.description()));
    }
    Fleet fleet;
    // Empty when the fleet file is given without a directory; base / file is then just the file
    // name, looked up in the current directory.
    const fs::path base = fs::path(path).parent_path();
    if (const toml::table* groups = root["groups"].as_table()) {
        for (const auto& [name, node] : *groups) {
            const toml::table* group = node.as_table();
            if (group == nullptr) {
                throw fleetError(
                    path, node.source(),
                    "group \"" + std::string(name.str()) + "\" must be a table with files = [...]");
            }
            // operator[] makes the entry even when the group lists no files. The check of each
            // scale's groups, chosenScales and wantedForScale all depend on the name being
            // present.
            auto& files = fleet.groupFiles[std::string(name.str())];
            if (auto text = textKeys(path, *group, "group " + std::string(name.str()))) {
                fleet.groupText[std::string(name.str())] = *text;
            }
            for (const std::string& file : stringList(
                     path, group->get("files"), "files of group " + std::string(name.str()))) {
                // Data files lie beside the fleet file unless a path says otherwise.
                files.push_back(fs::path(file).is_absolute() ? file : (base / file).string());
            }
        }
    }
    // Read after [groups], because the group names of each scale are checked against groupFiles.
    // [groups] may be absent, [scales] may not.
    const toml::table* scales = root["scales"].as_table();
    if (scales == nullptr || scales->empty()) {
        throw Failure(kExitFile, path +
                                     ": no [scales] table; name each scale as "
                                     "NAME = { address = \"192.168.1.21\", port = 3001, "
                                     "groups = [\"deli\"] }");
    }
    for (const auto& [name, node] : *scales) {
        // Null when the entry is not a table. Address and port are then empty too, so the address
        // check throws before entry is dereferenced further down.
        const toml::table* entry = node.as_table();
        FleetScale s;
        s.name = std::string(name.str());
        auto address = entry ? (*entry)["address"].value<std::string>() : std::nullopt;
        auto port = entry ? (*entry)["port"].value<std::int64_t>() : std::nullopt;
        if (!address || address->empty()) {
            throw fleetError(path, node.source(), "scale \"" + s.name + "\" needs an address");
        }
        // Checked as a 64-bit number, before the cast to int, so a huge value in the file is
        // refused instead of being cut down to a port that looks valid.
        if (!port || *port < 1 || *port > 65534) {
            throw fleetError(path, node.source(),
                             "scale \"" + s.name + "\" needs a port from 1 to 65534");
        }
        if (auto problem = addressProblem(*address, std::to_string(*port))) {
            throw fleetError(path, node.source(),
                             "scale \"" + s.name + "\": " + *problem +
                                 "; give a dotted IPv4 "
                                 "address or a host name");
        }
        s.address = *address;
        s.port = static_cast<int>(*port);
        s.groups = stringList(path, entry->get("groups"), "groups of scale " + s.name);
        s.text = textKeys(path, *entry, "scale " + s.name);
        // An unknown group stops the load here, with the scale's line in the message. This is also
        // what lets wantedForScale call groupFiles.at() without expecting it to throw.
        for (const std::string& g : s.groups) {
            if (!fleet.groupFiles.count(g)) {
                throw fleetError(path, node.source(),
                                 "scale \"" + s.name + "\" names group \"" + g +
                                     "\", which [groups] does not hold");
            }
        }
        fleet.scales.push_back(std::move(s));
    }
    return fleet;
}
#else
// Same signature as the TOML version, so the callers need no #ifdef. Both fleet commands call it
// first and so end with this usage error before any scale is contacted.
Fleet loadFleet(const std::string&) {
    throw Failure(kExitUsage,
                  "this scalectl was built without TOML support, so it cannot read fleet files "
                  "(install libtomlplusplus-dev and build it again)");
}
#endif

// The code page a scale's line follows: its own, else its first group's that
// names one, else the command line's.
int scalePage(const Fleet& fleet, const FleetScale& s) {
    // The order matches the choice made for files in wantedForScale, but a line has one page for
    // all its groups, so the groups are tried in the order the scale lists them and the first with
    // a setting decides.
    if (s.text) return s.text->scalePage();
    for (const std::string& g : s.groups) {
        auto it = fleet.groupText.find(g);
        if (it != fleet.groupText.end()) return it->second.scalePage();
    }
    return textChoice().scalePage();
}

// An empty group means that --group was not given and matches each scale, also one that is in no
// group.
bool inGroup(const FleetScale& s, const std::string& group) {
    return group.empty() || std::find(s.groups.begin(), s.groups.end(), group) != s.groups.end();
}

std::vector<const FleetScale*> chosenScales(const Fleet& fleet, const std::string& group) {
    // A mistyped group is told apart from a known one that no scale is in: the first throws here
    // with the names to choose from, the second returns an empty list that the callers have to
    // check.
    if (!group.empty() && !fleet.groupFiles.count(group)) {
        std::string names;
        for (const auto& [name, files] : fleet.groupFiles) names += " " + name;
        throw Failure(kExitUsage, "the fleet has no group \"" + group + "\"; its groups:" + names);
    }
    // The pointers lead into fleet.scales, so the fleet must outlive them and its vector must not
    // grow meanwhile. Both callers keep a const Fleet for their whole run.
    std::vector<const FleetScale*> chosen;
    for (const FleetScale& s : fleet.scales) {
        if (inGroup(s, group)) chosen.push_back(&s);
    }
    return chosen;
}

// --jobs 0 (not given): every scale at once, up to what the machine holds.
std::size_t threadCount(int jobs, std::size_t scales) {
    if (jobs < 0) throw Failure(kExitUsage, "--jobs must be 1 or more");
    // 0 becomes nullopt, which leaves the number to fleetWorkers; a positive value is handed on
    // together with the number of scales.
    return fleetWorkers(jobs > 0 ? std::optional<int>(jobs) : std::nullopt, scales);
}

// Runs body(i) for every index on up to `threads` threads with small stacks.
template <class Body>
void inParallel(std::size_t count, std::size_t threads, Body body) {
    // The bodies capture the caller's locals by reference, and the callers read their rows right
    // after this call, so both count on runFleet returning only when every index is done.
    runFleet(count, threads, std::function<void(std::size_t)>(body));
}

// One row for each scale, built before the threads start. A thread writes only the row of its own
// index and the vector does not change size meanwhile, so the rows need no lock.
struct SyncRow {
    const FleetScale* scale;
    std::vector<Wanted> types;
    SyncOutcome outcome;
    double seconds = 0;
    std::string journalError;  // why the journal lost this scale's lines
};

// The --json error of a fleet command that did not reach every scale.
std::string fleetError(std::size_t failed, std::size_t total) {
    // Unlike the overload for TOML errors this returns plain text and throws nothing: 2 failed of
    // 5 gives "2 of 5 scales failed; see their reasons".
    return std::to_string(failed) + " of " + std::to_string(total) +
           " scales failed; see their reasons";
}

// A group that names no scale does nothing; it is a usage error, as for sync.
void requireScales(const std::vector<const FleetScale*>& chosen, const std::string& fleetPath,
                   const std::string& group) {
    if (!chosen.empty()) return;
    throw Failure(kExitUsage, fleetPath + ": " +
                                  (group.empty() ? std::string("the fleet has no scale")
                                                 : "no scale is in the group \"" + group + "\""));
}

// Every file of every group of a scale, merged by type; files are read once.
std::vector<Wanted> wantedForScale(const Fleet& fleet, const FleetScale& s,
                                   const std::string& group,
                                   std::map<std::string, Wanted>& byFile) {
    // Keyed by type code, so the types come out in ascending code order for every scale, whatever
    // the order of groups and files in the fleet file.
    std::map<int, Wanted> byType;
    for (const std::string& g : s.groups) {
        if (!group.empty() && g != group) continue;
        // The scale's own code page, else its group's, else the command line's.
        auto groupText = fleet.groupText.find(g);
        const TextChoice text = s.text                               ? *s.text
                                : groupText != fleet.groupText.end() ? groupText->second
                                                                     : textChoice();
        // The cache key holds the codepage and encoding beside the path, because the same file
        // read with another page can give other texts. Two scales that share path and page share
        // one read; one with a page of its own gets a second entry.
        for (const std::string& path : fleet.groupFiles.at(g)) {
            const std::string read =
                path + "\n" + std::to_string(text.codePage) + "\n" + std::to_string(text.encoding);
            auto it = byFile.find(read);
            if (it == byFile.end()) {
                it = byFile.emplace(read, wantedFromFile(inspectDataFile(path, -1, text))).first;
            }
            const Wanted& w = it->second;
            // The first file of a type is copied in and later ones are merged into that copy. The
            // cached entry must stay as it was read, since other scales start from it.
            auto [at, added] = byType.emplace(w.type->code, w);
            // Two groups of a scale may list the same file. It is then already among the files of
            // this type and is skipped, so it is not merged with itself.
            if (!added && std::find(at->second.files.begin(), at->second.files.end(), path) ==
                              at->second.files.end()) {
                mergeWanted(at->second, w);
            }
        }
    }
    std::vector<Wanted> out;
    for (auto& [code, w] : byType) out.push_back(std::move(w));
    return out;
}

}  // namespace

void addFleetSyncOptions(CLI::App& sync, std::string& fleet, std::string& group, int& jobs) {
    sync.add_option("--fleet", fleet, "a fleet file (TOML): sync every scale with its files");
    sync.add_option("--group", group, "with --fleet: only the scales of this group");
    sync.add_option("--jobs", jobs, "with --fleet: scales served at once (default: all)")
        ->check(CLI::Range(1, static_cast<int>(kMaxScalesAtOnce)));
}

int runFleetSync(const std::string& fleetPath, const std::string& group, int jobs, bool withDeletes,
                 const std::string& journalPath, bool json, const SyncGuards& guards) {
    // const, because the rows keep pointers into it and the threads read it at the same time.
    const Fleet fleet = loadFleet(fleetPath);
    std::vector<SyncRow> rows;
    std::map<std::string, Wanted> byFile;
    // Every file is read and checked before any scale is touched.
    for (const FleetScale* s : chosenScales(fleet, group)) {
        rows.push_back({s, wantedForScale(fleet, *s, group, byFile), {}, 0, {}});
    }
    if (rows.empty()) throw Failure(kExitUsage, fleetPath + ": no scale to sync");
    std::unique_ptr<Journal> journal;
    // One journal serves all threads. Without a path the pointer stays null, and syncType is
    // handed that null as it is.
    if (!journalPath.empty()) journal = std::make_unique<Journal>(journalPath);

    inParallel(rows.size(), threadCount(jobs, rows.size()), [&](std::size_t i) {
        SyncRow& row = rows[i];
        auto start = std::chrono::steady_clock::now();
        try {
            // The line lives inside the try block, so it is closed before the time is taken and
            // the journal summary is written, also when a Failure is thrown.
            Line line(parseTarget(row.scale->descriptor()));
            // Page 0 means that nobody chose one, and the line keeps its default. The page is set
            // before the first type is synced, so it holds for all of them.
            if (const int page = scalePage(fleet, *row.scale); page != 0) {
                scalelink_set_codepage(line.handle(), page);
            }
            line.requireAcknowledge();
            // A line reopened during the scale's types may lead to a scale
            // that restarted and lost the types done before: all go again, once.
            for (int pass = 0;; ++pass) {
                // Noted before the first type of each pass, so that a reopening at any point of
                // the pass shows. Example with types A and B: the line reopens during B, so pass 0
                // ends well but is not trusted, and pass 1 sends A and B again; a reopening in
                // pass 1 as well ends the scale with kExitConnect.
                const std::optional<unsigned long> before = line.connections();
                // Starts each pass from zero, so the row shows the counts of the last pass and not
                // the sum of two.
                row.outcome = {};
                for (const Wanted& w : row.types) {
                    row.outcome.add(
                        syncType(line, w, withDeletes, journal.get(), row.scale->name, guards));
                    // The first type that fails ends the scale's run; the types after it are not
                    // tried, and the failure is not repeated in a second pass.
                    if (!row.outcome.ok()) break;
                }
                if (!row.outcome.ok() || !reopenedSince(line, before)) break;
                if (pass == 1) {
                    row.outcome.exitCode = kExitConnect;
                    row.outcome.reason = reopenedReason(line, "syncing its files (twice)");
                    break;
                }
            }
        } catch (const Failure& f) {
            // Added to the row instead of replacing it, so the types already finished in this pass
            // stay in the outcome beside the failure.
            SyncOutcome broken;
            broken.exitCode = f.exitCode();
            broken.reason = f.what();
            row.outcome.add(broken);
        }
        row.seconds = since(start);
        // Written for failed scales too, after the outcome is final.
        if (journal) row.journalError = journal->summary(row.scale->name, row.outcome);
        // A lost journal line turns a good result into a file error. A scale that had already
        // failed keeps its own exit code and reason, and the JSON shows the journal's error
        // separately.
        if (!row.journalError.empty() && row.outcome.ok()) {
            row.outcome.exitCode = kExitFile;
            row.outcome.reason = "the scale holds its files, but " + row.journalError;
        }
    });

    std::size_t good = 0;
    for (const SyncRow& row : rows) good += row.outcome.ok() ? 1 : 0;
    if (json) {
        nlohmann::json list = nlohmann::json::array();
        for (const SyncRow& row : rows) {
            const SyncOutcome& o = row.outcome;
            list.push_back({{"scale", row.scale->name},
                            {"address", row.scale->address + ":" + std::to_string(row.scale->port)},
                            {"ok", o.ok()},
                            {"added", o.added},
                            {"changed", o.changed},
                            {"deleted", o.deleted},
                            {"unchanged", o.unchanged},
                            {"failed", o.failed},
                            {"exit", o.exitCode},
                            {"seconds", row.seconds},
                            {"reason", o.reason}});
            if (!row.journalError.empty()) list.back()["journal_error"] = row.journalError;
        }
        nlohmann::json j = {
            {"fleet", fleetPath}, {"group", group}, {"ok", good == rows.size()}, {"scales", list}};
        if (good != rows.size()) j["error"] = fleetError(rows.size() - good, rows.size());
        output().doc.update(j);
    } else {
        // 5 is the length of the heading "scale", so the column never gets narrower than its
        // title.
        std::size_t width = 5;
        for (const SyncRow& row : rows) width = std::max(width, row.scale->name.size());
        const int w = static_cast<int>(width);
        // The widths here and in the row format below have to stay equal, or headings and values
        // drift apart. The reason comes last because its length has no limit.
        std::printf("%-*s  %-6s  %6s  %7s  %7s  %9s  %6s  %7s  %s\n", w, "scale", "result", "added",
                    "changed", "deleted", "unchanged", "failed", "time", "reason");
        for (const SyncRow& row : rows) {
            const SyncOutcome& o = row.outcome;
            std::printf("%-*s  %-6s  %6ld  %7ld  %7ld  %9ld  %6ld  %6.2fs  %s\n", w,
                        row.scale->name.c_str(), o.ok() ? "ok" : "FAILED", o.added, o.changed,
                        o.deleted, o.unchanged, o.failed, row.seconds, o.reason.c_str());
        }
        std::printf("%zu of %zu scales hold their files\n", good, rows.size());
    }
    // One failed scale is enough for kExitFailed; the exit code of each scale appears only in the
    // JSON list.
    return good == rows.size() ? kExitOk : kExitFailed;
}

namespace {

// The defaults describe a scale that gave no answer. Each step fills in what it learned, so a
// Failure halfway leaves the earlier findings in the row.
struct StatusRow {
    const FleetScale* scale = nullptr;
    bool pinged = false;
    bool reachable = false;
    // Means something only when reachable is true; the table prints "-" otherwise.
    int answer = 0;
    int variant = 0;
    bool clockSet = false;
    std::string clock;  // what the scale's clock was set to
    std::string reason;
};

struct StatusOptions {
    std::string fleet;
    std::string group;
    int jobs = 0;
};

int runStatus(const StatusOptions& o) {
    const Fleet fleet = loadFleet(o.fleet);
    std::vector<StatusRow> rows;
    const std::vector<const FleetScale*> chosen = chosenScales(fleet, o.group);
    requireScales(chosen, o.fleet, o.group);
    for (const FleetScale* s : chosen) {
        StatusRow row;
        row.scale = s;
        rows.push_back(row);
    }
    inParallel(rows.size(), threadCount(o.jobs, rows.size()), [&](std::size_t i) {
        StatusRow& row = rows[i];
        // Stands outside the try block because pingAddress handles a name that does not resolve
        // itself. A failed ping is only noted: the line is tried all the same, as a network may
        // drop pings and still let the connection through.
        row.pinged = ping(pingAddress(*row.scale).c_str(), 1000);
        try {
            Line line(parseTarget(row.scale->descriptor()));
            // Taken right before identify(), since this is the time reported as the one the clock
            // was set to.
            const std::time_t now = std::time(nullptr);
            row.answer = line.identify();
            // Set as soon as identify() returns, so a Failure from scaleInfo afterwards gives a
            // reason but still counts the scale as reachable.
            row.reachable = true;
            if (auto info = scaleInfo(line)) {
                row.variant = info->variant;
                row.clockSet = info->clock_set != 0;
            }
            if (row.clockSet) {
                row.clock = localTimeText(now);
            } else {
                row.reason = "answered " + std::to_string(row.answer) +
                             " to the clock frame: data transfers are not enabled";
            }
        } catch (const Failure& f) {
            row.reason = f.what();
        }
    });
    std::size_t good = 0;
    // The ping has no part in this count: a scale that answers 6 on its line is good even when the
    // ping failed, and one that only answers the ping is not.
    for (const StatusRow& row : rows) good += row.reachable && row.answer == 6 ? 1 : 0;
    if (output().json) {
        nlohmann::json list = nlohmann::json::array();
        for (const StatusRow& row : rows) {
            list.push_back({{"scale", row.scale->name},
                            {"address", row.scale->address + ":" + std::to_string(row.scale->port)},
                            {"ping", row.pinged},
                            {"reachable", row.reachable},
                            {"answer", row.answer},
                            {"variant", row.variant},
                            {"clock_set", row.clockSet},
                            {"clock", row.clock},
                            {"reason", row.reason}});
        }
        nlohmann::json j = {{"fleet", o.fleet}, {"ok", good == rows.size()}, {"scales", list}};
        if (good != rows.size()) j["error"] = fleetError(rows.size() - good, rows.size());
        output().doc.update(j);
    } else {
        std::size_t width = 5;
        for (const StatusRow& row : rows) width = std::max(width, row.scale->name.size());
        const int w = static_cast<int>(width);
        std::printf("%-*s  %-21s  %-4s  %-9s  %-6s  %-7s  %-19s  %s\n", w, "scale", "address",
                    "ping", "reachable", "answer", "variant", "clock set to", "reason");
        for (const StatusRow& row : rows) {
            // A dotted address with its port takes at most 15 + 1 + 5 = 21 characters, which fits
            // the column; a longer host name pushes the rest of its row to the right.
            const std::string where = row.scale->address + ":" + std::to_string(row.scale->port);
            const std::string answer = row.reachable ? std::to_string(row.answer) : "-";
            const std::string variant = row.variant ? std::to_string(row.variant) : "-";
            std::printf("%-*s  %-21s  %-4s  %-9s  %-6s  %-7s  %-19s  %s\n", w,
                        row.scale->name.c_str(), where.c_str(), row.pinged ? "yes" : "no",
                        row.reachable ? "yes" : "NO", answer.c_str(), variant.c_str(),
                        row.clock.empty() ? "-" : row.clock.c_str(), row.reason.c_str());
        }
        std::printf("%zu of %zu scales answer and take data\n", good, rows.size());
    }
    return good == rows.size() ? kExitOk : kExitFailed;
}

}  // namespace

void addFleetCommands(CLI::App& app, Cli& cli) {
    // The options are bound to the fields of this object and the callback runs after this function
    // has returned. The callback's copy of the shared_ptr keeps the object alive until then; a
    // local StatusOptions would leave dangling references.
    auto o = std::make_shared<StatusOptions>();
    auto* statusCmd = app.add_subcommand(
        "status", "ping and identify every scale of a fleet at once: which answer, and how");
    statusCmd->add_option("--fleet", o->fleet, "the fleet file (TOML)")->required();
    statusCmd->add_option("--group", o->group, "only the scales of this group");
    statusCmd->add_option("--jobs", o->jobs, "scales asked at once (default: all)")
        ->check(CLI::Range(1, static_cast<int>(kMaxScalesAtOnce)));
    statusCmd->callback(cli.then([o] { return runStatus(*o); }));
}

}  // namespace scalectl
