// CNetwork: a line over a client TCP connection to a scale at an IPv4
// address and port, probed with ICMP echo before it connects.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "line/line.h"
#include "platform/platform.h"

namespace scalelink::line {

// The dotted-decimal pre-check of a line address: digits and exactly three
// dots, no group above 255 before a dot. The last group and empty groups are
// left to inet_addr.
bool addressCheckPasses(std::string_view address);

inline constexpr int kProbePauseMs = 20;

class CNetwork final : public CLine {
  public:
    CNetwork(std::string address, int port, LineMessageCallback onMessage, LineDataCallback onData);
    ~CNetwork() override;

    CNetwork(const CNetwork&) = delete;
    CNetwork& operator=(const CNetwork&) = delete;

    bool Open() override;
    int Send(const char* data, int len) override;
    int Recv(char* buf, int size) override;
    bool Close() override;
    bool IsOpen() override;
    int NotifyData(std::intptr_t value1, int value2) override;
    int NotifyMessage(const char* text) override;
    void SetHandle(int handle) override;
    int GetHandle() override;
    void SetVariantNumber(std::uint16_t variant) override;
    std::uint16_t GetVariantNumber() override;
    int RecvWithin(char* buf, int size, int timeoutMs) override;
    void NotifyFailure(const char* text) override;
    bool PeerClosed() override;

    const std::string& address() const { return m_strAddress; }
    int port() const { return m_nPort; }

  private:
    // One socket descriptor, closed when the last user lets go of it. Close
    // only shuts the socket down (which wakes a receive waiting on another
    // thread) and drops the line's own reference, so the descriptor number
    // cannot be handed to another socket while a call still uses it.
    class SocketLease {
      public:
        explicit SocketLease(platform::Socket s) : socket(s) {}
        ~SocketLease();
        SocketLease(const SocketLease&) = delete;
        SocketLease& operator=(const SocketLease&) = delete;
        const platform::Socket socket;
        // The socket's own receive time-out is the line's: a receive of the
        // full wait is one blocking call.
        std::atomic<bool> bounded{false};
    };
    using Lease = std::shared_ptr<SocketLease>;
    // The line's lease, shared between a transfer's thread and one that
    // closes the line. A mutex rather than std::atomic<std::shared_ptr>:
    // libstdc++ 12 reads the pointer after a relaxed unlock, which
    // ThreadSanitizer rightly reports as a race with a concurrent exchange.
    class LeaseSlot {
      public:
        Lease load() const {
            std::lock_guard lock(m_mutex);
            return m_lease;
        }
        void store(Lease lease) {
            std::lock_guard lock(m_mutex);
            m_lease.swap(lease);
        }
        Lease exchange(Lease lease) {
            std::lock_guard lock(m_mutex);
            m_lease.swap(lease);
            return lease;
        }

      private:
        mutable std::mutex m_mutex;
        Lease m_lease;
    };

    void failure(const char* text);
    // "address:port", for error details.
    std::string peer() const;
    // Records code with the socket's last error: "what address:port: ... (n)".
    void socketFailure(int code, const char* what);
    int receive(char* buf, int size, int timeoutMs, bool silenceFails);
    // Traces one send or receive: lost trace lines are counted, and the host
    // hears once per trace setting why the trace is not written as asked.
    void trace(bool sent, const char* data, int len);
    void releaseSocket();

    LineMessageCallback m_pfnMessage;
    LineDataCallback m_pfnData;
    LeaseSlot m_socket;
    const std::string m_strAddress;
    std::atomic<int> m_nHandle{0};
    const int m_nPort;
    std::atomic<bool> m_bConnected{false};
    std::atomic<bool> m_bPeerClosed{false};
    std::atomic<std::uint16_t> m_wVariantNumber{0};
    std::atomic<unsigned> m_traceSettingTold{0};  // 0: none yet
};

}  // namespace scalelink::line
