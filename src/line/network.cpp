/*
 * Opens, uses and closes a client TCP connection whose socket is shared through a counted lease.
 * Open checks the address, creates the socket, probes the host and connects; after that, Send and
 * the two receive calls each take their own copy of the lease for the length of one transfer.
 * Closing empties the slot and shuts the socket down, so another thread's transfer ends without
 * losing its descriptor underneath it. Errors are recorded for the caller, and failures of the
 * address conversion, probe or connect also reach the host's message callback.
 */
#include "line/network.h"

#include <cstring>
#include <utility>

#include "base/last_error.h"
#include "line/ping.h"
#include "line/trace.h"
#include "platform/host_call.h"
#include "text/text_helpers.h"

namespace scalelink::line {

namespace {

constexpr int kMinPort = 1;
constexpr int kMaxPort = 65534;
// inet_addr sees at most this many characters of the address.
constexpr std::size_t kAddressChars = 31;
// The Windows Sockets code of a wait that ran out (WSAETIMEDOUT).
constexpr int kTimedOut = 10060;

platform::Backend& os() {
    return platform::backend();
}

}  // namespace

bool addressCheckPasses(std::string_view address) {
    // The value saturates above 255: only "above 255 or not" matters.
    unsigned value = 0;
    int dots = 0;
    for (char c : address) {
        if (c >= '0' && c <= '9') {
            value = value * 10 + static_cast<unsigned>(c - '0');
            // Capping keeps a long run of digits from wrapping round to a small number: "1234"
            // goes 1, 12, 123, 256, and the dot after it is then refused.
            if (value > 256) value = 256;
        } else if (c == '.' && value <= 255) {
            ++dots;
            value = 0;
        } else {
            return false;
        }
    }
    return dots == 3;
}

// May run on the thread of a transfer that outlasted Close, since whoever drops the last lease
// closes the descriptor.
CNetwork::SocketLease::~SocketLease() {
    platform::backend().socketClose(socket);
}

// Neither the address nor the port is checked here; a bad one surfaces at Open.
CNetwork::CNetwork(std::string address, int port, LineMessageCallback onMessage,
                   LineDataCallback onData)
    : m_pfnMessage(onMessage), m_pfnData(onData), m_strAddress(std::move(address)), m_nPort(port) {}

// A line still holding a socket when it is destroyed lets go of the
// descriptor rather than leak it.
CNetwork::~CNetwork() = default;

// Sends the text as kind 0, where NotifyMessage sends kind 1, and drops the callback's result.
void CNetwork::failure(const char* text) {
    const HostCallScope host;
    platform::callMessageCallback(m_pfnMessage, m_nHandle.load(), text, 0);
}

std::string CNetwork::peer() const {
    return text::FormatText("%.64s:%d", m_strAddress.c_str(), m_nPort);
}

void CNetwork::socketFailure(int code, const char* what) {
    // Read first, before formatting or recording can make a call that changes the last error.
    const int error = os().lastSocketError();
    recordError(code, text::FormatText("%s %s: %s (%d)", what, peer().c_str(),
                                       platform::socketErrorText(error), error));
}

// The exchange empties the slot in one step, so of two threads closing at once only one gets the
// lease and shuts the socket down. With no transfer running, the descriptor closes when the local
// lease goes out of scope.
void CNetwork::releaseSocket() {
    Lease lease = m_socket.exchange(nullptr);
    if (lease) os().socketShutdown(lease->socket);
    m_bConnected.store(false);
}

bool CNetwork::Open() {
    if (!os().startNetworking()) {
        recordError(SCALELINK_E_CONNECT_FAILED, "the socket library could not be started");
        return false;
    }
    // This failure, like the ones just before and after it, is only recorded; the message callback
    // is not called. It also leaves a connection from an earlier Open untouched, because the old
    // socket is released only once a new one exists.
    if (!addressCheckPasses(m_strAddress) || m_nPort < kMinPort || m_nPort > kMaxPort) {
        recordError(SCALELINK_E_BAD_DESCRIPTOR,
                    text::FormatText("'%s' is not a dotted IPv4 address and a port of 1 to 65534",
                                     peer().c_str()));
        return false;
    }

    const platform::Socket s = os().socketCreate();
    if (s == platform::kInvalidSocket) {
        socketFailure(SCALELINK_E_CONNECT_FAILED, "no socket for");
        return false;
    }
    // Opening a line that still holds a socket lets the old one go first.
    releaseSocket();
    // From here the lease owns the descriptor, so no later exit closes it by hand. The local copy
    // keeps it valid through the connect even if another thread empties the slot.
    auto lease = std::make_shared<SocketLease>(s);
    m_socket.store(lease);

    char text[kAddressChars + 1] = {};
    // Copies at most 31 characters into the 32 zeroed ones, so the text stays terminated.
    std::memcpy(text, m_strAddress.data(), std::min(m_strAddress.size(), kAddressChars));
    const std::uint32_t address = os().inetAddr(text);
    if (address == platform::kNoAddress) {
        // Both references must go for the descriptor to close; this happens before the host's
        // callback runs.
        m_socket.store(nullptr);
        lease.reset();
        m_bConnected.store(false);
        recordError(SCALELINK_E_BAD_DESCRIPTOR,
                    text::FormatText("'%s' is not an IPv4 address", peer().c_str()));
        failure("ipv4 address is error! check it.\n");
        return false;
    }

    // Without any ICMP the probe cannot tell a silent scale from a process
    // that may not ask; the connection attempt below still decides.
    const ProbeSetting probe = unpackProbe(m_probe.load());
    bool reachable = probe.tries == 0 || (platform::kConnectWithoutIcmp && !os().icmpAvailable());
    // Stops at the first answer. The pause follows each failed try, the last included, so three
    // tries that each use up 150 ms take about 3 x (150 + 20) = 510 ms.
    for (int i = 0; i < probe.tries && !reachable; ++i) {
        reachable = probeHost(m_strAddress.c_str(), probe.timeoutMs);
        if (!reachable) os().sleepMs(kProbePauseMs);
    }
    if (!reachable) {
        const int error = os().lastSocketError();
        recordError(SCALELINK_E_CONNECT_FAILED, text::FormatText("ping %.64s: no echo reply (%d)",
                                                                 m_strAddress.c_str(), error));
        failure(text::FormatText("failed! last error=%d\n", error).c_str());
        Close();
        return false;
    }

    if (os().socketConnect(s, address, static_cast<std::uint16_t>(m_nPort), kConnectTimeoutMs) ==
        0) {
        // Stays false if the time-out could not be set, and receive then does not rely on it.
        lease->bounded.store(os().socketSetRecvTimeout(s, kRecvTimeoutMs) == 0);
        // Cleared before the line shows as connected, so a thread that sees IsOpen true does not
        // meet the end of the previous connection.
        m_bPeerClosed.store(false);
        m_bConnected.store(true);
        m_connections.fetch_add(1);
        return true;
    }
    const int error = os().lastSocketError();
    if (error == kTimedOut) {
        recordError(SCALELINK_E_CONNECT_FAILED,
                    text::FormatText("connect to %s: no answer within %d ms (%d)", peer().c_str(),
                                     kConnectTimeoutMs, error));
    } else {
        socketFailure(SCALELINK_E_CONNECT_FAILED, "connect to");
    }
    failure(text::FormatText("failed! last error=%d\n", error).c_str());
    Close();
    return false;
}

int CNetwork::Send(const char* data, int len) {
    // A null buffer is accepted only together with a length of 0.
    if (len < 0 || (!data && len > 0)) return -1;
    const Lease lease = m_socket.load();
    if (!lease) {
        recordError(SCALELINK_E_CONNECTION_CLOSED,
                    text::FormatText("send to %s: the line is not connected", peer().c_str()));
        return -1;
    }
    // One call with no loop: a count below len goes back to the caller as it is.
    const int sent = os().socketSend(lease->socket, data, len);
    // Recorded before tracing, which may write a file or call the host and so disturb the last
    // error.
    if (sent < 0) socketFailure(SCALELINK_E_CONNECTION_CLOSED, "send to");
    trace(true, data, sent);
    return sent;
}

int CNetwork::Recv(char* buf, int size) {
    return receive(buf, size, kRecvTimeoutMs, true);
}

int CNetwork::RecvWithin(char* buf, int size, int timeoutMs) {
    return receive(buf, size, timeoutMs, false);
}

// A short wait that ends empty is no failure (draining, the pieces of a
// reply); the full wait of Recv is.
int CNetwork::receive(char* buf, int size, int timeoutMs, bool silenceFails) {
    if (size < 0 || (!buf && size > 0)) {
        recordError(SCALELINK_E_BAD_ARGUMENT, "receive: a negative size or no buffer");
        return -1;
    }
    const Lease lease = m_socket.load();
    if (!lease) {
        recordError(SCALELINK_E_CONNECTION_CLOSED,
                    text::FormatText("receive from %s: the line is not connected", peer().c_str()));
        // 0 also stands for a time-out and for the end of the stream. Of these, only the end of
        // the stream sets the flag behind PeerClosed.
        return 0;
    }
    // The socket's own time-out fits only the full wait; any other wait has to be passed along and
    // kept by the backend.
    const bool bounded = timeoutMs == kRecvTimeoutMs && lease->bounded.load();
    const int received =
        os().socketReceive(lease->socket, buf, size, timeoutMs < 0 ? 0 : timeoutMs, bounded);
    if (received == platform::kRecvTimedOut) {
        if (silenceFails) {
            recordError(SCALELINK_E_TIMEOUT, text::FormatText("%s did not answer within %d ms",
                                                              peer().c_str(), timeoutMs));
        }
        return 0;
    }
    // The end of the stream, or a failed receive: the connection has ended.
    if (received <= 0 && size > 0) m_bPeerClosed.store(true);
    trace(false, buf, received);
    if (received == 0) {
        recordError(SCALELINK_E_CONNECTION_CLOSED,
                    text::FormatText("%s closed the connection", peer().c_str()));
    } else if (received < 0) {
        socketFailure(SCALELINK_E_CONNECTION_CLOSED, "receive from");
    }
    return received;
}

void CNetwork::trace(bool sent, const char* data, int len) {
    if (!traceEnabled()) return;
    const TraceOutcome outcome = traceBytes(m_nHandle.load(), sent, data, len);
    if (outcome.linesLost > 0) {
        m_traceLinesLost.fetch_add(static_cast<std::uint32_t>(outcome.linesLost));
    }
    // Exchange tests and marks in one step, so two threads tracing this line do not both tell the
    // host. Under setting 1 the first trouble swaps out 0 and is told, the next swaps out 1 and
    // stays quiet. The tracer's lock is already released when the callback runs.
    if (!outcome.trouble.empty() &&
        m_traceSettingTold.exchange(outcome.setting) != outcome.setting) {
        failure(outcome.trouble.c_str());
    }
}

bool CNetwork::Close() {
    releaseSocket();
    return !m_bConnected.load();
}

// Tells whether Open succeeded and nothing has released the socket since; the peer ending the
// connection does not clear it.
bool CNetwork::IsOpen() {
    return m_bConnected.load();
}

int CNetwork::NotifyData(std::intptr_t value1, int value2) {
    const HostCallScope host;
    return platform::callDataCallback(m_pfnData, m_nHandle.load(), value1, value2);
}

void CNetwork::NotifyFailure(const char* text) {
    failure(text);
}

// Survives Close and is reset only by the next successful connect.
bool CNetwork::PeerClosed() {
    return m_bPeerClosed.load();
}

int CNetwork::NotifyMessage(const char* text) {
    const HostCallScope host;
    return platform::callMessageCallback(m_pfnMessage, m_nHandle.load(), text, 1);
}

// Callbacks and trace lines carry the handle stored at the moment they run, 0 until one is set.
void CNetwork::SetHandle(int handle) {
    m_nHandle.store(handle);
}
int CNetwork::GetHandle() {
    return m_nHandle.load();
}
void CNetwork::SetVariantNumber(std::uint16_t variant) {
    m_wVariantNumber.store(variant);
}
std::uint16_t CNetwork::GetVariantNumber() {
    return m_wVariantNumber.load();
}

}  // namespace scalelink::line
