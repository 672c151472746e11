// Runs the built scalectl program as a person would: one shell line (so the
// arguments may quote), with its exit code, standard output and standard
// error kept apart. SCALECTL_SCALE is unset unless the environment sets it.
#pragma once

#include <string>

#include "support/temp_files.h"

namespace scalelink::test {

struct CommandOutcome {
    int exitCode = -1;  // -1: it did not exit (a signal ended it)
    std::string out;
    std::string err;
};

// How a run is set up.
struct ScalectlRun {
    std::string cwd;          // the folder it runs in
    std::string input;        // its standard input
    std::string environment;  // NAME=VALUE ... added to its environment
};

// program with args; its input and output go through files of temp.
CommandOutcome runScalectl(const std::string& program, const std::string& args, const TempDir& temp,
                           const ScalectlRun& how);

// A whole file's bytes ("" when it cannot be read).
std::string fileText(const std::string& path);

}  // namespace scalelink::test
