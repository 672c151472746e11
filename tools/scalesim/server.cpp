#include "server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "wire.h"

namespace scalesim {
namespace {

using Clock = std::chrono::steady_clock;

bool sendAll(int fd, const std::uint8_t* data, std::size_t len) {
    while (len > 0) {
        const ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// A reset: SO_LINGER 0 makes the close send RST rather than FIN.
void resetAndClose(int fd) {
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

struct Server::Connection {
    std::atomic<int> fd{-1};  // -1 once the connection's own thread closed it
    std::thread thread;
    std::atomic<bool> done{false};
    Peer peer;
};

Server::Server() = default;

Server::~Server() {
    stop();
}

bool Server::listen(const std::string& address, std::uint16_t port, std::string& error) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        error = "not an IPv4 address: " + address;
        return false;
    }
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t len = sizeof addr;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, 16) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        error = "cannot listen on " + address + ":" + std::to_string(port) + ": " +
                std::strerror(errno);
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    m_boundPort = ntohs(addr.sin_port);
    if (::pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    return true;
}

void Server::start(FrameHandler onFrame, std::function<void()> idle) {
    m_onFrame = std::move(onFrame);
    m_idle = std::move(idle);
    m_stopping = false;
    m_running = true;
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

void Server::stop() {
    if (!m_running) return;
    m_stopping = true;
    // Nobody reads the pipe, so it stays readable and wakes every poll.
    const char byte = 1;
    [[maybe_unused]] const ssize_t w = ::write(m_wakePipe[1], &byte, 1);
    m_acceptThread.join();
    for (auto& c : m_connections) {
        const int fd = c->fd;
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        c->thread.join();
        if (c->fd >= 0) ::close(c->fd);
    }
    m_connections.clear();
    ::close(m_listenFd);
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
    m_listenFd = m_wakePipe[0] = m_wakePipe[1] = -1;
    m_running = false;
}

void Server::acceptLoop() {
    while (!m_stopping) {
        pollfd p[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        const int r = ::poll(p, 2, 250);
        if (r < 0 && errno != EINTR) break;
        if (p[1].revents) break;
        if (r > 0 && (p[0].revents & POLLIN)) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            std::size_t open = 0;
            for (const auto& c : m_connections) open += c->done ? 0 : 1;
            if (fd >= 0 && m_limits.maxConnections > 0 && open >= m_limits.maxConnections) {
                refuse(fd);
            } else if (fd >= 0) {
                // Request and reply are small: send each at once.
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                auto c = std::make_unique<Connection>();
                c->fd = fd;
                c->peer.id = m_nextId++;
                Connection* raw = c.get();
                m_connections.push_back(std::move(c));
                {
                    std::lock_guard<std::mutex> lock(m_countsMu);
                    ++m_counts.accepted;
                    ++m_counts.open;
                }
                raw->thread = std::thread([this, raw] { serve(*raw); });
            }
        }
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if ((*it)->done) {
                (*it)->thread.join();
                if ((*it)->fd >= 0) ::close((*it)->fd);
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
        if (m_idle) m_idle();
    }
}

ConnectionCounts Server::counts() const {
    std::lock_guard<std::mutex> lock(m_countsMu);
    return m_counts;
}

// Turned away at once: reset, so the client sees it at its first receive.
void Server::refuse(int fd) {
    std::size_t refused = 0;
    {
        std::lock_guard<std::mutex> lock(m_countsMu);
        refused = ++m_counts.refused;
    }
    resetAndClose(fd);
    std::fprintf(stderr,
                 "scalesim: connection refused: %zu connections open (--max-connections); "
                 "%zu refused so far\n",
                 m_limits.maxConnections, refused);
}

// Replies waiting for their time, oldest first: a ring of at most
// kMaxWaitingReplies slots whose slots keep their buffers from one reply to
// the next. It grows only as far as the client keeps frames in flight, so a
// connection that waits for each reply holds one slot, not all of them.
struct Server::Outbox {
    struct Pending {
        Clock::time_point due;
        Answer answer;
        std::size_t sent = 0;  // bytes of the answer already sent
    };
    std::vector<Pending> slots = std::vector<Pending>(1);
    std::size_t head = 0;
    std::size_t count = 0;
    // When the scale is done with the frames so far: a delayed reply holds
    // back the replies after it, as a scale answers one frame at a time.
    Clock::time_point scaleFree{};

    bool empty() const { return count == 0; }
    bool full() const { return count == kMaxWaitingReplies; }
    Pending& front() { return slots[head]; }
    // The slot after the last: filled first, then queued with push. A ring
    // that is full but may grow is unrolled first, so its order stays.
    Pending& next() {
        if (count == slots.size()) {
            std::rotate(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(head),
                        slots.end());
            head = 0;
            slots.emplace_back();
        }
        return slots[(head + count) % slots.size()];
    }
    void push() { ++count; }
    // Emptied, the ring starts again at its first slot: a client that waits
    // for each reply is served from one slot, one with N frames in flight
    // from N, and their buffers are already big enough the next time.
    void pop() { head = --count == 0 ? 0 : (head + 1) % slots.size(); }
};

void Server::serve(Connection& c) {
    FrameAssembler assembler;
    std::vector<std::uint8_t> buf(4096);
    FrameRecord frame;
    auto out = std::make_unique<Outbox>();
    Clock::time_point lastRead{};
    // Bytes that are not yet a whole frame must become one within the idle
    // time-out of the first of them: a client that trickles a frame it never
    // finishes would otherwise hold its slot for ever, each byte restarting
    // the socket's receive time-out.
    bool pending = false;
    Clock::time_point pendingSince{};
    bool open = true;
    bool closing = false;  // a close or reset is queued: read nothing more
    bool eof = false;      // the peer sends no more; what is queued still goes
    const int idleMs = m_limits.idleTimeout.count() > 0
                           ? static_cast<int>(std::min<long long>(m_limits.idleTimeout.count(),
                                                                  24LL * 3600 * 1000))
                           : -1;
    if (idleMs > 0) {
        const timeval idle{idleMs / 1000, (idleMs % 1000) * 1000};
        ::setsockopt(c.fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
    }
    while (open && !m_stopping) {
        // Carry out the frames read so far while their replies have room. A
        // frame still in the assembler came with the last receive: it is
        // taken before anything more is read.
        while (!closing && !out->full() && assembler.next(frame.bytes)) {
            pending = false;
            Outbox::Pending& p = out->next();
            p.answer.clear();
            m_onFrame(c.peer, frame, p.answer);
            const Answer& a = p.answer;
            const bool ends = a.close || a.reset || a.closeAfter;
            if (a.bytes.empty() && !ends) continue;
            Clock::time_point ready = std::max(lastRead, out->scaleFree);
            if (!a.bytes.empty()) ready += a.delay;
            out->scaleFree = ready;
            p.due = ready + m_limits.latency;
            p.sent = 0;
            out->push();
            closing = ends;
            if (!sendDue(c, *out)) {
                open = false;
                break;
            }
        }
        if (!open || (eof && out->empty())) break;
        // What is left of the last receive begins the next frame.
        if (!pending && assembler.holdsBytes()) {
            pending = true;
            pendingSince = lastRead;
        }
        const bool reading = !closing && !eof && !out->full();
        // The time-out runs only while this end reads.
        if (pending && !reading) pendingSince = Clock::now();
        const bool frameDue = reading && pending && idleMs > 0;
        bool readable = reading && out->empty() && !frameDue;
        if (!readable) {
            // Replies wait: until the first is due, or (when there is room
            // for more) until a request comes, or until the frame begun must
            // be whole.
            Clock::time_point until = Clock::time_point::max();
            if (!out->empty()) until = out->front().due;
            if (frameDue) {
                until = std::min(until, pendingSince + std::chrono::milliseconds(idleMs));
            }
            int timeoutMs = -1;
            if (until != Clock::time_point::max()) {
                const auto wait =
                    std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
                timeoutMs = static_cast<int>(std::max<long long>(0, wait.count()));
            }
            pollfd p[2] = {{c.fd, static_cast<short>(reading ? POLLIN : 0), 0},
                           {m_wakePipe[0], POLLIN, 0}};
            const int r = ::poll(p, 2, timeoutMs);
            if (r < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (p[1].revents) break;
            readable = (p[0].revents & POLLIN) != 0;
            if (!readable && (p[0].revents & (POLLERR | POLLHUP))) break;
            if (!readable && frameDue &&
                Clock::now() >= pendingSince + std::chrono::milliseconds(idleMs)) {
                std::fprintf(stderr,
                             "scalesim: connection %d sent no whole frame within %d ms of its "
                             "first byte, closed\n",
                             c.peer.id, idleMs);
                std::lock_guard<std::mutex> lock(m_countsMu);
                ++m_counts.idleClosed;
                break;
            }
        }
        // With nothing to send the thread waits in the receive itself, one
        // system call a request: the idle time-out is the socket's receive
        // time-out, and stop shuts the socket down.
        if (readable) {
            const ssize_t n = ::recv(c.fd, buf.data(), buf.size(), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && out->empty()) {
                std::fprintf(stderr, "scalesim: connection %d idle for %d ms, closed\n", c.peer.id,
                             idleMs);
                std::lock_guard<std::mutex> lock(m_countsMu);
                ++m_counts.idleClosed;
                break;
            }
            if (n < 0) break;
            if (n == 0) {
                eof = true;
            } else {
                lastRead = Clock::now();
                if (!pending) {
                    pending = true;
                    pendingSince = lastRead;
                }
                assembler.feed(buf.data(), static_cast<std::size_t>(n));
            }
        }
        if (!sendDue(c, *out)) break;
    }
    // A connection that ends here is closed now, not when the accept
    // thread next looks: a peer waiting on it sees the end at once.
    if (c.fd >= 0) ::shutdown(c.fd, SHUT_WR);
    {
        std::lock_guard<std::mutex> lock(m_countsMu);
        --m_counts.open;
    }
    c.done = true;
}

// Garbage until the peer goes or the server stops; false then.
bool Server::sendEndless(Connection& c) {
    std::uint8_t chunk[1024];
    std::memset(chunk, 0xA5, sizeof chunk);
    while (!m_stopping) {
        if (!sendAll(c.fd, chunk, sizeof chunk)) return false;
    }
    return false;
}

// Sends the replies whose time has come, in order; false when the
// connection is to end. One send per reply (the library reads a reply with
// one receive), unless a fault asks for it in two or byte by byte: then the
// rest of it is due a pause later, and the replies behind it wait.
bool Server::sendDue(Connection& c, Outbox& out) {
    while (!out.empty()) {
        Outbox::Pending& p = out.front();
        const Clock::time_point now = Clock::now();
        if (p.due > now) return true;
        const Answer& a = p.answer;
        if (a.reset) {
            resetAndClose(c.fd.exchange(-1));
            return false;
        }
        if (a.close) {
            ::shutdown(c.fd, SHUT_RDWR);
            return false;
        }
        std::size_t n = a.bytes.size() - p.sent;
        if (a.trickle) {
            n = 1;
        } else if (a.split && a.bytes.size() >= 2 && p.sent == 0) {
            n = a.splitAt > 0 ? std::min(a.splitAt, a.bytes.size()) : a.bytes.size() / 2;
        }
        if (a.closeAfter) {
            // The reply and the close in one segment: the peer sees the close
            // as soon as it has the reply, never a moment after it.
            const int cork = 1;
            ::setsockopt(c.fd, IPPROTO_TCP, TCP_CORK, &cork, sizeof cork);
        }
        if (!sendAll(c.fd, a.bytes.data() + p.sent, n)) return false;
        p.sent += n;
        if (p.sent < a.bytes.size()) {
            p.due = now + a.pause;
            continue;
        }
        if (a.endless && !sendEndless(c)) return false;
        if (a.closeAfter) {
            ::shutdown(c.fd, SHUT_RDWR);
            return false;
        }
        out.pop();
    }
    return true;
}

}  // namespace scalesim
