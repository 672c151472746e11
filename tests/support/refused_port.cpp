#include "support/refused_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace scalelink::testing {

RefusedPort::RefusedPort() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    // No SO_REUSEADDR: no other socket may bind the port while this one holds it.
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size) == 0) {
        m_port = ntohs(a.sin_port);
    }
}

RefusedPort::~RefusedPort() {
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace scalelink::testing
