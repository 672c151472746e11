// The scalesim program as users run it: a fault of the table from the
// command line, the connection limit and the idle time-out, each logged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/loopback_client.h"
#include "support/temp_files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kScalesim = std::string(SCALELINK_BINARY_DIR) + "/tools/scalesim/scalesim";

// The tare write of number 1 as it goes on the wire.
const Bytes kTareWrite = {0x02, 0x0E, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00, 0xD7, 0x00, 0x00, 0x00,
                          0x01, 0x00, 0x01, 0x01, 0x00, 0xE8, 0x03, 0x00, 0x00, 0x4D, 0xCE};

// scalesim started with these arguments, its stderr in a file; stopped with
// SIGTERM at the end.
class Program {
  public:
    // Port 0 in the listen address lets the system pick a free port, so runs side by side do not
    // collide. The parent learns it from the first line on the child's stdout. If a step fails,
    // port_ stays 0, which the tests check before they connect.
    explicit Program(std::vector<std::string> args) {
        // Everything the child needs is made before the fork: it only
        // redirects and runs the program.
        args.insert(args.begin(), {"--listen", "127.0.0.1:0"});
        // The pointers refer to the text inside args, so args must not change from here to the
        // exec.
        std::vector<char*> argv{const_cast<char*>(kScalesim.c_str())};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // O_CLOEXEC closes this descriptor in the child at the exec; the copy that dup2 puts on 2
        // stays open.
        const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int out[2];
        if (err < 0 || ::pipe(out) != 0) return;
        pid_ = ::fork();
        // _exit leaves the child without running the exit handlers or flushing the buffers it
        // inherited from the test process.
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(err, 2);
            ::execv(kScalesim.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(err);
        ::close(out[1]);
        // "scalesim listening on 127.0.0.1:PORT (...)"
        std::string line;
        char c;
        // The five seconds apply to each byte, not to the line. A child that ends early gives end
        // of file here, because the parent has already closed its own write end.
        pollfd p{out[0], POLLIN, 0};
        while (::poll(&p, 1, 5000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        const auto colon = line.find("127.0.0.1:");
        // The text searched for is 10 characters long, so the number starts at colon + 10; atoi
        // stops at the blank after it.
        if (colon != std::string::npos) port_ = std::atoi(line.c_str() + colon + 10);
    }
    ~Program() { stop(); }
    // The exit code once it ends by itself or on SIGTERM.
    int stop() {
        // Covers -1 (never started) and 0 (already waited for). Neither may reach kill, where they
        // would address many processes.
        if (pid_ <= 0) return exit_;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Once waited for, the number may be given to another process, so the destructor must not
        // signal it.
        pid_ = 0;
        // -1 stands for death by a signal; a 0 from stop therefore means the program handled
        // SIGTERM itself.
        exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exit_;
    }
    // Sends no signal and has no time limit: for arguments that make the program end by itself.
    int waitExit() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exit_;
    }
    int port() const { return port_; }
    std::string errors() const {
        std::ifstream in(errPath_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    // Declared before errPath_, whose initializer uses it. It is also destroyed after the
    // destructor's body has stopped the child that writes there.
    scalelink::test::TempDir temp_;
    std::string errPath_ = temp_.path("stderr.txt");
    pid_t pid_ = -1;
    int port_ = 0;
    int exit_ = -1;
};

using scalelink::test::LoopbackClient;

TEST(ScalesimCommandLine, AFaultOfTheTableByName) {
    Program sim({"--fault", "garbage=2"});
    ASSERT_NE(sim.port(), 0) << sim.errors();
    const LoopbackClient client(static_cast<std::uint16_t>(sim.port()));
    ASSERT_TRUE(client.send(kTareWrite));
    // The two garbage bytes come first, then the real acknowledgement 0x06.
    EXPECT_EQ(client.receive(3, 2000), (Bytes{0xA5, 0xA5, 0x06}));
    EXPECT_EQ(sim.stop(), 0);
}

TEST(ScalesimCommandLine, LatencyHoldsEachReplyBackFromItsRequest) {
    Program sim({"--latency", "150"});
    ASSERT_NE(sim.port(), 0) << sim.errors();
    const LoopbackClient client(static_cast<std::uint16_t>(sim.port()));
    Bytes two = kTareWrite;
    two.insert(two.end(), kTareWrite.begin(), kTareWrite.end());
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.send(two));
    EXPECT_EQ(client.receive(2, 2000), (Bytes{0x06, 0x06}));
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(150));
    EXPECT_LT(took, std::chrono::milliseconds(600)) << "both replies overlap";
    EXPECT_EQ(sim.stop(), 0);
}

TEST(ScalesimCommandLine, RefusesWhatTheTableDoesNotTake) {
    // An unknown name, a value that is no number, and a value for a fault that takes none.
    for (const char* spec : {"bogus", "garbage=x", "endless=3"}) {
        SCOPED_TRACE(spec);
        Program sim({"--fault", spec});
        EXPECT_EQ(sim.waitExit(), 2);
        EXPECT_NE(sim.errors().find(spec), std::string::npos) << sim.errors();
    }
    for (const char* latency : {"-1", "86400001", "soon"}) {
        SCOPED_TRACE(latency);
        Program sim({"--latency", latency});
        EXPECT_EQ(sim.waitExit(), 2);
    }
}

TEST(ScalesimCommandLine, ConnectionLimitAndIdleTimeOutAreLogged) {
    Program sim({"--max-connections", "1", "--idle-timeout", "0.3"});
    ASSERT_NE(sim.port(), 0) << sim.errors();
    const LoopbackClient first(static_cast<std::uint16_t>(sim.port()));
    // This exchange proves that the first connection holds the only place before the second one
    // tries.
    ASSERT_TRUE(first.send(kTareWrite));
    EXPECT_EQ(first.receive(1, 2000), Bytes{0x06});
    int error = 0;
    {
        const LoopbackClient second(static_cast<std::uint16_t>(sim.port()));
        EXPECT_TRUE(second.receive(1, 2000, &error).empty());
        EXPECT_EQ(error, ECONNRESET) << "refused at once";
    }
    // The first, now silent, is closed by the idle time-out.
    const auto t0 = std::chrono::steady_clock::now();
    // The wait may last 3 s, but the check below allows only 2 s, so a receive that merely ran out
    // of time would not pass.
    EXPECT_TRUE(first.receive(1, 3000, &error).empty());
    EXPECT_EQ(error, 0) << "an orderly close";
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    // Stopped before the log is read, so everything the program wrote is in the file.
    sim.stop();
    const std::string log = sim.errors();
    EXPECT_NE(log.find("connection refused"), std::string::npos) << log;
    EXPECT_NE(log.find("idle"), std::string::npos) << log;
}

}  // namespace
