// Set_Active(handle, 0) from another thread stops a running range read or
// file load within one round trip.
#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "transfer/transfer_fixture.h"

namespace scalelink::testing {
namespace {

class TransferConcurrency : public SimulatorFixture {
  protected:
    // Clears the line's active flag once the host has seen n progress messages.
    std::thread stopAfter(std::size_t n) {
        return std::thread([this, n] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (log.messageCount() < n && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            stoppedAt = log.messageCount();
            Set_Active(handle, false);
        });
    }
    std::atomic<std::size_t> stoppedAt{0};
};

TEST_F(TransferConcurrency, StopsALongRangeRead) {
    for (std::uint8_t k = 0; k < 250; ++k) sim.putRecord(215, {k, 0, 1, 0, 0, 0});
    sim.setReplyDelay(std::chrono::milliseconds(10));
    std::thread stopper = stopAfter(3);
    const CMDHEADER h = header(215, 3);
    std::array<unsigned char, 2048> bin{};
    std::array<char, 2048> text{};
    const int result =
        ProcStrStream(&h, "0,255", 5, bin.data(), 2048, text.data(), 2048, handle, 0, "\t", ",");
    stopper.join();
    EXPECT_EQ(result, -1);
    EXPECT_LE(log.messageCount(), stoppedAt + 1);
}

TEST_F(TransferConcurrency, StopsALongFileLoad) {
    std::string file = "x,Tare,WRITE\n";
    for (int k = 0; k < 250; ++k) file += std::to_string(k) + ",1000\n";
    const std::string path = writeFile("tare.txt", file);
    sim.setReplyDelay(std::chrono::milliseconds(10));
    // Waiting for each answer, and with answers in flight when the stop comes.
    for (const int window : {1, 8}) {
        SCOPED_TRACE("window " + std::to_string(window));
        ASSERT_EQ(scalelink_set_window(handle, window), 0);
        Set_Active(handle, true);
        log.messages.clear();
        std::thread stopper = stopAfter(3);
        const auto t0 = std::chrono::steady_clock::now();
        const int result = LoadTxtFile(path.c_str(), handle, 0, 4);
        stopper.join();
        EXPECT_EQ(result, -1);
        EXPECT_EQ(scalelink_last_error(), SCALELINK_E_CANCELLED);
        EXPECT_LE(log.messageCount(), stoppedAt + 1);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    }
}

}  // namespace
}  // namespace scalelink::testing
