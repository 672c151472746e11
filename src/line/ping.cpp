/*
 * Decides whether a host answers an ICMP echo, and keeps the probe setting that lines use before
 * connecting. The probe itself reports only true or false and leaves the reason in the backend's
 * last error; the exported ping turns that into a recorded error. The other export checks a new
 * setting and stores it either as the default or in one line.
 */
#include "line/ping.h"

#include <atomic>
#include <cstring>

#include "base/export_guard.h"
#include "line/line.h"
#include "platform/platform.h"
#include "scalelink.h"
#include "text/text_helpers.h"

namespace scalelink::line {

namespace {
// Tries sit in the upper 32 bits and the time-out in the lower: 3 tries of 150 ms are 3 x
// 4294967296 + 150 = 12884902038.
std::atomic<long long> g_defaultProbe{packProbe({kDefaultProbeTries, kDefaultProbeTimeoutMs})};
}  // namespace

ProbeSetting defaultProbe() {
    return unpackProbe(g_defaultProbe.load());
}

bool probeHost(const char* host, int timeoutMs) {
    platform::Backend& os = platform::backend();
    if (!os.icmpAvailable()) {
        // Gives callers that report the last error a reason, as no system call has failed here.
        os.setLastError(platform::kErrorFileNotFound);
        return false;
    }
    if (!host) return false;
    std::uint32_t address = os.inetAddr(host);
    // Name lookup runs only when the text is not a numeric address.
    if (address == platform::kNoAddress && !os.resolveHost(host, &address)) return false;

    unsigned char request[kEchoDataSize];
    std::memset(request, kEchoDataByte, sizeof request);
    platform::EchoResult reply{};
    if (!os.icmpEcho(address, request, kEchoDataSize, kEchoTtl, timeoutMs, &reply)) return false;
    // No reply and several replies both count as failure.
    if (reply.replies != 1) return false;

    int dataSize = reply.dataSize;
    if (dataSize < 0) dataSize = 0;
    // Together with the check for negative sizes, this keeps the loop inside reply.data whatever
    // size was reported.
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

// Sends a single echo; the stored tries and time-out play no part here.
bool SCALELINK_CALL ping(const char* host, int timeoutMs) {
    return scalelink::guarded(false, [&] {
        // Caught before the probe so that a null host is recorded as a bad argument, not as a
        // missing reply.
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

int SCALELINK_CALL scalelink_set_probe(int handle, int tries, int timeoutMs) {
    using namespace scalelink;
    return guarded(-1, [&] {
        line::LinePtr target;
        // Handle 0 means the default; for any other handle the line must be found, or nothing
        // changes.
        if (handle != 0) {
            target = line::findLineOrFail(handle);
            if (!target) return -1;
        }
        // 0 tries is valid and turns probing off, but the time-out must still be at least 1 ms.
        if (tries < 0 || tries > line::kMaxProbeTries || timeoutMs < 1 ||
            timeoutMs > line::kMaxProbeTimeoutMs) {
            recordError(
                SCALELINK_E_BAD_ARGUMENT,
                text::FormatText("a probe of %d tries of %d ms: 0 to %d tries of 1 to %d "
                                 "ms are possible",
                                 tries, timeoutMs, line::kMaxProbeTries, line::kMaxProbeTimeoutMs));
            return -1;
        }
        const long long setting = line::packProbe({tries, timeoutMs});
        // Lines already set up keep theirs; a line's own takes effect at its
        // next connect.
        (target ? target->m_probe : line::g_defaultProbe).store(setting);
        return 0;
    });
}
