// Opening a line, routing its callbacks, identifying the scale, and turning
// the library's bare -1 results into sentences.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <CLI/CLI.hpp>

#include "scalectl.h"

namespace scalectl {

namespace {

// Callbacks name the line by handle; several lines may run on several
// threads (push), so the routing table has a lock of its own.
std::mutex routesMutex;
std::map<int, Line*> routes;
int nextHandle = 1000;
// --window, for every line of the command.
int lineWindow = 1;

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

void addWindowOption(CLI::App& command) {
    command
        .add_option_function<int>(
            "--window", [](int frames) { lineWindow = frames; },
            "write frames kept in flight while a text file loads, 1 to 64 (default 1: wait for "
            "each answer); pays on links with a long round trip")
        ->type_name("N")
        ->check(CLI::Range(1, 64));
}

Line::Line(const Target& target)
    : target_(target), textOut_(kBufferSize, '\0'), binOut_(kBufferSize, 0) {
    {
        std::lock_guard lock(routesMutex);
        handle_ = nextHandle++;
        routes[handle_] = this;
    }
    markEvent();
    int got = setup_line(target_.descriptor.c_str(), messageCallback, dataCallback, 0, handle_);
    if (got != 0) {
        if (lineWindow != 1 && scalelink_set_window(handle_, lineWindow) != 0) {
            throw Failure(kExitFailed, "the library took no window of " +
                                           std::to_string(lineWindow) + " frames");
        }
        window_ = lineWindow;
        return;
    }

    {
        std::lock_guard lock(routesMutex);
        routes.erase(handle_);
    }
    const std::string where = target_.where();
    for (const std::string& m : messages_) {
        if (m.find("ipv4 address is error") != std::string::npos) {
            throw Failure(kExitConnect, "\"" + target_.address +
                                            "\" is not an IPv4 address; check the address of "
                                            "the scale (four numbers 0 to 255 with dots)");
        }
    }
    if (auto error = lastError(messages_)) {
        if (*error == 10061) {  // connection refused, the same code on every system
            throw Failure(kExitConnect, "connection refused by " + where +
                                            "; check the port number and that the scale (or "
                                            "scalesim) is listening on it");
        }
        throw Failure(kExitConnect, "could not connect to " + where + " (socket error " +
                                        std::to_string(*error) +
                                        "); check that the scale is switched on, answers ping "
                                        "and is on this network");
    }
    throw Failure(kExitConnect, "could not open a line to " + where +
                                    "; check the address (dotted IPv4) and the port (1 to "
                                    "65534)");
}

Line::~Line() {
    kill_line(handle_);
    std::lock_guard lock(routesMutex);
    routes.erase(handle_);
}

void Line::markEvent() {
    lastEventNs_ = nowNs();
}

double Line::secondsSinceLastEvent() const {
    return (nowNs() - lastEventNs_) / 1e9;
}

void Line::onMessage(const char* text, int kind) {
    markEvent();
    if (text == nullptr) return;
    if (kind == 0) {
        messages_.emplace_back(text);
        return;
    }
    previousCount_ = lastCount_;
    lastCount_ = std::strtol(text, nullptr, 10);
    if (listener_ != nullptr) listener_->progress(lastCount_);
}

void Line::onData(std::intptr_t value1, int value2) {
    markEvent();
    if (listener_ == nullptr || value1 == 0 || value2 <= 0) return;
    const char* text = reinterpret_cast<const char*>(value1);
    // The library delivers our own text output, or a line of its own (the
    // loader's marker); never read past what either can hold.
    std::size_t cap = static_cast<std::size_t>(value2);
    if (text == textOut_.data()) cap = std::min<std::size_t>(cap, kBufferSize);
    listener_->data(std::string_view(text, strnlen(text, cap)));
}

int Line::identify() {
    markEvent();
    const std::int64_t start = nowNs();
    int type = Check_Scale_type(handle_);
    roundTripSeconds_ = (nowNs() - start) / 1e9;
    if (type == -1) {
        throw Failure(kExitNoReply,
                      "no reply within 5 s from " + target_.where() +
                          "; check that the scale is switched on and that this is its data port");
    }
    if (type == 0) {
        throw Failure(kExitFailed, "the clock frame could not be sent whole to " + target_.where() +
                                       "; check the network connection");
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
                  "the scale at " + target_.where() + " did not acknowledge: it answered " +
                      std::to_string(type) + " to the clock frame where 6 was expected" + hint +
                      "; check that it is a scale of the supported type and its settings");
}

Failure transferFailure(const Line& line, int result, const std::string& what) {
    const std::string where = line.target().where();
    std::string detail;
    // The library names the cause of its thread's last failure.
    const int cause = scalelink_last_error();
    char text[512] = "";
    if (scalelink_last_error_text(text, sizeof text) > 0) detail = std::string(" (") + text + ")";
    switch (cause) {
        case SCALELINK_E_TIMEOUT:
            return Failure(kExitNoReply, "no reply within 5 s from " + where + " while " + what +
                                             detail +
                                             "; check that the scale is still switched on and "
                                             "connected");
        case SCALELINK_E_CONNECT_FAILED:
        case SCALELINK_E_CONNECTION_CLOSED:
            return Failure(kExitConnect, "the connection to " + where + " dropped while " + what +
                                             detail + "; check the network and send again");
        case SCALELINK_E_NAK:
            return Failure(kExitNotAcknowledged, "the scale at " + where + " refused (NAK) " +
                                                     what + detail +
                                                     "; check the records and the key range");
        case SCALELINK_E_FILE_OPEN:
        case SCALELINK_E_BAD_FILE_LINE:
            return Failure(kExitFile, "the library could not read the file while " + what + detail);
        case SCALELINK_E_BAD_REPLY:
            return Failure(kExitNotAcknowledged,
                           "the scale at " + where +
                               " gave an answer that could not "
                               "be used while " +
                               what + detail +
                               "; try again, and record a trace with -v if it persists");
        default:
            break;
    }
    if (line.secondsSinceLastEvent() >= 4.5) {
        return Failure(kExitNoReply, "no reply within 5 s from " + where + " while " + what +
                                         "; check that the scale is still switched on and "
                                         "connected");
    }
    // A malformed reply closes the line too, but the scale did answer.
    const auto& messages = line.connectionMessages();
    const bool broke = std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
        return m.find("malformed reply") == std::string::npos;
    });
    if (broke) {
        return Failure(kExitConnect, "the connection to " + where + " dropped while " + what +
                                         "; check the network connection and send again");
    }
    return Failure(kExitNotAcknowledged,
                   "the scale at " + where + " did not acknowledge while " + what + " (result " +
                       std::to_string(result) +
                       (cause != 0 ? ", error " + std::to_string(cause) : "") + detail +
                       "); check that the records are in the type's line form");
}

}  // namespace scalectl
