#include "line/network.h"

#include <cstring>
#include <utility>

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

CNetwork::SocketLease::~SocketLease() {
    platform::backend().socketClose(socket);
}

CNetwork::CNetwork(std::string address, int port, LineMessageCallback onMessage,
                   LineDataCallback onData)
    : m_pfnMessage(onMessage), m_pfnData(onData), m_strAddress(std::move(address)), m_nPort(port) {}

// A line still holding a socket when it is destroyed lets go of the
// descriptor rather than leak it.
CNetwork::~CNetwork() = default;

void CNetwork::failure(const char* text) {
    platform::callMessageCallback(m_pfnMessage, m_nHandle.load(), text, 0);
}

void CNetwork::releaseSocket() {
    Lease lease = m_socket.exchange(nullptr);
    if (lease) os().socketShutdown(lease->socket);
    m_bConnected.store(false);
}

bool CNetwork::Open() {
    if (!os().startNetworking()) return false;
    if (!addressCheckPasses(m_strAddress)) return false;
    if (m_nPort < kMinPort || m_nPort > kMaxPort) return false;

    const platform::Socket s = os().socketCreate();
    if (s == platform::kInvalidSocket) return false;
    // Opening a line that still holds a socket lets the old one go first.
    releaseSocket();
    auto lease = std::make_shared<SocketLease>(s);
    m_socket.store(lease);

    char text[kAddressChars + 1] = {};
    std::memcpy(text, m_strAddress.data(), std::min(m_strAddress.size(), kAddressChars));
    const std::uint32_t address = os().inetAddr(text);
    if (address == platform::kNoAddress) {
        m_socket.store(nullptr);
        lease.reset();
        m_bConnected.store(false);
        failure("ipv4 address is error! check it.\n");
        return false;
    }

    // Without any ICMP the probe cannot tell a silent scale from a process
    // that may not ask; the connection attempt below still decides.
    bool reachable = platform::kConnectWithoutIcmp && !os().icmpAvailable();
    for (int i = 0; i < kProbeCount && !reachable; ++i) {
        reachable = probeHost(m_strAddress.c_str(), kProbeTimeoutMs);
        if (!reachable) os().sleepMs(kProbePauseMs);
    }
    if (!reachable) {
        const int error = os().lastSocketError();
        failure(text::FormatText("failed! last error=%d\n", error).c_str());
        Close();
        return false;
    }

    if (os().socketConnect(s, address, static_cast<std::uint16_t>(m_nPort)) == 0) {
        m_bPeerClosed.store(false);
        m_bConnected.store(true);
        return true;
    }
    const int error = os().lastSocketError();
    failure(text::FormatText("failed! last error=%d\n", error).c_str());
    Close();
    return false;
}

int CNetwork::Send(const char* data, int len) {
    if (len < 0 || (!data && len > 0)) return -1;
    const Lease lease = m_socket.load();
    if (!lease) return -1;
    const int sent = os().socketSend(lease->socket, data, len);
    if (traceEnabled()) traceBytes(m_nHandle.load(), true, data, sent);
    return sent;
}

int CNetwork::Recv(char* buf, int size) {
    return RecvWithin(buf, size, kRecvTimeoutMs);
}

int CNetwork::RecvWithin(char* buf, int size, int timeoutMs) {
    if (size < 0 || (!buf && size > 0)) return -1;
    const Lease lease = m_socket.load();
    if (!lease) return 0;
    if (os().socketWaitReadable(lease->socket, timeoutMs < 0 ? 0 : timeoutMs) != 1) return 0;
    const int received = os().socketRecv(lease->socket, buf, size);
    // Readable but nothing to read: the connection has ended.
    if (received <= 0 && size > 0) m_bPeerClosed.store(true);
    if (traceEnabled()) traceBytes(m_nHandle.load(), false, buf, received);
    return received;
}

bool CNetwork::Close() {
    releaseSocket();
    return !m_bConnected.load();
}

bool CNetwork::IsOpen() {
    return m_bConnected.load();
}

int CNetwork::NotifyData(std::intptr_t value1, int value2) {
    return platform::callDataCallback(m_pfnData, m_nHandle.load(), value1, value2);
}

void CNetwork::NotifyFailure(const char* text) {
    failure(text);
}

bool CNetwork::PeerClosed() {
    return m_bPeerClosed.load();
}

int CNetwork::NotifyMessage(const char* text) {
    return platform::callMessageCallback(m_pfnMessage, m_nHandle.load(), text, 1);
}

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
