// A raw TCP client of 127.0.0.1 for tests that must see the simulator's bytes
// on the wire as they are: Nagle off, every wait bounded.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "support/bytes.h"

namespace scalelink::test {

class LoopbackClient {
  public:
    explicit LoopbackClient(std::uint16_t port);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return m_connected; }

    bool send(const void* data, std::size_t len) const;
    bool send(const Bytes& b) const { return send(b.data(), b.size()); }

    // One receive of at most max bytes within timeoutMs: the count, 0 when
    // the peer has closed, -1 when nothing came (errno ETIMEDOUT) or the
    // receive failed (errno set). Allocates nothing.
    ssize_t receiveSome(void* buf, std::size_t max, int timeoutMs) const;

    // Up to n bytes, each wait bounded by timeoutMs; fewer at a close, a
    // reset or a silence. error gets 0 after a close or when all came, else
    // the errno of the receive (ETIMEDOUT for a silence).
    Bytes receive(std::size_t n, int timeoutMs = 1000, int* error = nullptr) const;

    // The peer has closed its end within timeoutMs: readable, and recv gives 0.
    bool closedByPeer(int timeoutMs = 1000) const;
    // The peer has reset the connection: the receive fails with ECONNRESET.
    bool resetByPeer(int timeoutMs = 1000) const;

  private:
    int m_fd = -1;
    bool m_connected = false;
};

}  // namespace scalelink::test
