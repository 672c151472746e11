// scalelink_set_fence: file loads that check, behind each window of write
// frames and the last one, that the answers read are the scale's answers to
// those frames. Against scalesim's duplicate, lost and refused writes; each
// case checks what the scale holds afterwards.
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "catalog/catalog.h"
#include "protocol/frame.h"
#include "registry/registry.h"
#include "support/data_types.h"
#include "support/tcp_listener.h"
#include "transfer/transfer_fixture.h"

namespace scalelink::testing {
namespace {

using test::kPlu;
using test::kTare;

// Binary tare blocks of one record each, keys 1 to n.
Bytes tareBlocks(int n) {
    Bytes file;
    for (int k = 1; k <= n; ++k) {
        const Bytes b{0x00,
                      0xD7,
                      0x00,
                      0x00,
                      0x00,
                      0x01,
                      0x00,
                      0x01,
                      static_cast<std::uint8_t>(k),
                      0x00,
                      static_cast<std::uint8_t>(k * 3),
                      0x01,
                      0x00,
                      0x00};
        file.insert(file.end(), b.begin(), b.end());
    }
    return file;
}

// Keys first to last, and more runs after them.
std::vector<std::uint32_t> keys(
    std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> runs) {
    std::vector<std::uint32_t> out;
    for (const auto& [first, last] : runs)
        for (std::uint32_t k = first; k <= last; ++k) out.push_back(k);
    return out;
}

TEST(SetFence, TakesOffAndOnOnAKnownLine) {
    const TcpListener listener;
    const int handle = setup_line(listener.descriptor().c_str(), nullptr, nullptr, 0, 0);
    ASSERT_NE(handle, 0);
    struct Case {
        int handle;
        int on;
        int result;
        int error;
    } cases[] = {
        {handle, 1, 0, SCALELINK_E_NONE},
        {handle, 0, 0, SCALELINK_E_NONE},
        {handle, 2, -1, SCALELINK_E_BAD_ARGUMENT},
        {handle, -1, -1, SCALELINK_E_BAD_ARGUMENT},
        {handle + 1000, 1, -1, SCALELINK_E_UNKNOWN_HANDLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.handle) + " " + std::to_string(c.on));
        EXPECT_EQ(scalelink_set_fence(c.handle, c.on), c.result);
        EXPECT_EQ(scalelink_last_error(), c.error);
    }
    kill_line(handle);
}

class FencedLoad : public SimulatorFixture {
  protected:
    struct Outcome {
        int result;
        int error;
        std::string text;
        std::vector<std::uint32_t> store;  // the keys the scale holds
        std::vector<scalesim::FrameRecord> frames;
        std::vector<std::string> messages;
    };
    // Loads the file (mode 0: binary) with the window, the fence and the
    // simulator faults, from an empty store.
    Outcome load(const std::string& path, std::uint16_t type, int mode, int window, int fence,
                 const std::vector<std::string>& faults = {}) {
        sim.clearStore();
        sim.clearFrames();
        sim.clearFaults();
        {
            std::lock_guard lock(log.mutex);
            log.messages.clear();
        }
        for (const std::string& f : faults) EXPECT_TRUE(sim.setFault(f)) << f;
        EXPECT_EQ(scalelink_set_window(handle, window), 0);
        EXPECT_EQ(scalelink_set_fence(handle, fence), 0);
        const int result = mode == 0 ? LoadBinFile(path.c_str(), handle, 0, 0)
                                     : LoadTxtFile(path.c_str(), handle, 0, mode);
        Outcome out{result, scalelink_last_error(), lastErrorText(), {}, {}, log.takeMessages()};
        // Frames the host sent before it failed the load may still be on
        // their way into the store.
        for (std::size_t seen = 0; sim.frames().size() != seen;) {
            seen = sim.frames().size();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const registry::FILEHANDLER* handler = registry::findHandler(type);
        EXPECT_NE(handler, nullptr);
        for (const Bytes& r : sim.records(type))
            out.store.push_back(loadLE(r.data() + handler->keyOffset, handler->keyWidth));
        out.frames = sim.frames();
        sim.clearFaults();
        return out;
    }

    // Once a load fails out of step the line is closed with answers unread:
    // frames still in the scale's receive queue may be lost with the
    // connection. So the store holds every key a fence confirmed, none after
    // the last one sent, none of the lost or refused frame, and exactly the
    // keys of the other writes the scale took in.
    static void expectStore(const Outcome& out, std::uint16_t type,
                            const std::vector<std::uint32_t>& holds, std::uint32_t lastSent,
                            const std::vector<std::uint32_t>& notStored) {
        const registry::FILEHANDLER& handler = *registry::findHandler(type);
        const std::set<std::uint32_t> store(out.store.begin(), out.store.end());
        for (const std::uint32_t k : holds) ASSERT_TRUE(store.contains(k)) << "key " << k;
        ASSERT_FALSE(store.empty());
        EXPECT_LE(*store.rbegin(), lastSent);
        std::set<std::uint32_t> taken;
        for (const auto& f : out.frames) {
            if (f.command != catalog::kWrite) continue;
            const Bytes records = f.records();
            for (std::size_t at = 0; at + f.recordSize <= records.size(); at += f.recordSize)
                taken.insert(loadLE(records.data() + at + handler.keyOffset, handler.keyWidth));
        }
        for (const std::uint32_t k : notStored) {
            EXPECT_FALSE(store.contains(k)) << "key " << k;
            taken.erase(k);
        }
        EXPECT_EQ(store, taken) << "the keys of the writes the scale took in";
    }
};

TEST_F(FencedLoad, WithoutAFenceTheFramesAreThoseOfBefore) {
    const std::string path = writeFile("plu.txt", pluFile(203));
    for (const int window : {1, 8}) {
        SCOPED_TRACE("window " + std::to_string(window));
        const Outcome never = load(path, kPlu, 2, window, 0);
        load(path, kPlu, 2, window, 1);
        const Outcome off = load(path, kPlu, 2, window, 0);
        ASSERT_EQ(never.result, 0);
        ASSERT_EQ(off.result, 0);
        ASSERT_EQ(off.frames.size(), never.frames.size());
        for (std::size_t i = 0; i < off.frames.size(); ++i)
            EXPECT_EQ(toHex(off.frames[i].bytes), toHex(never.frames[i].bytes)) << "frame " << i;
        EXPECT_EQ(off.messages, never.messages);
    }
}

TEST_F(FencedLoad, AFenceFollowsEachWindowOfWritesAndTheLast) {
    // 203 lines: 26 write frames, the last of 3 records.
    const std::string path = writeFile("plu.txt", pluFile(203));
    const Outcome plain = load(path, kPlu, 2, 8, 0);
    ASSERT_EQ(plain.result, 0);
    for (const int window : {1, 8}) {
        SCOPED_TRACE("window " + std::to_string(window));
        const Outcome fenced = load(path, kPlu, 2, window, 1);
        ASSERT_EQ(fenced.result, 0) << fenced.text;
        EXPECT_EQ(fenced.store, plain.store);
        EXPECT_EQ(fenced.messages, plain.messages) << "every count, in order";
        // The writes as without the fence, a fence behind every window's
        // worth and behind the last.
        std::vector<std::string> writes;
        std::size_t sinceFence = 0;
        for (const auto& f : fenced.frames) {
            if (f.command == catalog::kWrite) {
                writes.push_back(toHex(f.bytes));
                ++sinceFence;
                continue;
            }
            SCOPED_TRACE("a fence behind write " + std::to_string(writes.size()));
            EXPECT_EQ(f.command, catalog::kReadGreaterOrEqual);
            EXPECT_EQ(f.dataType, kPlu);
            EXPECT_EQ(f.recordCount, 1);
            EXPECT_EQ(f.records(), Bytes(f.recordSize, 0)) << "key 0";
            EXPECT_TRUE(sinceFence == static_cast<std::size_t>(window) ||
                        writes.size() == plain.frames.size())
                << sinceFence << " writes since the last fence";
            sinceFence = 0;
        }
        EXPECT_EQ(sinceFence, 0u) << "the last write has its fence";
        ASSERT_EQ(writes.size(), plain.frames.size());
        for (std::size_t i = 0; i < writes.size(); ++i)
            EXPECT_EQ(writes[i], toHex(plain.frames[i].bytes)) << "write " << i;
    }
}

// 200 PLU lines, eight to a write frame: frame n carries lines 8n - 7 to 8n.
TEST_F(FencedLoad, AnswersOutOfStepFailTheLoadAndNameTheLastLineConfirmed) {
    const std::string path = writeFile("plu.txt", pluFile(200));
    struct Case {
        const char* what;
        int window;
        std::vector<std::string> faults;
        int error;
        std::string text;  // the end of the last error
        std::vector<std::uint32_t> holds;
        std::uint32_t lastSent;
        std::vector<std::uint32_t> notStored;  // of the lost or refused frame
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"window 8: frame 3's ACK twice, frame 25 lost; the first fence's answer is frame 8's "
         "ACK, read while frames 9 to 15 are out",
         8,
         {"duplicate-ack=3", "lose-write=25"},
         SCALELINK_E_BAD_REPLY,
         "plu.txt: the scale's answers are out of step after line 0",
         keys({{1, 64}}),
         120,
         {},
         {}},
        {"window 8: the last frame lost; its fence's answer comes where its ACK belongs",
         8,
         {"lose-write=25"},
         SCALELINK_E_BAD_REPLY,
         "plu.txt: the scale's answers are out of step after line 192",
         keys({{1, 192}}),
         200,
         keys({{193, 200}}),
         {"8",   "16",  "24",  "32",  "40",  "48",  "56",  "64",  "72",  "80",  "88",  "96",
          "104", "112", "120", "128", "136", "144", "152", "160", "168", "176", "184", "192"}},
        {"window 1: frame 3's ACK again once frame 3's fence is out",
         1,
         {"duplicate-ack=3"},
         SCALELINK_E_BAD_REPLY,
         "plu.txt: the scale's answers are out of step after line 16",
         keys({{1, 24}}),
         24,
         {},
         {"8", "16"}},
        {"window 8: a NAK to frame 12 names its lines and the ones acknowledged after it",
         8,
         {"nak-write=12"},
         SCALELINK_E_NAK,
         "plu.txt lines 89 to 96: write: the scale answered NAK; lines 97 to 144 were sent "
         "before the refusal and acknowledged",
         keys({{1, 88}, {97, 144}}),
         144,
         keys({{89, 96}}),
         {"8", "16", "24", "32", "40", "48", "56", "64", "72", "80", "88"}},
        {"window 8: behind frame 10's ACK twice, frame 12's NAK is read for frame 13: out of "
         "step, not a refusal of the wrong lines",
         8,
         {"duplicate-ack=10", "nak-write=12"},
         SCALELINK_E_BAD_REPLY,
         "plu.txt: the scale's answers are out of step after line 64",
         keys({{1, 64}}),
         152,
         keys({{89, 96}}),
         {"8", "16", "24", "32", "40", "48", "56", "64"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome out = load(path, kPlu, 2, c.window, 1, c.faults);
        EXPECT_EQ(out.result, -1);
        EXPECT_EQ(out.error, c.error) << out.text;
        EXPECT_TRUE(out.text.ends_with("/" + c.text)) << out.text;
        EXPECT_EQ(out.messages, c.messages) << "counts only what a fence confirmed";

        expectStore(out, kPlu, c.holds, c.lastSent, c.notStored);

        // The line was closed or left in step: the next load goes through.
        const Outcome again = load(path, kPlu, 2, c.window, 1);
        EXPECT_EQ(again.result, 0) << again.text;
        EXPECT_EQ(again.store, keys({{1, 200}}));
    }
}

TEST_F(FencedLoad, BinaryFilesNameTheLastBlockConfirmed) {
    // Fences behind blocks 8, 16 and 20; block 12 lost: block 16's status
    // read finds the second fence's answer.
    const std::string path = writeFile("tare.bin", tareBlocks(20));
    const Outcome out = load(path, kTare, 0, 8, 1, {"lose-write=12"});
    EXPECT_EQ(out.result, -1);
    EXPECT_EQ(out.error, SCALELINK_E_BAD_REPLY);
    EXPECT_TRUE(out.text.ends_with("/tare.bin: the scale's answers are out of step after block 8"))
        << out.text;
    expectStore(out, kTare, keys({{1, 8}}), 20, {12});
    const Outcome plain = load(path, kTare, 0, 8, 1);
    EXPECT_EQ(plain.result, 0) << plain.text;
    EXPECT_EQ(plain.store, keys({{1, 20}}));
}

}  // namespace
}  // namespace scalelink::testing
