// Threads with small stacks for fleets (fleet_engine.h). std::thread cannot
// set a stack size, so the threads are POSIX ones.
#include "core/fleet_engine.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "core/exit_codes.h"
#include "core/failure.h"

namespace scalectl {

namespace {

// Descriptors kept for everything but the scales' lines: standard streams,
// files, the journal, a simulator's pipes.
constexpr std::size_t kSpareDescriptors = 64;

struct Work {
    std::atomic<std::size_t> next{0};
    std::size_t count = 0;
    const std::function<void(std::size_t)>* body = nullptr;
};

void* worker(void* arg) {
    Work& work = *static_cast<Work*>(arg);
    for (std::size_t i = work.next++; i < work.count; i = work.next++) (*work.body)(i);
    return nullptr;
}

}  // namespace

std::size_t fleetBound() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 256;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY) return kMaxScalesAtOnce;
    const auto open = static_cast<std::size_t>(limit.rlim_cur);
    // Each line holds one socket, and a probe briefly another.
    const std::size_t lines = open > kSpareDescriptors ? (open - kSpareDescriptors) / 2 : 1;
    return std::clamp<std::size_t>(lines, 1, kMaxScalesAtOnce);
}

std::size_t fleetWorkers(std::optional<int> jobs, std::size_t scales) {
    if (jobs && *jobs < 1) throw Failure(kExitUsage, "--jobs must be 1 or more");
    std::size_t wanted = jobs ? static_cast<std::size_t>(*jobs) : scales;
    wanted = std::min(wanted, fleetBound());
    return std::clamp<std::size_t>(wanted, 1, std::max<std::size_t>(scales, 1));
}

void runFleet(std::size_t count, std::size_t workers,
              const std::function<void(std::size_t)>& body) {
    Work work;
    work.count = count;
    work.body = &body;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kScaleStack);
    std::vector<pthread_t> threads;
    threads.reserve(workers);
    for (std::size_t t = 0; t < std::min(workers, count); ++t) {
        pthread_t thread;
        if (pthread_create(&thread, &attr, worker, &work) != 0) break;
        threads.push_back(thread);
    }
    pthread_attr_destroy(&attr);
    // Without a single thread this one does the work.
    if (threads.empty()) worker(&work);
    for (pthread_t thread : threads) pthread_join(thread, nullptr);
}

}  // namespace scalectl
