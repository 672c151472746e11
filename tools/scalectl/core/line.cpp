// Opening a line (and why it would not open, as a sentence), routing its
// callbacks, identifying the scale. Why a transfer failed: failure.cpp.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/failure.h"
#include "core/line.h"
#include "core/output.h"

namespace scalectl {

namespace {

// Callbacks name the line by handle; several lines may run on several
// threads (push), so the routing table has a lock of its own.
std::mutex routesMutex;
std::map<int, Line*> routes;
int nextHandle = 1000;
// --window, for every line of the command.
// --codepage or --encoding, for every line of the command.
int lineCodePage = 0;
int lineWriteWindow = kWriteWindow;
int lineReadWindow = kReadWindow;

Line* route(int handle) {
    std::lock_guard lock(routesMutex);
    auto it = routes.find(handle);
    return it == routes.end() ? nullptr : it->second;
}

int SCALELINK_CALL messageCallback(int handle, const char* text, int kind) {
    if (Line* line = route(handle)) line->onMessage(text, kind);
    return 0;
}

int SCALELINK_CALL dataCallback(int handle, intptr_t value1, int value2) {
    if (Line* line = route(handle)) line->onData(value1, value2);
    return 0;
}

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// "failed! last error=N": the socket error of the failed connection.
std::optional<int> lastError(const std::vector<std::string>& messages) {
    for (const std::string& m : messages) {
        auto at = m.find("last error=");
        if (at != std::string::npos) return std::atoi(m.c_str() + at + 11);
    }
    return std::nullopt;
}

// The library's words on a trace it could not write: kind 0, "trace: ...".
bool isTraceMessage(const char* text) {
    return std::strncmp(text, "trace: ", 7) == 0;
}

// The line's connection count. A header that declares the member is read
// as it declares it; before that, the member as it will be declared (an
// unsigned long after trace_lines_lost), read only where the library says
// it filled it.
template <typename Info>
std::optional<unsigned long> connectionCount(int handle) {
    if constexpr (requires(Info i) { i.connections; }) {
        Info info{};
        info.size = sizeof info;
        if (scalelink_scale_info(handle, &info, sizeof info) != 0) return std::nullopt;
        if (info.size < offsetof(Info, connections) + sizeof info.connections) return std::nullopt;
        return info.connections;
    } else {
        struct Later {
            Info info;
            unsigned long connections;
        } got{};
        got.info.size = sizeof got;
        if (scalelink_scale_info(handle, &got.info, sizeof got) != 0) return std::nullopt;
        if (got.info.size < offsetof(Later, connections) + sizeof got.connections) {
            return std::nullopt;
        }
        return got.connections;
    }
}

// Fences on where the library has them and frames are kept in flight: a
// duplicate or late acknowledge then fails a file load instead of passing
// for a later frame's answer.
template <typename Handle>
void fenceLine(Handle handle) {
    if constexpr (requires { scalelink_set_fence(handle, 1); }) scalelink_set_fence(handle, 1);
}

}  // namespace

std::optional<unsigned long> Line::connections() const {
    return connectionCount<scalelink_scale_info_t>(m_handle);
}

unsigned long Line::traceLinesLost() const {
    scalelink_scale_info_t info{};
    info.size = sizeof info;
    if (scalelink_scale_info(m_handle, &info, sizeof info) != 0) return 0;
    if (info.size <
        offsetof(scalelink_scale_info_t, trace_lines_lost) + sizeof info.trace_lines_lost)
        return 0;
    return info.trace_lines_lost;
}

void setLineWindow(int frames) {
    lineWriteWindow = frames;
    lineReadWindow = frames;
}

void setLineProbe(bool on) {
    // Handle 0: the lines set up from now on; 150 ms is the library's default wait.
    scalelink_set_probe(0, on ? 3 : 0, 150);
}

void setLineCodePage(int codePage) {
    lineCodePage = codePage;
}

Line::Line(const Target& target)
    : m_target(resolveTarget(target)), m_textOut(kBufferSize, '\0'), m_binOut(kBufferSize, 0) {
    {
        std::lock_guard lock(routesMutex);
        m_handle = nextHandle++;
        routes[m_handle] = this;
    }
    int got = setup_line(m_target.descriptor.c_str(), messageCallback, dataCallback, 0, m_handle);
    if (got != 0) {
        if (scalelink_set_window(m_handle, lineWriteWindow) != 0) {
            throw Failure(kExitFailed, "the library took no window of " +
                                           std::to_string(lineWriteWindow) + " frames");
        }
        m_window = lineWriteWindow;
        m_readWindow = lineReadWindow;
        if (lineCodePage != 0 && scalelink_set_codepage(m_handle, lineCodePage) != 0) {
            throw Failure(kExitUsage,
                          "the library does not convert code page " + std::to_string(lineCodePage));
        }
        if (m_window > 1) fenceLine(m_handle);
        return;
    }

    {
        std::lock_guard lock(routesMutex);
        routes.erase(m_handle);
    }
    const std::string where = m_target.where();
    for (const std::string& m : m_messages) {
        if (m.find("ipv4 address is error") != std::string::npos) {
            throw Failure(kExitConnect, "\"" + m_target.address +
                                            "\" is not an IPv4 address; check the address of "
                                            "the scale (four numbers 0 to 255 with dots)");
        }
    }
    if (auto error = lastError(m_messages)) {
        if (*error == 10061) {  // connection refused, the same code on every system
            throw Failure(kExitConnect, "connection refused by " + where +
                                            "; check the port number and that the scale (or "
                                            "scalesim) is listening on it");
        }
        // The same Windows Sockets codes on every system.
        if (*error == 10060) {
            throw Failure(kExitConnect, "connecting to " + where +
                                            " timed out; check that the scale is switched on "
                                            "and that no firewall drops its data port");
        }
        if (*error == 10051 || *error == 10065) {
            throw Failure(kExitConnect, where +
                                            " is unreachable from this machine (no route); "
                                            "check the address and the network between");
        }
        throw Failure(kExitConnect, "could not connect to " + where + " (socket error " +
                                        std::to_string(*error) +
                                        "); check that the scale is switched on and on this "
                                        "network");
    }
    throw Failure(kExitConnect, "could not open a line to " + where +
                                    "; check the address (dotted IPv4) and the port (1 to "
                                    "65534)");
}

void Line::beginReads(bool bytes) {
    if (scalelink_set_window(m_handle, m_readWindow) != 0 ||
        scalelink_set_read_form(m_handle, bytes ? SCALELINK_READ_BYTES : SCALELINK_READ_TEXT) !=
            0) {
        throw Failure(kExitFailed, "the library took no read window of " +
                                       std::to_string(m_readWindow) + " frames");
    }
    m_rawData = bytes;
}

// The window goes back to the writes' before the next write (beginWrites),
// not here: a call now would clear the last error of a read that failed.
void Line::endReads() {
    m_rawData = false;
}

void Line::beginWrites() {
    if (scalelink_set_window(m_handle, m_window) != 0) {
        throw Failure(kExitFailed,
                      "the library took no window of " + std::to_string(m_window) + " frames");
    }
}

Line::~Line() {
    reportTraceLoss();
    kill_line(m_handle);
    std::lock_guard lock(routesMutex);
    routes.erase(m_handle);
}

void Line::reportTraceLoss() const {
    const unsigned long lost = traceLinesLost();
    if (lost == 0) return;
    std::string sentence = std::to_string(lost) + " trace lines could not be written";
    if (!m_traceProblem.empty()) sentence += " (" + m_traceProblem + ")";
    std::fprintf(stderr, "scalectl: %s; the transfer itself went on\n", sentence.c_str());
    if (output().json) output().doc["trace_lines_lost"] = lost;
}

void Line::onMessage(const char* text, int kind) {
    if (text == nullptr) return;
    if (kind == 0 && isTraceMessage(text)) {
        // The trace failing is no fault of the line: said once, as a warning.
        if (m_traceProblem.empty()) {
            m_traceProblem = text;
            std::fprintf(stderr, "scalectl: warning: %s\n", text);
        }
        return;
    }
    if (kind == 0) {
        m_messages.emplace_back(text);
        return;
    }
    m_previousCount = m_lastCount;
    m_lastCount = std::strtol(text, nullptr, 10);
    if (m_listener != nullptr) m_listener->progress(m_lastCount);
}

void Line::onData(std::intptr_t value1, int value2) {
    if (m_listener == nullptr || value1 == 0 || value2 <= 0) return;
    const char* text = reinterpret_cast<const char*>(value1);
    // The library delivers our own text output, or a line of its own (the
    // loader's marker); never read past what either can hold.
    std::size_t cap = static_cast<std::size_t>(value2);
    if (m_rawData) {
        m_listener->data(std::string_view(text, std::min<std::size_t>(cap, kBufferSize)));
        return;
    }
    if (text == m_textOut.data()) cap = std::min<std::size_t>(cap, kBufferSize);
    m_listener->data(std::string_view(text, strnlen(text, cap)));
}

int Line::identify() {
    const std::int64_t start = nowNs();
    int type = Check_Scale_type(m_handle);
    m_roundTripSeconds = (nowNs() - start) / 1e9;
    if (type == -1) {
        // Only a time-out is "no reply"; a closed, reset or refused line and
        // garbage are named by the library's last error and the one map.
        const int cause = scalelink_last_error();
        if (cause != SCALELINK_E_NONE && cause != SCALELINK_E_TIMEOUT) {
            throw transferFailure(*this, type, "identifying the scale (the clock frame)");
        }
        throw Failure(kExitNoReply,
                      "no reply within 5 s from " + m_target.where() +
                          "; check that the scale is switched on and that this is its data port");
    }
    if (type == 0) {
        throw Failure(kExitFailed, "the clock frame could not be sent whole to " +
                                       m_target.where() + "; check the network connection");
    }
    return type;
}

void Line::requireAcknowledge() {
    int type = identify();
    if (type == 6) return;
    std::string hint = type == 102  ? " (102: a model variant that takes no data transfers)"
                       : type == 21 ? " (21: it refused the frame)"
                                    : "";
    throw Failure(kExitNotAcknowledged,
                  "the scale at " + m_target.where() + " did not acknowledge: it answered " +
                      std::to_string(type) + " to the clock frame where 6 was expected" + hint +
                      "; check that it is a scale of the supported type and its settings");
}

}  // namespace scalectl
