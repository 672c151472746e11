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
    void setLimits(ServerLimits limits) { limits_ = limits; }
    ConnectionCounts counts() const;
    // Serves on threads of its own; idle runs on the accept thread about
    // four times a second.
    void start(FrameHandler onFrame, std::function<void()> idle);
    // Ends every connection and thread at once, also one waiting out a delay.
    void stop();
    std::uint16_t port() const { return boundPort_; }

  private:
    struct Connection;
    struct Outbox;

    void acceptLoop();
    void serve(Connection& c);
    bool sendDue(Connection& c, Outbox& out);
    bool sendEndless(Connection& c);
    void refuse(int fd);

    FrameHandler onFrame_;
    std::function<void()> idle_;
    bool running_ = false;
    std::atomic<bool> stopping_{false};
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::uint16_t boundPort_ = 0;
    std::thread acceptThread_;
    std::list<std::unique_ptr<Connection>> connections_;  // the accept thread's
    int nextId_ = 1;
    ServerLimits limits_;
    mutable std::mutex countsMu_;
    ConnectionCounts counts_;
};

}  // namespace scalesim
