/*
 * Checks whether a host answers ICMP by sending one echo through the platform backend and
 * comparing the returned payload byte by byte. The exported ping runs that probe inside the guard
 * and records an error when it fails. The probe itself records none; on some failures it only sets
 * the backend's last error, which ping then adds to its message.
 */
#include "line/ping.h"

#include <cstring>

#include "base/export_guard.h"
#include "platform/platform.h"
#include "scalelink.h"
#include "text/text_helpers.h"

namespace scalelink::line {

bool probeHost(const char* host, int timeoutMs) {
    platform::Backend& os = platform::backend();
    if (!os.icmpAvailable()) {
        os.setLastError(platform::kErrorFileNotFound);
        return false;
    }
    if (!host) return false;
    std::uint32_t address = os.inetAddr(host);
    // Dotted text is tried first, so a name lookup happens only when inetAddr gives kNoAddress.
    if (address == platform::kNoAddress && !os.resolveHost(host, &address)) return false;

    unsigned char request[kEchoDataSize];
    std::memset(request, kEchoDataByte, sizeof request);
    platform::EchoResult reply{};
    // A true result does not mean an answer came: on POSIX a time-out also returns true, with
    // replies still 0, so the count is checked next.
    if (!os.icmpEcho(address, request, kEchoDataSize, kEchoTtl, timeoutMs, &reply)) return false;
    if (reply.replies != 1) return false;

    int dataSize = reply.dataSize;
    if (dataSize < 0) dataSize = 0;
    if (dataSize > static_cast<int>(sizeof reply.data)) dataSize = sizeof reply.data;
    for (int i = 0; i < dataSize; ++i) {
        if (reply.data[i] != kEchoDataByte) {
            os.setLastError(platform::kErrorUnexpectedNetwork);
            return false;
        }
    }
    return true;
}

}  // namespace scalelink::line

bool SCALELINK_CALL ping(const char* host, int timeoutMs) {
    return scalelink::guarded(false, [&] {
        if (!host) {
            scalelink::recordError(SCALELINK_E_BAD_ARGUMENT, "ping: no host (null)");
            return false;
        }
        const bool answered = scalelink::line::probeHost(host, timeoutMs);
        if (!answered) {
            scalelink::recordError(SCALELINK_E_CONNECT_FAILED,
                                   scalelink::text::FormatText(
                                       "ping %.64s: no echo reply within %d ms (%u)", host,
                                       timeoutMs, scalelink::platform::backend().getLastError()));
        }
        return answered;
    });
}
