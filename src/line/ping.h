// The ICMP reachability probe behind the `ping` export and CNetwork::Open.
#pragma once

namespace scalelink::line {

inline constexpr int kEchoDataSize = 32;
inline constexpr unsigned char kEchoDataByte = 0x45;
inline constexpr int kEchoTtl = 30;

// One echo request to host (dotted IPv4 or a name); true when exactly one
// matching reply carrying our data came back within timeoutMs.
bool probeHost(const char* host, int timeoutMs);

// The probe before a line connects: echo requests tried in turn until one is
// answered, each waited for timeoutMs; no tries connects without probing.
inline constexpr int kDefaultProbeTries = 3;
inline constexpr int kDefaultProbeTimeoutMs = 150;
inline constexpr int kMaxProbeTries = 10;
inline constexpr int kMaxProbeTimeoutMs = 10000;

struct ProbeSetting {
    int tries;
    int timeoutMs;
};

// A setting in one word, so that a line's Open reads both halves of the
// same scalelink_set_probe.
constexpr long long packProbe(ProbeSetting s) {
    return (static_cast<long long>(s.tries) << 32) | static_cast<unsigned>(s.timeoutMs);
}
constexpr ProbeSetting unpackProbe(long long word) {
    return {static_cast<int>(word >> 32), static_cast<int>(word & 0xFFFFFFFF)};
}

// The probe of lines set up from now on (scalelink_set_probe with handle 0).
ProbeSetting defaultProbe();

}  // namespace scalelink::line
