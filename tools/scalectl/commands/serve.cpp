// serve, token and history: the fleet's HTTP service, its bearer tokens, and
// the history of its runs read from the same database.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "core/failure.h"
#include "core/output.h"

#ifdef SCALECTL_HAVE_SERVE
#include "serve/server.h"
#include "serve/store.h"
#include "serve/tokens.h"
#endif

namespace scalectl {

namespace {

#ifdef SCALECTL_HAVE_SERVE
// Builds two forms of each run side by side: a text block for say and a JSON object for the
// document. The order of the runs is the one the store returns; nothing is sorted here.
int runHistory(const std::string& dbPath, const std::string& scale, const std::string& since) {
    // Stays empty without --since, and the store then gets an empty start time. A time that does
    // not parse ends the command before the database is opened.
    std::string from;
    if (!since.empty()) {
        auto utc = serve::utcOfRfc3339(since);
        if (!utc)
            throw Failure(kExitUsage, "--since takes an RFC 3339 time, e.g. 2027-01-05T10:00:00Z");
        from = *utc;
    }
    serve::Store store(dbPath, serve::Store::Mode::Read);
    nlohmann::json list = nlohmann::json::array();
    for (const serve::RunRecord& r : store.runs(scale, from)) {
        nlohmann::json scales = nlohmann::json::array();
        std::string line = "#" + std::to_string(r.id) + " " + r.created + " " + r.kind + " " +
                           r.target + " by " + r.startedBy + ": " + r.state;
        for (const serve::RunScale& s : r.scales) {
            // exit is optional: a scale that has no exit code gets a JSON null, which a reader can
            // tell from exit code 0.
            scales.push_back({{"name", s.name},
                              {"state", s.state},
                              {"exit", s.exit ? nlohmann::json(*s.exit) : nlohmann::json()},
                              {"sent", s.sent},
                              {"deleted", s.deleted},
                              {"unchanged", s.unchanged},
                              {"error", s.errorName}});
            // Each scale adds an indented line to the run's text, with the error parts only where
            // they are not empty. The error text appears in this form alone; the JSON carries just
            // the error name.
            line += "\n    " + s.name + " " + s.state + " sent " + std::to_string(s.sent) +
                    ", deleted " + std::to_string(s.deleted) + ", unchanged " +
                    std::to_string(s.unchanged) + (s.errorName.empty() ? "" : ", " + s.errorName) +
                    (s.errorText.empty() ? "" : ": " + s.errorText);
        }
        list.push_back({{"id", r.id},
                        {"kind", r.kind},
                        {"target", r.target},
                        {"started_by", r.startedBy},
                        {"created", r.created},
                        {"state", r.state},
                        {"scales", scales}});
        say(line);
    }
    // Set after the loop, so a query that finds no runs still yields an empty list under runs.
    output().doc["runs"] = list;
    return kExitOk;
}
#else
// Always throws. It is declared to return int so that the callbacks below can return its result
// and have the same return type in both builds.
int notBuilt() {
    throw Failure(kExitUsage,
                  "this scalectl was built without cpp-httplib, SQLite or OpenSSL: serve, token "
                  "and history are not in it (install libcpp-httplib-dev libsqlite3-dev "
                  "libssl-dev and build again)");
}
#endif

}  // namespace

// All three commands are registered in either build. Without the serve parts they still parse and
// show their help, and only running one ends in the message of notBuilt.
void addServeCommands(CLI::App& app, Cli& cli) {
#ifdef SCALECTL_HAVE_SERVE
    auto o = std::make_shared<serve::ServeOptions>();
#else
    // Stands in for serve::ServeOptions with the same member names, because the add_option calls
    // below are shared by both builds. An option added there needs its member in this struct too,
    // or the build without serve no longer compiles.
    struct Options {
        std::string fleet, listen, db, tokenFile, cert, key;
        std::size_t bodyLimit = 0;
    };
    auto o = std::make_shared<Options>();
#endif
    auto* serveCmd = app.add_subcommand(
        "serve", "serve the fleet's scales, runs and history over HTTP (JSON under /api/v1/)");
    serveCmd->add_option("--fleet", o->fleet, "the fleet file (TOML)")->required();
    serveCmd->add_option("--listen", o->listen,
                         "ADDRESS:PORT (default 127.0.0.1:8080; port 0: any free one)");
    serveCmd->add_option("--db", o->db,
                         "the SQLite database (default: FLEET.db beside the fleet file)");
    serveCmd->add_option(
        "--token-file", o->tokenFile,
        "bearer tokens (scalectl token); needed on an address other than loopback");
    serveCmd->add_option("--cert", o->cert, "TLS certificate (PEM), with --key");
    serveCmd->add_option("--key", o->key, "TLS private key (PEM), with --cert");
    serveCmd->add_option("--body-limit", o->bodyLimit,
                         "largest request body in bytes (default 8 MiB)");
    // The callback takes no scale, unlike the one of send: the fleet file names the scales. The
    // captured pointer keeps the bound options alive until the command runs.
    serveCmd->callback(cli.then([o] {
#ifdef SCALECTL_HAVE_SERVE
        return serve::serve(*o);
#else
        return notBuilt();
#endif
    }));

    auto role = std::make_shared<std::string>();
    auto tokenFile = std::make_shared<std::string>();
    auto label = std::make_shared<std::string>();
    auto* tokenCmd = app.add_subcommand(
        "token", "make a bearer token for serve: append its hash to the token file, print it once");
    // The role is required and limited to these two names, and the callback relies on that: it
    // dereferences the result of roleNamed without testing it. A role added here must be known to
    // roleNamed as well.
    tokenCmd->add_option("--role", *role, "viewer (reads) or operator (also starts runs)")
        ->required()
        ->check(CLI::IsMember({"viewer", "operator"}));
    tokenCmd->add_option("--token-file", *tokenFile, "the token file to append to")->required();
    tokenCmd->add_option("--label", *label, "who holds the token, as the history names them");
    tokenCmd->callback(cli.then([role, tokenFile, label] {
#ifdef SCALECTL_HAVE_SERVE
        const std::string token = serve::addToken(*tokenFile, *serve::roleNamed(*role), *label);
        // The token goes to one place only: into the document with JSON output, else alone on a
        // line of standard output, where a script can capture it.
        if (output().json) {
            output().doc["token"] = token;
        } else {
            std::printf("%s\n", token.c_str());
        }
        return kExitOk;
#else
        return notBuilt();
#endif
    }));

    auto db = std::make_shared<std::string>();
    auto fleet = std::make_shared<std::string>();
    auto scale = std::make_shared<std::string>();
    auto since = std::make_shared<std::string>();
    auto* historyCmd = app.add_subcommand("history", "the runs serve recorded, newest first");
    auto* dbOption = historyCmd->add_option("--db", *db, "the database serve keeps");
    // Giving both --db and --fleet is refused by the parser. Giving neither is not, so the
    // callback tests for that itself.
    historyCmd->add_option("--fleet", *fleet, "the fleet file whose default database to read")
        ->excludes(dbOption);
    historyCmd->add_option("--scale", *scale, "only the runs of this scale of the fleet");
    historyCmd->add_option("--since", *since, "only runs started from this RFC 3339 time on");
    historyCmd->callback(cli.then([db, fleet, scale, since] {
#ifdef SCALECTL_HAVE_SERVE
        if (db->empty() && fleet->empty())
            throw Failure(kExitUsage, "history needs --db or --fleet");
        // An explicit database path is used as it stands; otherwise the path is derived from the
        // fleet file by defaultDatabase.
        return runHistory(db->empty() ? serve::defaultDatabase(*fleet) : *db, *scale, *since);
#else
        return notBuilt();
#endif
    }));
}

}  // namespace scalectl
