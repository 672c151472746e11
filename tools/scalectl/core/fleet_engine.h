// Running every scale of a fleet at once: one thread per scale, each with a
// small stack, up to a bound the machine can hold.
//
// The library's calls block on their line, so an event loop would have to
// talk the protocol itself; a thread per line keeps every scale on the
// library's own transfers. A scale's thread reserves kScaleStack and holds
// one descriptor for its line.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace scalectl {

// The stack of each scale's thread (the system default is 8 MiB).
constexpr std::size_t kScaleStack = 256 * 1024;
// Scales served at once at most, whatever --jobs asks.
constexpr std::size_t kMaxScalesAtOnce = 4096;

// How many scales this process can serve at once: kMaxScalesAtOnce, fewer
// when the descriptors it may open are fewer (it raises its own soft limit
// to the hard one first).
std::size_t fleetBound();

// Scales served at once: --jobs when given, else all of them, never more
// than fleetBound(). A usage Failure for jobs below 1.
std::size_t fleetWorkers(std::optional<int> jobs, std::size_t scales);

// Runs body(i) for every index below count on `workers` threads of
// kScaleStack each; returns when all are done. A thread the system will not
// start is made up for by the ones that did.
void runFleet(std::size_t count, std::size_t workers, const std::function<void(std::size_t)>& body);

}  // namespace scalectl
