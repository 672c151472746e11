// Connection handling and frame reading: a listening socket, a thread per
// connection that cuts whole frames out of the stream, hands each to the
// simulator and sends back the answer it gets, each when it is due.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "answers.h"
#include "simulator.h"

namespace scalesim {

// What a frame's handler knows of the connection it came on. Touched by the
// connection's own thread only.
struct Peer {
    int id = 0;           // 1, 2, ... in order of connection
    ReportCursor cursor;  // the connection's place in a paged report read
};

struct ServerLimits {
    std::chrono::milliseconds idleTimeout{0};  // 0: none
    std::size_t maxConnections = 0;            // 0: none
    // A slow link: each reply leaves this long after its request was read.
    std::chrono::milliseconds latency{0};
};

// Replies a connection keeps waiting for their time; while this many wait,
// it reads no further requests, so a client that floods frames is held back
// by TCP rather than by the simulator's memory.
inline constexpr std::size_t kMaxWaitingReplies = 256;

class Server {
  public:
    // Carries out a frame (its bytes in frame.bytes) and builds its answer
    // into answer, cleared beforehand; both keep their buffers from one frame
    // to the next.
    using FrameHandler = std::function<void(Peer& peer, FrameRecord& frame, Answer& answer)>;

    Server();
    ~Server();  // stops
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens; false with the reason when it cannot.
    bool listen(const std::string& address, std::uint16_t port, std::string& error);
    // Before start.
    void setLimits(ServerLimits limits) { m_limits = limits; }
    ConnectionCounts counts() const;
    // Serves on threads of its own; idle runs on the accept thread about
    // four times a second.
    void start(FrameHandler onFrame, std::function<void()> idle);
    // Ends every connection and thread at once, also one waiting out a delay.
    void stop();
    std::uint16_t port() const { return m_boundPort; }

  private:
    struct Connection;
    struct Outbox;

    void acceptLoop();
    void serve(Connection& c);
    bool sendDue(Connection& c, Outbox& out);
    bool sendEndless(Connection& c);
    void refuse(int fd);

    FrameHandler m_onFrame;
    std::function<void()> m_idle;
    bool m_running = false;
    std::atomic<bool> m_stopping{false};
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    std::uint16_t m_boundPort = 0;
    std::thread m_acceptThread;
    std::list<std::unique_ptr<Connection>> m_connections;  // the accept thread's
    int m_nextId = 1;
    ServerLimits m_limits;
    mutable std::mutex m_countsMu;
    ConnectionCounts m_counts;
};

}  // namespace scalesim
