// --scale sim runs scalesim as a child of scalectl: it ends with the command
// on every path, even when scalectl itself is killed with SIGKILL.
#if defined(SCALECTL_EXECUTABLE)

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_files.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The children of a process, from /proc.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::istringstream list(
        fileText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    std::vector<pid_t> children;
    for (pid_t child; list >> child;) children.push_back(child);
    return children;
}

// Gone, or a zombie nobody has reaped yet: in either case no longer running.
bool ended(pid_t pid) {
    const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

bool endsWithin(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// scalectl with standard error on a pipe that is already full: it stops at
// its first note, which comes once the simulator listens. Draining the pipe
// lets it go on.
struct StalledScalectl {
    pid_t pid = -1;
    int errRead = -1;

    explicit StalledScalectl(const std::vector<std::string>& args) {
        int err[2];
        EXPECT_EQ(pipe(err), 0);
        fcntl(err[1], F_SETFL, O_NONBLOCK);
        const std::string filler(4096, '.');
        while (write(err[1], filler.data(), filler.size()) > 0) {
        }
        fcntl(err[1], F_SETFL, 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        std::vector<std::string> all{SCALECTL_EXECUTABLE, "--scale", "sim"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(err[1]);
        errRead = err[0];
    }
    ~StalledScalectl() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (errRead >= 0) close(errRead);
    }

    // The simulator, once it runs scalesim (not just scalectl's fork).
    pid_t simulator() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            for (pid_t child : childrenOf(pid)) {
                if (fileText("/proc/" + std::to_string(child) + "/cmdline").find("--listen") !=
                    std::string::npos) {
                    return child;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
    // Until scalectl and all that holds its standard error are gone, or 10 s.
    void drain() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        char buffer[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{errRead, POLLIN, 0};
            if (poll(&p, 1, 100) > 0 && read(errRead, buffer, sizeof buffer) <= 0) return;
        }
    }
    int exitStatus() {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }
};

TEST(ScalectlSimulator, EndsWithTheCommandOnEveryPath) {
    scalelink::test::TempDir temp;
    const std::string unwritable = temp.path("no-such-folder/tares.txt");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int signal;  // 0: let the command run to its end
        int exitCode;
    };
    const Case cases[] = {
        {"done", {"identify"}, 0, 0},
        {"failed", {"read", "Tare", "1", "5", "-o", unwritable}, 0, 6},
        {"SIGINT", {"identify"}, SIGINT, -1},
        {"SIGTERM", {"identify"}, SIGTERM, -1},
        {"SIGKILL", {"identify"}, SIGKILL, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StalledScalectl scalectl(c.args);
        const pid_t sim = scalectl.simulator();
        ASSERT_GT(sim, 0) << "no scalesim child";
        // scalectl is held at its note: the simulator listens and stays.
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(ended(sim));
        if (c.signal != 0) kill(scalectl.pid, c.signal);
        scalectl.drain();
        const int status = scalectl.exitStatus();
        if (c.signal != 0) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exitCode) << status;
            EXPECT_TRUE(ended(sim)) << "scalectl exited, its scalesim runs on";
        }
        EXPECT_TRUE(endsWithin(sim, 5s)) << "scalesim " << sim << " outlived scalectl";
        if (!ended(sim)) kill(sim, SIGKILL);
    }
}

}  // namespace

#endif
