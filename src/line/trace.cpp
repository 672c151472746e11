#include "line/trace.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/export_guard.h"
#include "base/last_error.h"
#include "decode/frame_summary.h"
#include "platform/platform.h"
#include "protocol/frame.h"
#include "scalelink.h"

namespace scalelink::line {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr int kAllFlags =
    SCALELINK_TRACE_SUMMARY | SCALELINK_TRACE_HEX | SCALELINK_TRACE_WALL_CLOCK;
// A reply that grows past this without ever being whole is dropped: it is
// no reply, and the trace must not keep it forever.
constexpr std::size_t kPendingLimit = 4 * protocol::kBufferSize;
// Lines whose replies are all whole are forgotten past this many.
constexpr std::size_t kLinesKept = 256;

// What the trace knows of a line between a send and its whole reply.
struct Pending {
    std::vector<std::uint8_t> bytes;  // parts of a reply not yet whole
    std::size_t recordSize = 0;       // of the last request: report replies need it
    int parts = 0;
};

struct Tracer {
    std::atomic<int> flags{0};
    // Everything below: one writer per process.
    std::mutex mutex;
    std::FILE* file = nullptr;     // null: stderr
    std::string where = "stderr";  // the file's path, for the trouble text
    // Counts the settings applied: a trouble belongs to the setting it
    // arose under, and each line tells its host of it once.
    unsigned setting = 0;
    // Why the trace does not go where it was asked to (empty: it does).
    std::string trouble;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    long long utcOffsetSeconds = 0;  // local time minus UTC, for wall-clock stamps
    std::map<int, Pending> lines;
};

// Never destroyed, so that a thread still tracing at exit finds it.
Tracer& tracer() {
    static Tracer* t = new Tracer;
    return *t;
}

std::once_flag environmentRead;

void readEnvironmentOnce() {
    std::call_once(environmentRead, traceFromEnvironment);
}

// The offset of local time from UTC now, in whole quarter hours.
long long utcOffsetNow() {
    platform::LocalTime local{};
    if (!platform::backend().localTime(&local)) return 0;
    const auto utc = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count() %
                     86400;
    long long offset = (local.hour * 3600LL + local.minute * 60 + local.second) - utc;
    if (offset <= -12 * 3600) offset += 86400;
    if (offset > 14 * 3600) offset -= 86400;
    return (offset + (offset < 0 ? -450 : 450)) / 900 * 900;
}

// "    12.345 ms", or "17:06:51.123" with the wall clock.
std::string stamp(const Tracer& t, int flags) {
    char text[32];
    if (flags & SCALELINK_TRACE_WALL_CLOCK) {
        const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count() +
                             t.utcOffsetSeconds * 1000;
        const long long day = 86400000LL;
        const long long of = ((ms % day) + day) % day;
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", of / 3600000,
                      of / 60000 % 60, of / 1000 % 60, of % 1000);
    } else {
        const std::chrono::duration<double, std::milli> since =
            std::chrono::steady_clock::now() - t.start;
        std::snprintf(text, sizeof text, "%10.3f ms", since.count());
    }
    return text;
}

// A few words for the errno of a failed open or write, and its number.
std::string whyNot(int error) {
    const char* why = error == ENOSPC   ? "no space left"
                      : error == EACCES ? "permission denied"
                      : error == ENOENT ? "no such file or folder"
                      : error == EISDIR ? "it is a folder"
                      : error == EROFS  ? "read-only file system"
                      : error == EFBIG  ? "file too large"
                      : error == EIO    ? "input/output error"
                                        : "cannot be written";
    return std::string(why) + " (" + std::to_string(error) + ")";
}

// Writes the lines of one send or receive; the caller holds the mutex. A
// line that cannot be written is counted, and the first of a setting
// becomes its trouble; the transfer goes on either way.
class Writer {
  public:
    Writer(Tracer& t, int handle, int flags) : m_t(t), m_handle(handle), m_flags(flags) {}
    void line(const char* direction, const std::string& summary, Bytes bytes) {
        std::string text = "scalelink " + stamp(m_t, m_flags) + " line " +
                           std::to_string(m_handle) + " " + direction + " " + summary;
        if (m_flags & SCALELINK_TRACE_HEX) text += " | " + decode::hexText(bytes);
        text += '\n';
        std::FILE* out = m_t.file ? m_t.file : stderr;
        errno = 0;
        const bool written =
            std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
        if (written) return;
        const int error = errno;
        // Clear the error so that later lines try again (a disk may have room again).
        std::clearerr(out);
        ++m_lost;
        if (m_t.trouble.empty()) {
            m_t.trouble = "trace: cannot write to " + m_t.where + ": " + whyNot(error) +
                          "; lines of the trace are lost, the transfer goes on\n";
        }
    }
    int lost() const { return m_lost; }

  private:
    Tracer& m_t;
    const int m_handle;
    const int m_flags;
    int m_lost = 0;
};

// A send: one line per frame; the line's reply starts afresh.
void traceSent(Pending& p, Bytes bytes, Writer& out) {
    p.bytes.clear();
    p.parts = 0;
    if (bytes.size() > protocol::request::kRecordSize + 1) {
        p.recordSize = loadLE16(bytes.data() + protocol::request::kRecordSize);
    }
    while (!bytes.empty()) {
        std::size_t n = decode::requestLength(bytes);
        if (n == 0 || n > bytes.size()) n = bytes.size();
        out.line(">", decode::describeRequest(bytes.first(n)), bytes.first(n));
        bytes = bytes.subspan(n);
    }
}

std::string partText(const Pending& p) {
    const std::size_t whole = decode::replyLength(p.bytes, p.recordSize);
    return "part " + std::to_string(p.parts) + ", " + std::to_string(p.bytes.size()) +
           (whole ? " of " + std::to_string(whole) : std::string()) + " bytes";
}

// The size of the whole reply at the start of bytes, or 0.
std::size_t wholeReply(Bytes bytes, std::size_t recordSize) {
    const std::size_t n = decode::replyLength(bytes, recordSize);
    return n <= bytes.size() ? n : 0;
}

// A receive: whole replies one a line; the parts of one that is not, and
// that reply again once its last part is in.
void traceReceived(Pending& p, Bytes bytes, Writer& out) {
    if (p.bytes.empty()) {
        for (std::size_t n; !bytes.empty() && (n = wholeReply(bytes, p.recordSize)) != 0;) {
            out.line("<", decode::describeReply(bytes.first(n), p.recordSize), bytes.first(n));
            bytes = bytes.subspan(n);
        }
        if (bytes.empty()) return;
        p.bytes.assign(bytes.begin(), bytes.end());
        p.parts = 1;
        // A lone status byte is told at once; a frame may still follow it.
        out.line("<", bytes.size() == 1 ? decode::describeReply(bytes, p.recordSize) : partText(p),
                 bytes);
    } else {
        p.bytes.insert(p.bytes.end(), bytes.begin(), bytes.end());
        ++p.parts;
        out.line("<", partText(p), bytes);
    }
    for (std::size_t n; !p.bytes.empty() && (n = wholeReply(p.bytes, p.recordSize)) != 0;) {
        const Bytes reply(p.bytes.data(), n);
        out.line("<", "assembled: " + decode::describeReply(reply, p.recordSize), reply);
        p.bytes.erase(p.bytes.begin(), p.bytes.begin() + static_cast<std::ptrdiff_t>(n));
    }
    if (p.bytes.size() > kPendingLimit) p.bytes.clear();
}

void forgetQuietLines(Tracer& t, int current) {
    if (t.lines.size() <= kLinesKept) return;
    std::erase_if(t.lines, [current](const auto& entry) {
        return entry.first != current && entry.second.bytes.empty();
    });
}

// trouble: what the host should hear of this setting from the first line
// that traces (empty: nothing).
bool apply(const char* path, int flags, const std::string& trouble = {}) {
    if (flags & ~kAllFlags) {
        recordError(SCALELINK_E_BAD_ARGUMENT, "trace flags: unknown bits");
        return false;
    }
    std::FILE* file = nullptr;
    if (flags && path && *path) {
        errno = 0;
        file = std::fopen(path, "ab");
        if (!file) {
            recordError(
                SCALELINK_E_FILE_OPEN,
                std::string(path) + ": cannot be opened for appending the trace: " + whyNot(errno));
            return false;
        }
    }
    Tracer& t = tracer();
    std::FILE* old = nullptr;
    {
        std::lock_guard lock(t.mutex);
        old = t.file;
        t.file = file;
        t.where = file ? path : "stderr";
        ++t.setting;
        t.trouble = trouble;
        t.start = std::chrono::steady_clock::now();
        t.utcOffsetSeconds = utcOffsetNow();
        t.lines.clear();
        t.flags.store(flags);
    }
    if (old) std::fclose(old);
    return true;
}

}  // namespace

void traceFromEnvironment() {
    const char* trace = std::getenv("SCALELINK_TRACE");
    const char* file = std::getenv("SCALELINK_TRACE_FILE");
    const char* time = std::getenv("SCALELINK_TRACE_TIME");
    const bool fileSet = file && *file;
    int flags = 0;
    if (trace && *trace) {
        if (std::strcmp(trace, "0") != 0) {
            flags =
                std::strcmp(trace, "summary") == 0 ? SCALELINK_TRACE_SUMMARY : SCALELINK_TRACE_HEX;
        }
    } else if (fileSet) {
        flags = SCALELINK_TRACE_HEX;  // a file asked for is a trace asked for
    }
    if (flags && time && std::strcmp(time, "wall") == 0) flags |= SCALELINK_TRACE_WALL_CLOCK;
    if (apply(fileSet ? file : nullptr, flags)) return;
    // No host can hear of it while the library loads: stderr now, and each
    // line's host from its first traced frame.
    std::fprintf(stderr, "scalelink: cannot append the trace to %s; tracing to stderr\n", file);
    apply(nullptr, flags,
          std::string("trace: SCALELINK_TRACE_FILE ") + lastErrorText() + "; tracing to stderr\n");
}

bool traceEnabled() {
    readEnvironmentOnce();
    return tracer().flags.load(std::memory_order_relaxed) != 0;
}

TraceOutcome traceBytes(int handle, bool sent, const char* data, int len) {
    TraceOutcome outcome;
    if (len <= 0 || !data || !traceEnabled()) return outcome;
    const Bytes bytes(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(len));
    Tracer& t = tracer();
    std::lock_guard lock(t.mutex);
    // Read under the lock: a change of settings meanwhile is seen whole.
    const int flags = t.flags.load(std::memory_order_relaxed);
    if (!flags) return outcome;
    Writer out(t, handle, flags);
    Pending& p = t.lines[handle];
    if (sent)
        traceSent(p, bytes, out);
    else
        traceReceived(p, bytes, out);
    forgetQuietLines(t, handle);
    outcome.linesLost = out.lost();
    outcome.setting = t.setting;
    outcome.trouble = t.trouble;
    return outcome;
}

bool setTrace(const char* path, int flags) {
    readEnvironmentOnce();  // so that the environment never overrides this later
    return apply(path, flags);
}

}  // namespace scalelink::line

int SCALELINK_CALL scalelink_set_trace(const char* path, int flags) {
    return scalelink::guarded(-1, [&] { return scalelink::line::setTrace(path, flags) ? 0 : -1; });
}
