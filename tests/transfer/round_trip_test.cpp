// ProcBinStream against the simulator: the bytes on the wire and the
// judgement of each reply.
#include <array>
#include <chrono>

#include "base/scope_guard.h"
#include "catalog/catalog.h"
#include "line/line.h"
#include "platform/platform.h"
#include "support/test_clock.h"
#include "transfer/transfer_fixture.h"

namespace scalelink::testing {
namespace {

// Adds nothing to the fixture; the tests get a suite name of their own from it.
class RoundTrip : public SimulatorFixture {};

// The frame is 25 bytes: 15 before the values, the 8 values and 2 of CRC. Its length field, 10 00,
// is 16, the 8 value bytes plus 8. The same call then returns 0 or -1 depending on the scale's
// answer alone.
TEST_F(RoundTrip, DeleteAllFrameIsExactAndJudgedByTheAcknowledge) {
    const CMDHEADER h = header(207, 8);
    const Bytes values(8, 0);
    std::array<std::uint8_t, 64> bin{};
    std::array<char, 64> text{};
    EXPECT_EQ(ProcBinStream(&h, values.data(), 8, 1, bin.data(), 64, text.data(), 64, handle, ","),
              0);
    sim.setNak(scalesim::NakMode::Deletes);
    EXPECT_EQ(ProcBinStream(&h, values.data(), 8, 1, bin.data(), 64, text.data(), 64, handle, ","),
              -1);
    const auto f = frames();
    // Both calls reached the scale, so the second one's -1 comes from the reply and not from a
    // check before sending.
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(toHex(f[0].bytes),
              "02 10 00 01 00 08 00 00 CF 00 08 00 01 00 01 00 00 00 00 00 00 00 00 60 63");
}

// An empty registry stops a PLU write but not a delete-all. Null output buffers of size 0 are
// accepted here as well.
TEST_F(RoundTrip, DeleteAllNeedsNoRegistryEntry) {
    registry::clearRegistry();
    const CMDHEADER h = header(207, 8);
    const Bytes values(8, 0);
    EXPECT_EQ(ProcBinStream(&h, values.data(), 8, 1, nullptr, 0, nullptr, 0, handle, ","), 0);
    EXPECT_EQ(frames().size(), 1u);
}

// A frame takes up to eight PLU records: 8 x 68 + 17 bytes around them is 561, and the last four
// make 4 x 68 + 17 = 289. The frames therefore begin with keys 1, 9 and 17.
TEST_F(RoundTrip, PluWriteOfTwentyRecordsGoesOutAsThreeFrames) {
    Bytes recs;
    for (std::uint32_t k = 1; k <= 20; ++k) {
        const Bytes r = keyed(68, k, 4, 0x20);
        recs.insert(recs.end(), r.begin(), r.end());
    }
    const CMDHEADER h = header(207, 0);
    EXPECT_EQ(ProcBinStream(&h, recs.data(), static_cast<int>(recs.size()), 20, nullptr, 0, nullptr,
                            0, handle, ","),
              0);
    // The write returns after the first acknowledgement, when the simulator may not have taken in
    // the later frames yet, so the test waits for all three before it looks.
    const auto f = framesOnceThere(3);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].bytes.size(), 561u);
    EXPECT_EQ(f[1].bytes.size(), 561u);
    EXPECT_EQ(f[2].bytes.size(), 289u);
    EXPECT_EQ(loadLE32(f[1].records().data()), 9u);
    EXPECT_EQ(loadLE32(f[2].records().data()), 17u);
    EXPECT_EQ(sim.records(207).size(), 20u);
}

// Each call has one thing wrong with it and must return -1 without a byte going out; the empty
// frame list at the end covers them all.
TEST_F(RoundTrip, RefusedBeforeAnythingIsSent) {
    // 30 records need frames of 8, 8, 8 and 6, which is 2040 bytes of records and 4 x 17 around
    // them: 2108, above the limit of 2048. The twenty of the test before take 1411.
    const Bytes recs(30 * 68);
    const CMDHEADER plu = header(207, 0);
    const CMDHEADER clock = header(238, 0);
    EXPECT_EQ(ProcBinStream(&plu, recs.data(), static_cast<int>(recs.size()), 30, nullptr, 0,
                            nullptr, 0, handle, ","),
              -1)
        << "30 PLU records do not fit in 2048 bytes of frames";
    EXPECT_EQ(ProcBinStream(&clock, recs.data(), 6, 1, nullptr, 0, nullptr, 0, handle, ","), -1)
        << "an unregistered type";
    EXPECT_EQ(ProcBinStream(&plu, recs.data(), 68, 1, nullptr, 0, nullptr, 0, handle + 1, ","), -1)
        << "an unknown handle";
    // Confirms that the handle above really was unknown, so the refusal had the reason the test
    // names.
    EXPECT_EQ(line::findLine(handle + 1), nullptr);
    EXPECT_EQ(ProcBinStream(&plu, recs.data(), 68, 0, nullptr, 0, nullptr, 0, handle, ","), -1)
        << "no records";
    EXPECT_EQ(ProcBinStream(&plu, recs.data(), -68, 1, nullptr, 0, nullptr, 0, handle, ","), -1)
        << "a negative records length";
    // Comes last, because with an empty registry the PLU calls above would be refused for this
    // reason and no longer for their own.
    registry::clearRegistry();
    EXPECT_EQ(ProcBinStream(&plu, recs.data(), 68, 1, nullptr, 0, nullptr, 0, handle, ","), -1)
        << "an empty registry";
    EXPECT_TRUE(frames().empty());
}

// A refusal is a complete answer, so the connection is still in step and stays open. A frame that
// was not sent whole closes it instead.
TEST_F(RoundTrip, RefusedWriteFailsAndKeepsTheLine) {
    sim.setNak(scalesim::NakMode::All);
    const CMDHEADER h = header(215, 0);
    // Tare 1 with the weight 1000, stored low byte first as E8 03 00 00.
    const Bytes rec{0x01, 0x00, 0xE8, 0x03, 0x00, 0x00};
    EXPECT_EQ(ProcBinStream(&h, rec.data(), 6, 1, nullptr, 0, nullptr, 0, handle, ","), -1);
    EXPECT_TRUE(line::findLine(handle)->IsOpen());
    const auto f = frames();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(toHex(f[0].bytes),
              "02 0E 00 01 00 06 00 00 D7 00 00 00 01 00 01 01 00 E8 03 00 00 4D CE");
}

// The reply counts as complete only when all of it has come, not after the first receive. The
// result 8 is the length of the text "5,1.234,", made from key 5 and the weight 0x04D2, which is
// 1234.
TEST_F(RoundTrip, ReadDecodesTheRecordWholeOrSplit) {
    sim.putRecord(215, {0x05, 0x00, 0xD2, 0x04, 0x00, 0x00});
    const CMDHEADER h = header(215, 2);
    const Bytes request = keyed(6, 5, 1);
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split ? "reply split across segments" : "reply in one segment");
        sim.setSplitReplies(split, std::chrono::milliseconds(30));
        std::array<std::uint8_t, 16> bin;
        // Filled with a value the record does not contain, to show that the ten bytes behind the
        // 6-byte record are set to zero and not left alone.
        bin.fill(0xAA);
        std::array<char, 64> text{};
        EXPECT_EQ(
            ProcBinStream(&h, request.data(), 6, 1, bin.data(), 16, text.data(), 64, handle, ","),
            8);
        EXPECT_STREQ(text.data(), "5,1.234,");
        EXPECT_EQ(toHex(Bytes(bin.begin(), bin.end())),
                  "05 00 D2 04 00 00 00 00 00 00 00 00 00 00 00 00");
    }
}

TEST_F(RoundTrip, SplitReportReplyIsAssembled) {
    Bytes pages(5 * 58);
    // The values run upwards and wrap to 0 after 255, so neighbouring pages differ and a piece
    // lost or put in the wrong place changes the comparison.
    for (std::size_t i = 0; i < pages.size(); ++i) pages[i] = static_cast<std::uint8_t>(i + 1);
    sim.setReportData(4001, pages);
    const CMDHEADER h = header(4001, 2);
    const Bytes request(58, 0);
    std::string texts[2];
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split ? "reply split across segments" : "reply in one segment");
        sim.setSplitReplies(split, std::chrono::milliseconds(30));
        std::array<std::uint8_t, 400> bin{};
        std::array<char, 2048> text{};
        EXPECT_GT(ProcBinStream(&h, request.data(), 58, 1, bin.data(), 400, text.data(), 2048,
                                handle, ","),
                  0);
        EXPECT_EQ(Bytes(bin.begin(), bin.begin() + 290), pages);
        // split serves as the index: 0 for the whole reply, 1 for the split one. The two texts
        // must be equal in the end.
        texts[split] = text.data();
    }
    EXPECT_EQ(texts[0], texts[1]);
}

// A key that is not held gives -2, apart from the -1 of a failed exchange, so a caller can tell
// "no such record" from "no usable answer".
TEST_F(RoundTrip, ReadJudgements) {
    sim.putRecord(215, {0x05, 0x00, 0xD2, 0x04, 0x00, 0x00});
    const CMDHEADER h = header(215, 2);
    const Bytes missing = keyed(6, 6, 1);
    const Bytes present = keyed(6, 5, 1);
    std::array<char, 64> text{};
    EXPECT_EQ(ProcBinStream(&h, missing.data(), 6, 1, nullptr, 0, text.data(), 64, handle, ","), -2)
        << "nothing found";
    sim.setCorruptCrc(true);
    EXPECT_EQ(ProcBinStream(&h, present.data(), 6, 1, nullptr, 0, text.data(), 64, handle, ","), -1)
        << "a reply with a wrong CRC";
    // Put back to normal first, so that the last -1 is due to the NAK and not to the CRC.
    sim.setCorruptCrc(false);
    sim.setNak(scalesim::NakMode::All);
    EXPECT_EQ(ProcBinStream(&h, present.data(), 6, 1, nullptr, 0, text.data(), 64, handle, ","), -1)
        << "a lone NAK";
}

TEST_F(RoundTrip, LeftoverAcknowledgementsAreNotTakenForTheNextReply) {
    // A three-frame write gets three acknowledgements, of which the write
    // reads one; the read after it must get its own reply.
    Bytes recs;
    for (std::uint32_t k = 1; k <= 20; ++k) {
        const Bytes r = keyed(68, k, 4);
        recs.insert(recs.end(), r.begin(), r.end());
    }
    const CMDHEADER write = header(207, 0);
    ASSERT_EQ(ProcBinStream(&write, recs.data(), static_cast<int>(recs.size()), 20, nullptr, 0,
                            nullptr, 0, handle, ","),
              0);
    sim.putRecord(215, {0x05, 0x00, 0xD2, 0x04, 0x00, 0x00});
    const CMDHEADER read = header(215, 2);
    const Bytes request = keyed(6, 5, 1);
    std::array<char, 64> text{};
    // 8 is the length of "5,1.234,". An old acknowledgement taken for the reply carries no record
    // and could not give this result.
    EXPECT_EQ(ProcBinStream(&read, request.data(), 6, 1, nullptr, 0, text.data(), 64, handle, ","),
              8);
}

// A closed line keeps its handle, and the next call connects by itself; the caller need not set
// the line up again.
TEST_F(RoundTrip, ClosedLineIsOpenedAgain) {
    ASSERT_TRUE(close_line(handle));
    const CMDHEADER h = header(215, 0);
    const Bytes rec = keyed(6, 1, 1);
    EXPECT_EQ(ProcBinStream(&h, rec.data(), 6, 1, nullptr, 0, nullptr, 0, handle, ","), 0);
    EXPECT_EQ(frames().size(), 1u);
}

TEST_F(RoundTrip, ReadWithoutAReplyClearsBothOutputs) {
    test::TestClock clock;
    sim.dropReplies(1);
    const CMDHEADER h = header(215, 2);
    const Bytes request = keyed(6, 5, 1);
    std::array<std::uint8_t, 16> bin;
    bin.fill(0xAA);
    std::array<char, 16> text;
    text.fill('x');
    EXPECT_EQ(ProcBinStream(&h, request.data(), 6, 1, bin.data(), 16, text.data(), 16, handle, ","),
              -1);
    // Both buffers are compared over their full 16 bytes. Looking at the text as a C string would
    // stop at the first zero and miss leftovers behind it.
    EXPECT_EQ(Bytes(bin.begin(), bin.end()), Bytes(16, 0));
    EXPECT_EQ(std::string(text.data(), 16), std::string(16, '\0'));
}

// The outputs are cleared when nothing arrives, whatever the command, and
// left as they were when a reply arrives that the library refuses: only the
// reply handler writes them then.
TEST_F(RoundTrip, OutputsAfterAFailedRoundTrip) {
    struct Case {
        const char* what;
        const char* fault;  // set before the call
        std::uint16_t command;
        std::uint16_t type;
        bool priorRead;     // a read of tare 5 first (for previous-reply)
        std::uint32_t key;  // of the request
        bool cleared;       // else untouched
    } cases[] = {
        {"no reply to a write", "close-after=1", catalog::kWrite, 215, false, 5, true},
        {"no reply to a delete", "close-after=1", catalog::kDelete, 215, false, 5, true},
        {"no reply to a read", "close-after=1", catalog::kRead, 215, false, 5, true},
        {"no reply to a read greater or equal", "close-after=1", catalog::kReadGreaterOrEqual, 215,
         false, 5, true},
        {"no reply to a read-all", "close-after=1", catalog::kReadAll, 215, false, 5, true},
        {"no reply to a delete-all", "close-after=1", catalog::kDeleteAll, 215, false, 5, true},
        {"a read reply with a bad CRC", "corrupt-crc", catalog::kRead, 215, false, 5, false},
        {"a read reply with records of another size", "wrong-size", catalog::kRead, 215, false, 5,
         false},
        {"a lone NAK to a read", "nak=all", catalog::kRead, 215, false, 5, false},
        {"a NAK to a write", "nak=all", catalog::kWrite, 215, false, 5, false},
        {"a read reply for another key", "previous-reply", catalog::kRead, 215, true, 6, false},
        {"a read reply for another type", "previous-reply", catalog::kRead, 207, true, 1, false},
    };
    sim.putRecord(215, {0x05, 0x00, 0xD2, 0x04, 0x00, 0x00});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.clearFaults();
        // Armed before the prior read too. With previous-reply that first read still gets its own
        // answer, and the request after it is given the answer for tare 5, which fits neither tare
        // 6 nor PLU 1.
        ASSERT_TRUE(sim.setFault(c.fault));
        if (c.priorRead) {
            const CMDHEADER first = header(215, catalog::kRead);
            const Bytes tare5 = keyed(6, 5, 1);
            std::array<char, 64> text{};
            ASSERT_EQ(
                ProcBinStream(&first, tare5.data(), 6, 1, nullptr, 0, text.data(), 64, handle, ","),
                8);
        }
        const CMDHEADER h = header(c.type, c.command);
        // The request has the shape of its type, 68 bytes with a 4-byte key for a PLU and 6 bytes
        // with a 1-byte key for a tare, so it is the reply that fails and not the request.
        const Bytes request = c.type == 207 ? keyed(68, c.key, 4) : keyed(6, c.key, 1);
        std::array<std::uint8_t, 16> bin;
        bin.fill(0xAA);
        std::array<char, 16> text;
        text.fill('x');
        EXPECT_EQ(ProcBinStream(&h, request.data(), static_cast<int>(request.size()), 1, bin.data(),
                                16, text.data(), 16, handle, ","),
                  -1);
        EXPECT_EQ(Bytes(bin.begin(), bin.end()), Bytes(16, c.cleared ? 0x00 : 0xAA));
        EXPECT_EQ(std::string(text.data(), 16), std::string(16, c.cleared ? '\0' : 'x'));
    }
}

// A frame that does not go out whole fails the call with -1, leaves why in
// the thread's last error and closes the line; the next call connects again.
TEST_F(RoundTrip, FrameNotSentWholeFailsAndClosesTheLine) {
    struct Case {
        const char* what;
        // A plain function pointer, as the backend stores it; the lambdas below convert to it
        // because they capture nothing.
        int (*send)(platform::Socket, const char*, int);
    } cases[] = {
        {"short send", [](platform::Socket, const char*, int len) { return len - 1; }},
        {"nothing sent", [](platform::Socket, const char*, int) { return 0; }},
        {"send fails", [](platform::Socket, const char*, int) { return -1; }},
    };
    const CMDHEADER h = header(215, 0);
    const Bytes rec = keyed(6, 1, 1);
    for (const Case& c : cases) {
        const platform::Backend saved = platform::backend();
        {
            // Puts the real send back at the end of this inner block, even if something throws, so
            // the next call in the same round can connect and succeed.
            ScopeGuard restore([&] { platform::backend() = saved; });
            platform::backend().socketSend = c.send;
            EXPECT_EQ(ProcBinStream(&h, rec.data(), 6, 1, nullptr, 0, nullptr, 0, handle, ","), -1)
                << c.what;
            EXPECT_EQ(scalelink_last_error(), SCALELINK_E_CONNECTION_CLOSED) << c.what;
        }
        // The line is still found by its handle: a failed send closes the connection but does not
        // remove the line.
        const line::LinePtr l = line::findLine(handle);
        ASSERT_TRUE(l);
        EXPECT_FALSE(l->IsOpen()) << c.what;
        EXPECT_EQ(ProcBinStream(&h, rec.data(), 6, 1, nullptr, 0, nullptr, 0, handle, ","), 0)
            << c.what << ": the next call";
    }
}

// The socket operations of a write: one receive of what waits (stale bytes),
// one send, one receive bounded by the socket's own 5 s time-out, which is
// one system call where the backend offers it.
struct SocketCalls {
    // Static, because the backend holds plain function pointers and the hooks have no object to
    // count in.
    static inline int sends = 0, drains = 0, boundedWaits = 0, otherWaits = 0, bare = 0;
    // The real functions, to which each hook passes its call on. It has to be a copy made before
    // the hooks go in; otherwise a hook would call itself without end.
    static inline platform::Backend native{};
    static int send(platform::Socket s, const char* data, int len) {
        ++sends;
        return native.socketSend(s, data, len);
    }
    static int receive(platform::Socket s, char* buf, int size, int timeoutMs, bool bounded) {
        // All three are int variables, so the conditional picks the variable itself and the
        // increment lands in it. A time-out of 0 is tested first and counts as a drain whatever
        // bounded says.
        ++(timeoutMs == 0 ? drains : bounded ? boundedWaits : otherWaits);
        return native.socketReceive(s, buf, size, timeoutMs, bounded);
    }
    // Shares one counter with recv below: a wait followed by a receive would be the two-call way
    // of doing what socketReceive does in one.
    static int wait(platform::Socket s, int timeoutMs) {
        ++bare;
        return native.socketWaitReadable(s, timeoutMs);
    }
    static int recv(platform::Socket s, char* buf, int size) {
        ++bare;
        return native.socketRecv(s, buf, size);
    }
};

TEST_F(RoundTrip, AWriteCostsOneDrainOneSendAndOneReceive) {
    const CMDHEADER h = header(215, 0);
    const Bytes rec = keyed(6, 1, 1);
    // One write before the hooks are in place, so that anything only a first call has to do, such
    // as connecting, is not counted.
    ASSERT_EQ(ProcBinStream(&h, rec.data(), 6, 1, nullptr, 0, nullptr, 0, handle, ","), 0);
    const platform::Backend saved = platform::backend();
    // Set up before the first hook is installed, so a failing ASSERT, which returns from the test
    // at once, still leaves the real backend for the tests that follow.
    ScopeGuard restore([&] { platform::backend() = saved; });
    SocketCalls::native = saved;
    platform::backend().socketSend = SocketCalls::send;
    platform::backend().socketReceive = SocketCalls::receive;
    platform::backend().socketWaitReadable = SocketCalls::wait;
    platform::backend().socketRecv = SocketCalls::recv;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(ProcBinStream(&h, rec.data(), 6, 1, nullptr, 0, nullptr, 0, handle, ","), 0);
    }
    // Five writes make exactly five of each step. A second receive per write, or a wait with
    // another kind of time-out, would show in one of the counters.
    EXPECT_EQ(SocketCalls::sends, 5);
    EXPECT_EQ(SocketCalls::drains, 5);
    EXPECT_EQ(SocketCalls::boundedWaits, 5);
    EXPECT_EQ(SocketCalls::otherWaits, 0);
    EXPECT_EQ(SocketCalls::bare, 0) << "no separate wait and receive";
}

}  // namespace
}  // namespace scalelink::testing
