// `scalectl serve`: the HTTP API on the fleet, its runs and its history.
#pragma once

#include <string>

namespace scalectl::serve {

struct ServeOptions {
    std::string fleet;
    std::string listen = "127.0.0.1:8080";
    std::string db;  // default: FLEET.db beside the fleet file
    std::string tokenFile;
    std::string cert, key;
    std::size_t bodyLimit = 8u << 20;  // bytes of a request body
    int parallel = 16;                 // scales served at once
};

// Serves until SIGTERM or SIGINT; the exit code of scalectl.
int serve(const ServeOptions& options);

// The database a fleet file's server keeps by default.
std::string defaultDatabase(const std::string& fleet);

}  // namespace scalectl::serve
