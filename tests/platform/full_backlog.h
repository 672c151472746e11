// A listener on 127.0.0.1 that takes no connection: its accept queue is
// filled by connections nobody accepts, so the kernel drops every further
// handshake, as a scale whose port swallows SYNs does, and a connect to it
// waits for as long as its caller lets it. Needs no privilege.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace scalelink::testing {

class FullBacklog {
  public:
    FullBacklog() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_fd, 0) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
            return;
        }
        m_port = ntohs(a.sin_port);
        // Connections until one is left hanging: the queue is then full.
        for (int i = 0; i < 16 && !m_full; ++i) m_full = !connectsWithin(a, 300);
    }
    ~FullBacklog() {
        for (int fd : m_fillers) ::close(fd);
        if (m_fd >= 0) ::close(m_fd);
    }
    FullBacklog(const FullBacklog&) = delete;
    FullBacklog& operator=(const FullBacklog&) = delete;

    // False when this system answered every handshake all the same; a test
    // then cannot provoke a connect that hangs and should skip.
    bool full() const { return m_full; }
    std::uint16_t port() const { return m_port; }
    std::string descriptor() const { return "network:127.0.0.1:" + std::to_string(m_port); }

  private:
    bool connectsWithin(const sockaddr_in& a, int timeoutMs) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return true;
        m_fillers.push_back(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return true;
        pollfd p{fd, POLLOUT, 0};
        return ::poll(&p, 1, timeoutMs) == 1;
    }

    int m_fd = -1;
    std::uint16_t m_port = 0;
    bool m_full = false;
    std::vector<int> m_fillers;
};

}  // namespace scalelink::testing
