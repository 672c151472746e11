// scalesim --trace: the two lines of each frame, the request decoded with
// its bytes and the answer decoded, as the library's own trace reads them.
#include "trace.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "registry/registry.h"
#include "scalelink.h"
#include "simulator.h"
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

    CMDHEADER h{0, 215, 0, 1, 1};
    std::array<char, 256> out{};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ProcStrStream(&h, "1,1000", 6, nullptr, 0, out.data(), 256, handle, 0, "\t", ","), 0);
    h.command = 2;
    EXPECT_GT(ProcStrStream(&h, "1,1", 3, nullptr, 0, out.data(), 256, handle, 0, "\t", ","), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    kill_line(handle);
    scalelink::registry::clearRegistry();

    const std::string stamp = R"(scalesim +[0-9]+\.[0-9]{3} ms conn [0-9]+ )";
    const std::regex expected(
        stamp + R"(frame 1 > Tare WRITE key 1, 1 x 6 bytes, CRC ok \| )" +
        R"(02 0e 00 01 00 06 00 00 d7 00 00 00 01 00 01 01 00 e8 03 00 00 4d ce\n)" + stamp +
        R"(frame 1 < ACK\n)" + stamp +
        R"(frame 2 > Tare READ key 1, 1 x 6 bytes, CRC ok \| 02 .*\n)" + stamp +
        R"(frame 2 < Tare data reply, 1 record, key 1, CRC ok\n)");
    EXPECT_TRUE(std::regex_match(err, expected)) << err;
}

}  // namespace
