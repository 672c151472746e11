#include "support/loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace scalelink::test {

LoopbackClient::LoopbackClient(std::uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

LoopbackClient::~LoopbackClient() {
    if (m_fd >= 0) ::close(m_fd);
}

bool LoopbackClient::send(const void* data, std::size_t len) const {
    return ::send(m_fd, data, len, MSG_NOSIGNAL) == static_cast<ssize_t>(len);
}

ssize_t LoopbackClient::receiveSome(void* buf, std::size_t max, int timeoutMs) const {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) {
        errno = ETIMEDOUT;
        return -1;
    }
    return ::recv(m_fd, buf, max, 0);
}

Bytes LoopbackClient::receive(std::size_t n, int timeoutMs, int* error) const {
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

bool LoopbackClient::closedByPeer(int timeoutMs) const {
    std::uint8_t b;
    return receiveSome(&b, 1, timeoutMs) == 0;
}

bool LoopbackClient::resetByPeer(int timeoutMs) const {
    std::uint8_t b;
    return receiveSome(&b, 1, timeoutMs) < 0 && errno == ECONNRESET;
}

}  // namespace scalelink::test
