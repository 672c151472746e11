// A warm connection answers frames without a heap allocation: its buffers
// are reused, every answer is built into them, and the trace text is made
// only when tracing. Every thread's allocations are counted, the
// simulator's included; the client here uses buffers made beforehand.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

#include "data_types.h"
#include "protocol/frame.h"
#include "protocol/request_frame.h"
#include "simulator.h"
#include "support/allocation_hook.h"
#include "support/loopback_client.h"
#include "support/simulator_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace protocol = scalelink::protocol;
namespace allocation = scalelink::test::allocation;

constexpr std::size_t kDataReply = 1 + protocol::request::kOverhead;  // and the records

struct Request {
    Bytes frame;
    std::size_t replySize;
};

Bytes frameOf(std::uint16_t type, std::uint16_t command, std::uint16_t count, std::uint16_t size,
              const Bytes& records) {
    Bytes out(records.size() + protocol::request::kOverhead);
    protocol::Header h;
    h.dataType = type;
    h.command = command;
    out.resize(protocol::writeFrame(out, h, count, size, records));
    return out;
}

Bytes keyed(std::size_t size, std::uint32_t key) {
    Bytes r(size, 0x20);
    for (unsigned i = 0; i < 4 && i < size; ++i) r[i] = static_cast<std::uint8_t>(key >> (8 * i));
    return r;
}

// One of each kind of frame that leaves the store's size as it is once it
// has been sent: writes overwrite kept keys, reads find or do not.
std::vector<Request> oneOfEach() {
    const auto plu = static_cast<std::uint16_t>(scalesim::findDataType(207)->recordSize);
    Bytes eight;
    for (std::uint32_t key = 1; key <= 8; ++key) {
        const Bytes r = keyed(plu, key);
        eight.insert(eight.end(), r.begin(), r.end());
    }
    Bytes damaged = frameOf(215, scalesim::kWrite, 1, 6, keyed(6, 1));
    damaged.back() ^= 0xFF;
    const Bytes clock = {0x05, 0x03, 0x18, 0x0E, 0x07, 0x09};
    return {
        {frameOf(207, scalesim::kWrite, 8, plu, eight), 1},
        {frameOf(207, scalesim::kRead, 1, plu, keyed(plu, 3)), kDataReply + plu},
        {frameOf(207, scalesim::kReadGe, 1, plu, keyed(plu, 9)), kDataReply},
        {frameOf(215, scalesim::kWrite, 1, 6, keyed(6, 1)), 1},
        {frameOf(215, scalesim::kRead, 1, 6, keyed(6, 1)), kDataReply + 6},
        {frameOf(215, scalesim::kDelete, 1, 6, keyed(6, 99)), 1},
        {damaged, 1},
        {frameOf(scalesim::kClockType, scalesim::kWrite, 1, 6, clock), 1},
        // The scale report: one page of 12 bytes.
        {frameOf(scalesim::kReportReadCode, scalesim::kRead, 1, 12, Bytes(12, 0)),
         12 + protocol::report_reply::kOverhead},
    };
}

// Exactly n bytes within a few seconds, into a buffer on the stack.
bool receiveAll(const scalelink::test::LoopbackClient& client, std::size_t n) {
    std::uint8_t buf[4096];
    while (n > 0) {
        const ssize_t got = client.receiveSome(buf, std::min(sizeof buf, n), 3000);
        if (got <= 0) return false;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

TEST(SimulatorAllocations, AWarmConnectionAnswersFramesWithoutAllocating) {
    struct Case {
        const char* what;
        std::chrono::milliseconds latency;
        bool allAtOnce;        // the whole round in one send, else stop-and-wait
        std::size_t logLimit;  // 0: every frame is kept
    };
    const Case cases[] = {
        {"stop-and-wait", std::chrono::milliseconds(0), false, 16},
        {"frames in flight", std::chrono::milliseconds(0), true, 16},
        {"frames in flight over a slow link", std::chrono::milliseconds(2), true, 16},
        {"a log of every frame", std::chrono::milliseconds(0), false, 0},
    };
    const std::vector<Request> round = oneOfEach();
    Bytes all;
    std::size_t allReplies = 0;
    for (const Request& r : round) {
        all.insert(all.end(), r.frame.begin(), r.frame.end());
        allReplies += r.replySize;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scalesim::Options options;
        options.latency = c.latency;
        options.frameLogLimit = c.logLimit;
        scalesim::Simulator sim(options);
        ASSERT_TRUE(scalelink::test::started(sim));
        scalelink::test::LoopbackClient client(sim.port());
        ASSERT_TRUE(client.connected());

        // Rounds of every frame; false at the first that goes wrong.
        const auto rounds = [&](int n) {
            for (int i = 0; i < n; ++i) {
                if (c.allAtOnce) {
                    if (!client.send(all.data(), all.size()) || !receiveAll(client, allReplies))
                        return false;
                    continue;
                }
                for (const Request& r : round)
                    if (!client.send(r.frame.data(), r.frame.size()) ||
                        !receiveAll(client, r.replySize))
                        return false;
            }
            return true;
        };
        const long before = allocation::total();
        ASSERT_TRUE(rounds(4));
        const long warming = allocation::total() - before;
        EXPECT_GT(warming, 0) << "the count sees the simulator's threads";

        const long warm = allocation::total();
        ASSERT_TRUE(rounds(50));
        // A log without a limit grows: its buffer doubles, at most once per
        // power of two of the bytes logged.
        const long allowed = c.logLimit > 0 ? 0 : std::bit_width(50 * all.size());
        EXPECT_LE(allocation::total() - warm, allowed)
            << "allocations in " << 50 * round.size() << " frames";
    }
}

}  // namespace
