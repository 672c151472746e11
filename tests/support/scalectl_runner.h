// Runs the built scalectl program as a person would: one shell line, with
// its exit code, standard output and standard error kept apart.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_files.h"

namespace scalelink::test {

struct CommandOutcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// scalectl with args, from the folder `cwd`; output goes through files of `temp`.
inline CommandOutcome runProgram(const std::string& program, const std::string& args,
                                 const TempDir& temp, const std::string& cwd) {
    const std::string out = temp.path("stdout"), err = temp.path("stderr");
    const std::string command = "cd '" + cwd + "' && '" + program + "' " + args + " </dev/null >'" +
                                out + "' 2>'" + err + "'";
    const int status = std::system(command.c_str());
    CommandOutcome r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = fileText(out);
    r.err = fileText(err);
    return r;
}

}  // namespace scalelink::test
