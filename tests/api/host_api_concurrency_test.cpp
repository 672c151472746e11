// What the thread-safety statement of the header promises, under
// ThreadSanitizer in the test command: lines of their own on many threads at
// once beside threads that only convert, each thread with its own last
// error, and a second call on a busy line refused at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "registry/registry.h"
#include "scalelink.h"
#include "simulator.h"
#include "support/command_header.h"

namespace scalelink {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLineThreads = 32;
constexpr int kConverterThreads = 4;
constexpr int kRounds = 3;
// Far more than the exchanges need; a thread past it gives up and fails.
constexpr auto kTimeLimit = std::chrono::seconds(30);

using test::header;

// One thread's life with a line of its own: set up, identify, write its own
// tare, read it back, ask what identification learned, fail once on purpose
// and see its own error, kill. An empty result means all went as it should.
std::string ownLine(const std::string& descriptor, int key, Clock::time_point deadline) {
    for (int round = 0; round < kRounds && Clock::now() < deadline; ++round) {
        const int handle = setup_line(descriptor.c_str(), nullptr, nullptr, 0, 0);
        if (handle == 0) return "setup_line failed";
        std::string failure;
        const auto fail = [&](const std::string& what) {
            if (failure.empty())
                failure = what + " (" + scalelink_error_name(scalelink_last_error()) + ")";
        };
        if (Check_Scale_type(handle) != 6) fail("Check_Scale_type");
        const std::string weight = std::to_string(key * 1000 + round);
        const std::string line = std::to_string(key) + "," + weight;
        const CMDHEADER write = header(215, 0);
        char text[256];
        if (ProcStrStream(&write, line.c_str(), static_cast<int>(line.size()), nullptr, 0, text,
                          sizeof text, handle, 0, "\t", ",") != 0) {
            fail("write");
        }
        const CMDHEADER read = header(215, 2);
        const std::string range = std::to_string(key) + "," + std::to_string(key);
        unsigned char bin[64];
        std::memset(text, 0, sizeof text);
        if (ProcStrStream(&read, range.c_str(), static_cast<int>(range.size()), bin, sizeof bin,
                          text, sizeof text, handle, 0, "\t", ",") <= 0) {
            fail("read");
        }
        char expected[64];
        const unsigned char record[6] = {static_cast<unsigned char>(key),
                                         0,
                                         static_cast<unsigned char>((key * 1000 + round) & 0xFF),
                                         static_cast<unsigned char>((key * 1000 + round) >> 8),
                                         0,
                                         0};
        BinToStrTare(record, sizeof record, expected, sizeof expected, ",");
        if (failure.empty() && std::strcmp(text, expected) != 0) {
            failure = "read back '" + std::string(text) + "', wrote '" + line + "'";
        }
        scalelink_scale_info_t info{};
        info.size = sizeof info;
        if (scalelink_scale_info(handle, &info, sizeof info) != 0 || info.answer != 6) {
            fail("scale info");
        }
        if (scalelink_last_error() != SCALELINK_E_NONE) fail("an error after a success");
        if (Check_Scale_type(handle + 7777777) != -1 ||
            scalelink_last_error() != SCALELINK_E_UNKNOWN_HANDLE) {
            fail("own unknown-handle error");
        }
        kill_line(handle);
        if (!failure.empty()) return failure;
    }
    return Clock::now() < deadline ? "" : "out of time";
}

// Converters, the header functions and the CRC, over and over, each result
// checked; they share nothing and need no line.
std::string convert(const std::atomic<bool>& stop, Clock::time_point deadline) {
    const unsigned char tare[6] = {5, 0, 0xD2, 4, 0, 0};
    const char* plu = "1234,5678,1,2.50,3,4,5,6,7,0.125,1,0,1,Apples,0,0,0,0,0,0,0,0,0,0,1";
    unsigned char first[68];
    if (StrToBinPlu(plu, std::strlen(plu), first, sizeof first, ",") != 68) return "PLU";
    for (long i = 0; !stop.load() && Clock::now() < deadline && i < 1000000; ++i) {
        char line[32];
        if (BinToStrTare(tare, sizeof tare, line, sizeof line, ",") != 8 ||
            std::strcmp(line, "5,1.234,") != 0) {
            return "tare";
        }
        unsigned char again[68];
        if (StrToBinPlu(plu, std::strlen(plu), again, sizeof again, ",") != 68 ||
            std::memcmp(first, again, sizeof first) != 0) {
            return "PLU";
        }
        CMDHEADER h;
        if (StrToBinCmd("PLU,WRITE", 9, &h, sizeof h, ",") != 8 || h.dataType != 207) {
            return "command header";
        }
        if (CalcCRC16("123456789", 9) != 0x31C3) return "CRC";
        char form[32];
        if (scalelink_read_to_write_form(215, "5,1.234,", 8, form, sizeof form, ",") != 6) {
            return "read to write form";
        }
    }
    return "";
}

TEST(HostApiConcurrency, LinesOfTheirOwnOnManyThreadsBesideConverters) {
    scalesim::Simulator sim;
    ASSERT_TRUE(sim.start());
    registry::clearRegistry();
    const auto deadline = Clock::now() + kTimeLimit;

    std::vector<std::string> results(kLineThreads + kConverterThreads);
    std::atomic<bool> linesDone{false};
    std::vector<std::thread> converters;
    for (int i = 0; i < kConverterThreads; ++i) {
        converters.emplace_back(
            [&, i] { results[kLineThreads + i] = convert(linesDone, deadline); });
    }
    std::vector<std::thread> lines;
    for (int i = 0; i < kLineThreads; ++i) {
        lines.emplace_back([&, i] { results[i] = ownLine(sim.descriptor(), i + 1, deadline); });
    }
    for (auto& t : lines) t.join();
    linesDone = true;
    for (auto& t : converters) t.join();

    for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], "") << "thread " << i;
    // every line's own record, none overwritten by another
    for (int key = 1; key <= kLineThreads; ++key) {
        const auto record = sim.record(215, static_cast<std::uint32_t>(key));
        ASSERT_TRUE(record.has_value()) << key;
        EXPECT_EQ((*record)[0], key);
    }
    registry::clearRegistry();
}

TEST(HostApiConcurrency, ASecondThreadOnABusyLineIsRefusedAtOnce) {
    scalesim::Simulator sim;
    ASSERT_TRUE(sim.start());
    registry::RegisterHandlers(6);
    const int handle = setup_line(sim.descriptor().c_str(), nullptr, nullptr, 0, 0);
    ASSERT_NE(handle, 0);
    sim.setReplyDelay(std::chrono::milliseconds(500));

    std::atomic<int> firstResult{99};
    std::thread first([&] {
        const CMDHEADER del = header(215, 1);
        char text[64];
        firstResult =
            ProcStrStream(&del, "1,1", 3, nullptr, 0, text, sizeof text, handle, 0, "\t", ",");
    });
    // Once the scale holds the first call's frame, that call waits for its reply.
    for (int i = 0; i < 200 && sim.frames().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(sim.frames().empty());
    const auto start = Clock::now();
    EXPECT_EQ(Check_Scale_type(handle), -1);
    const auto waited = Clock::now() - start;
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_LINE_BUSY);
    EXPECT_LT(waited, std::chrono::milliseconds(250));
    // the raw exports and Set_Active are not transfers: they go through
    EXPECT_EQ(Set_Active(handle, true), 1);
    first.join();
    EXPECT_EQ(firstResult.load(), 0);
    EXPECT_EQ(sim.frames().size(), 1u);  // the refused call sent nothing

    // once the line is free again, the second thread's call runs
    sim.setReplyDelay(std::chrono::milliseconds(0));
    std::atomic<int> secondResult{99};
    std::thread second([&] { secondResult = Check_Scale_type(handle); });
    second.join();
    EXPECT_EQ(secondResult.load(), 6);
    kill_line(handle);
    registry::clearRegistry();
}

}  // namespace
}  // namespace scalelink
