#include "server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "wire.h"

namespace scalesim {
namespace {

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
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t len = sizeof addr;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 16) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        error = "cannot listen on " + address + ":" + std::to_string(port) + ": " +
                std::strerror(errno);
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    boundPort_ = ntohs(addr.sin_port);
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    return true;
}

void Server::start(FrameHandler onFrame, std::function<void()> idle) {
    onFrame_ = std::move(onFrame);
    idle_ = std::move(idle);
    stopping_ = false;
    running_ = true;
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

void Server::stop() {
    if (!running_) return;
    stopping_ = true;
    // Nobody reads the pipe, so it stays readable and wakes every poll.
    const char byte = 1;
    [[maybe_unused]] const ssize_t w = ::write(wakePipe_[1], &byte, 1);
    { std::lock_guard<std::mutex> lock(waitMu_); }
    waitCv_.notify_all();
    acceptThread_.join();
    for (auto& c : connections_) {
        const int fd = c->fd;
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        c->thread.join();
        if (c->fd >= 0) ::close(c->fd);
    }
    connections_.clear();
    ::close(listenFd_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    listenFd_ = wakePipe_[0] = wakePipe_[1] = -1;
    running_ = false;
}

bool Server::waitFor(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> lock(waitMu_);
    return !waitCv_.wait_for(lock, d, [this] { return stopping_.load(); });
}

void Server::acceptLoop() {
    while (!stopping_) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        const int r = ::poll(p, 2, 250);
        if (r < 0 && errno != EINTR) break;
        if (p[1].revents) break;
        if (r > 0 && (p[0].revents & POLLIN)) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            std::size_t open = 0;
            for (const auto& c : connections_) open += c->done ? 0 : 1;
            if (fd >= 0 && limits_.maxConnections > 0 && open >= limits_.maxConnections) {
                refuse(fd);
            } else if (fd >= 0) {
                // Request and reply are small: send each at once.
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                auto c = std::make_unique<Connection>();
                c->fd = fd;
                c->peer.id = nextId_++;
                Connection* raw = c.get();
                connections_.push_back(std::move(c));
                {
                    std::lock_guard<std::mutex> lock(countsMu_);
                    ++counts_.accepted;
                    ++counts_.open;
                }
                raw->thread = std::thread([this, raw] { serve(*raw); });
            }
        }
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->done) {
                (*it)->thread.join();
                if ((*it)->fd >= 0) ::close((*it)->fd);
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        if (idle_) idle_();
    }
}

ConnectionCounts Server::counts() const {
    std::lock_guard<std::mutex> lock(countsMu_);
    return counts_;
}

// Turned away at once: reset, so the client sees it at its first receive.
void Server::refuse(int fd) {
    std::size_t refused = 0;
    {
        std::lock_guard<std::mutex> lock(countsMu_);
        refused = ++counts_.refused;
    }
    resetAndClose(fd);
    std::fprintf(stderr,
                 "scalesim: connection refused: %zu connections open (--max-connections); "
                 "%zu refused so far\n",
                 limits_.maxConnections, refused);
}

void Server::serve(Connection& c) {
    FrameAssembler assembler;
    std::vector<std::uint8_t> buf(4096);
    std::vector<std::uint8_t> frame;
    bool open = true;
    const int idleMs =
        limits_.idleTimeout.count() > 0
            ? static_cast<int>(std::min<long long>(limits_.idleTimeout.count(), 24LL * 3600 * 1000))
            : -1;
    while (open && !stopping_) {
        pollfd p[2] = {{c.fd, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        const int r = ::poll(p, 2, idleMs);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (p[1].revents) break;
        if (r == 0) {
            std::fprintf(stderr, "scalesim: connection %d idle for %d ms, closed\n", c.peer.id,
                         idleMs);
            std::lock_guard<std::mutex> lock(countsMu_);
            ++counts_.idleClosed;
            break;
        }
        const ssize_t n = ::recv(c.fd, buf.data(), buf.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        assembler.feed(buf.data(), static_cast<std::size_t>(n));
        while (open && assembler.next(frame)) {
            const Answer a = onFrame_(c.peer, std::move(frame));
            if (a.reset) {
                resetAndClose(c.fd.exchange(-1));
                open = false;
            } else if (a.close) {
                ::shutdown(c.fd, SHUT_RDWR);
                open = false;
            } else if (!deliver(c, a) || (a.endless && !sendEndless(c))) {
                open = false;
            }
        }
    }
    // A connection that ends here is closed now, not when the accept
    // thread next looks: a peer waiting on it sees the end at once.
    if (c.fd >= 0) ::shutdown(c.fd, SHUT_WR);
    {
        std::lock_guard<std::mutex> lock(countsMu_);
        --counts_.open;
    }
    c.done = true;
}

// Garbage until the peer goes or the server stops; false then.
bool Server::sendEndless(Connection& c) {
    const std::vector<std::uint8_t> chunk(1024, 0xA5);
    while (!stopping_) {
        if (!sendAll(c.fd, chunk.data(), chunk.size())) return false;
    }
    return false;
}

// One send per reply (the library reads a reply with one receive), unless a
// fault asks for it in two.
bool Server::deliver(Connection& c, const Answer& a) {
    if (a.bytes.empty()) return true;
    if (a.delay.count() > 0 && !waitFor(a.delay)) return false;
    if (a.trickle) {
        for (std::size_t i = 0; i < a.bytes.size(); ++i) {
            if ((i > 0 && !waitFor(a.pause)) || !sendAll(c.fd, &a.bytes[i], 1)) return false;
        }
        return true;
    }
    if (a.split && a.bytes.size() >= 2) {
        const std::size_t first =
            a.splitAt > 0 ? std::min(a.splitAt, a.bytes.size()) : a.bytes.size() / 2;
        return sendAll(c.fd, a.bytes.data(), first) && waitFor(a.pause) &&
               sendAll(c.fd, a.bytes.data() + first, a.bytes.size() - first);
    }
    return sendAll(c.fd, a.bytes.data(), a.bytes.size());
}

}  // namespace scalesim
