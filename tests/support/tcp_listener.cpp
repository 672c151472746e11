#include "support/tcp_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace scalelink::testing {
namespace {

bool readable(int fd, int timeoutMs) {
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
}

}  // namespace

TcpListener::TcpListener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_fd, 64) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
        m_port = ntohs(a.sin_port);
    }
}

TcpListener::~TcpListener() {
    closePeer();
    if (m_fd >= 0) ::close(m_fd);
    if (m_holder >= 0) ::close(m_holder);
}

bool TcpListener::accept(int timeoutMs) {
    if (!readable(m_fd, timeoutMs)) return false;
    closePeer();
    m_peer = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    return m_peer >= 0;
}

bool TcpListener::send(const std::string& bytes) {
    return ::send(m_peer, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

std::string TcpListener::receive(int timeoutMs) {
    if (!readable(m_peer, timeoutMs)) return {};
    char buf[4096];
    const ssize_t n = ::recv(m_peer, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

bool TcpListener::peerClosed(int timeoutMs) {
    if (!readable(m_peer, timeoutMs)) return false;
    char c;
    return ::recv(m_peer, &c, 1, MSG_PEEK) == 0;
}

void TcpListener::resetPeer() {
    if (m_peer < 0) return;
    const linger hard{1, 0};
    ::setsockopt(m_peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    closePeer();
}

void TcpListener::closePeer() {
    if (m_peer >= 0) ::close(m_peer);
    m_peer = -1;
}

void TcpListener::stopListening() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (m_holder >= 0 || m_port == 0) return;
    m_holder = bindPort(false);
    // A connection of the old listener waiting out its close keeps the
    // port from a plain bind.
    if (m_holder < 0) m_holder = bindPort(true);
}

int TcpListener::bindPort(bool reuse) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (reuse) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(m_port));
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

}  // namespace scalelink::testing
