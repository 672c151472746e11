// A port on 127.0.0.1 where every connection is refused for as long as the
// object lives. A port freed by closing a listener can be taken at once by any
// other test running beside this one; a socket bound without listening keeps
// it, and the kernel answers each connection attempt with a reset.
#pragma once

#include <cstdint>
#include <string>

namespace scalelink::testing {

class RefusedPort {
  public:
    RefusedPort();
    ~RefusedPort();
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;

    std::uint16_t port() const { return m_port; }
    std::string descriptor() const { return "network:127.0.0.1:" + std::to_string(m_port); }

  private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

}  // namespace scalelink::testing
