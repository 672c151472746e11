// A line that tells the truth: a failed exchange is never reported as
// success, a dropped connection is opened again by the next transfer, a
// write counts only when every frame is acknowledged, a file is checked
// whole before anything is sent, and a stream's text is read no further
// than its length.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "line/line.h"
#include "registry/registry.h"
#include "scalelink.h"
#include "simulator.h"
#include "support/command_header.h"
#include "support/data_types.h"
#include "support/simulator_fixture.h"
#include "support/tcp_listener.h"
#include "support/temp_files.h"
#include "support/test_clock.h"

namespace scalelink::reliability {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::header;
using test::kPlu;
using test::kTare;

// The kind-0 messages (failures) the lines raised.
struct FailureLog {
    // Guards texts, which the callback fills and the tests empty.
    std::mutex mutex;
    std::vector<std::string> texts;
};
FailureLog failures;

// A null text is kept as an empty string, so the failure still counts. Messages of other kinds are
// dropped.
int SCALELINK_CALL onMessage(int, const char* text, int kind) {
    if (kind == 0) {
        std::lock_guard lock(failures.mutex);
        failures.texts.emplace_back(text ? text : "");
    }
    return 0;
}

// Hands over the texts and leaves the log empty in one step under the lock, so a later call
// returns just what was raised since this one.
std::vector<std::string> takeFailures() {
    std::lock_guard lock(failures.mutex);
    return std::exchange(failures.texts, {});
}

// False both for a handle that finds no line and for a line that is there but closed.
bool lineOpen(int handle) {
    const line::LinePtr l = line::findLine(handle);
    return l && l->IsOpen();
}

int writeTare(int handle, std::uint8_t key) {
    // Six bytes: the key, then from byte 2 the value with its low byte first, E8 03 being 1000.
    // Tests pass a different key for each write, so the stored record shows which write arrived.
    const CMDHEADER h = header(kTare, 0);
    const Bytes r{key, 0, 0xE8, 0x03, 0, 0};
    return ProcBinStream(&h, r.data(), 6, 1, nullptr, 0, nullptr, 0, handle, ",");
}

class TruthfulLine : public ::testing::Test {
  protected:
    // The log is shared by all tests, so messages left by an earlier one are thrown away before
    // this one counts its own.
    void SetUp() override {
        registry::RegisterHandlers(6);
        takeFailures();
    }
    // Runs after the test body, when a simulator declared there is already gone. A test that kills
    // its line itself must set handle back to 0.
    void TearDown() override {
        if (handle) kill_line(handle);
    }
    // The new handle replaces the stored one, so a line opened earlier has to be killed first or
    // TearDown can no longer reach it.
    int open(const std::string& descriptor) {
        handle = setup_line(descriptor.c_str(), &onMessage, nullptr, 0, 0);
        return handle;
    }
    int handle = 0;
    test::TempDir temp;
};

// The fault hits the first write. The test then follows the line from closed to open again without
// a new setup_line.
TEST_F(TruthfulLine, FailedExchangeClosesTheLineTellsTheHostAndTheNextConnectsAgain) {
    scalesim::Simulator sim;
    ASSERT_TRUE(test::started(sim));
    ASSERT_NE(open(sim.descriptor()), 0);
    ASSERT_TRUE(sim.setFault("reset-after=1"));
    EXPECT_EQ(writeTare(handle, 1), -1);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_CONNECTION_CLOSED);
    EXPECT_FALSE(lineOpen(handle));
    const std::vector<std::string> told = takeFailures();
    // One failed exchange raises one message, not one for the exchange and another for the
    // closing.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].back(), '\n');

    // Every later call connects again as a new line would.
    EXPECT_EQ(writeTare(handle, 2), 0);
    EXPECT_EQ(Check_Scale_type(handle), 6);
    // Two connections in all: the one from setup_line and the one the second write opened. The
    // type check shares the latter.
    EXPECT_EQ(sim.connections().accepted, 2u);
    EXPECT_TRUE(sim.record(kTare, 2).has_value());
    EXPECT_TRUE(takeFailures().empty());
}

// Here the line is not told of the loss by a failed call: the scale goes away between two
// transfers, and the file must arrive on the first try.
TEST_F(TruthfulLine, RestartedScaleGetsTheNextFile) {
    auto sim = std::make_unique<scalesim::Simulator>();
    ASSERT_TRUE(test::started(*sim));
    ASSERT_NE(open(sim->descriptor()), 0);
    EXPECT_EQ(writeTare(handle, 9), 0);

    // The port is read before the old simulator is destroyed, and that one is destroyed before the
    // new one starts, so the port is free and the line's descriptor still fits.
    scalesim::Options same;
    same.port = sim->port();
    sim.reset();
    sim = std::make_unique<scalesim::Simulator>(same);
    ASSERT_TRUE(test::started(*sim));
    const std::string file = temp.write("tares.txt", "x,Tare,WRITE\n1,1000\n2,2000\n");
    EXPECT_EQ(LoadTxtFile(file.c_str(), handle, 0, 4), 0);
    // Two records and not three: tare 9 went with the old simulator, so both must have come from
    // the file over the new connection.
    EXPECT_EQ(sim->records(kTare).size(), 2u);
    EXPECT_TRUE(sim->record(kTare, 1).has_value());
    EXPECT_TRUE(sim->record(kTare, 2).has_value());
}

TEST_F(TruthfulLine, RawSendAndReceiveStayRaw) {
    scalesim::Simulator sim;
    ASSERT_TRUE(test::started(sim));
    ASSERT_NE(open(sim.descriptor()), 0);
    ASSERT_TRUE(sim.setFault("close-after=1"));
    // The frame contains zero bytes, so its length of 23 is given; without it the string would end
    // at the first of them.
    const std::string frame(
        "\x02\x0E\x00\x01\x00\x06\x00\x00\xD7\x00\x00\x00\x01\x00\x01\x01\x00"
        "\xE8\x03\x00\x00\x4D\xCE",
        23);
    EXPECT_EQ(send_data(handle, frame.data(), static_cast<int>(frame.size())), 23);
    char buf[16];
    EXPECT_EQ(recv_data(handle, buf, sizeof buf), 0) << "the scale closed the connection";
    // The line still counts as open though the other end has closed, because a raw receive of 0
    // changes nothing in its state. It is the transfer below that replaces the connection.
    EXPECT_TRUE(lineOpen(handle)) << "raw calls neither close nor reopen";
    EXPECT_TRUE(takeFailures().empty());
    EXPECT_EQ(writeTare(handle, 3), 0) << "a transfer connects again";
}

// A write that goes out as several frames, against a scale that answers
// as the case says.
TEST_F(TruthfulLine, AWriteSucceedsOnlyWhenEveryFrameIsAcknowledged) {
    test::TestClock clock;
    // Byte 06 is ACK and 15 is NAK. A refusal is a well-formed answer, so the line stays open;
    // after garbage or silence the line can't tell which answer belongs to which frame, so it is
    // closed. All three fail the write although the first frame was acknowledged.
    struct Case {
        const char* what;
        std::string answer;
        int result;
        bool lineStaysOpen;
        int error;
    } cases[] = {
        {"both frames acknowledged", "\x06\x06", 0, true, SCALELINK_E_NONE},
        {"the second refused", std::string("\x06\x15", 2), -1, true, SCALELINK_E_NAK},
        {"the second answered with garbage", "\x06\xA5", -1, false, SCALELINK_E_BAD_REPLY},
        {"only the first answered", "\x06", -1, false, SCALELINK_E_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TcpListener scale;
        ASSERT_NE(open(scale.descriptor()), 0);
        ASSERT_TRUE(scale.accept());
        // The write below blocks this thread until it has its answers, so the scale's side needs a
        // thread of its own. It uses the listener and the case by reference and is joined before
        // either goes away.
        std::thread answer([&] {
            // Nine PLU records are two frames: 8 x 68 and 1 x 68 bytes.
            std::string got;
            // 17 bytes around each frame's records: 2 x 17 + 9 x 68 = 646 bytes. The answers go
            // out together once both frames are in.
            while (got.size() < 2 * 17 + 9 * 68) {
                const std::string more = scale.receive();
                // An empty receive ends the wait, so a short write fails the checks below and does
                // not hang the join.
                if (more.empty()) break;
                got += more;
            }
            scale.send(c.answer);
        });
        const CMDHEADER h = header(kPlu, 0);
        std::vector<std::uint8_t> records(9 * 68, 0);
        // The first byte of each record is its key, 1 to 9; the rest stays zero.
        for (int i = 0; i < 9; ++i)
            records[static_cast<std::size_t>(i) * 68] = static_cast<std::uint8_t>(i + 1);
        EXPECT_EQ(ProcBinStream(&h, records.data(), static_cast<int>(records.size()), 9, nullptr, 0,
                                nullptr, 0, handle, ","),
                  c.result);
        EXPECT_EQ(scalelink_last_error(), c.error);
        answer.join();
        EXPECT_EQ(lineOpen(handle), c.lineStaysOpen);
        // Each case needs a fresh line, as its listener ends with the loop body. Handle 0 keeps
        // TearDown from killing this line a second time.
        kill_line(handle);
        handle = 0;
    }
}

class FileCheck : public test::SimulatorFixture {};

// Fourteen columns, the number first: a complete PLU line, against the three columns of the bad
// ones below.
std::string pluLine(int number) {
    return std::to_string(number) + ",12345,7,2.99,2,5,1,4,3,1.500,1,0,1,Item";
}

// Good lines stand before the bad one in several cases, so a loader that sent line by line would
// leave frames and records behind.
TEST_F(FileCheck, AFileThatCannotBeSentWholeSendsNothing) {
    const std::string good = pluLine(1) + "\n" + pluLine(2) + "\n";
    struct Case {
        const char* what;
        std::string content;
        int mode;
        int badLine;  // the line the last error names
    } cases[] = {
        {"a line longer than the reader's limit", good + std::string(100000, '7') + "\n", 2, 3},
        {"a line without an end, longer than the limit", std::string(5000, '1'), 2, 1},
        {"a NUL inside a line", good + std::string("3,12345\0,7", 10) + "\n", 2, 3},
        {"a PLU line of three columns", good + "101,2001013,1\n", 2, 3},
        {"garbage", std::string("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16), 2, 1},
        {"a bad line behind the header line", "x,Tare,WRITE\n5,1234\n" + std::string(3000, 'x'), 4,
         3},
        {"mode 3: a bad line after D:A (the delete-all is not sent either)", "D:A\n101,1\n", 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops what earlier traffic left in the log, so the empty check at the end speaks for
        // this case alone.
        sim.clearFrames();
        const std::string path = writeFile("bad.txt", c.content);
        const std::string where = "bad.txt line " + std::to_string(c.badLine) + ":";
        // Both entry points get the same file and must refuse it with the same error and line
        // number.
        for (const bool proc : {false, true}) {
            SCOPED_TRACE(proc ? "ProcFile" : "LoadTxtFile");
            EXPECT_EQ(proc ? ProcFile(path.c_str(), handle, 6, c.mode)
                           : LoadTxtFile(path.c_str(), handle, 0, c.mode),
                      -1);
            EXPECT_EQ(scalelink_last_error(), SCALELINK_E_BAD_FILE_LINE);
            char text[512] = {};
            scalelink_last_error_text(text, sizeof text);
            EXPECT_NE(std::string(text).find(where), std::string::npos) << text;
        }
        EXPECT_TRUE(frames().empty()) << frames().size() << " frames went out";
        EXPECT_TRUE(sim.records(kPlu).empty());
    }
}

TEST_F(FileCheck, LenientLinesAndBlankLinesStillGo) {
    // Missing columns read as 0 (hosts rely on it); blank lines are skipped.
    const std::string path = writeFile("tares.txt", "x,Tare,WRITE\n\n0,\n\r\n7,2\n");
    // Of the five lines two carry data: "0," gives tare 0 with value 0, and "7,2" gives tare 7.
    // The empty line and the one holding just a carriage return are passed over and do not end the
    // file.
    EXPECT_EQ(LoadTxtFile(path.c_str(), handle, 0, 4), 0);
    EXPECT_EQ(framesOnceThere(2).size(), 2u);
    EXPECT_TRUE(sim.record(kTare, 0).has_value());
    EXPECT_TRUE(sim.record(kTare, 7).has_value());
}

// On Linux a folder can be opened for reading and fails only when read, so opening alone does not
// tell it from a file.
TEST_F(FileCheck, FoldersAreRefusedInEveryMode) {
    const std::string folder = temp.dir().string();
    EXPECT_EQ(LoadBinFile(folder.c_str(), handle, 0, 0), -1);
    for (int mode = 0; mode <= 4; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        EXPECT_EQ(LoadTxtFile(folder.c_str(), handle, 0, mode), -1);
        EXPECT_EQ(ProcFile(folder.c_str(), handle, 6, mode), -1);
    }
    EXPECT_EQ(LoadTxtFile("/dev/null", handle, 0, 2), -1) << "a device is no data file";
    // The last error belongs to the /dev/null call just above, not to the folders.
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_FILE_OPEN);
    EXPECT_TRUE(frames().empty());
}

TEST_F(FileCheck, StreamTextIsReadNoFurtherThanItsLength) {
    // Exactly the bytes given, no terminator behind them: a read past the
    // end is a sanitizer report.
    const std::string text = "5,1234";
    // The whole text goes first. Both lengths write tare 5, so the short pass has to replace D2 by
    // 1 and can't pass on what the first one stored.
    for (const std::size_t len : {text.size(), std::size_t{3}}) {
        SCOPED_TRACE(len);
        // An allocation of exactly len bytes, so the address sanitizer sees a read of even one
        // byte more. A std::string would hide it behind its terminator.
        auto exact = std::make_unique<char[]>(len);
        std::memcpy(exact.get(), text.data(), len);
        const CMDHEADER h = header(kTare, 0);
        unsigned char bin[64];
        char out[64];
        EXPECT_EQ(ProcStrStream(&h, exact.get(), static_cast<int>(len), bin, 64, out, 64, handle, 0,
                                "\t", ","),
                  0);
        const auto stored = sim.record(kTare, 5);
        ASSERT_TRUE(stored.has_value());
        // "5,1234" is 1234 thousandths; "5,1" is 1.
        EXPECT_EQ((*stored)[2], len == 3 ? 1 : 0xD2);
    }
    const CMDHEADER h = header(kTare, 0);
    // The text is valid here, so the length alone makes the call fail.
    EXPECT_EQ(ProcStrStream(&h, text.c_str(), -1, nullptr, 0, nullptr, 0, handle, 0, "\t", ","), -1)
        << "a negative length";
}

}  // namespace
}  // namespace scalelink::reliability
