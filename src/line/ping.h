// The ICMP reachability probe behind the `ping` export and CNetwork::Open.
#pragma once

namespace scalelink::line {

inline constexpr int kEchoDataSize = 32;
inline constexpr unsigned char kEchoDataByte = 0x45;
inline constexpr int kEchoTtl = 30;

// One echo request to host (dotted IPv4 or a name); true when exactly one
// matching reply carrying our data came back within timeoutMs.
bool probeHost(const char* host, int timeoutMs);

}  // namespace scalelink::line
