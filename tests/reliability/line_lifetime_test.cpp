// Many lines at once and lines by the thousand: 64 threads each on a line
// of its own against several simulators, a stop on one line while the
// others go on, and set-up/transfer/kill cycles that must leave no
// descriptor and no memory behind. The thread tests are named
// *Concurrency* so that the ThreadSanitizer run picks them up.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "registry/registry.h"
#include "scalelink.h"
#include "simulator.h"
#include "support/command_header.h"
#include "support/data_types.h"
#include "support/simulator_fixture.h"

namespace scalelink::reliability {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test::header;
using test::kPlu;

// A PLU record of this key that says which thread wrote it, and when.
std::array<unsigned char, 68> pluRecord(std::uint32_t key, int thread, int round) {
    // Bytes 0 to 3 hold the key with the low byte first: key 63010 (0xF622) becomes 22 F6 00 00.
    // Thread and round get one byte each, which is enough for 64 threads and 200 rounds; the bytes
    // not set stay zero.
    std::array<unsigned char, 68> r{};
    for (int i = 0; i < 4; ++i)
        r[static_cast<std::size_t>(i)] = static_cast<unsigned char>(key >> (8 * i));
    r[4] = static_cast<unsigned char>(thread);
    r[8] = static_cast<unsigned char>(round);
    return r;
}

// Held through pointers, so a simulator stays at its address while the vector grows. A failed
// start is an EXPECT because ASSERT cannot be used in a function that returns a value.
std::vector<std::unique_ptr<scalesim::Simulator>> startSimulators(int n) {
    std::vector<std::unique_ptr<scalesim::Simulator>> sims;
    for (int i = 0; i < n; ++i) {
        sims.push_back(std::make_unique<scalesim::Simulator>());
        EXPECT_TRUE(test::started(*sims.back()));
    }
    return sims;
}

// Threads on the same simulator use separate lines, so a reply delivered to the wrong line shows
// up as a record with another thread's marks.
TEST(ReliabilityConcurrency, SixtyFourLinesWriteAndReadBackTheirOwnKeys) {
    registry::RegisterHandlers(6);
    const auto sims = startSimulators(4);
    constexpr int kThreads = 64;
    constexpr int kMaxRounds = 200;
    // One deadline for all threads: a thread stops after 200 rounds or when the 1.5 seconds are
    // over, whichever comes first.
    const auto until = Clock::now() + milliseconds(1500);
    std::atomic<int> pairs{0};
    std::atomic<int> wrong{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    // t % 4 puts 16 threads on each simulator. The lambda takes t by value because the loop goes
    // on changing it; the simulators and counters are taken by reference and must outlive the
    // joins below.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const int handle =
                setup_line(sims[static_cast<std::size_t>(t % 4)]->descriptor().c_str(), nullptr,
                           nullptr, 0, 0);
            // Handle 0 means no line was set up, so there is nothing to kill on this way out.
            if (handle == 0) {
                ++failed;
                return;
            }
            const CMDHEADER write = header(kPlu, 0);
            const CMDHEADER read = header(kPlu, 2);
            for (int round = 0; round < kMaxRounds && Clock::now() < until; ++round) {
                // Ten keys per thread, none shared: thread 5 uses 5001 to 5010. Round 13 writes
                // 5004 again after round 3, and the round byte tells the new record from the old
                // one.
                const std::uint32_t key = static_cast<std::uint32_t>(t * 1000 + round % 10 + 1);
                const auto record = pluRecord(key, t, round);
                // A failure is counted and the loop goes on, so the thread still reaches kill_line
                // at its end.
                if (ProcBinStream(&write, record.data(), 68, 1, nullptr, 0, nullptr, 0, handle,
                                  ",") != 0) {
                    ++failed;
                    continue;
                }
                std::array<unsigned char, 68> back{};
                // The question carries the key with thread and round left at zero. The back buffer
                // starts as zeros and no key is 0, so a buffer the read left untouched cannot pass
                // for the record.
                const auto ask = pluRecord(key, 0, 0);
                // A read has failed when the result is negative, whereas the write above has to
                // return exactly 0.
                if (ProcBinStream(&read, ask.data(), 68, 1, back.data(), 68, nullptr, 0, handle,
                                  ",") < 0) {
                    ++failed;
                    continue;
                }
                if (back != record) ++wrong;
                ++pairs;
            }
            kill_line(handle);
        });
    }
    // The joins come before the counters are checked and before the simulators go out of scope,
    // since the threads use both.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0) << "a line read another's record";
    EXPECT_EQ(failed.load(), 0);
    EXPECT_GT(pairs.load(), kThreads) << "every line got through at least once";
    std::printf("%d write-then-read pairs on %d lines\n", pairs.load(), kThreads);
}

// Host callbacks that count one line's round trips.
std::atomic<int> roundTripsOfA{0};
// The callback gets no pointer to the test's own data, so the count is a global; it is atomic
// because the stopper thread polls it while the line is working.
int SCALELINK_CALL countRoundTrips(int, const char*, int kind) {
    if (kind == 1) ++roundTripsOfA;
    return 0;
}

// Three threads: this one blocks in the long delete on line a, one keeps writing on line b, and
// one stops a once the delete is under way.
TEST(ReliabilityConcurrency, SetActiveEndsALongRangeWhileOtherLinesGoOn) {
    registry::RegisterHandlers(6);
    const auto sims = startSimulators(2);
    // Each reply of the long range's scale takes 20 ms: a round trip.
    constexpr milliseconds kRoundTrip{20};
    // Line b talks to the other simulator, so its writes are not slowed by this delay.
    sims[0]->setReplyDelay(kRoundTrip);
    // The counter outlives a test run, so it is cleared before line a can report anything.
    roundTripsOfA = 0;
    const int a = setup_line(sims[0]->descriptor().c_str(), &countRoundTrips, nullptr, 0, 0);
    const int b = setup_line(sims[1]->descriptor().c_str(), nullptr, nullptr, 0, 0);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);

    std::atomic<bool> stopped{false};
    std::atomic<int> writesOfB{0};
    std::atomic<int> writesOfBAfterStop{0};
    std::atomic<int> failuresOfB{0};
    std::thread other([&] {
        const CMDHEADER write = header(kPlu, 0);
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        // Ends after 20 writes counted since the stop, or after 5 seconds, so the join cannot wait
        // for ever if the stop never comes.
        for (int i = 0; writesOfBAfterStop < 20 && Clock::now() < deadline; ++i) {
            const auto record = pluRecord(static_cast<std::uint32_t>(i % 100 + 1), 1, 0);
            if (ProcBinStream(&write, record.data(), 68, 1, nullptr, 0, nullptr, 0, b, ",") != 0)
                ++failuresOfB;
            ++writesOfB;
            if (stopped) ++writesOfBAfterStop;
        }
    });
    // A plain variable is enough: the stopper writes it, and this thread reads it after
    // stopper.join().
    Clock::time_point stopAt;
    // Five reported round trips prove that the range is being worked on, so the stop lands in the
    // middle of the call and not before it.
    std::thread stopper([&] {
        while (roundTripsOfA < 5) std::this_thread::sleep_for(milliseconds(1));
        // Taken before Set_Active, so the time measured includes that call as well.
        stopAt = Clock::now();
        Set_Active(a, false);
        stopped = true;
    });
    const CMDHEADER del = header(kPlu, 1);
    const std::string range = "1,100000";
    const int result = ProcStrStream(&del, range.data(), static_cast<int>(range.size()), nullptr, 0,
                                     nullptr, 0, a, 0, "\t", ",");
    // Taken before the joins; otherwise the other thread's remaining writes would count as time
    // the stop needed.
    const auto returned = Clock::now();
    stopper.join();
    other.join();
    EXPECT_EQ(result, -1);
    // The limit is 520 ms: one reply of 20 ms and 500 ms of slack for a busy machine.
    EXPECT_LT(returned - stopAt, kRoundTrip + milliseconds(500)) << "within one round trip";
    EXPECT_EQ(failuresOfB.load(), 0);
    EXPECT_GE(writesOfBAfterStop.load(), 1) << "the other line went on";
    kill_line(a);
    kill_line(b);
}

// Walking /proc/self/fd opens a descriptor that is counted too. Every call has this one extra, so
// it cancels out when two counts are compared.
std::size_t openDescriptors() {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

// Resident memory in KiB.
long residentKib() {
    // The second number in statm is the resident size in pages, taken as 4 KiB each: 2560 pages
    // give 10240 KiB. If the file cannot be opened or parsed, the result is 0.
    long pages = 0;
    long resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

TEST(LineLifetime, AThousandSetUpTransferKillCyclesLeaveNothingBehind) {
    registry::RegisterHandlers(6);
    scalesim::Options options;
    // The simulator lives in this process, so its log would count as growth; the limit keeps it
    // short.
    options.frameLogLimit = 16;
    scalesim::Simulator sim(options);
    ASSERT_TRUE(test::started(sim));
    const std::string descriptor = sim.descriptor();
    const CMDHEADER write = header(kPlu, 0);
    // An ASSERT needs a function returning void, which this lambda is; a failure leaves the lambda
    // and not the whole test.
    auto cycles = [&](int n) {
        for (int i = 0; i < n; ++i) {
            const int h = setup_line(descriptor.c_str(), nullptr, nullptr, 0, 0);
            ASSERT_NE(h, 0) << "cycle " << i;
            // Keys run from 1 to 50, so the 100 warm-up cycles have already stored every key, and
            // the 1000 measured ones replace records without adding any.
            const auto record = pluRecord(static_cast<std::uint32_t>(i % 50 + 1), 0, 0);
            ASSERT_EQ(ProcBinStream(&write, record.data(), 68, 1, nullptr, 0, nullptr, 0, h, ","),
                      0)
                << "cycle " << i;
            ASSERT_TRUE(kill_line(h));
        }
    };
    // The first cycles grow what stays (thread stacks, the line table).
    cycles(100);
    // Waits up to one second for the simulator's connections to close. It runs before both
    // measurements, so they compare the same idle state.
    const auto settled = [&] {
        for (int i = 0; i < 100 && sim.connections().open > 0; ++i)
            std::this_thread::sleep_for(milliseconds(10));
        std::this_thread::sleep_for(milliseconds(300));  // the simulator reaps its threads
    };
    settled();
    const std::size_t fds = openDescriptors();
    const long rss = residentKib();
    cycles(1000);
    settled();
    const std::size_t fdsAfter = openDescriptors();
    const long grown = residentKib() - rss;
    // The slack is far below one leak per cycle: that would leave 1000 descriptors, and 16 MiB
    // over 1000 cycles is about 16 KiB each.
    EXPECT_LE(fdsAfter, fds + 2) << "descriptors left open";
    EXPECT_LT(grown, 16 * 1024) << "KiB more resident after 1000 cycles";
    std::printf("1000 cycles: %zu descriptors before, %zu after; resident memory %+ld KiB\n", fds,
                fdsAfter, grown);
}

}  // namespace
}  // namespace scalelink::reliability
