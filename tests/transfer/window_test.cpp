// scalelink_set_window and the file loads that keep several write frames in
// flight: against the simulator (the same records as stop-and-wait) and
// against a peer that holds its answers back until the window is full, so
// that a loader that waits for each answer shows.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/frame.h"
#include "support/tcp_listener.h"
#include "transfer/transfer_fixture.h"

namespace scalelink::testing {
namespace {

std::string tareFile(int lines) {
    std::string text = "x,Tare,WRITE\n";
    for (int k = 1; k <= lines; ++k) text += std::to_string(k) + "," + std::to_string(k) + "00\n";
    return text;
}

std::vector<Bytes> frameBytes(const std::vector<scalesim::FrameRecord>& frames) {
    std::vector<Bytes> bytes;
    for (const auto& f : frames) bytes.push_back(f.bytes);
    return bytes;
}

TEST(SetWindow, TakesOneToSixtyFourOnAKnownLine) {
    const TcpListener listener;
    const int handle = setup_line(listener.descriptor().c_str(), nullptr, nullptr, 0, 0);
    ASSERT_NE(handle, 0);
    struct Case {
        int handle;
        int frames;
        int result;
        int error;
    } cases[] = {
        {handle, 1, 0, SCALELINK_E_NONE},
        {handle, 64, 0, SCALELINK_E_NONE},
        {handle, 8, 0, SCALELINK_E_NONE},
        {handle, 0, -1, SCALELINK_E_BAD_ARGUMENT},
        {handle, 65, -1, SCALELINK_E_BAD_ARGUMENT},
        {handle, -1, -1, SCALELINK_E_BAD_ARGUMENT},
        {handle + 1000, 8, -1, SCALELINK_E_UNKNOWN_HANDLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.handle) + " " + std::to_string(c.frames));
        EXPECT_EQ(scalelink_set_window(c.handle, c.frames), c.result);
        EXPECT_EQ(scalelink_last_error(), c.error);
    }
    kill_line(handle);
    EXPECT_EQ(scalelink_set_window(handle, 8), -1) << "a killed line";
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_UNKNOWN_HANDLE);
}

class WindowedLoad : public SimulatorFixture {
  protected:
    // Loads the file with the window and gives what the scale ended with.
    struct Outcome {
        int result;
        std::vector<Bytes> store;
        std::vector<Bytes> frames;
        std::vector<std::string> messages;
    };
    // mode 0: a binary file.
    Outcome load(int window, const std::string& path, std::uint16_t type, int mode) {
        sim.clearStore();
        sim.clearFrames();
        log.messages.clear();
        EXPECT_EQ(scalelink_set_window(handle, window), 0);
        const int result = mode == 0 ? LoadBinFile(path.c_str(), handle, 0, 0)
                                     : LoadTxtFile(path.c_str(), handle, 0, mode);
        return {result, sim.records(type), frameBytes(sim.frames()), log.takeMessages()};
    }
};

TEST_F(WindowedLoad, TextFilesSendWhatStopAndWaitSends) {
    struct Case {
        const char* what;
        std::string file;
        std::uint16_t type;
        int mode;
    } cases[] = {
        {"PLU batches of 8, the last one short", pluFile(203), 207, 2},
        {"one-record lines, blank lines between",
         "x,Tare,WRITE\n1,100\n\n2,200\n\n\n" + tareFile(40).substr(13), 215, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = writeFile("data.txt", c.file);
        const Outcome one = load(1, path, c.type, c.mode);
        const Outcome eight = load(8, path, c.type, c.mode);
        ASSERT_EQ(one.result, 0);
        EXPECT_EQ(eight.result, 0);
        EXPECT_FALSE(one.store.empty());
        EXPECT_EQ(eight.store, one.store);
        EXPECT_EQ(eight.frames, one.frames) << "the same frames, in the same order";
        EXPECT_EQ(eight.messages, one.messages) << "progress counts in order";
    }
}

TEST_F(WindowedLoad, BinaryFilesSendWhatStopAndWaitSends) {
    // Tare blocks, a delete of one of them (stop-and-wait between the
    // windowed writes), then more blocks.
    auto block = [](std::uint16_t command, std::uint8_t key) {
        Bytes b{0x00, 0xD7, 0x00, static_cast<std::uint8_t>(command), 0x00, 0x01, 0x00, 0x01};
        const Bytes r{key, 0x00, static_cast<std::uint8_t>(key * 3), 0x01, 0x00, 0x00};
        b.insert(b.end(), r.begin(), r.end());
        return b;
    };
    Bytes file;
    for (std::uint8_t k = 1; k <= 20; ++k) {
        const Bytes b = block(0, k);
        file.insert(file.end(), b.begin(), b.end());
        if (k == 12) {
            const Bytes d = block(1, 5);
            file.insert(file.end(), d.begin(), d.end());
        }
    }
    const std::string path = writeFile("tare.bin", file);
    const Outcome one = load(1, path, 215, 0);
    const Outcome eight = load(8, path, 215, 0);
    ASSERT_EQ(one.result, 0);
    EXPECT_EQ(one.store.size(), 19u) << "key 5 deleted";
    EXPECT_EQ(eight.result, 0);
    EXPECT_EQ(eight.store, one.store);
    EXPECT_EQ(eight.frames, one.frames);
}

TEST_F(WindowedLoad, ACloseMidWindowFailsTheLine) {
    const std::string path = writeFile("tare.txt", tareFile(20));
    ASSERT_EQ(scalelink_set_window(handle, 8), 0);
    sim.setFault("close-after=4");  // frames 1 to 3 (lines 2 to 4) answered, then closed
    EXPECT_EQ(LoadTxtFile(path.c_str(), handle, 0, 4), -1);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_CONNECTION_CLOSED);
    // A send that fails on the closed connection may come before the
    // answers are read: the host hears of the lines whose answer it read,
    // in order, and the error names the lines from the first unanswered one.
    const std::vector<std::string> messages = log.takeMessages();
    ASSERT_LE(messages.size(), 3u);
    for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(messages[i], std::to_string(i + 1));
    const std::string firstUnanswered = std::to_string(messages.size() + 2);
    const std::string text = lastErrorText();
    EXPECT_TRUE(std::regex_search(
        text, std::regex("tare\\.txt lines? " + firstUnanswered + "( to [0-9]+)?: ")))
        << text;
    EXPECT_EQ(sim.records(215).size(), 3u);
    sim.clearFaults();
    // The next call connects again and runs in full.
    EXPECT_EQ(LoadTxtFile(path.c_str(), handle, 0, 4), 0);
    EXPECT_EQ(sim.records(215).size(), 20u);
}

// A scale behind a slow link, as far as a window can tell: it answers only
// once `window` frames wait for an answer, or once the host has sent nothing
// for a while (the end of the file), and refuses the frame numbered nakFrame.
class HoldingPeer {
  public:
    HoldingPeer(int window, int nakFrame) : m_window(window), m_nakFrame(nakFrame) {
        m_thread = std::thread([this] { serve(); });
    }
    ~HoldingPeer() {
        m_stop = true;
        m_thread.join();
    }
    std::string descriptor() const { return m_listener.descriptor(); }
    int mostWaiting() const { return m_mostWaiting; }
    int frames() const { return m_received; }

  private:
    void serve() {
        if (!m_listener.accept(5000)) return;
        std::string pending;
        int answered = 0;
        while (!m_stop) {
            const std::string got = m_listener.receive(100);
            pending += got;
            // Whole frames, by their length field.
            while (pending.size() >= protocol::request::kRecords) {
                const auto* p = reinterpret_cast<const std::uint8_t*>(pending.data());
                const std::size_t size =
                    protocol::frameSize(loadLE16(p + protocol::request::kLength));
                if (pending.size() < size) break;
                pending.erase(0, size);
                ++m_received;
            }
            m_mostWaiting = std::max(m_mostWaiting.load(), m_received - answered);
            if (m_received > answered && (m_received - answered >= m_window || got.empty())) {
                std::string answers;
                for (; answered < m_received; ++answered) {
                    answers += static_cast<char>(answered + 1 == m_nakFrame ? protocol::kNak
                                                                            : protocol::kAck);
                }
                m_listener.send(answers);
            }
        }
    }

    TcpListener m_listener;
    const int m_window;
    const int m_nakFrame;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_received{0};
    std::atomic<int> m_mostWaiting{0};
    std::thread m_thread;
};

class HeldAnswers : public ::testing::Test {
  protected:
    static inline std::vector<std::string>* m_messages = nullptr;
    static int SCALELINK_CALL onMessage(int, const char* text, int kind) {
        if (kind == 1 && m_messages) m_messages->emplace_back(text);
        return 0;
    }
    void SetUp() override {
        m_messages = &messages;
        registry::RegisterHandlers(6);
    }
    void TearDown() override {
        registry::clearRegistry();
        m_messages = nullptr;
    }
    int lineTo(const HoldingPeer& peer, int window) {
        const int handle = setup_line(peer.descriptor().c_str(), &onMessage, nullptr, 0, 0);
        EXPECT_EQ(scalelink_set_window(handle, window), 0);
        return handle;
    }
    std::vector<std::string> messages;
    test::TempDir temp;
};

TEST_F(HeldAnswers, TheWindowIsFilledAndNeverExceeded) {
    const std::string path = temp.write("tare.txt", tareFile(30));
    HoldingPeer peer(8, 0);
    const int handle = lineTo(peer, 8);
    EXPECT_EQ(LoadTxtFile(path.c_str(), handle, 0, 4), 0) << lastErrorText();
    EXPECT_EQ(peer.frames(), 30);
    EXPECT_EQ(peer.mostWaiting(), 8);
    ASSERT_EQ(messages.size(), 30u);
    for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(messages[i], std::to_string(i + 1));
    kill_line(handle);
}

TEST_F(HeldAnswers, ARefusalNamesTheLinesAcknowledgedAfterIt) {
    const std::string path = temp.write("tare.txt", tareFile(30));
    // Frame 5 carries line 6. When its NAK is read, frames 6 to 12 (lines 7
    // to 13) are out: the loader sends frame 8 + k once it has read answer k.
    HoldingPeer peer(8, 5);
    const int handle = lineTo(peer, 8);
    EXPECT_EQ(LoadTxtFile(path.c_str(), handle, 0, 4), -1);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_NAK);
    const std::string text = lastErrorText();
    EXPECT_NE(text.find("tare.txt line 6: "), std::string::npos) << text;
    EXPECT_NE(text.find("NAK; lines 7 to 13 were sent before the refusal and acknowledged"),
              std::string::npos)
        << text;
    EXPECT_EQ(peer.frames(), 12) << "nothing is sent after the refusal";
    EXPECT_EQ(messages, (std::vector<std::string>{"1", "2", "3", "4"}))
        << "progress only up to the refusal";
    kill_line(handle);
}

}  // namespace
}  // namespace scalelink::testing
