// Every error code the exports can leave, produced the way a host meets it,
// with the detail text the host would print.
#include <functional>
#include <string>

#include "support/refused_port.h"
#include "support/test_clock.h"
#include "transfer/transfer_fixture.h"

namespace scalelink::testing {
namespace {

std::string lastText() {
    char text[512];
    scalelink_last_error_text(text, sizeof text);
    return text;
}

// The simulator and the open line in handle come from the base fixture. handle is a member, so a
// lambda that uses it sees the line opened last.
class ErrorCodes : public SimulatorFixture {
  protected:
    // A tare delete of keys 1 to 3, the shortest exchange that judges its reply.
    int deleteTares() {
        const CMDHEADER h = header(215, 1);
        char text[64];
        return ProcStrStream(&h, "1,3", 3, nullptr, 0, text, sizeof text, handle, 0, "\t", ",");
    }
    // Reads key 1; the cases with a spoiled CRC and with an emptied registry fail through this
    // call.
    int readTare() {
        const CMDHEADER h = header(215, 2);
        unsigned char bin[64];
        char text[64];
        return ProcStrStream(&h, "1,1", 3, bin, sizeof bin, text, sizeof text, handle, 0, "\t",
                             ",");
    }
    RefusedPort refused;
};

// call and detail are functions so that they run inside the loop, once the case has its fresh
// line; run while the table is built, they would use the line from before.
struct Case {
    const char* what;
    std::function<int()> call;
    int failure;  // the call's failure result
    int code;
    std::function<std::string()> detail;  // a part of the detail text
};

TEST_F(ErrorCodes, EachFailureTellsItsCodeAndWhy) {
    // Gives readTare() a record to find, so the CRC case has a reply with data to spoil.
    sim.putRecord(215, keyed(6, 1, 1));
    const std::string missing = "/nonexistent-dir/prices.txt";
    const Case cases[] = {
        {"no command header",
         [&] { return ProcBinStream(nullptr, nullptr, 0, 0, nullptr, 0, nullptr, 0, handle, ","); },
         -1, SCALELINK_E_BAD_ARGUMENT, [&] { return "no command header"; }},
        {"unknown type name",
         [&] {
             CMDHEADER h;
             return StrToBinCmd("Cheese,WRITE", 12, &h, sizeof h, ",");
         },
         -1, SCALELINK_E_BAD_ARGUMENT,
         [&] { return "'Cheese,WRITE' is not a data type name and a command name"; }},
        {"unknown handle", [&] { return Check_Scale_type(424242); }, -1, SCALELINK_E_UNKNOWN_HANDLE,
         [&] { return "line 424242 is not set up"; }},
        {"descriptor of another kind",
         [&] { return setup_line("serial:COM1:9600", nullptr, nullptr, 0, 0); }, 0,
         SCALELINK_E_BAD_DESCRIPTOR, [&] { return "'serial:COM1:9600' is not a line descriptor"; }},
        {"address that is no IPv4 address",
         [&] { return setup_line("network:300.1.2.3:3001", nullptr, nullptr, 0, 0); }, 0,
         SCALELINK_E_BAD_DESCRIPTOR, [&] { return "'300.1.2.3:3001'"; }},
        {"connection refused",
         [&] { return setup_line(refused.descriptor().c_str(), nullptr, nullptr, 0, 0); }, 0,
         SCALELINK_E_CONNECT_FAILED,
         [&] {
             // The number 10061 is fixed in the expected text, while the missing file below is
             // expected with the platform's own ENOENT.
             return "connect to 127.0.0.1:" + std::to_string(refused.port()) +
                    ": connection refused (10061)";
         }},
        {"scale closes the connection",
         [&] {
             sim.closeAfterFrames(1);
             return deleteTares();
         },
         -1, SCALELINK_E_CONNECTION_CLOSED,
         [&] { return "127.0.0.1:" + std::to_string(sim.port()) + " closed"; }},
        {"NAK",
         [&] {
             sim.setNak(scalesim::NakMode::Deletes);
             return deleteTares();
         },
         -1, SCALELINK_E_NAK, [&] { return "delete: the scale answered NAK"; }},
        {"bad CRC",
         [&] {
             sim.setCorruptCrc(true);
             return readTare();
         },
         -1, SCALELINK_E_BAD_REPLY, [&] { return "read of data type 215"; }},
        {"file missing", [&] { return LoadTxtFile(missing.c_str(), handle, 0, 1); }, -1,
         SCALELINK_E_FILE_OPEN,
         [&] { return missing + ": no such file (" + std::to_string(ENOENT) + ")"; }},
        {"first line names no type",
         [&] {
             const std::string path = writeFile("bad.txt", "x,Cheese,WRITE,0,0\n1,2\n");
             return LoadTxtFile(path.c_str(), handle, 0, 4);
         },
         -1, SCALELINK_E_BAD_FILE_LINE,
         [&] { return "bad.txt line 1: 'x,Cheese,WRITE,0,0' names no data type"; }},
        {"line of a file refused",
         [&] {
             sim.setNak(scalesim::NakMode::Deletes);
             const std::string path = writeFile("del.txt", "x,Tare,DELETE,1,3\n");
             return LoadTxtFile(path.c_str(), handle, 0, 4);
         },
         -1, SCALELINK_E_NAK, [&] { return "del.txt line 1: delete: the scale answered NAK"; }},
        {"struct too small",
         [&] {
             // The size passed, 16, is what fails, as info itself is full size. The expected text
             // pins the needed size at 84, so a struct that grows needs a new number here.
             scalelink_scale_info_t info{};
             return scalelink_scale_info(handle, &info, 16);
         },
         -1, SCALELINK_E_BUFFER_TOO_SMALL, [&] { return "16 bytes given, 84 needed"; }},
        {"scale not identified",
         [&] {
             // Undoes the registration the loop made for this case, so the line is open but its
             // data types are unknown.
             registry::clearRegistry();
             return readTare();
         },
         -1, SCALELINK_E_NOT_IDENTIFIED,
         [&] { return "data type 215: the scale is not identified yet"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // each case on a line of its own: a scale that closed the last one
        // leaves it closed
        registry::RegisterHandlers(6);
        // These switches outlast the case that set them, so they are cleared each time; a NAK left
        // on would make a later delete fail for the wrong reason.
        sim.setNak(scalesim::NakMode::None);
        sim.setCorruptCrc(false);
        kill_line(handle);
        handle = setup_line(sim.descriptor().c_str(), nullptr, nullptr, 0, 0);
        // Ends the test here, since without a line the remaining cases would fail for reasons of
        // their own.
        ASSERT_NE(handle, 0);
        EXPECT_EQ(c.call(), c.failure);
        EXPECT_EQ(scalelink_last_error(), c.code) << scalelink_error_name(scalelink_last_error());
        const std::string text = lastText();
        // A part of the text is enough, as some details leave out what varies, such as the
        // directory in front of bad.txt.
        EXPECT_NE(text.find(c.detail()), std::string::npos) << text;
    }
}

TEST_F(ErrorCodes, ASilentScaleTimesOut) {
    test::TestClock clock;
    // One dropped reply is enough, as the delete is a single exchange. The whole text is compared
    // below, so added context would fail the test too.
    sim.dropReplies(1);
    EXPECT_EQ(deleteTares(), -1);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_TIMEOUT);
    EXPECT_EQ(lastText(),
              "127.0.0.1:" + std::to_string(sim.port()) + " did not answer within 5000 ms");
}

// The failure comes first so that there is an error to clear; the second call must leave neither
// code nor text.
TEST_F(ErrorCodes, ASuccessAfterAFailureLeavesNoError) {
    sim.setNak(scalesim::NakMode::Deletes);
    EXPECT_EQ(deleteTares(), -1);
    sim.setNak(scalesim::NakMode::None);
    EXPECT_EQ(deleteTares(), 0);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_NONE);
    EXPECT_EQ(lastText(), "");
}

// A host stops a file load from its progress callback, and a callback that
// starts a second transfer on its own line is refused as busy.
struct CallbackHost {
    // Static because the callbacks are plain functions with no user pointer. The values last from
    // one test to the next, so a test sets what it relies on before its load starts.
    static inline int handle = 0;
    static inline int busyResult = 0;
    static inline int busyCode = 0;
    static int SCALELINK_CALL stop(int, const char*, int kind) {
        if (kind == 1) Set_Active(handle, false);
        return 0;
    }
    static int SCALELINK_CALL nested(int, const char*, int kind) {
        // A recorded code ends the attempts, so busyResult and busyCode keep the first refusal.
        if (kind != 1 || busyCode != 0) return 0;
        busyResult = Check_Scale_type(handle);
        // Read at once, inside the callback: the load around it succeeds later and leaves no error
        // behind.
        busyCode = scalelink_last_error();
        return 0;
    }
};

TEST_F(ErrorCodes, AHostThatStopsALoadSeesItCancelled) {
    CallbackHost::handle = setup_line(sim.descriptor().c_str(), &CallbackHost::stop, nullptr, 0, 0);
    ASSERT_NE(CallbackHost::handle, 0);
    const std::string path = writeFile("tares.txt", "x,Tare,WRITE,0,0\n1,1000\n2,2000\n3,3000\n");
    EXPECT_EQ(LoadTxtFile(path.c_str(), CallbackHost::handle, 0, 4), -1);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_CANCELLED);
    EXPECT_NE(lastText().find("tares.txt line 2: stopped by the host"), std::string::npos)
        << lastText();
    kill_line(CallbackHost::handle);
}

TEST_F(ErrorCodes, ACallbackThatStartsATransferOnItsOwnLineIsRefusedAsBusy) {
    // A code left from an earlier run would make nested() return without trying.
    CallbackHost::busyCode = 0;
    CallbackHost::handle =
        setup_line(sim.descriptor().c_str(), &CallbackHost::nested, nullptr, 0, 0);
    ASSERT_NE(CallbackHost::handle, 0);
    const std::string path = writeFile("tares.txt", "x,Tare,WRITE,0,0\n1,1000\n2,2000\n");
    EXPECT_EQ(LoadTxtFile(path.c_str(), CallbackHost::handle, 0, 4), 0);
    EXPECT_EQ(CallbackHost::busyResult, -1);
    EXPECT_EQ(CallbackHost::busyCode, SCALELINK_E_LINE_BUSY);
    // the load itself succeeded and says so
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_NONE);
    // Both tares arrived, so the refused call did not disturb the load's own exchange.
    EXPECT_EQ(sim.records(215).size(), 2u);
    kill_line(CallbackHost::handle);
}

}  // namespace
}  // namespace scalelink::testing
