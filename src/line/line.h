// A line: the library's connection to one scale, named by a handle in the
// process-wide line table.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "scalelink.h"

namespace scalelink::line {

// The receive wait of every line.
inline constexpr int kRecvTimeoutMs = 5000;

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
};

// Lines are shared: a call keeps its line alive even if another thread
// destroys the table entry meanwhile.
using LinePtr = std::shared_ptr<CLine>;

// The line of a handle, or null. Never adds an entry.
LinePtr findLine(int handle);

}  // namespace scalelink::line
