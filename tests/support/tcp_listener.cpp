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
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 64) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
        port_ = ntohs(a.sin_port);
    }
}

TcpListener::~TcpListener() {
    closePeer();
    if (fd_ >= 0) ::close(fd_);
    if (holder_ >= 0) ::close(holder_);
}

bool TcpListener::accept(int timeoutMs) {
    if (!readable(fd_, timeoutMs)) return false;
    closePeer();
    peer_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    return peer_ >= 0;
}

bool TcpListener::send(const std::string& bytes) {
    return ::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

std::string TcpListener::receive(int timeoutMs) {
    if (!readable(peer_, timeoutMs)) return {};
    char buf[4096];
    const ssize_t n = ::recv(peer_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

bool TcpListener::peerClosed(int timeoutMs) {
    if (!readable(peer_, timeoutMs)) return false;
    char c;
    return ::recv(peer_, &c, 1, MSG_PEEK) == 0;
}

void TcpListener::resetPeer() {
    if (peer_ < 0) return;
    const linger hard{1, 0};
    ::setsockopt(peer_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    closePeer();
}

void TcpListener::closePeer() {
    if (peer_ >= 0) ::close(peer_);
    peer_ = -1;
}

void TcpListener::stopListening() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (holder_ >= 0 || port_ == 0) return;
    holder_ = bindPort(false);
    // A connection of the old listener waiting out its close keeps the
    // port from a plain bind.
    if (holder_ < 0) holder_ = bindPort(true);
}

int TcpListener::bindPort(bool reuse) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (reuse) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

}  // namespace scalelink::testing
