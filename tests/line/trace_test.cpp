// The wire trace: the lines of real exchanges with the simulator, a split
// reply, the settings of scalelink_set_trace and of the environment, and the
// file sink under many threads.
#include "line/trace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "line/line_fakes.h"
#include "scalelink.h"
#include "support/bytes.h"
#include "support/command_header.h"
#include "support/simulator_fixture.h"
#include "support/temp_files.h"

namespace scalelink::test {
namespace {

// The write of one tare record (number 1, 1000 g).
const Bytes kTareWrite =
    fromHex("02 0E 00 01 00 06 00 00 D7 00 00 00 01 00 01 01 00 E8 03 00 00 4D CE");
// The 23 bytes of kTareWrite in the form the trace prints them, which comes to 23 * 3 - 1 = 68
// characters. The two constants must be changed together, and with them the summary below, which
// names the key, the record count and the record size.
constexpr char kTareWriteHex[] =
    "02 0e 00 01 00 06 00 00 d7 00 00 00 01 00 01 01 00 e8 03 00 00 4d ce";
constexpr char kTareWriteSummary[] = "Tare WRITE key 1, 1 x 6 bytes, CRC ok";

// One line of the trace taken apart by parse(). The stamp stays text because it can have two
// forms, a wall clock or milliseconds since the start.
struct TraceLine {
    std::string stamp;
    int handle = 0;
    std::string direction;
    std::string summary;
    std::string hex;  // empty without SCALELINK_TRACE_HEX
    // "> Tare WRITE key 1, ...": what a reader follows.
    std::string said() const { return direction + " " + summary; }
};

// An empty text is refused too, so a missing number never passes as a number.
bool allDigits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// "17:06:51.123"
bool wallClock(std::string_view s) {
    // The length is tested first, so the fixed positions after it are in range and the last part
    // is exactly three digits. The form is checked, not the values: 99:99:99.999 would pass.
    return s.size() == 12 && allDigits(s.substr(0, 2)) && s[2] == ':' &&
           allDigits(s.substr(3, 2)) && s[5] == ':' && allDigits(s.substr(6, 2)) && s[8] == '.' &&
           allDigits(s.substr(9));
}

// "12.345 ms"
bool sinceStart(std::string_view s) {
    const std::size_t dot = s.find('.');
    // Three decimals and " ms" follow the dot, seven characters with the dot itself: in "12.345
    // ms" the dot is at 2 and the length is 9. Once this holds, the substr calls after it stay in
    // range.
    return dot != std::string_view::npos && s.size() == dot + 7 && allDigits(s.substr(0, dot)) &&
           allDigits(s.substr(dot + 1, 3)) && s.substr(dot + 4) == " ms";
}

// "02 0e ff": two lower-case hex digits a byte, one blank between.
bool hexBytes(std::string_view s) {
    // n bytes take 3n - 1 characters, so the length leaves 2 when divided by 3: 68 for 23 bytes.
    // This also refuses an empty text and one that ends in a blank.
    if (s.size() % 3 != 2) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // Every third character must be the blank. Upper-case digits are refused, which holds the
        // trace to one spelling.
        const bool ok = i % 3 == 2 ? c == ' ' : (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        if (!ok) return false;
    }
    return true;
}

// "scalelink STAMP line HANDLE DIR SUMMARY[ | HEX]", or nothing for a line
// of another form.
std::optional<TraceLine> parse(const std::string& text) {
    constexpr std::string_view kHead = "scalelink ";
    // Searching backwards from position 0 can match at position 0 alone, so this is a test for a
    // prefix.
    if (text.rfind(kHead, 0) != 0) return std::nullopt;
    // The stamp may be padded with blanks; skipping them keeps l.stamp free of them for the checks
    // of its form.
    const std::size_t from = text.find_first_not_of(' ', kHead.size());
    // The stamp cannot be ended at its first blank, because "12.345 ms" holds one itself. A search
    // from npos finds nothing, so the test after it covers both failures.
    const std::size_t lineAt = text.find(" line ", from);
    if (from == std::string::npos || lineAt == std::string::npos) return std::nullopt;
    TraceLine l;
    l.stamp = text.substr(from, lineAt - from);
    if (!wallClock(l.stamp) && !sinceStart(l.stamp)) return std::nullopt;
    // 6 is the length of " line ".
    const std::size_t handleAt = lineAt + 6;
    const std::size_t blank = text.find(' ', handleAt);
    // After the handle come a blank, the direction, another blank and at least one character of
    // summary, hence blank + 4. The size is tested before the characters are read, so a line cut
    // short is refused and not read past its end.
    if (blank == std::string::npos || !allDigits(text.substr(handleAt, blank - handleAt)) ||
        text.size() < blank + 4 || (text[blank + 1] != '<' && text[blank + 1] != '>') ||
        text[blank + 2] != ' ')
        return std::nullopt;
    // The check above let digits alone through, so a handle that is empty or has a sign does not
    // get this far.
    l.handle = std::stoi(text.substr(handleAt, blank - handleAt));
    l.direction = text.substr(blank + 1, 1);
    l.summary = text.substr(blank + 3);
    // The last bar is the one that can start the hex. What follows must also look like hex bytes,
    // so a summary that holds a bar of its own is left whole.
    const std::size_t bar = l.summary.rfind(" | ");
    if (bar != std::string::npos && hexBytes(std::string_view(l.summary).substr(bar + 3))) {
        // The hex is copied before the summary is shortened, since the resize cuts it away.
        l.hex = l.summary.substr(bar + 3);
        l.summary.resize(bar);
    }
    return l;
}

// A file that does not exist gives an empty list, not a failure. The tests of a trace that is off
// depend on this, as such a trace need not create its file.
std::vector<std::string> fileLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string lastText() {
    char text[512];
    scalelink_last_error_text(text, sizeof text);
    return text;
}

// Every line of the file, parsed; a line of another form fails the test.
std::vector<TraceLine> traceLines(const std::string& path) {
    // A bad line is reported without ending the test, and is left out of the result, so the lines
    // after it are still compared.
    std::vector<TraceLine> out;
    for (const std::string& text : fileLines(path)) {
        const auto line = parse(text);
        if (line)
            out.push_back(*line);
        else
            ADD_FAILURE() << "not a trace line: " << text;
    }
    return out;
}

// Stamps, handles and hex are dropped, which makes a whole exchange comparable with a fixed list:
// one comparison then checks content, order and that no line is missing or extra.
std::vector<std::string> said(const std::vector<TraceLine>& lines) {
    std::vector<std::string> out;
    for (const TraceLine& l : lines) out.push_back(l.said());
    return out;
}

// stod stops at the first character that is not part of the number, so "12.345 ms" gives 12.345.
// It suits stamps since the start; of the wall clock "17:06:51.123" it would return 17.
double milliseconds(const std::string& stamp) {
    return std::stod(stamp);
}

// A simulator, a line to it and the trace in a file of the test's folder.
class Trace : public SimulatorFixture {
  protected:
    void SetUp() override {
        // The trace is turned on after the base has set up, so anything exchanged until then is
        // not in the file and the expected lists can start with the test's own first frame.
        SimulatorFixture::SetUp();
        path = temp.path("trace.log");
        ASSERT_EQ(scalelink_set_trace(path.c_str(), SCALELINK_TRACE_HEX), 0);
    }
    void TearDown() override {
        // The setting belongs to the process and not to a line, so it would outlive the test. It
        // is turned off before the base tears down, which also keeps the closing of the line out
        // of the trace.
        scalelink_set_trace(nullptr, 0);
        SimulatorFixture::TearDown();
    }
    // Runs one command over the fixture's line, with tabs between records and commas between
    // fields. As the trace words them, command 0 writes, 2 reads one key, 3 reads from a key
    // upwards and 8 deletes all. A write gives 0 on success, a read a positive number, and a read
    // that runs past the last record -2.
    int stream(std::uint16_t type, std::uint16_t command, const std::string& text) {
        const CMDHEADER h = header(type, command);
        return ProcStrStream(&h, text.c_str(), static_cast<int>(text.size()), bin.data(),
                             static_cast<int>(bin.size()), out.data(), static_cast<int>(out.size()),
                             handle, 0, "\t", ",");
    }

    std::string path;
    // Both buffers are used again by the next call of stream(), so a result must be looked at
    // before then.
    std::array<unsigned char, 2048> bin{};
    std::array<char, 2048> out{};
};

TEST_F(Trace, AnExchangeReadsAsItHappened) {
    // Two records go out as two frames, and both are sent before the first answer is taken. That
    // is why the expected list has two writes in a row.
    ASSERT_EQ(stream(215, 0, "1,1000\t2,2500"), 0);
    ASSERT_GT(stream(215, 2, "1,1"), 0);
    ASSERT_EQ(stream(215, 3, "5,9"), -2);  // past the last record
    // The third and fourth fields, 3 and 9, are the values the summary shows.
    ASSERT_EQ(stream(215, 8, "0,0,3,9"), 0);
    const auto lines = traceLines(path);
    EXPECT_EQ(said(lines), (std::vector<std::string>{
                               "> Tare WRITE key 1, 1 x 6 bytes, CRC ok",
                               "> Tare WRITE key 2, 1 x 6 bytes, CRC ok",
                               "< ACK",
                               "< ACK",  // the second frame's answer, taken before the next call
                               "> Tare READ key 1, 1 x 6 bytes, CRC ok",
                               "< Tare data reply, 1 record, key 1, CRC ok",
                               "> Tare READ GE key 5, 1 x 6 bytes, CRC ok",
                               "< Tare data reply, no records, CRC ok",
                               "> Tare DELETE ALL values 3, 9, CRC ok",
                               "< ACK",
                           }));
    ASSERT_FALSE(lines.empty());
    // The first record, key 1 with 1000 g, gives exactly the bytes of kTareWrite, so the hex is
    // checked against a known frame.
    EXPECT_EQ(lines[0].hex, kTareWriteHex);
    // Index 2 is the first answer, after the two writes; an ACK is the single byte 06.
    EXPECT_EQ(lines[2].hex, "06");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].handle, handle) << i;
        if (i > 0) {
            // Equal stamps are allowed, since two lines can fall into the same thousandth of a
            // millisecond.
            EXPECT_LE(milliseconds(lines[i - 1].stamp), milliseconds(lines[i].stamp)) << i;
        }
    }
}

TEST_F(Trace, SplitReplyIsShownAsItArrivesAndAssembled) {
    // The record as the scale holds it, low byte first: key 1, then E8 03 00 00 for 1000.
    sim.putRecord(215, {1, 0, 0xE8, 3, 0, 0});
    // The simulator pauses 30 ms between the two halves of a reply, long enough for them to arrive
    // as separate receives.
    sim.setSplitReplies(true, std::chrono::milliseconds(30));
    ASSERT_GT(stream(215, 2, "1,1"), 0);
    const auto lines = traceLines(path);
    EXPECT_EQ(said(lines), (std::vector<std::string>{
                               "> Tare READ key 1, 1 x 6 bytes, CRC ok",
                               "< part 1, 12 of 24 bytes",
                               "< part 2, 24 of 24 bytes",
                               "< assembled: Tare data reply, 1 record, key 1, CRC ok",
                           }));
    ASSERT_EQ(lines.size(), 4u);
    // The hex of the parts, joined by the blank that separates bytes, must be that of the
    // assembled frame: 35 + 1 + 35 = 71 characters for 24 bytes. A byte lost or shown twice would
    // break this.
    EXPECT_EQ(lines[1].hex + " " + lines[2].hex, lines[3].hex);
    // The parts are stamped as they come in, not when the frame is complete, so the pause shows
    // between them. 20 ms leaves room for timers that are not exact.
    EXPECT_GE(milliseconds(lines[2].stamp) - milliseconds(lines[1].stamp), 20.0);
}

// A sync of 100 PLU records, written in batches and read back, told by the
// summaries alone: which records went, in which frames, and what came back.
TEST_F(Trace, TransferOfAHundredRecordsReadsAsAStory) {
    // The expected lines are built beside the calls, in the order in which the frames must go out.
    std::vector<std::string> expected;
    for (int batch = 0; batch < 4; ++batch) {
        std::string text;
        // Keys run on over the batches: 1 to 25, 26 to 50, 51 to 75 and 76 to 100.
        for (int k = batch * 25 + 1; k <= batch * 25 + 25; ++k) {
            if (!text.empty()) text += '\t';
            text.append(std::to_string(k)).append(",0,0,0,0,0,0,0,0,0,0,0,0,P");
        }
        ASSERT_EQ(stream(207, 0, text), 0) << "batch " << batch;
        // A frame holds eight of these records. Batch 0 gives frames from keys 1, 9 and 17, and
        // the loop stops before 25, which is left over and goes alone. Four frames for each of
        // four batches make the 16 of the ACK count.
        for (int first = batch * 25 + 1; first < batch * 25 + 25; first += 8) {
            expected.push_back("> PLU WRITE keys " + std::to_string(first) + ".." +
                               std::to_string(first + 7) + ", 8 x 68 bytes, CRC ok");
        }
        expected.push_back("> PLU WRITE key " + std::to_string(batch * 25 + 25) +
                           ", 1 x 68 bytes, CRC ok");
    }
    // The range reaches far beyond the last record, so the read ends with -2 once the scale has no
    // more to give, although a hundred records came back.
    ASSERT_EQ(stream(207, 3, "1,9999999"), -2);
    for (int k = 1; k <= 100; ++k) {
        // Each request asks for the first record from a key upwards, and the next one starts one
        // above the key received. It therefore takes a 101st request, answered without a record,
        // to find the end.
        expected.push_back("> PLU READ GE key " + std::to_string(k) + ", 1 x 68 bytes, CRC ok");
        expected.push_back("< PLU data reply, 1 record, key " + std::to_string(k) + ", CRC ok");
    }
    expected.push_back("> PLU READ GE key 101, 1 x 68 bytes, CRC ok");
    expected.push_back("< PLU data reply, no records, CRC ok");

    // Each of the 16 write frames is acknowledged, some only when the next
    // call collects what the scale still owed.
    std::vector<std::string> story;
    // ACKs are counted apart because their place among the writes depends on when they arrive; in
    // the list they would make the comparison depend on timing.
    int acks = 0;
    for (const std::string& s : said(traceLines(path))) {
        if (s == "< ACK")
            ++acks;
        else
            story.push_back(s);
    }
    // 16 writes and 101 reads with their replies: 16 + 202 = 218 lines.
    EXPECT_EQ(story, expected);
    EXPECT_EQ(acks, 16);
}

// What each setting writes for one frame sent and its answer.
TEST_F(Trace, SettingsDecideWhatALineHolds) {
    // The hex flag alone brings the summary with it, so the second and third case must look the
    // same. Flags of 0 turn the trace off even though a file is named. The wall column tells which
    // of the two stamp forms is expected.
    const struct {
        const char* what;
        int flags;
        bool hex;
        bool wall;
        std::size_t lines;
    } cases[] = {
        {"summaries", SCALELINK_TRACE_SUMMARY, false, false, 2},
        {"summaries and hex", SCALELINK_TRACE_HEX, true, false, 2},
        {"hex from both bits", SCALELINK_TRACE_SUMMARY | SCALELINK_TRACE_HEX, true, false, 2},
        {"wall clock", SCALELINK_TRACE_SUMMARY | SCALELINK_TRACE_WALL_CLOCK, false, true, 2},
        {"off", 0, false, false, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case has a file of its own, because the trace appends and lines of an earlier case
        // would be counted again.
        const std::string file = temp.path("settings" + std::to_string(n++) + ".log");
        // No call to turn the trace off is needed in between: a new setting replaces the one
        // before it.
        ASSERT_EQ(scalelink_set_trace(file.c_str(), c.flags), 0);
        ASSERT_EQ(stream(215, 8, "0,0,0,0"), 0);
        const auto lines = traceLines(file);
        const std::vector<std::string> exchange = {"> Tare DELETE ALL values 0, 0, CRC ok",
                                                   "< ACK"};
        EXPECT_EQ(said(lines), c.lines ? exchange : std::vector<std::string>{});
        for (const TraceLine& l : lines) {
            // Compared as two booleans, so hex that appears unasked fails just as hex that is
            // missing does.
            EXPECT_EQ(!l.hex.empty(), c.hex) << l.hex;
            EXPECT_EQ(wallClock(l.stamp), c.wall) << l.stamp;
        }
    }
}

TEST_F(Trace, RefusedSettingsLeaveTheTraceAsItWas) {
    // 8 lies outside the flags, and the call is refused although its path is the one already in
    // use.
    EXPECT_EQ(scalelink_set_trace(path.c_str(), 8), -1);  // no such flag
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_BAD_ARGUMENT);
    EXPECT_EQ(
        scalelink_set_trace(temp.path("no/such/folder/trace.log").c_str(), SCALELINK_TRACE_HEX),
        -1);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_FILE_OPEN);
    // The search starts at the colon after the file name, so the text does not depend on where the
    // temporary folder lies.
    EXPECT_NE(
        lastText().find(": cannot be opened for appending the trace: no such file or folder (2)"),
        std::string::npos)
        << lastText();
    // An empty name gives the folder itself, which exists but cannot be opened for writing.
    EXPECT_EQ(scalelink_set_trace(temp.path("").c_str(), SCALELINK_TRACE_HEX), -1);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_FILE_OPEN);
    EXPECT_NE(lastText().find("it is a folder (21)"), std::string::npos) << lastText();
    ASSERT_EQ(stream(215, 8, "0,0,0,0"), 0);
    // After three refusals the exchange still lands in the file set by SetUp, and its two lines
    // are all there is in it.
    EXPECT_EQ(said(traceLines(path)),
              (std::vector<std::string>{"> Tare DELETE ALL values 0, 0, CRC ok", "< ACK"}));

    // Off: the file is let go of, and nothing more is added to it.
    ASSERT_EQ(scalelink_set_trace(nullptr, 0), 0);
    ASSERT_EQ(stream(215, 8, "0,0,0,0"), 0);
    EXPECT_EQ(fileLines(path).size(), 2u);
    // On again, appending after what is there.
    ASSERT_EQ(scalelink_set_trace(path.c_str(), SCALELINK_TRACE_SUMMARY), 0);
    // 2 lines from before and 2 new ones make 4; a file opened by truncating it would hold 2.
    ASSERT_EQ(stream(215, 8, "0,0,0,0"), 0);
    EXPECT_EQ(fileLines(path).size(), 4u);
}

// A trace that cannot be written stops no transfer: the lines lost are
// counted on the line, and its host hears of it once per setting (kind 0).
TEST_F(Trace, AnUnwritableTraceIsCountedAndToldOncePerSetting) {
    // This device can be opened, but each write to it fails for lack of space, so the failure
    // comes at the write and not in scalelink_set_trace.
    if (!std::ifstream("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    using scalelink::testing::Message;
    using scalelink::testing::MessageLog;
    // Empties the log, so that messages left from earlier do not count as this test's.
    MessageLog::take();
    // A second line to the same simulator, with a callback that records what its host is told. The
    // count of lost lines and the messages below are read for this line and not for the fixture's.
    const int traced = setup_line(sim.descriptor().c_str(), MessageLog::record, nullptr, 0, 0);
    ASSERT_NE(traced, 0);
    // The count is asked for through the public call each time. It runs on over the settings: 4,
    // still 4, then 8.
    const auto lost = [&] {
        scalelink_scale_info_t info{};
        info.size = sizeof info;
        EXPECT_EQ(scalelink_scale_info(traced, &info, sizeof info), 0);
        return info.trace_lines_lost;
    };
    // One frame and its ACK, so two lines of trace with each call.
    const auto deleteAll = [&] {
        CMDHEADER h{};
        h.dataType = 215;
        h.command = 8;
        h.midWord = 1;
        h.tailByte = 1;
        char text[64];
        return ProcStrStream(&h, "0,0,0,0", 7, nullptr, 0, text, sizeof text, traced, 0, "\t", ",");
    };
    // The whole list is compared, so a second copy of the message would fail the test.
    const std::vector<Message> toldOnce{
        {traced,
         "trace: cannot write to /dev/full: no space left (28); lines of the trace are lost, the "
         "transfer goes on\n",
         0}};

    ASSERT_EQ(scalelink_set_trace("/dev/full", SCALELINK_TRACE_SUMMARY), 0);
    EXPECT_EQ(Check_Scale_type(traced), 6);  // clock frame and ACK: two lines
    EXPECT_EQ(deleteAll(), 0);               // and two more
    // Two lines from the type check and two from the delete. Both calls succeeded all the same,
    // and four lost lines gave one message.
    EXPECT_EQ(lost(), 4u);
    EXPECT_EQ(MessageLog::take(), toldOnce);

    // A setting that can be written: nothing more is lost or told.
    ASSERT_EQ(scalelink_set_trace(path.c_str(), SCALELINK_TRACE_SUMMARY), 0);
    EXPECT_EQ(deleteAll(), 0);
    EXPECT_EQ(lost(), 4u);
    EXPECT_TRUE(MessageLog::take().empty());
    // Just the delete and its ACK are in the file, which also shows that setup_line traced nothing
    // while the trace still went there.
    EXPECT_EQ(traceLines(path).size(), 2u);

    // The full device once more is a new setting: told again, once.
    ASSERT_EQ(scalelink_set_trace("/dev/full", SCALELINK_TRACE_HEX), 0);
    EXPECT_EQ(deleteAll(), 0);
    EXPECT_EQ(deleteAll(), 0);
    // Two deletes lose 4 lines more, added to the 4 of the first setting.
    EXPECT_EQ(lost(), 8u);
    EXPECT_EQ(MessageLog::take(), toldOnce);
    // The lines of the fixture's own line are not this line's.
    kill_line(traced);
}

// An environment file that cannot be opened or written: the line that
// traces first learns why, as the message its host is told.
TEST(TraceEnvironment, AFileThatFailsIsTheTracesTrouble) {
    TempDir temp;
    const std::string nowhere = temp.path("no/such/folder/env.log");
    const std::string file = temp.path("env.log");
    // Asked once here, so the case for the full device can be passed over while the other two
    // still run.
    const bool haveFull = static_cast<bool>(std::ifstream("/dev/full"));
    // The lost column is for one traced frame. With a folder that does not exist nothing is lost,
    // as the lines go to stderr instead.
    const struct {
        const char* what;
        std::string traceFile;
        int lost;
        std::string trouble;
    } cases[] = {
        {"a folder that does not exist: stderr", nowhere, 0,
         "trace: SCALELINK_TRACE_FILE " + nowhere +
             ": cannot be opened for appending the trace: no such file or folder (2); tracing "
             "to stderr\n"},
        {"a full device", "/dev/full", 1,
         "trace: cannot write to /dev/full: no space left (28); lines of the trace are lost, the "
         "transfer goes on\n"},
        {"a file that can be written", file, 0, ""},
    };
    ::unsetenv("SCALELINK_TRACE");
    ::unsetenv("SCALELINK_TRACE_TIME");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.traceFile == "/dev/full" && !haveFull) continue;
        ::setenv("SCALELINK_TRACE_FILE", c.traceFile.c_str(), 1);
        ::testing::internal::CaptureStderr();
        // Must follow the setenv, since this is where the variables are read. With SCALELINK_TRACE
        // unset, the file name alone turns the trace on.
        line::traceFromEnvironment();
        const line::TraceOutcome first =
            line::traceBytes(3, true, reinterpret_cast<const char*>(kTareWrite.data()),
                             static_cast<int>(kTareWrite.size()));
        const line::TraceOutcome second = line::traceBytes(3, false, "\x06", 1);
        ::testing::internal::GetCapturedStderr();
        // Ends the case's setting, so that the next one starts from its own environment alone.
        scalelink_set_trace(nullptr, 0);
        EXPECT_EQ(first.linesLost, c.lost);
        EXPECT_EQ(first.trouble, c.trouble);
        // The trouble stays with its setting; each line tells it once.
        EXPECT_EQ(second.trouble, c.trouble);
        // The same setting number on both outcomes marks them as one trouble, which is what
        // telling it once can go by.
        EXPECT_EQ(second.setting, first.setting);
    }
    ::unsetenv("SCALELINK_TRACE_FILE");
}

// The environment's settings, read as the library reads them at its first
// frame.
TEST(TraceEnvironment, VariablesTurnItOn) {
    TempDir temp;
    const std::string file = temp.path("env.log");
    const std::string nowhere = temp.path("no/such/folder/env.log");
    // A null stands for a variable that is not set. The toFile column says where to look for the
    // line, traced whether there must be one. The pointers into file and nowhere stay valid
    // because both strings outlive the table.
    const struct {
        const char* what;
        const char* trace;
        const char* traceFile;
        const char* time;
        bool toFile;
        bool traced;
        bool hex;
        bool wall;
    } cases[] = {
        {"a file alone turns the trace on", nullptr, file.c_str(), nullptr, true, true, true,
         false},
        {"0 keeps it off, file or not", "0", file.c_str(), nullptr, true, false, false, false},
        {"summary: no hex", "summary", file.c_str(), nullptr, true, true, false, false},
        {"wall clock", "1", file.c_str(), "wall", true, true, true, true},
        {"no file: stderr", "1", nullptr, nullptr, false, true, true, false},
        {"a file that cannot be opened: stderr", "1", nowhere.c_str(), nullptr, false, true, true,
         false},
    };
    // A null removes the variable, so a value set by an earlier case does not carry over into the
    // next.
    const auto set = [](const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The trace appends, so without this a line of the case before would be found again, and
        // the case that expects none would fail.
        std::remove(file.c_str());
        set("SCALELINK_TRACE", c.trace);
        set("SCALELINK_TRACE_FILE", c.traceFile);
        set("SCALELINK_TRACE_TIME", c.time);
        ::testing::internal::CaptureStderr();
        line::traceFromEnvironment();
        line::traceBytes(3, true, reinterpret_cast<const char*>(kTareWrite.data()),
                         static_cast<int>(kTareWrite.size()));
        const std::string err = ::testing::internal::GetCapturedStderr();
        scalelink_set_trace(nullptr, 0);  // lets go of the file
        std::vector<std::string> lines = c.toFile ? fileLines(file) : std::vector<std::string>{};
        if (!c.toFile) {
            for (std::size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos;
                 at = end + 1) {
                const std::string line = err.substr(at, end - at);
                // When the file cannot be opened, the library also says so on stderr. That notice
                // starts with "scalelink: cannot", whereas a trace line has a blank after
                // "scalelink", so dropping it leaves the trace lines.
                if (line.rfind("scalelink: cannot", 0) != 0) lines.push_back(line);
            }
        }
        if (!c.traced) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << err;
        const auto l = parse(lines[0]);
        // Must end the test on failure, as the lines after it read through the optional.
        ASSERT_TRUE(l) << lines[0];
        EXPECT_EQ(l->said(), std::string("> ") + kTareWriteSummary);
        EXPECT_EQ(l->handle, 3);
        // Hex is the default, for a file alone as for the value 1; "summary" takes it away.
        EXPECT_EQ(l->hex, c.hex ? kTareWriteHex : "");
        EXPECT_EQ(wallClock(l->stamp), c.wall) << l->stamp;
    }
    set("SCALELINK_TRACE", nullptr);
    set("SCALELINK_TRACE_FILE", nullptr);
    set("SCALELINK_TRACE_TIME", nullptr);
}

// Eight threads trace at once into one file: every line arrives whole, none
// runs into another, none is lost.
TEST(TraceConcurrency, EightThreadsWriteWholeLines) {
    TempDir temp;
    const std::string file = temp.path("threads.log");
    ASSERT_EQ(scalelink_set_trace(file.c_str(), SCALELINK_TRACE_HEX), 0);
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    for (int t = 1; t <= kThreads; ++t) {
        // The number is captured by value, as the loop goes on changing its own while the thread
        // runs. It serves as the line's handle, so each line in the file can be traced back to its
        // thread.
        threads.emplace_back([t] {
            for (int i = 0; i < kRounds; ++i) {
                line::traceBytes(t, true, reinterpret_cast<const char*>(kTareWrite.data()),
                                 static_cast<int>(kTareWrite.size()));
                line::traceBytes(t, false, "\x06", 1);
            }
        });
    }
    // All writers must have finished before the trace is turned off, or their last lines would be
    // missing from the file that is read next.
    for (auto& th : threads) th.join();
    scalelink_set_trace(nullptr, 0);

    const auto lines = traceLines(file);
    // 8 threads, 200 rounds and 2 lines a round: 3200. Lines run together would fail to parse in
    // traceLines() or fail the comparisons below.
    EXPECT_EQ(lines.size(), std::size_t{kThreads} * kRounds * 2);
    std::map<int, int> perLine;
    for (const TraceLine& l : lines) {
        ++perLine[l.handle];
        if (l.direction == ">") {
            EXPECT_EQ(l.summary, kTareWriteSummary);
            EXPECT_EQ(l.hex, kTareWriteHex);
        } else {
            EXPECT_EQ(l.summary, "ACK");
            EXPECT_EQ(l.hex, "06");
        }
    }
    // 400 lines for each handle. A handle that never occurred is created here with 0 and so fails
    // as well.
    for (int t = 1; t <= kThreads; ++t) EXPECT_EQ(perLine[t], kRounds * 2) << "line " << t;
}

// The settings change while eight threads trace: each line lands whole in
// one of the files, in the form its setting asks for.
TEST(TraceConcurrency, SettingsChangeDuringTraffic) {
    TempDir temp;
    const std::string files[] = {temp.path("a.log"), temp.path("b.log")};
    ASSERT_EQ(scalelink_set_trace(files[0].c_str(), SCALELINK_TRACE_SUMMARY), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> running{0};
    std::vector<std::thread> threads;
    for (int t = 1; t <= 8; ++t) {
        // The flags are shared by reference; they outlive the threads because all of them are
        // joined in this function.
        threads.emplace_back([t, &stop, &running] {
            ++running;
            // Until the settings have all been tried; bounded all the same.
            for (int i = 0; i < 200000 && !stop.load(); ++i) {
                line::traceBytes(t, true, reinterpret_cast<const char*>(kTareWrite.data()),
                                 static_cast<int>(kTareWrite.size()));
            }
        });
    }
    // Waits until all threads are tracing, so the changes really meet traffic, but for no more
    // than 1000 steps of a millisecond.
    for (int i = 0; i < 1000 && running.load() < 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int round = 0; round < 30; ++round) {
        // The form changes with a period of 3 and the file with a period of 2, so in six rounds
        // each form meets both files: summaries go to b.log in round 1 and to a.log in round 4.
        const int flags = round % 3 == 0   ? 0
                          : round % 3 == 1 ? SCALELINK_TRACE_SUMMARY
                                           : SCALELINK_TRACE_HEX | SCALELINK_TRACE_WALL_CLOCK;
        EXPECT_EQ(scalelink_set_trace(files[round % 2].c_str(), flags), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop.store(true);
    // The threads end before the trace is turned off and the files are read, so no line is added
    // during the count.
    for (auto& th : threads) th.join();
    scalelink_set_trace(nullptr, 0);

    std::size_t total = 0;
    for (const std::string& file : files) {
        for (const TraceLine& l : traceLines(file)) {
            ++total;
            EXPECT_EQ(l.summary, kTareWriteSummary);
            // The hex is either absent or complete; a line formed half under one setting and half
            // under another would show here or in the stamp check.
            EXPECT_TRUE(l.hex.empty() || l.hex == kTareWriteHex) << l.hex;
            // Hex only ever comes with the wall clock in this test.
            EXPECT_EQ(l.hex.empty(), l.stamp.find("ms") != std::string::npos) << l.stamp;
        }
    }
    // How many lines land in the files depends on timing, so no number is expected. Without this
    // check the loop would also pass on empty files.
    EXPECT_GT(total, 0u);
}

}  // namespace
}  // namespace scalelink::test
