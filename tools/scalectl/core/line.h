// The scale a command talks to and one open line to it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "scalelink.h"

namespace scalectl {

// "network:ADDR:PORT" (or "n:ADDR:PORT"), split for messages.
struct Target {
    std::string descriptor;
    std::string address;
    std::string port;
    std::string where() const { return address + ":" + port; }
};
// Throws a usage Failure naming the accepted forms when the address or port is malformed.
Target parseTarget(const std::string& descriptor);
// The accepted forms of a scale's address, for messages.
extern const char* const kAddressForms;
// Why ADDRESS and PORT name no scale (a sentence), or nullopt when they do.
std::optional<std::string> addressProblem(const std::string& address, const std::string& port);
// A host name resolved to its IPv4 address in the descriptor (address keeps
// the name); a name that does not resolve is a connect Failure (exit 3).
Target resolveTarget(const Target& target);

// The frames every line of this command keeps in flight (scalelink_set_window):
// kReadWindow read requests, kWriteWindow write frames while a file loads.
// --window N sets both to N.
constexpr int kReadWindow = 32;
constexpr int kWriteWindow = 8;
void setLineWindow(int frames);
// The code page every line of this command follows (scalelink_set_codepage);
// 0: the library's setting.
void setLineCodePage(int codePage);
// Whether lines probe with ICMP before connecting (--probe); off by default,
// so a scale behind a long round trip or a firewall is still reached and a
// dead one is bounded by the connect time-out.
void setLineProbe(bool on);

// One open line to a scale. Routes the line's callbacks to this object.
class Line {
  public:
    explicit Line(const Target& target);  // throws Failure when it cannot connect
    ~Line();                              // kill_line
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    int handle() const { return m_handle; }
    const Target& target() const { return m_target; }
    // The write frames a file load keeps in flight on this line.
    int window() const { return m_window; }
    int readWindow() const { return m_readWindow; }
    // Reads in flight deliver bytes (true) or text, with the read window;
    // a file load goes back to the write window first.
    void beginReads(bool bytes);
    void endReads();
    void beginWrites();

    // Sets the clock and learns the scale type; throws on no reply.
    int identify();
    // How long the identification's round trip took: a guide to how long
    // a round trip of this line takes.
    double roundTripSeconds() const { return m_roundTripSeconds; }
    // identify(), and a Failure unless the scale acknowledged (6), which is
    // what every transfer needs.
    void requireAcknowledge();

    // How often the line has connected, counting the library's silent
    // reconnects; nullopt from a library that does not count them.
    std::optional<unsigned long> connections() const;
    // The trace lines of this line that could not be written, and the first
    // sentence the library said about it ("trace: ..."), if any.
    unsigned long traceLinesLost() const;
    const std::string& traceProblem() const { return m_traceProblem; }

    // Called on the thread of the transfer.
    struct Listener {
        virtual ~Listener() = default;
        virtual void progress(long count) = 0;
        virtual void data(std::string_view text) = 0;
    };
    void setListener(Listener* listener) { m_listener = listener; }

    // The last progress count, and the one before it.
    long lastCount() const { return m_lastCount; }
    long previousCount() const { return m_previousCount; }

    // Callback entry points (public for the C callbacks).
    void onMessage(const char* text, int kind);
    void onData(std::intptr_t value1, int value2);

    // The text output handed to transfers, so data callbacks can be bounded.
    char* textOut() { return m_textOut.data(); }
    unsigned char* binOut() { return m_binOut.data(); }
    static constexpr int kBufferSize = 2048;

  private:
    // The summary's line on trace lines lost, when there were any.
    void reportTraceLoss() const;
    Target m_target;
    int m_handle = 0;
    int m_window = 1;
    int m_readWindow = 1;
    bool m_rawData = false;  // data callbacks carry record bytes, not text
    Listener* m_listener = nullptr;
    long m_lastCount = 0;
    long m_previousCount = 0;
    double m_roundTripSeconds = 0;
    std::vector<std::string> m_messages;
    std::string m_traceProblem;
    std::vector<char> m_textOut;
    std::vector<unsigned char> m_binOut;
};

// The simulator of --scale sim: a scalesim process of this command.
class SimulatorProcess;
struct ScaleChoice {
    std::shared_ptr<SimulatorProcess> simulator;  // keeps the simulator running
    Target target;
};
// "sim": start a scalesim for this command and say so on stderr. Empty: the
// SCALECTL_SCALE variable, else a usage Failure with a hint.
ScaleChoice chooseScale(const std::string& descriptor);

// An open line to the scale a command names.
struct ScaleSession {
    explicit ScaleSession(const std::string& scale)
        : choice(chooseScale(scale)), line(choice.target) {}
    ScaleChoice choice;  // before the line: the simulator outlives it
    Line line;
};

}  // namespace scalectl
