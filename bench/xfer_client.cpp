// One timed file transfer per process, so that each run's peak RSS is its own:
//
//   xfer_client lib ADDR:PORT FILE load|proc [WINDOW]
//       LoadTxtFile (after Check_Scale_type) or ProcFile with scale type 6,
//       both in mode 2, through the library; WINDOW sets the line's window
//       first (exit 3 when the library has no window)
//   xfer_client lib ADDR:PORT FILE load|proc WINDOW fence
//       the same with the line's fence on (exit 3 when the library has none)
//   xfer_client lib ADDR:PORT COUNT keys|range [WINDOW]
//       reads PLUs 1 to COUNT (after Check_Scale_type) with scalelink_read_keys
//       or scalelink_read_range; frames= is the number of records read
//   xfer_client raw ADDR:PORT CAPTURE
//       the frames of CAPTURE (what a peer received from the library), sent
//       stop-and-wait on a plain socket: one frame, its acknowledge, the next
//
// Prints "seconds=S rss_kb=K frames=N" on success; exits 1 on any failure.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "scalelink.h"

namespace {

using Clock = std::chrono::steady_clock;

long peakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void report(Clock::time_point start, long frames) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("seconds=%.6f rss_kb=%ld frames=%ld\n", seconds, peakRssKb(), frames);
}

int fail(const char* what) {
    char detail[512] = "";
    scalelink_last_error_text(detail, sizeof detail);
    std::fprintf(stderr, "xfer_client: %s: %s\n", what, detail);
    return 1;
}

int runLibrary(const std::string& scale, const char* path, const std::string& api,
               const char* window, bool fence) {
    const int handle = setup_line(("network:" + scale).c_str(), nullptr, nullptr, 0, 0);
    if (handle == 0) return fail("setup_line");
    if (window) {
        // Looked up at run time: a library without windows is told apart
        // from a failed run.
        using SetWindow = int(SCALELINK_CALL*)(int, int);
        auto setWindow = reinterpret_cast<SetWindow>(dlsym(RTLD_DEFAULT, "scalelink_set_window"));
        if (!setWindow) {
            std::fprintf(stderr, "xfer_client: the library has no scalelink_set_window\n");
            return 3;
        }
        if (setWindow(handle, std::atoi(window)) < 0) return fail("scalelink_set_window");
    }
    if (fence) {
        using SetFence = int(SCALELINK_CALL*)(int, int);
        auto setFence = reinterpret_cast<SetFence>(dlsym(RTLD_DEFAULT, "scalelink_set_fence"));
        if (!setFence) {
            std::fprintf(stderr, "xfer_client: the library has no scalelink_set_fence\n");
            return 3;
        }
        if (setFence(handle, 1) < 0) return fail("scalelink_set_fence");
    }
    const Clock::time_point start = Clock::now();
    int result = -1;
    if (api == "load") {
        if (Check_Scale_type(handle) <= 0) return fail("Check_Scale_type");
        result = LoadTxtFile(path, handle, 0, 2);
    } else if (api == "proc") {
        result = ProcFile(path, handle, 6, 2);
    } else if (api == "keys" || api == "range") {
        if (Check_Scale_type(handle) <= 0) return fail("Check_Scale_type");
        const auto count = static_cast<unsigned>(std::strtoul(path, nullptr, 10));
        std::vector<unsigned> keys(count);
        for (unsigned k = 0; k < count; ++k) keys[k] = k + 1;
        result = api == "keys" ? scalelink_read_keys(handle, 207, keys.data(), count)
                               : scalelink_read_range(handle, 207, 1, count);
        if (result != static_cast<int>(count)) {
            if (result >= 0) std::fprintf(stderr, "xfer_client: %d of %u read\n", result, count);
            return fail(api == "keys" ? "scalelink_read_keys" : "scalelink_read_range");
        }
        report(start, result);
        kill_line(handle);
        return 0;
    } else {
        std::fprintf(stderr, "xfer_client: unknown transfer '%s'\n", api.c_str());
        return 2;
    }
    if (result < 0) return fail(api == "load" ? "LoadTxtFile" : "ProcFile");
    report(start, 0);
    kill_line(handle);
    return 0;
}

int connectTo(const std::string& scale) {
    const auto colon = scale.rfind(':');
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(std::atoi(scale.c_str() + colon + 1)));
    if (colon == std::string::npos ||
        inet_pton(AF_INET, scale.substr(0, colon).c_str(), &addr.sin_addr) != 1) {
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

int runRaw(const std::string& scale, const char* capturePath) {
    std::ifstream in(capturePath, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    // Frame boundaries first, so that the timed loop only sends and receives.
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t size =
            scalelink::protocol::requestFrameLength(bytes.data() + at, bytes.size() - at);
        if (size == 0 || at + size > bytes.size()) {
            std::fprintf(stderr, "xfer_client: %s: no whole frame at byte %zu\n", capturePath, at);
            return 1;
        }
        starts.push_back(at);
        at += size;
    }
    starts.push_back(bytes.size());
    if (starts.size() < 2) {
        std::fprintf(stderr, "xfer_client: %s holds no frame\n", capturePath);
        return 1;
    }
    const int fd = connectTo(scale);
    if (fd < 0) {
        std::perror("xfer_client: connect");
        return 1;
    }
    const Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        const auto len = static_cast<ssize_t>(starts[i + 1] - starts[i]);
        if (send(fd, bytes.data() + starts[i], static_cast<std::size_t>(len), MSG_NOSIGNAL) !=
            len) {
            std::perror("xfer_client: send");
            return 1;
        }
        std::uint8_t status = 0;
        if (recv(fd, &status, 1, 0) != 1 || status != scalelink::protocol::kAck) {
            std::fprintf(stderr, "xfer_client: frame %zu: no acknowledge (0x%02X)\n", i + 1,
                         status);
            return 1;
        }
    }
    report(start, static_cast<long>(starts.size() - 1));
    close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "";
    if (kind == "lib" && (argc == 5 || argc == 6)) {
        return runLibrary(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : nullptr, false);
    }
    if (kind == "lib" && argc == 7 && std::string(argv[6]) == "fence") {
        return runLibrary(argv[2], argv[3], argv[4], argv[5], true);
    }
    if (kind == "raw" && argc == 4) return runRaw(argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: xfer_client lib ADDR:PORT FILE load|proc [WINDOW [fence]]\n"
                 "       xfer_client raw ADDR:PORT CAPTURE\n");
    return 2;
}
