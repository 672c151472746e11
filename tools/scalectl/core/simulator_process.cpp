// scalesim as a child of scalectl. It is looked for beside this program
// (an installed pair), then where the build put it, then on PATH. It is set
// to die with scalectl, so no path out of this process (an error, a signal,
// SIGKILL) leaves it running: the destructor stops it on the ordinary paths,
// the signal handler on SIGINT and SIGTERM, and the kernel on any other.
#include "core/simulator_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/failure.h"

namespace scalectl {

namespace {

// The running child, for the signal handler.
std::atomic<pid_t> runningChild{0};

void stopChildAndDie(int signal) {
    const pid_t child = runningChild.load();
    if (child > 0) kill(child, SIGTERM);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void onStopSignals() {
    struct sigaction action {};
    action.sa_handler = stopChildAndDie;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

bool executable(const std::string& path) {
    return !path.empty() && access(path.c_str(), X_OK) == 0;
}

// Beside this program, then the build's, then the bare name for PATH.
std::vector<std::string> candidates() {
    std::vector<std::string> list;
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string dir(self, static_cast<std::size_t>(n));
        dir.erase(dir.rfind('/') + 1);
        if (executable(dir + "scalesim")) list.push_back(dir + "scalesim");
    }
#ifdef SCALECTL_SCALESIM_PATH
    if (executable(SCALECTL_SCALESIM_PATH)) list.push_back(SCALECTL_SCALESIM_PATH);
#endif
    list.push_back("scalesim");
    return list;
}

Failure cannotStart(const std::string& why) {
    return Failure(kExitConnect, "the built-in simulator could not start on 127.0.0.1 (" + why +
                                     "); name a scale with --scale network:ADDRESS:PORT");
}

// scalesim's first line on stdout: "scalesim listening on ADDR:PORT (DESCRIPTOR)".
std::string descriptorOf(const std::string& line) {
    const auto open = line.rfind('('), close = line.rfind(')');
    if (line.rfind("scalesim listening on ", 0) != 0 || open == std::string::npos ||
        close == std::string::npos || close < open) {
        return {};
    }
    return line.substr(open + 1, close - open - 1);
}

void reap(pid_t pid) {
    // A stopped scalesim ends within its stop; a hung one is killed.
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) != 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

std::shared_ptr<SimulatorProcess> SimulatorProcess::start() {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) throw cannotStart(std::strerror(errno));
    const std::vector<std::string> programs = candidates();
    const pid_t parent = getpid();
    onStopSignals();
    const pid_t pid = fork();
    if (pid < 0) {
        close(ready[0]);
        close(ready[1]);
        throw cannotStart(std::strerror(errno));
    }
    if (pid == 0) {
        // Die with scalectl; if it is already gone, the signal came too early.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
        // The child reads nothing: scalectl's standard input is a data file.
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, STDIN_FILENO);
        dup2(ready[1], STDOUT_FILENO);
        for (const std::string& program : programs) {
            execlp(program.c_str(), program.c_str(), "--listen", "127.0.0.1:0",
                   static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    close(ready[1]);
    runningChild = pid;
    std::shared_ptr<SimulatorProcess> process(new SimulatorProcess(pid, {}));

    // Its ready line, or its end.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd p{ready[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buffer[256];
        const ssize_t n = read(ready[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    // scalesim writes nothing to stdout after its ready line.
    close(ready[0]);
    process->m_descriptor = descriptorOf(line.substr(0, line.find('\n')));
    if (process->m_descriptor.empty()) {
        throw cannotStart(line.empty() ? "scalesim was not found or did not start"
                                       : "scalesim did not say where it listens");
    }
    return process;
}

SimulatorProcess::~SimulatorProcess() {
    kill(m_pid, SIGTERM);
    reap(m_pid);
    runningChild = 0;
}

}  // namespace scalectl
