// Opening a line (and why it would not open, as a sentence), routing its
// callbacks, identifying the scale. Why a transfer failed: failure.cpp.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "core/failure.h"
#include "core/line.h"

namespace scalectl {

namespace {

// Callbacks name the line by handle; several lines may run on several
// threads (push), so the routing table has a lock of its own.
std::mutex routesMutex;
std::map<int, Line*> routes;
int nextHandle = 1000;
// --window, for every line of the command.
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

}  // namespace

void setLineWindow(int frames) {
    lineWriteWindow = frames;
    lineReadWindow = frames;
}

void setLineProbe(bool on) {
    // Handle 0: the lines set up from now on; 150 ms is the library's default wait.
    scalelink_set_probe(0, on ? 3 : 0, 150);
}

Line::Line(const Target& target)
    : m_target(target), m_textOut(kBufferSize, '\0'), m_binOut(kBufferSize, 0) {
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
    kill_line(m_handle);
    std::lock_guard lock(routesMutex);
    routes.erase(m_handle);
}

void Line::onMessage(const char* text, int kind) {
    if (text == nullptr) return;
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
