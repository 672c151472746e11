// POSIX backend of the platform layer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <iconv.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/utf8_walk.h"

namespace scalelink::platform {

namespace {

thread_local unsigned tLastError = 0;

void sleepMs(int ms) {
    if (ms <= 0) return;
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

std::int64_t monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void setLastError(unsigned code) {
    tLastError = code;
}
unsigned getLastError() {
    return tLastError;
}

bool localTime(LocalTime* out) {
    time_t now = time(nullptr);
    struct tm parts;
    if (now == static_cast<time_t>(-1) || localtime_r(&now, &parts) == nullptr) return false;
    *out = {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
            parts.tm_hour,        parts.tm_min,     parts.tm_sec};
    return true;
}

const bool* leadByteTable() {
    return leadByteTableOf(codePage());
}

// ---- Code pages, through iconv ----

int noAnsiCodePage() {
    return 0;
}

// The iconv name of a code page of knownCodePage.
void iconvName(int page, char (&name)[16]) {
    if (page >= 28591 && page <= 28599) {
        std::snprintf(name, sizeof name, "ISO-8859-%d", page - 28590);
    } else if (page == 28605) {
        std::snprintf(name, sizeof name, "ISO-8859-15");
    } else {
        std::snprintf(name, sizeof name, "CP%d", page);
    }
}

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Opening a converter loads and looks up tables: each thread keeps both
// directions of the few code pages it used last (a descriptor serves one
// thread at a time).
struct PagePair {
    int page = 0;
    iconv_t toPage = kNoConverter;    // from UTF-8
    iconv_t fromPage = kNoConverter;  // to UTF-8
};

class Converters {
  public:
    ~Converters() {
        for (PagePair& s : m_slots) close(s);
    }
    // Both converters of page, reset; null when the system lacks either.
    const PagePair* get(int page) {
        for (PagePair& s : m_slots) {
            if (s.toPage != kNoConverter && s.page == page) {
                iconv(s.toPage, nullptr, nullptr, nullptr, nullptr);
                iconv(s.fromPage, nullptr, nullptr, nullptr, nullptr);
                return &s;
            }
        }
        char name[16];
        iconvName(page, name);
        PagePair opened{page, iconv_open(name, "UTF-8"), iconv_open("UTF-8", name)};
        if (opened.toPage == kNoConverter || opened.fromPage == kNoConverter) {
            close(opened);
            return nullptr;
        }
        PagePair& s = m_slots[m_next];
        m_next = (m_next + 1) % m_slots.size();
        close(s);
        s = opened;
        return &s;
    }

  private:
    static void close(PagePair& s) {
        if (s.toPage != kNoConverter) iconv_close(s.toPage);
        if (s.fromPage != kNoConverter) iconv_close(s.fromPage);
        s = {};
    }
    std::array<PagePair, 4> m_slots{};
    std::size_t m_next = 0;
};

thread_local Converters tConverters;

// Whether the len bytes of one character in the code page decode to the n
// bytes of UTF-8 it came from.
bool roundTrips(iconv_t fromPage, char* bytes, std::size_t len, const char* utf8, std::size_t n) {
    char back[8];
    char* inp = bytes;
    std::size_t inLeft = len;
    char* outp = back;
    std::size_t outLeft = sizeof back;
    const std::size_t done = iconv(fromPage, &inp, &inLeft, &outp, &outLeft);
    iconv(fromPage, nullptr, nullptr, nullptr, nullptr);
    return done != static_cast<std::size_t>(-1) && inLeft == 0 &&
           static_cast<std::size_t>(outp - back) == n && std::memcmp(back, utf8, n) == 0;
}

// The converters of a code page, or null with the result that says so.
const PagePair* convertersOf(int page, TextResult& result) {
    const PagePair* pair = tConverters.get(page);
    if (!pair) result.status = TextResult::kUnknownPage;
    return pair;
}

TextResult utf8ToCodePage(int page, std::string_view utf8, bool replace, std::string& out) {
    TextResult result;
    out.clear();
    const PagePair* pair = convertersOf(page, result);
    if (!pair) return result;
    const iconv_t cd = pair->toPage;
    // One character at a time: iconv's count of irreversible conversions
    // then tells which one it only approximated.
    return encodeEachCharacter(
        utf8, replace, out,
        [cd, pair](const char* character, std::size_t n, char* bytes, std::size_t cap) {
            char in[4];
            std::memcpy(in, character, n);
            char* inp = in;
            std::size_t inLeft = n;
            char* outp = bytes;
            std::size_t outLeft = cap;
            const std::size_t done = iconv(cd, &inp, &inLeft, &outp, &outLeft);
            // Some of iconv's tables also take a look-alike without counting
            // it (U+203E as "~" in 932): a character counts only if its bytes
            // give it back.
            const std::size_t len = static_cast<std::size_t>(outp - bytes);
            if (done == 0 && inLeft == 0 && roundTrips(pair->fromPage, bytes, len, in, n))
                return len;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            return std::size_t{0};
        });
}

TextResult codePageToUtf8(int page, std::string_view bytes, std::string& out) {
    TextResult result;
    out.clear();
    const PagePair* pair = convertersOf(page, result);
    if (!pair) return result;
    const iconv_t cd = pair->fromPage;
    // A byte of these code pages is at most three bytes of UTF-8.
    out.resize(bytes.size() * 3 + 4);
    std::string in(bytes);
    char* inp = in.data();
    std::size_t inLeft = in.size();
    char* outp = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1)) continue;
        if (errno == E2BIG) {
            const std::size_t used = static_cast<std::size_t>(outp - out.data());
            out.resize(out.size() * 2);
            outp = out.data() + used;
            outLeft = out.size() - used;
            continue;
        }
        // EILSEQ: an undefined byte or pair; EINVAL: a lead byte at the end.
        result.status = TextResult::kBadInput;
        result.offset = static_cast<std::size_t>(inp - in.data());
        out.clear();
        return result;
    }
    out.resize(static_cast<std::size_t>(outp - out.data()));
    return result;
}

// ---- TCP sockets ----

bool startNetworking() {
    return true;
}

int toFd(Socket s) {
    return static_cast<int>(s);
}

Socket socketCreate() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return kInvalidSocket;
    // Request and reply: every frame should leave at once.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

sockaddr_in ipv4Peer(std::uint32_t address, std::uint16_t port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;
    return peer;
}

int pollFor(int fd, short events, int timeoutMs);

// A non-blocking connect whose outcome is waited for: a scale whose port
// drops the handshake must not hold the caller for the kernel's retries.
int socketConnect(Socket s, std::uint32_t address, std::uint16_t port, int timeoutMs) {
    const int fd = toFd(s);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
    const sockaddr_in peer = ipv4Peer(address, port);
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        // An interrupted connect goes on in the background as well.
        error = errno == EINPROGRESS || errno == EINTR ? 0 : errno;
        if (error == 0) {
            const int ready = pollFor(fd, POLLOUT, timeoutMs);
            socklen_t size = sizeof error;
            if (ready == 0) {
                error = ETIMEDOUT;
            } else if (ready < 0) {
                error = errno;
            } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
                error = errno;
            }
        }
    }
    ::fcntl(fd, F_SETFL, flags);
    if (error == 0) return 0;
    errno = error;
    return -1;
}

int socketSend(Socket s, const char* data, int len) {
    if (len < 0) {
        errno = EINVAL;
        return -1;
    }
    ssize_t n;
    do {
        n = ::send(toFd(s), data, static_cast<std::size_t>(len), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline, never negative.
int msLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// poll on one descriptor, resumed after signals until the time-out is used up.
int pollFor(int fd, short events, int timeoutMs) {
    if (timeoutMs < 0) timeoutMs = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd p{fd, events, 0};
    for (;;) {
        const int r = ::poll(&p, 1, timeoutMs);
        if (r >= 0) {
            if (r > 0 && (p.revents & POLLNVAL)) {
                errno = EBADF;
                return -1;
            }
            return r > 0 ? 1 : 0;
        }
        if (errno != EINTR) return -1;
        timeoutMs = msLeft(deadline);
    }
}

// Readable as select sees it: data, end of stream or an error to collect.
int socketWaitReadable(Socket s, int timeoutMs) {
    if (s == kInvalidSocket) {
        errno = EBADF;
        return -1;
    }
    return pollFor(toFd(s), POLLIN, timeoutMs);
}

int socketRecv(Socket s, char* buf, int size) {
    if (size < 0) {
        errno = EINVAL;
        return -1;
    }
    ssize_t n;
    do {
        n = ::recv(toFd(s), buf, static_cast<std::size_t>(size), 0);
    } while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

int socketSetRecvTimeout(Socket s, int timeoutMs) {
    const timeval limit{timeoutMs / 1000, static_cast<suseconds_t>(timeoutMs % 1000) * 1000};
    return ::setsockopt(toFd(s), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0 ? 0 : -1;
}

bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

// One system call for the usual cases: a non-blocking receive for what
// already waits, a blocking one under SO_RCVTIMEO for the whole wait; poll
// and receive only for other waits.
int socketReceive(Socket s, char* buf, int size, int timeoutMs, bool bounded) {
    if (size < 0 || s == kInvalidSocket) {
        errno = size < 0 ? EINVAL : EBADF;
        return -1;
    }
    const int fd = toFd(s);
    const auto len = static_cast<std::size_t>(size);
    if (timeoutMs <= 0 && size > 0) {
        ssize_t n;
        do {
            n = ::recv(fd, buf, len, MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && wouldBlock(errno)) return kRecvTimedOut;
        return static_cast<int>(n);
    }
    if (timeoutMs < 0) timeoutMs = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (bounded && size > 0) {
        const ssize_t n = ::recv(fd, buf, len, 0);
        if (n >= 0) return static_cast<int>(n);
        if (wouldBlock(errno)) return kRecvTimedOut;
        if (errno != EINTR) return -1;
        // A signal cut the wait short: the rest of it below.
        timeoutMs = msLeft(deadline);
    }
    const int ready = pollFor(fd, POLLIN, timeoutMs);
    if (ready <= 0) return ready < 0 ? -1 : kRecvTimedOut;
    return socketRecv(s, buf, size);
}

void socketShutdown(Socket s) {
    ::shutdown(toFd(s), SHUT_RDWR);
}

void socketClose(Socket s) {
    ::close(toFd(s));
}

int lastSocketError() {
    return socketErrorOf(errno);
}

std::uint32_t inetAddr(const char* text) {
    if (!text) return kNoAddress;
    return ::inet_addr(text);
}

bool resolveHost(const char* name, std::uint32_t* address) {
    if (!name || !address) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return false;
    bool ok = false;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            *address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            ok = true;
            break;
        }
    }
    ::freeaddrinfo(found);
    return ok;
}

// ---- ICMP echo ----

constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kEchoRequest = 8;
constexpr int kIcmpHeader = 8;
constexpr int kMaxEchoData = 1024;

// An ICMP socket of either kind: an ICMP datagram socket needs no privilege
// where the system's ping group range allows it; a raw socket needs
// CAP_NET_RAW. The kernel owns the identifier of a datagram socket.
struct IcmpSocket {
    int fd = -1;
    bool datagram = false;
};

IcmpSocket openIcmp() {
    IcmpSocket s;
    s.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s.fd >= 0) {
        s.datagram = true;
        return s;
    }
    s.fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    return s;
}

bool icmpAvailable() {
    const IcmpSocket s = openIcmp();
    if (s.fd < 0) return false;
    ::close(s.fd);
    return true;
}

std::uint16_t internetChecksum(const std::uint8_t* p, std::size_t n) {
    std::uint32_t sum = 0;
    for (; n > 1; p += 2, n -= 2) sum += static_cast<std::uint32_t>(p[0] << 8 | p[1]);
    if (n) sum += static_cast<std::uint32_t>(p[0] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

std::atomic<std::uint16_t> gEchoSequence{1};

// The echo reply to our request, if this packet is one. Raw sockets see
// every ICMP packet of the host, including other programs' replies and our
// own request on the loopback, so type, identifier and sequence all count.
bool matchReply(const std::uint8_t* packet, int size, const IcmpSocket& s, std::uint16_t id,
                std::uint16_t seq, EchoResult* result) {
    int offset = 0;
    if (!s.datagram) {
        if (size < 20) return false;
        offset = (packet[0] & 0x0F) * 4;
        if (offset < 20) return false;
    }
    if (size - offset < kIcmpHeader) return false;
    const std::uint8_t* icmp = packet + offset;
    if (icmp[0] != kEchoReply || icmp[1] != 0) return false;
    const std::uint16_t replyId = static_cast<std::uint16_t>(icmp[4] << 8 | icmp[5]);
    const std::uint16_t replySeq = static_cast<std::uint16_t>(icmp[6] << 8 | icmp[7]);
    if (replySeq != seq || (!s.datagram && replyId != id)) return false;
    int dataSize = size - offset - kIcmpHeader;
    if (dataSize > static_cast<int>(sizeof result->data)) dataSize = sizeof result->data;
    std::memcpy(result->data, icmp + kIcmpHeader, static_cast<std::size_t>(dataSize));
    result->dataSize = dataSize;
    result->replies = 1;
    return true;
}

bool icmpEcho(std::uint32_t address, const void* data, int len, int ttl, int timeoutMs,
              EchoResult* result) {
    if (!result || len < 0 || len > kMaxEchoData || (len > 0 && !data)) return false;
    *result = EchoResult{};
    const IcmpSocket s = openIcmp();
    if (s.fd < 0) return false;
    ::setsockopt(s.fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);

    const std::uint16_t id = static_cast<std::uint16_t>(::getpid() & 0xFFFF);
    const std::uint16_t seq = gEchoSequence.fetch_add(1, std::memory_order_relaxed);
    std::uint8_t request[kIcmpHeader + kMaxEchoData] = {};
    request[0] = kEchoRequest;
    request[4] = static_cast<std::uint8_t>(id >> 8);
    request[5] = static_cast<std::uint8_t>(id);
    request[6] = static_cast<std::uint8_t>(seq >> 8);
    request[7] = static_cast<std::uint8_t>(seq);
    if (len > 0) std::memcpy(request + kIcmpHeader, data, static_cast<std::size_t>(len));
    const std::size_t requestSize = kIcmpHeader + static_cast<std::size_t>(len);
    const std::uint16_t sum = internetChecksum(request, requestSize);
    request[2] = static_cast<std::uint8_t>(sum >> 8);
    request[3] = static_cast<std::uint8_t>(sum);

    const sockaddr_in peer = ipv4Peer(address, 0);
    if (::sendto(s.fd, request, requestSize, 0, reinterpret_cast<const sockaddr*>(&peer),
                 sizeof peer) < 0) {
        ::close(s.fd);
        return true;  // no reply
    }

    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    std::uint8_t packet[1600];
    for (;;) {
        const int ready = pollFor(s.fd, POLLIN, msLeft(deadline));
        if (ready <= 0) break;
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t n = ::recvfrom(s.fd, packet, sizeof packet, 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;
        }
        if (from.sin_addr.s_addr == address &&
            matchReply(packet, static_cast<int>(n), s, id, seq, result))
            break;
        if (msLeft(deadline) == 0) break;
    }
    ::close(s.fd);
    return true;
}

}  // namespace

// Hosts are written against the Windows Sockets codes, so socket errors carry
// those on every system: one row per errno that a socket call can give.
// EAGAIN and EWOULDBLOCK (like EOPNOTSUPP and ENOTSUP) may be one number.
int socketErrorOf(int posixErrno) {
    struct Row {
        int posix;
        int winsock;
    };
    static constexpr Row kRows[] = {
        {EINTR, 10004},            // WSAEINTR
        {EBADF, 10009},            // WSAEBADF
        {EACCES, 10013},           // WSAEACCES
        {EPERM, 10013},            // a firewall's refusal: WSAEACCES as well
        {EFAULT, 10014},           // WSAEFAULT
        {EINVAL, 10022},           // WSAEINVAL
        {EMFILE, 10024},           // WSAEMFILE
        {ENFILE, 10024},           // the system's table is full: WSAEMFILE as well
        {EWOULDBLOCK, 10035},      // WSAEWOULDBLOCK
        {EAGAIN, 10035},           // WSAEWOULDBLOCK
        {EINPROGRESS, 10036},      // WSAEINPROGRESS
        {EALREADY, 10037},         // WSAEALREADY
        {ENOTSOCK, 10038},         // WSAENOTSOCK
        {EDESTADDRREQ, 10039},     // WSAEDESTADDRREQ
        {EMSGSIZE, 10040},         // WSAEMSGSIZE
        {EPROTOTYPE, 10041},       // WSAEPROTOTYPE
        {ENOPROTOOPT, 10042},      // WSAENOPROTOOPT
        {EPROTONOSUPPORT, 10043},  // WSAEPROTONOSUPPORT
        {ESOCKTNOSUPPORT, 10044},  // WSAESOCKTNOSUPPORT
        {EOPNOTSUPP, 10045},       // WSAEOPNOTSUPP
        {ENOTSUP, 10045},          // WSAEOPNOTSUPP
        {EPFNOSUPPORT, 10046},     // WSAEPFNOSUPPORT
        {EAFNOSUPPORT, 10047},     // WSAEAFNOSUPPORT
        {EADDRINUSE, 10048},       // WSAEADDRINUSE
        {EADDRNOTAVAIL, 10049},    // WSAEADDRNOTAVAIL
        {ENETDOWN, 10050},         // WSAENETDOWN
        {ENETUNREACH, 10051},      // WSAENETUNREACH
        {ENETRESET, 10052},        // WSAENETRESET
        {ECONNABORTED, 10053},     // WSAECONNABORTED
        {ECONNRESET, 10054},       // WSAECONNRESET
        {ENOBUFS, 10055},          // WSAENOBUFS
        {ENOMEM, 10055},           // no memory for the socket: WSAENOBUFS as well
        {EISCONN, 10056},          // WSAEISCONN
        {ENOTCONN, 10057},         // WSAENOTCONN
        {ESHUTDOWN, 10058},        // WSAESHUTDOWN
        // A send after the line was shut down, by us or by the scale's reset
        // (whose first failing send gives ECONNRESET): WSAESHUTDOWN.
        {EPIPE, 10058},
        {ETOOMANYREFS, 10059},  // WSAETOOMANYREFS
        {ETIMEDOUT, 10060},     // WSAETIMEDOUT
        {ECONNREFUSED, 10061},  // WSAECONNREFUSED
        {ELOOP, 10062},         // WSAELOOP
        {ENAMETOOLONG, 10063},  // WSAENAMETOOLONG
        {EHOSTDOWN, 10064},     // WSAEHOSTDOWN
        {EHOSTUNREACH, 10065},  // WSAEHOSTUNREACH
    };
    for (const Row& row : kRows) {
        if (row.posix == posixErrno) return row.winsock;
    }
    // Anything else (0 included) passes through: errno numbers stay below
    // 10000, so a host can still tell them from the codes above.
    return posixErrno;
}

const Backend& nativeBackend() {
    static const Backend table = [] {
        Backend b{};
        b.startNetworking = startNetworking;
        b.socketCreate = socketCreate;
        b.socketConnect = socketConnect;
        b.socketSend = socketSend;
        b.socketWaitReadable = socketWaitReadable;
        b.socketRecv = socketRecv;
        b.socketSetRecvTimeout = socketSetRecvTimeout;
        b.socketReceive = socketReceive;
        b.socketShutdown = socketShutdown;
        b.socketClose = socketClose;
        b.lastSocketError = lastSocketError;
        b.inetAddr = inetAddr;
        b.resolveHost = resolveHost;
        b.icmpAvailable = icmpAvailable;
        b.icmpEcho = icmpEcho;
        b.sleepMs = sleepMs;
        b.setLastError = setLastError;
        b.getLastError = getLastError;
        b.localTime = localTime;
        b.leadByteTable = leadByteTable;
        b.monotonicMs = monotonicMs;
        b.ansiCodePage = noAnsiCodePage;
        b.utf8ToCodePage = utf8ToCodePage;
        b.codePageToUtf8 = codePageToUtf8;
        return b;
    }();
    return table;
}

}  // namespace scalelink::platform
