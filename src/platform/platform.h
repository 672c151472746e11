// The whole operating-system surface of the library. Two backends implement
// it (posix.cpp, win32.cpp); the rest of the library reaches them only through
// the table returned by backend(), so tests can put fakes in place of single
// entries (the ICMP probe, sleep, the clock) without root or a real fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace scalelink::platform {

using Socket = std::intptr_t;
inline constexpr Socket kInvalidSocket = -1;

// What socketReceive gives when nothing came within its wait.
inline constexpr int kRecvTimedOut = -2;

// inet_addr's "no address" value.
inline constexpr std::uint32_t kNoAddress = 0xFFFFFFFFu;

// Windows error codes the library leaves for the host.
inline constexpr unsigned kErrorFileNotFound = 2;
inline constexpr unsigned kErrorUnexpectedNetwork = 59;

// Whether a line whose process may send no ICMP at all (an unprivileged
// process where the system grants ICMP sockets to no group) connects without
// probing its scale first, letting the connection attempt decide. Windows
// always has its ICMP helper, and there a missing helper fails the probe.
#if defined(_WIN32)
inline constexpr bool kConnectWithoutIcmp = false;
#else
inline constexpr bool kConnectWithoutIcmp = true;
#endif

struct LocalTime {
    int year;    // e.g. 2024
    int month;   // 1 to 12
    int day;     // 1 to 31
    int hour;    // 0 to 23
    int minute;  // 0 to 59
    int second;  // 0 to 60
};

// Result of one echo request.
struct EchoResult {
    int replies;             // number of replies received (the probe needs exactly 1)
    unsigned char data[64];  // the reply's data
    int dataSize;            // bytes of data in the reply
};

// What a text conversion of the system's converter found.
struct TextResult {
    enum Status {
        kDone,         // out holds the whole text
        kUnknownPage,  // the system has no converter for the code page
        kBadInput,     // at `offset`: a byte undefined in the code page, or a lead byte
                       // without its trail (from a code page only)
        kUnmappable,   // `unmappable` characters the code page lacks (the first at `offset`);
                       // out is whole only when replacing them was asked
    };
    Status status = kDone;
    std::size_t offset = 0;
    unsigned long unmappable = 0;
};

struct Backend {
    // Start the socket library (Windows Sockets 1.1); true on success.
    bool (*startNetworking)();
    // A TCP stream socket with TCP_NODELAY set, or kInvalidSocket.
    Socket (*socketCreate)();
    // Connect to an IPv4 address (network byte order) and port, waiting at
    // most timeoutMs for the scale to answer; 0, or -1 with the reason as
    // the last socket error (10060, WSAETIMEDOUT, when the wait ran out).
    // The socket blocks again afterwards.
    int (*socketConnect)(Socket s, std::uint32_t address, std::uint16_t port, int timeoutMs);
    // One send call (never raises SIGPIPE): bytes accepted, or -1.
    int (*socketSend)(Socket s, const char* data, int len);
    // Wait until readable: 1 readable, 0 time-out, -1 failure.
    int (*socketWaitReadable)(Socket s, int timeoutMs);
    // One receive call: bytes received, 0 when the peer closed, -1 on error.
    int (*socketRecv)(Socket s, char* buf, int size);
    // Bounds every blocking receive on s by timeoutMs; 0, or -1 where the
    // backend waits for a receive in other ways (socketReceive's bounded
    // then never applies).
    int (*socketSetRecvTimeout)(Socket s, int timeoutMs);
    // Waits at most timeoutMs for bytes (0: takes only what already waits)
    // and receives once: bytes received, 0 when the peer closed, -1 on
    // error, kRecvTimedOut when nothing came. bounded: the socket's receive
    // time-out (socketSetRecvTimeout) is timeoutMs, so one blocking receive
    // can serve. A shutdown from another thread ends the wait.
    int (*socketReceive)(Socket s, char* buf, int size, int timeoutMs, bool bounded);
    // Shut down both directions; wakes a receive waiting on another thread.
    void (*socketShutdown)(Socket s);
    // Release the descriptor.
    void (*socketClose)(Socket s);
    // The last socket error code: a Windows Sockets code (WSAGetLastError)
    // on every system; POSIX translates errno with socketErrorOf.
    int (*lastSocketError)();
    // inet_addr: dotted text to an address in network byte order, or kNoAddress.
    std::uint32_t (*inetAddr)(const char* text);
    // Resolve a host name to its first IPv4 address (network byte order).
    bool (*resolveHost)(const char* name, std::uint32_t* address);
    // True when the system offers an ICMP echo facility at all.
    bool (*icmpAvailable)();
    // Send one echo request with the given data and TTL and wait at most
    // timeoutMs for the matching reply. False when no handle could be had.
    bool (*icmpEcho)(std::uint32_t address, const void* data, int len, int ttl, int timeoutMs,
                     EchoResult* result);
    void (*sleepMs)(int ms);
    void (*setLastError)(unsigned code);
    unsigned (*getLastError)();
    // The PC's local date and time; false when it cannot be determined.
    bool (*localTime)(LocalTime* out);
    // Lead bytes of the multibyte code page: a table of 256 flags, or null
    // for a single-byte code page.
    const bool* (*leadByteTable)();
    // Milliseconds of a monotonic clock from an arbitrary start. Every
    // deadline of the library is reckoned by it, so that a test clock can
    // move the deadlines and the waits above together.
    std::int64_t (*monotonicMs)();
    // The system's code page for multibyte text: the ANSI code page on
    // Windows, 0 (none) elsewhere.
    int (*ansiCodePage)();
    // The system's converter, UTF-8 to one of the code pages knownCodePage
    // names. utf8 is valid UTF-8 (checked before). A character the code page
    // lacks, or has only as a best fit, counts as unmappable; with replace it
    // becomes '?'. out is replaced.
    TextResult (*utf8ToCodePage)(int codePage, std::string_view utf8, bool replace,
                                 std::string& out);
    // The system's converter, a code page's bytes to UTF-8. out is replaced.
    TextResult (*codePageToUtf8)(int codePage, std::string_view bytes, std::string& out);
};

#if !defined(_WIN32)
// The Windows Sockets code of a POSIX errno (ECONNREFUSED gives 10061,
// ETIMEDOUT 10060, ...); an errno with no such code comes back unchanged.
int socketErrorOf(int posixErrno);
#endif

// A few words for a lastSocketError() code, a Windows Sockets code on every
// platform ("connection refused" for 10061), or "socket error" for one
// without words of its own.
const char* socketErrorText(int code);

// The table in force. Tests may overwrite entries and restore them.
Backend& backend();
// The backend of this platform, untouched by tests.
const Backend& nativeBackend();

// A test clock in the table: library time runs `scale` times faster than
// real time. monotonicMs runs that much faster, and the waits (sleepMs,
// socketWaitReadable, socketReceive, socketSetRecvTimeout, icmpEcho) last
// that much less, rounded up to whole milliseconds of real time; a waiting
// receive still ends at once when bytes come or the peer closes. The
// entries in place are wrapped, so fakes put in before stay. scale <= 1
// changes nothing. One test clock at a time per process.
//
// For tests only: a test process that cannot reach the table (a C host, a
// tool) selects it with SCALELINK_TEST_CLOCK_SCALE=N, read once when the
// library loads. Unset, or 1, is the real clock.
void installTestClock(Backend& table, int scale);
// Puts back from saved (the table as it was before installTestClock) just
// the entries the test clock replaced; fakes put in meanwhile stay.
void removeTestClock(Backend& table, const Backend& saved);

// The double-byte code page the lead-byte test follows on platforms without a
// system ANSI code page (SCALELINK_CODEPAGE: 932, 936, 949, 950; anything
// else is single-byte). Read once when the library loads; tests may set it.
void setCodePage(int codePage);
int codePage();
// The lead-byte table of one of those code pages, or null.
const bool* leadByteTableOf(int codePage);

// Whether the library converts text of this code page (Windows numbering:
// 1250 to 1258, 28591 to 28599 and 28605 for ISO 8859-1 to -9 and -15, 932,
// 936, 949, 950). The backends map them to their system's converters.
bool knownCodePage(int codePage);

}  // namespace scalelink::platform
