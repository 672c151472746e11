/*
 * Turns the fleet's TOML file into a ServedFleet and answers lookups on it. loadServedFleet reads
 * the groups first, then the scales, whose group names are checked against them, and last the
 * serve table, whose cron texts go through parseCron. A broken rule is thrown as a Failure, so the
 * caller gets a whole fleet or none. Pointers returned by scale lead into the fleet's own vector
 * and last only as long as that is left unchanged.
 */
#include "serve/fleet_file.h"

#include <toml++/toml.h>
#include <algorithm>
#include <filesystem>

#include "core/failure.h"
#include "core/files.h"

namespace scalectl::serve {

namespace fs = std::filesystem;

namespace {

// Only builds the Failure; the throw stays with the caller, so that the end of a branch is visible
// there.
Failure fleetError(const std::string& path, const toml::source_region& where,
                   const std::string& what) {
    return Failure(kExitFile, path + ":" + std::to_string(where.begin.line) + ": " + what);
}

// A missing key arrives as a null node and gives an empty list, which makes the key optional. A
// key that is present but no list is an error.
std::vector<std::string> texts(const std::string& path, const toml::node* node,
                               const std::string& what) {
    std::vector<std::string> out;
    if (node == nullptr) return out;
    const toml::array* list = node->as_array();
    if (list == nullptr) throw fleetError(path, node->source(), what + " must be a list of texts");
    for (const toml::node& item : *list) {
        auto text = item.value<std::string>();
        // One wrong item refuses the whole list, and the error carries the line of that item
        // rather than of the list.
        if (!text) throw fleetError(path, item.source(), what + " must be a list of texts");
        out.push_back(*text);
    }
    return out;
}

}  // namespace

// Names are compared exactly, and an unknown one gives null, which callers have to test for unless
// they took the name from this fleet.
const ServedScale* ServedFleet::scale(const std::string& name) const {
    for (const ServedScale& s : scales)
        if (s.name == name) return &s;
    return nullptr;
}

// A file named by several groups is kept once, at its first place: groups with x, y and with y, z
// give x, y, z. The search through the result keeps that order, which sorting would lose.
std::vector<std::string> ServedFleet::filesOf(const ServedScale& s) const {
    std::vector<std::string> files;
    for (const std::string& g : s.groups) {
        auto it = groupFiles.find(g);
        if (it == groupFiles.end()) continue;
        for (const std::string& f : it->second)
            if (std::find(files.begin(), files.end(), f) == files.end()) files.push_back(f);
    }
    return files;
}

ServedFleet loadServedFleet(const std::string& path) {
    const std::string text = readWholeFile(path);
    toml::table root;
    try {
        // The path is passed along only to name the source; the text has already been read.
        root = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        // Syntax errors become the same Failure as broken rules, so callers have one type to
        // catch.
        throw fleetError(path, e.source(), std::string(e.description()));
    }
    ServedFleet fleet;
    fleet.path = fs::absolute(path).string();
    // Relative file names count from the fleet file's directory, not from where the server was
    // started: "plu.txt" in /srv/fleet.toml becomes /srv/plu.txt.
    const fs::path base = fs::path(fleet.path).parent_path();
    if (const toml::table* groups = root["groups"].as_table()) {
        for (const auto& [name, node] : *groups) {
            const std::string group(name.str());
            const toml::table* table = node.as_table();
            if (table == nullptr)
                throw fleetError(path, node.source(), "group \"" + group + "\" must be a table");
            // The entry is created even when the group lists no files, so that a scale may name
            // such a group and still pass the check below.
            auto& files = fleet.groupFiles[group];
            for (const std::string& f : texts(path, table->get("files"), "files of " + group))
                files.push_back(fs::path(f).is_absolute() ? f : (base / f).string());
        }
    }
    const toml::table* scales = root["scales"].as_table();
    if (scales == nullptr || scales->empty())
        throw Failure(kExitFile, path + ": no [scales] table");
    for (const auto& [name, node] : *scales) {
        const toml::table* entry = node.as_table();
        ServedScale s;
        s.name = std::string(name.str());
        // An entry that is no table leaves both values empty, so the address check throws before
        // entry is dereferenced for the groups.
        auto address = entry ? (*entry)["address"].value<std::string>() : std::nullopt;
        auto port = entry ? (*entry)["port"].value<std::int64_t>() : std::nullopt;
        if (!address || address->empty())
            throw fleetError(path, node.source(), "scale \"" + s.name + "\" needs an address");
        // The range is tested on the 64-bit value, before the cast to int could cut it.
        if (!port || *port < 1 || *port > 65534)
            throw fleetError(path, node.source(),
                             "scale \"" + s.name + "\" needs a port from 1 to 65534");
        s.address = *address;
        s.port = static_cast<int>(*port);
        s.groups = texts(path, entry->get("groups"), "groups of scale " + s.name);
        for (const std::string& g : s.groups)
            if (!fleet.groupFiles.count(g))
                throw fleetError(path, node.source(),
                                 "scale \"" + s.name + "\" names group \"" + g +
                                     "\", which [groups] does not hold");
        fleet.scales.push_back(std::move(s));
    }
    if (const toml::table* serve = root["serve"].as_table()) {
        // Without the key the default in ServedFleet stays. A value of the wrong type is refused
        // like one out of range.
        if (const toml::node* poll = serve->get("poll_seconds")) {
            auto seconds = poll->value<std::int64_t>();
            if (!seconds || *seconds < 1 || *seconds > 86400)
                throw fleetError(path, poll->source(), "poll_seconds must be 1 to 86400");
            fleet.pollSeconds = static_cast<int>(*seconds);
        }
        if (const toml::node* node = serve->get("schedule")) {
            const toml::array* list = node->as_array();
            if (list == nullptr)
                throw fleetError(path, node->source(),
                                 "schedule is a list: [{ cron = \"0 6 * * *\", kind = \"sync\", "
                                 "target = \"all\" }]");
            for (const toml::node& item : *list) {
                const toml::table* entry = item.as_table();
                Scheduled s;
                // An item that is no table has a null entry and fails at the first key asked for,
                // with the line of the item.
                auto text = [&](const char* key) {
                    auto v = entry ? (*entry)[key].value<std::string>() : std::nullopt;
                    if (!v)
                        throw fleetError(path, item.source(),
                                         std::string("a schedule entry needs ") + key);
                    return *v;
                };
                s.cron = text("cron");
                s.kind = text("kind");
                s.target = text("target");
                std::string why;
                // Parsed while loading, so a bad time stops the load instead of a run that never
                // starts. The text is kept beside it for messages.
                auto time = parseCron(s.cron, why);
                if (!time) throw fleetError(path, item.source(), why);
                s.time = *time;
                // A push needs an uploaded file and a restore a backup: neither is for a timer.
                if (s.kind != "status" && s.kind != "diff" && s.kind != "sync" &&
                    s.kind != "backup")
                    throw fleetError(path, item.source(),
                                     "a scheduled kind is status, diff, sync or backup");
                // The target is stored as written; Runner::start resolves it when the entry is
                // due.
                fleet.schedule.push_back(std::move(s));
            }
        }
    }
    return fleet;
}

}  // namespace scalectl::serve
