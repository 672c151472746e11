// A plain TCP listener on 127.0.0.1 for tests of lines and transfers: accepts connections
// on demand and reads or writes them, each wait bounded.
#pragma once

#include <string>

namespace scalelink::testing {

class TcpListener {
  public:
    TcpListener();
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    int port() const { return m_port; }
    std::string descriptor(const std::string& kind = "network") const {
        return kind + ":127.0.0.1:" + std::to_string(m_port);
    }

    // Takes the next pending connection as the current peer; false if none
    // came within timeoutMs.
    bool accept(int timeoutMs = 2000);
    bool send(const std::string& bytes);
    // What the peer sent within timeoutMs (one read).
    std::string receive(int timeoutMs = 2000);
    // True when the current peer has closed its end within timeoutMs.
    bool peerClosed(int timeoutMs = 2000);
    // Closes the current peer with a reset instead of an orderly close.
    void resetPeer();
    void closePeer();
    // Stops listening: later connections to the port are refused. The port
    // stays bound by a socket that does not listen, so that no listener of a
    // test running beside this one can take it over.
    void stopListening();

  private:
    int bindPort(bool reuse) const;

    int m_fd = -1;
    int m_peer = -1;
    int m_holder = -1;  // keeps the port once listening stopped
    int m_port = 0;
};

}  // namespace scalelink::testing
