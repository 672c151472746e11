// A platform table with no network behind it, for the fuzz targets that go
// through the line exports: every connection succeeds at once, sends are
// taken whole (or fail once a budget is spent), and receives hand out a
// scripted stream of reply bytes in pieces of scripted sizes. A receive
// with nothing left is a time-out that costs no time, so no input waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "protocol/frame.h"
#include "protocol/request_frame.h"

namespace fuzzing {

struct FakeNetwork {
    std::vector<std::uint8_t> replies;  // what the "scale" sends, in order
    std::size_t at = 0;
    std::vector<std::size_t> pieces;  // receive sizes, used in turn (empty: all at once)
    std::size_t piece = 0;
    bool acknowledgeEveryFrame = false;  // add one 6 per frame sent
    int sendsLeft = 1000;                // then sends fail, which ends any loop
    bool connects = true;

    void reset() { *this = FakeNetwork{}; }
};

inline FakeNetwork& fakeNetwork() {
    static FakeNetwork net;
    return net;
}

inline void installFakeNetwork() {
    namespace p = scalelink::platform;
    p::Backend& b = p::backend();
    b.startNetworking = [] { return true; };
    b.socketCreate = []() -> p::Socket { return 1000; };
    b.socketConnect = [](p::Socket, std::uint32_t, std::uint16_t, int) {
        return fakeNetwork().connects ? 0 : -1;
    };
    b.socketSend = [](p::Socket, const char* data, int len) {
        FakeNetwork& n = fakeNetwork();
        if (n.sendsLeft-- <= 0) return -1;
        if (n.acknowledgeEveryFrame) {
            const int frames = scalelink::protocol::frameCount(
                reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(len));
            n.replies.insert(n.replies.end(), static_cast<std::size_t>(frames > 0 ? frames : 1),
                             scalelink::protocol::kAck);
        }
        return len;
    };
    b.socketWaitReadable = [](p::Socket, int) {
        const FakeNetwork& n = fakeNetwork();
        return n.at < n.replies.size() ? 1 : 0;
    };
    b.socketRecv = [](p::Socket, char* buf, int size) {
        FakeNetwork& n = fakeNetwork();
        std::size_t len = n.replies.size() - n.at;
        if (!n.pieces.empty()) {
            const std::size_t want = n.pieces[n.piece++ % n.pieces.size()];
            if (want < len) len = want;
        }
        if (len > static_cast<std::size_t>(size)) len = static_cast<std::size_t>(size);
        for (std::size_t i = 0; i < len; ++i) buf[i] = static_cast<char>(n.replies[n.at + i]);
        n.at += len;
        return static_cast<int>(len);
    };
    b.socketSetRecvTimeout = [](p::Socket, int) { return 0; };
    b.socketReceive = [](p::Socket s, char* buf, int size, int, bool) {
        const FakeNetwork& n = fakeNetwork();
        return n.at < n.replies.size() ? p::backend().socketRecv(s, buf, size) : p::kRecvTimedOut;
    };
    b.socketShutdown = [](p::Socket) {};
    b.socketClose = [](p::Socket) {};
    b.lastSocketError = [] { return 10061; };
    b.resolveHost = [](const char*, std::uint32_t*) { return false; };
    b.icmpAvailable = [] { return false; };
    b.sleepMs = [](int) {};
}

// Receive sizes from the input's bytes: 1 to 64 bytes each.
inline std::vector<std::size_t> piecesFrom(const std::uint8_t* data, std::size_t len) {
    std::vector<std::size_t> pieces;
    for (std::size_t i = 0; i < len; ++i) pieces.push_back(1 + data[i] % 64);
    return pieces;
}

}  // namespace fuzzing
