// types and reports: the names the library knows, one a line, for people and
// for the shell's completion.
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

// Serves both subcommands: a table entry is listed when its isReport flag equals the argument, so
// each entry appears under exactly one of them.
int listNames(bool reports) {
    nlohmann::json list = nlohmann::json::array();
    for (const TypeInfo& t : types()) {
        if (t.isReport != reports) continue;
        // Held back under --json, because finish() writes the document to stdout and plain names
        // in front of it would make the output unparsable.
        if (!output().json) std::printf("%s\n", t.name);
        list.push_back({{"name", t.name},
                        {"code", t.code},
                        {"recordSize", t.recordSize},
                        {"keyMax", largestKey(t)}});
    }
    output().doc[reports ? "reports" : "types"] = list;
    return kExitOk;
}

}  // namespace

void addNameCommands(CLI::App& app, Cli& cli) {
    // Registered with then() and not onScale(), as the names come from the library's table and no
    // scale is involved.
    app.add_subcommand("types", "list the data type names, one a line")->callback(cli.then([] {
        return listNames(false);
    }));
    app.add_subcommand("reports", "list the report names, one a line")->callback(cli.then([] {
        return listNames(true);
    }));
}

}  // namespace scalectl
