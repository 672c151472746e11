// A line: the library's connection to one scale, named by a handle in the
// process-wide line table.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "line/ping.h"
#include "scalelink.h"
#include "text/dbcs.h"

namespace scalelink::line {

// The receive wait of every line.
inline constexpr int kRecvTimeoutMs = 5000;
// The longest a line waits for the scale to take a connection: the line's
// time-out, not the system's retries of the handshake.
inline constexpr int kConnectTimeoutMs = kRecvTimeoutMs;

// The widest window scalelink_set_window takes.
inline constexpr int kMaxWindow = 64;

class CLine {
  public:
    // The virtual operations, in their slot order.
    virtual bool Open() = 0;
    virtual int Send(const char* data, int len) = 0;
    // Waits up to 5 s; bytes read, 0 on time-out, failed wait or peer close,
    // -1 on a socket error.
    virtual int Recv(char* buf, int size) = 0;
    virtual bool Close() = 0;
    virtual bool IsOpen() = 0;
    virtual int NotifyData(std::intptr_t value1, int value2) = 0;
    virtual int NotifyMessage(const char* text) = 0;
    virtual void SetHandle(int handle) = 0;
    virtual int GetHandle() = 0;
    virtual void SetVariantNumber(std::uint16_t variant) = 0;
    virtual std::uint16_t GetVariantNumber() = 0;
    virtual ~CLine() = default;

    // Recv with a wait of its own (0: only what is already there), for
    // replies that arrive in pieces and for draining stale bytes.
    virtual int RecvWithin(char* buf, int size, int timeoutMs) = 0;

    // Tells the host, as a kind-0 message, that the line failed and was closed.
    virtual void NotifyFailure(const char* text) = 0;

    // True once a receive on the open connection found its end (the scale
    // closed it or restarted) or failed; false again after Open.
    virtual bool PeerClosed() = 0;

    // Set by setup_line once the line is open; changed only by Set_Active.
    // Another thread may clear it while a transfer runs.
    std::atomic<bool> m_bActive{false};

    // What the latest identification on this line learned: the first byte
    // of the scale's last answer (-1 before any answer) and whether the
    // scale acknowledged the clock.
    std::atomic<int> m_lastAnswer{-1};
    std::atomic<bool> m_clockSet{false};

    // Held by the one transfer that runs on this line (TransferClaim).
    std::atomic<bool> m_busy{false};

    // Write frames a file load may keep sent and not yet answered
    // (scalelink_set_window); 1 waits for each answer before the next frame.
    std::atomic<int> m_window{1};
    // What reads in flight deliver: SCALELINK_READ_TEXT or _BYTES
    // (scalelink_set_read_form).
    std::atomic<int> m_readForm{0};

    // The code page whose double-byte rules this line's transfers follow
    // (scalelink_set_codepage); 0: the process setting.
    std::atomic<int> m_codePage{0};

    // True when a file load checks, after each window of write frames and
    // after the last one, that the answers read are still the scale's
    // answers to those frames (scalelink_set_fence).
    std::atomic<bool> m_fence{false};

    // Times the line has connected, silent reconnects included: a host sees
    // from it that the scale may have restarted between two exchanges.
    std::atomic<unsigned long> m_connections{0};

    // The probe before connecting (packProbe), from the process's default
    // when the line was set up (scalelink_set_probe).
    std::atomic<long long> m_probe{packProbe(defaultProbe())};

    // Trace lines of this line's frames that could not be written.
    std::atomic<std::uint32_t> m_traceLinesLost{0};
};

// Lines are shared: a call keeps its line alive even if another thread
// destroys the table entry meanwhile.
using LinePtr = std::shared_ptr<CLine>;

// The line of a handle, or null. Never adds an entry.
LinePtr findLine(int handle);

// The line of a handle, or null with SCALELINK_E_UNKNOWN_HANDLE recorded.
LinePtr findLineOrFail(int handle);

// One transfer at a time per line: a transfer or identification export holds
// its line for the whole call, and a second call on the same line (from
// another thread, or from a callback of the running transfer) is refused at
// once with SCALELINK_E_LINE_BUSY rather than interleaving its frames with
// the first one's on the same connection. While it holds the line, the
// thread's lead-byte table is the line's code page's, when one was set.
class TransferClaim {
  public:
    explicit TransferClaim(int handle);
    ~TransferClaim();
    TransferClaim(const TransferClaim&) = delete;
    TransferClaim& operator=(const TransferClaim&) = delete;
    // False when the handle names no line or the line is busy (recorded).
    explicit operator bool() const { return m_held; }
    // The line held; only while the claim holds it.
    CLine& line() const { return *m_line; }

  private:
    LinePtr m_line;
    bool m_held = false;
    bool m_codePageSet = false;
    text::LineLeadBytes m_previousLead{};
};

}  // namespace scalelink::line
