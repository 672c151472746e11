// scalesim --trace: the two lines of each frame, the request decoded with
// its bytes and the answer decoded, as the library's own trace reads them.
#include "trace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "registry/registry.h"
#include "scalelink.h"
#include "simulator.h"
#include "support/command_header.h"
#include "support/data_types.h"
#include "support/loopback_client.h"
#include "support/simulator_fixture.h"

namespace {

TEST(SimulatorTrace, EachFrameIsTracedWithItsAnswer) {
    scalesim::Options options;
    options.trace = true;
    scalesim::Simulator sim(options);
    ASSERT_TRUE(scalelink::test::started(sim));
    scalelink::registry::RegisterHandlers(6);
    const int handle = setup_line(sim.descriptor().c_str(), nullptr, nullptr, 0, 0);
    ASSERT_NE(handle, 0);

    CMDHEADER h = scalelink::test::header(scalelink::test::kTare, 0);
    std::array<char, 256> out{};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ProcStrStream(&h, "1,1000", 6, nullptr, 0, out.data(), 256, handle, 0, "\t", ","), 0);
    h.command = 2;
    EXPECT_GT(ProcStrStream(&h, "1,1", 3, nullptr, 0, out.data(), 256, handle, 0, "\t", ","), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    kill_line(handle);
    scalelink::registry::clearRegistry();

    // Each line: "scalesim", a stamp in ms, the connection, then what matters.
    std::vector<std::string> tails;
    for (std::size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = err.substr(at, end - at);
        const std::size_t conn = line.find(" ms conn ");
        const std::size_t frame = line.find(" frame ");
        ASSERT_TRUE(line.rfind("scalesim ", 0) == 0 && conn != std::string::npos &&
                    frame != std::string::npos)
            << line;
        // The read's bytes are left to the library's frame tests.
        std::string tail = line.substr(frame + 1);
        if (tail.rfind("frame 2 >", 0) == 0) tail = tail.substr(0, tail.find(" | "));
        tails.push_back(tail);
    }
    EXPECT_EQ(tails, (std::vector<std::string>{
                         "frame 1 > Tare WRITE key 1, 1 x 6 bytes, CRC ok | 02 0e 00 01 00 06 00 "
                         "00 d7 00 00 00 01 00 01 01 00 e8 03 00 00 4d ce",
                         "frame 1 < ACK",
                         "frame 2 > Tare READ key 1, 1 x 6 bytes, CRC ok",
                         "frame 2 < Tare data reply, 1 record, key 1, CRC ok",
                     }));
}

// The trace text is made only when tracing; when it is, a fault still says
// what it did to the answer.
TEST(SimulatorTrace, AFaultSaysWhatItDidToTheAnswer) {
    scalesim::Options options;
    options.trace = true;
    scalesim::Simulator sim(options);
    ASSERT_TRUE(scalelink::test::started(sim));
    ASSERT_TRUE(sim.setFault("drop=1"));
    const std::vector<std::uint8_t> tareWrite = {0x02, 0x0E, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00,
                                                 0xD7, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01,
                                                 0x00, 0xE8, 0x03, 0x00, 0x00, 0x4D, 0xCE};
    ::testing::internal::CaptureStderr();
    const scalelink::test::LoopbackClient client(sim.port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(tareWrite));
    // The frame is logged and traced under one lock: logged means traced.
    for (int i = 0; i < 200 && sim.frames().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("frame 1 < ACK, dropped\n"), std::string::npos) << err;
}

}  // namespace
