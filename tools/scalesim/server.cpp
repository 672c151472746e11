#include "server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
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

struct Server::Connection {
    int fd = -1;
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
        ::shutdown(c->fd, SHUT_RDWR);
        c->thread.join();
        ::close(c->fd);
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
            if (fd >= 0) {
                // Request and reply are small: send each at once.
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                auto c = std::make_unique<Connection>();
                c->fd = fd;
                c->peer.id = nextId_++;
                Connection* raw = c.get();
                connections_.push_back(std::move(c));
                raw->thread = std::thread([this, raw] { serve(*raw); });
            }
        }
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->done) {
                (*it)->thread.join();
                ::close((*it)->fd);
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        if (idle_) idle_();
    }
}

void Server::serve(Connection& c) {
    FrameAssembler assembler;
    std::vector<std::uint8_t> buf(4096);
    std::vector<std::uint8_t> frame;
    bool open = true;
    while (open && !stopping_) {
        pollfd p[2] = {{c.fd, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        const int r = ::poll(p, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (p[1].revents) break;
        const ssize_t n = ::recv(c.fd, buf.data(), buf.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        assembler.feed(buf.data(), static_cast<std::size_t>(n));
        while (open && assembler.next(frame)) {
            const Answer a = onFrame_(c.peer, std::move(frame));
            if (a.close) {
                ::shutdown(c.fd, SHUT_RDWR);
                open = false;
            } else if (!deliver(c, a)) {
                open = false;
            }
        }
    }
    c.done = true;
}

// One send per reply (the library reads a reply with one receive), unless a
// fault asks for it in two.
bool Server::deliver(Connection& c, const Answer& a) {
    if (a.bytes.empty()) return true;
    if (a.delay.count() > 0 && !waitFor(a.delay)) return false;
    if (a.split && a.bytes.size() >= 2) {
        const std::size_t half = a.bytes.size() / 2;
        return sendAll(c.fd, a.bytes.data(), half) && waitFor(a.pause) &&
               sendAll(c.fd, a.bytes.data() + half, a.bytes.size() - half);
    }
    return sendAll(c.fd, a.bytes.data(), a.bytes.size());
}

}  // namespace scalesim
