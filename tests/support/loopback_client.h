// A raw TCP client of 127.0.0.1 for tests that must see the simulator's bytes
// on the wire as they are: Nagle off, every wait bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "support/bytes.h"

namespace scalelink::test {

class LoopbackClient {
  public:
    explicit LoopbackClient(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~LoopbackClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return connected_; }

    bool send(const void* data, std::size_t len) const {
        return ::send(fd_, data, len, MSG_NOSIGNAL) == static_cast<ssize_t>(len);
    }
    bool send(const Bytes& b) const { return send(b.data(), b.size()); }

    // One receive of at most max bytes within timeoutMs: the count, 0 when
    // the peer has closed, -1 when nothing came (errno ETIMEDOUT) or the
    // receive failed (errno set). Allocates nothing.
    ssize_t receiveSome(void* buf, std::size_t max, int timeoutMs) const {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        return ::recv(fd_, buf, max, 0);
    }

    // Up to n bytes, each wait bounded by timeoutMs; fewer at a close, a
    // reset or a silence. error gets 0 after a close or when all came, else
    // the errno of the receive (ETIMEDOUT for a silence).
    Bytes receive(std::size_t n, int timeoutMs = 1000, int* error = nullptr) const {
        Bytes got;
        if (error) *error = 0;
        while (got.size() < n) {
            std::uint8_t buf[4096];
            const ssize_t r = receiveSome(buf, std::min(sizeof buf, n - got.size()), timeoutMs);
            if (r <= 0) {
                if (error) *error = r < 0 ? errno : 0;
                break;
            }
            got.insert(got.end(), buf, buf + r);
        }
        return got;
    }

    // The peer has closed its end within timeoutMs: readable, and recv gives 0.
    bool closedByPeer(int timeoutMs = 1000) const {
        std::uint8_t b;
        return receiveSome(&b, 1, timeoutMs) == 0;
    }
    // The peer has reset the connection: the receive fails with ECONNRESET.
    bool resetByPeer(int timeoutMs = 1000) const {
        std::uint8_t b;
        return receiveSome(&b, 1, timeoutMs) < 0 && errno == ECONNRESET;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
};

}  // namespace scalelink::test
