#include "support/scalectl_runner.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace scalelink::test {

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

CommandOutcome runScalectl(const std::string& program, const std::string& args, const TempDir& temp,
                           const ScalectlRun& how) {
    const std::string in = temp.path("scalectl.in"), out = temp.path("scalectl.out"),
                      err = temp.path("scalectl.err");
    std::ofstream(in, std::ios::binary) << how.input;
    const std::string command = "cd '" + how.cwd + "' && env -u SCALECTL_SCALE " + how.environment +
                                " '" + program + "' " + args + " <'" + in + "' >'" + out + "' 2>'" +
                                err + "'";
    const int status = std::system(command.c_str());
    CommandOutcome r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = fileText(out);
    r.err = fileText(err);
    return r;
}

}  // namespace scalelink::test
