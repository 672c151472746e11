// The scalesim program as users run it: a fault of the table from the
// command line, the connection limit and the idle time-out, each logged;
// several addresses from one process, each a scale with its own store.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/loopback_client.h"
#include "support/scalectl_runner.h"
#include "support/temp_files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kScalesim = std::string(SCALELINK_BINARY_DIR) + "/tools/scalesim/scalesim";
const std::string kScalectl = std::string(SCALELINK_BINARY_DIR) + "/tools/scalectl/scalectl";

// The tare write of number 1 as it goes on the wire.
const Bytes kTareWrite = {0x02, 0x0E, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00, 0xD7, 0x00, 0x00, 0x00,
                          0x01, 0x00, 0x01, 0x01, 0x00, 0xE8, 0x03, 0x00, 0x00, 0x4D, 0xCE};

// scalesim started with these arguments (and --listen 127.0.0.1:0 unless
// they name an address), its stderr in a file; stopped with SIGTERM at the
// end.
class Program {
  public:
    // Starts the child and returns once it has announced its addresses or failed to. A program
    // that refuses its arguments prints no address line, so port() stays 0 and ports() stays
    // empty. The tests assert on these before they connect, or call waitExit() where a refusal is
    // what they want.
    explicit Program(std::vector<std::string> args) {
        // Everything the child needs is made before the fork: it only
        // redirects and runs the program.
        const auto listens = std::count(args.begin(), args.end(), "--listen");
        // Port 0 lets the system choose a free port, which is why the real one has to be read back
        // from the output below. The list is the constructor's own copy, so the caller's arguments
        // stay as they were.
        if (listens == 0) args.insert(args.begin(), {"--listen", "127.0.0.1:0"});
        std::vector<char*> argv{const_cast<char*>(kScalesim.c_str())};
        // argv holds pointers into the strings of args, so args must not change from here until
        // execv has run.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The descriptor is close-on-exec, but the copy dup2 makes as descriptor 2 is not: the
        // program keeps its standard error and does not inherit this extra descriptor.
        const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int out[2];
        // On failure pid_ stays -1 and no port is set, so stop() does nothing and the test fails
        // at its own port assertion.
        if (err < 0 || ::pipe(out) != 0) return;
        pid_ = ::fork();
        // The child leaves through _exit if execv fails, so it runs none of the test program's
        // exit handlers and flushes none of its buffered output a second time.
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(err, 2);
            ::execv(kScalesim.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(err);
        ::close(out[1]);
        // "scalesim listening on 127.0.0.1:PORT (...)", a line per address.
        for (auto i = std::max<std::ptrdiff_t>(listens, 1); i > 0; --i) {
            // With the parent's copy of the write end closed above, a child that exits early gives
            // end of file here, and the wait ends at once instead of after 5 seconds.
            std::string line;
            char c;
            // Reading one byte at a time stops exactly at the newline, so the line of the next
            // address is still in the pipe for the next round.
            pollfd p{out[0], POLLIN, 0};
            while (::poll(&p, 1, 5000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
            const auto colon = line.find("127.0.0.1:");
            if (colon == std::string::npos) break;
            ports_.push_back(std::atoi(line.c_str() + colon + 10));
        }
        ::close(out[0]);
        if (!ports_.empty()) port_ = ports_[0];
    }
    // The body runs before the members are destroyed, so the child has ended before temp_, which
    // holds its stderr file, goes away.
    ~Program() { stop(); }
    // The exit code once it ends by itself or on SIGTERM.
    int stop() {
        // Makes a second call harmless, such as the destructor's after a test has called stop():
        // it returns the stored code. Without it kill would get 0, which signals the test's own
        // process group, or -1, which signals every process it may reach.
        if (pid_ <= 0) return exit_;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        // A child that dies of the signal counts as -1, so a test that expects 0 from stop() also
        // checks that scalesim handles SIGTERM and exits in order.
        exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exit_;
    }
    // Sends no signal and blocks until the child ends, so it suits only programs expected to stop
    // by themselves. Clearing pid_ keeps the destructor from signalling a process that has already
    // been reaped.
    int waitExit() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exit_;
    }
    int port() const { return port_; }
    // Every address's port, in the order of --listen, once it listens.
    const std::vector<int>& ports() const { return ports_; }
    // Reads the file anew on each call, so it also works while the child runs, but it then shows
    // only what has been written so far.
    std::string errors() const {
        std::ifstream in(errPath_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    // Must stay declared before errPath_, whose initializer uses it.
    scalelink::test::TempDir temp_;
    std::string errPath_ = temp_.path("stderr.txt");
    pid_t pid_ = -1;
    int port_ = 0;
    std::vector<int> ports_;
    int exit_ = -1;
};

using scalelink::test::LoopbackClient;

TEST(ScalesimCommandLine, AFaultOfTheTableByName) {
    Program sim({"--fault", "garbage=2"});
    ASSERT_NE(sim.port(), 0) << sim.errors();
    const LoopbackClient client(static_cast<std::uint16_t>(sim.port()));
    ASSERT_TRUE(client.send(kTareWrite));
    EXPECT_EQ(client.receive(3, 2000), (Bytes{0xA5, 0xA5, 0x06}));
    EXPECT_EQ(sim.stop(), 0);
}

TEST(ScalesimCommandLine, LatencyHoldsEachReplyBackFromItsRequest) {
    Program sim({"--latency", "150"});
    ASSERT_NE(sim.port(), 0) << sim.errors();
    const LoopbackClient client(static_cast<std::uint16_t>(sim.port()));
    Bytes two = kTareWrite;
    two.insert(two.end(), kTareWrite.begin(), kTareWrite.end());
    // Taken before the send, so a slow machine can only lengthen the measured time and the lower
    // bound of 150 ms still holds.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.send(two));
    EXPECT_EQ(client.receive(2, 2000), (Bytes{0x06, 0x06}));
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(150));
    EXPECT_LT(took, std::chrono::milliseconds(600)) << "both replies overlap";
    EXPECT_EQ(sim.stop(), 0);
}

// Bad settings must end the program with exit code 2. For --fault the message must also repeat the
// setting, so that the user sees which one was refused. The latency 86400001 is a day in
// milliseconds plus one.
TEST(ScalesimCommandLine, RefusesWhatTheTableDoesNotTake) {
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
    ASSERT_TRUE(first.send(kTareWrite));
    // The reply proves that the first connection has been accepted and is being served, so it
    // surely takes up the limit of one before the second arrives.
    EXPECT_EQ(first.receive(1, 2000), Bytes{0x06});
    int error = 0;
    {
        const LoopbackClient second(static_cast<std::uint16_t>(sim.port()));
        EXPECT_TRUE(second.receive(1, 2000, &error).empty());
        EXPECT_EQ(error, ECONNRESET) << "refused at once";
    }
    // The first, now silent, is closed by the idle time-out.
    const auto t0 = std::chrono::steady_clock::now();
    // The idle time began with the last traffic on this connection, before t0, so the close may
    // come sooner than 0.3 s from here. That is why only an upper bound is checked.
    EXPECT_TRUE(first.receive(1, 3000, &error).empty());
    EXPECT_EQ(error, 0) << "an orderly close";
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    // Once the program has ended, all it logged is in the file.
    sim.stop();
    const std::string log = sim.errors();
    EXPECT_NE(log.find("connection refused"), std::string::npos) << log;
    EXPECT_NE(log.find("idle"), std::string::npos) << log;
}

// Ports of 127.0.0.1 free a moment ago: a state directory wants fixed ports.
std::vector<int> freePorts(int n) {
    // The sockets all stay open until the last port is known, so the system cannot hand out the
    // same port twice. They never carried a connection, so the ports can be bound again as soon as
    // they are closed.
    std::vector<int> fds, ports;
    for (int i = 0; i < n; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Binding with port 0, left by the zeroed address, makes the system choose; getsockname
        // then tells which port it was.
        socklen_t len = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        fds.push_back(fd);
        ports.push_back(ntohs(a.sin_port));
    }
    for (int fd : fds) ::close(fd);
    return ports;
}

std::vector<std::string> listenOn(const std::vector<int>& ports, const std::string& stateDir) {
    std::vector<std::string> args;
    for (int port : ports)
        args.insert(args.end(), {"--listen", "127.0.0.1:" + std::to_string(port)});
    args.insert(args.end(), {"--state", stateDir});
    return args;
}

int recordLines(const std::string& stateFile) {
    std::ifstream in(stateFile);
    int n = 0;
    // rfind from position 0 can match only at the start of the line. A file that cannot be opened
    // counts as 0 records.
    for (std::string line; std::getline(in, line);) n += line.rfind("record ", 0) == 0 ? 1 : 0;
    return n;
}

// Three scales of one process: what is sent to one is on that one only, and
// each finds its own store again after a restart.
TEST(ScalesimCommandLine, SeveralAddressesKeepStoresOfTheirOwnAcrossARestart) {
    if (::access(kScalectl.c_str(), X_OK) != 0) GTEST_SKIP() << "scalectl is not built";
    const scalelink::test::TempDir temp;
    const std::string dir = temp.path("fleet");
    const std::vector<int> ports = freePorts(3);
    const auto on = [&](int i) {
        return "--scale network:127.0.0.1:" + std::to_string(ports[static_cast<std::size_t>(i)]) +
               " ";
    };
    const auto run = [&](const std::string& args) {
        return scalelink::test::runScalectl(kScalectl, args, temp, {temp.dir().string(), "", ""});
    };
    temp.write("tare3.txt", "[QZ_STAND_FIRE,Tare,WRITE,0,0,0,0]\r\n3,250\r\n");
    temp.write("tare4.txt", "[QZ_STAND_FIRE,Tare,WRITE,0,0,0,0]\r\n4,500\r\n5,750\r\n");
    {
        // This scope ends the first process before the second one binds the same ports and opens
        // the same stores.
        Program sim(listenOn(ports, dir));
        // Compares number and order at once: a port lost to another process stops the test here
        // rather than in a confusing scalectl error.
        ASSERT_EQ(sim.ports(), ports) << sim.errors();
        ASSERT_EQ(run(on(0) + "send tare3.txt").exitCode, 0);
        ASSERT_EQ(run(on(1) + "send tare4.txt").exitCode, 0);
        EXPECT_EQ(sim.stop(), 0) << sim.errors();
    }
    // The port is part of the file name, so a scale finds its store again only if it is restarted
    // on the same port.
    const auto file = [&](int i) {
        return dir + "/127.0.0.1_" + std::to_string(ports[static_cast<std::size_t>(i)]) + ".state";
    };
    EXPECT_EQ(recordLines(file(0)), 1);
    EXPECT_EQ(recordLines(file(1)), 2);
    EXPECT_EQ(recordLines(file(2)), 0) << "nothing was sent to the third";

    Program again(listenOn(ports, dir));
    ASSERT_EQ(again.ports(), ports) << again.errors();
    const std::string marker = "[QZ_STAND_FIRE,Tare,WRITE,0,0,0,0]\n";
    const struct {
        int scale;
        std::string records;
    } expected[] = {{0, "3,250\n"}, {1, "4,500\n5,750\n"}, {2, ""}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.scale);
        const scalelink::test::CommandOutcome r = run(on(e.scale) + "read Tare");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::string out = r.out;
        // Carriage returns are dropped so that the comparison does not depend on the line ends
        // scalectl writes.
        out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
        EXPECT_EQ(out, marker + e.records);
    }
}

// One address and --state naming a directory that exists: its file goes in
// there, as with several addresses, rather than over the directory.
TEST(ScalesimCommandLine, OneAddressKeepsItsStoreInAnExistingDirectory) {
    if (::access(kScalectl.c_str(), X_OK) != 0) GTEST_SKIP() << "scalectl is not built";
    const scalelink::test::TempDir temp;
    const std::string dir = temp.path("one");
    std::filesystem::create_directory(dir);
    const std::vector<int> port = freePorts(1);
    temp.write("tare3.txt", "[QZ_STAND_FIRE,Tare,WRITE,0,0,0,0]\r\n3,250\r\n");
    Program sim(listenOn(port, dir));
    ASSERT_EQ(sim.ports(), port) << sim.errors();
    const auto r = scalelink::test::runScalectl(
        kScalectl, "--scale network:127.0.0.1:" + std::to_string(port[0]) + " send tare3.txt", temp,
        {temp.dir().string(), "", ""});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The state file is read only after the program has ended, and an exit code of 0 is required
    // first.
    EXPECT_EQ(sim.stop(), 0) << sim.errors();
    EXPECT_EQ(recordLines(dir + "/127.0.0.1_" + std::to_string(port[0]) + ".state"), 1);
}

// Settings a state directory cannot serve end the program before any port
// is taken, saying which --listen is at fault; an address that cannot be
// bound ends the program rather than serving the others alone.
TEST(ScalesimCommandLine, RefusesAddressesAStateDirectoryCannotServe) {
    const scalelink::test::TempDir temp;
    const std::string dir = temp.path("fleet");
    // A regular file, so no directory can be made below it.
    const std::string notDir = temp.write("plain", "x");
    const int taken = freePorts(1)[0];
    const std::string takenAt = "127.0.0.1:" + std::to_string(taken);
    // This socket holds the port for the whole loop, which makes scalesim's own bind to it fail.
    const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(taken));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    // Chosen while the blocker is bound, so neither of these can be the taken port.
    const std::vector<int> free = freePorts(2);
    const std::string one = "127.0.0.1:" + std::to_string(free[0]);
    const std::string two = "127.0.0.1:" + std::to_string(free[1]);
    // Arguments that are wrong in themselves give 2; those that fail only when the directory or
    // the port is tried give 1. In the last case the first address is free, yet the program must
    // still end.
    const struct {
        const char* what;
        std::vector<std::string> args;
        int exit;
        std::string says;
    } cases[] = {
        {"a free port",
         {"--listen", one, "--listen", "127.0.0.1:0", "--state", dir},
         2,
         "127.0.0.1:0"},
        {"one address twice", {"--listen", one, "--listen", one, "--state", dir}, 2, one},
        {"not ADDR:PORT",
         {"--listen", one, "--listen", "127.0.0.1", "--state", dir},
         2,
         "127.0.0.1"},
        {"a directory under a file",
         {"--listen", one, "--listen", two, "--state", notDir + "/d"},
         1,
         notDir},
        {"a port in use", {"--listen", one, "--listen", takenAt, "--state", dir}, 1, takenAt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Program sim(c.args);
        EXPECT_EQ(sim.waitExit(), c.exit);
        EXPECT_NE(sim.errors().find(c.says), std::string::npos) << sim.errors();
    }
    ::close(blocker);
}

}  // namespace
