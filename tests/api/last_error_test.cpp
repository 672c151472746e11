// The guard and the thread's last error: what a call leaves for the host,
// without any line.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/export_guard.h"
#include "base/last_error.h"
#include "scalelink.h"

namespace scalelink {
namespace {

// Checks the error record that guarded() keeps for each thread, using library exports and bare
// lambdas, so no scale is needed. An outermost guarded call starts the record afresh, a failing
// body fills it through recordError, addErrorContext or an exception, and the host then reads it
// through scalelink_last_error and scalelink_last_error_text. A nested guarded call leaves the
// record to the outer one, unless a HostCallScope lies between them. Most cases first call
// failOnce, so that a record left unchanged can be told from one that was cleared.
std::string lastText() {
    char text[kErrorTextSize];
    scalelink_last_error_text(text, sizeof text);
    return text;
}

// A failing export of the library, so each case starts from a known error.
void failOnce() {
    ASSERT_EQ(setup_line("bogus", nullptr, nullptr, 0, 0), 0);
    ASSERT_EQ(scalelink_last_error(), SCALELINK_E_BAD_DESCRIPTOR);
}

TEST(LastError, SuccessClearsWhatAnEarlierFailureLeft) {
    failOnce();
    const unsigned char tare[6] = {5, 0, 0xD2, 4, 0, 0};
    char line[16];
    // The result is checked before the code because only a successful call is expected to reset
    // it; with -1 here the next two checks would say nothing about clearing.
    EXPECT_EQ(BinToStrTare(tare, sizeof tare, line, sizeof line, ","), 8);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_NONE);
    EXPECT_EQ(lastText(), "");
}

TEST(LastError, ReadersAndVersionLeaveItAsItIs) {
    failOnce();
    // A copy is taken before the calls below, so the text is compared as well as the code; a
    // reader that reset only the detail would still be caught.
    const std::string before = lastText();
    scalelink_version();
    scalelink_version_string();
    scalelink_error_name(3);
    scalelink_last_error_text(nullptr, 0);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_BAD_DESCRIPTOR);
    EXPECT_EQ(lastText(), before);
    EXPECT_NE(before.find("'bogus' is not a line descriptor"), std::string::npos) << before;
}

TEST(LastError, ThrownFailuresBecomeCodes) {
    struct Case {
        const char* what;
        void (*body)();
        int code;
        const char* detail;
    } cases[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }, SCALELINK_E_OUT_OF_MEMORY, "out of memory"},
        {"std::exception", [] { throw std::runtime_error("table broken"); }, SCALELINK_E_INTERNAL,
         "internal error: table broken"},
        {"anything else", [] { throw 42; }, SCALELINK_E_INTERNAL, "internal error"},
    };
    // The lambdas capture nothing, so they convert to the plain function pointers the table holds.
    // Each one throws, so the return 0 after c.body() is not reached and -1 can only be the
    // failure value handed to guarded().
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(guarded(-1,
                          [&] {
                              c.body();
                              return 0;
                          }),
                  -1);
        EXPECT_EQ(scalelink_last_error(), c.code);
        EXPECT_EQ(lastText(), c.detail);
    }
}

TEST(LastError, AFailureWithoutAReasonStillGetsOne) {
    // The body returns the failure value without calling recordError. The guard compares the
    // result with that value and supplies SCALELINK_E_BAD_ARGUMENT itself, so a host does not see
    // -1 together with SCALELINK_E_NONE.
    EXPECT_EQ(guarded(-1, [] { return -1; }), -1);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_BAD_ARGUMENT);
    EXPECT_FALSE(lastText().empty());
    // A converter refusing a buffer too small is such a failure.
    const unsigned char tare[6] = {};
    char tiny[2];
    EXPECT_EQ(BinToStrTare(tare, sizeof tare, tiny, sizeof tiny, ","), -1);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_BAD_ARGUMENT);
}

TEST(LastError, AnInnerCallNeitherClearsNorJudgesTheOuterOne) {
    const int result = guarded(-1, [] {
        // The reason is recorded before the nested guard runs. If that guard cleared on entry, or
        // on its success with 6, the NAK would be gone by the time the context is added.
        recordError(SCALELINK_E_NAK, "the scale answered NAK");
        // a converter run inside a transfer succeeds...
        EXPECT_EQ(guarded(-1, [] { return 6; }), 6);
        // ...and the transfer then fails with its own reason
        addErrorContext("prices.txt line 812");
        return -1;
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_NAK);
    // Context is put in front of the recorded detail with ": " between them, and the code stays
    // that of the original reason.
    EXPECT_EQ(lastText(), "prices.txt line 812: the scale answered NAK");
}

TEST(LastError, AHostCallbackGetsAFreshStateAndGivesTheTransferItsOwnBack) {
    guarded(-1, [] {
        recordError(SCALELINK_E_TIMEOUT, "no answer");
        {
            // The scope sets the transfer's record aside when constructed and puts it back at the
            // closing brace, so the block decides how long the host's state lasts. Without it
            // setup_line would count as a nested call and would not start with a clean record.
            const HostCallScope host;
            // the host's own call inside its callback clears and records
            EXPECT_EQ(setup_line(nullptr, nullptr, nullptr, 0, 0), 0);
            EXPECT_EQ(scalelink_last_error(), SCALELINK_E_BAD_ARGUMENT);
        }
        // Read after the brace but still inside the outer guard: SCALELINK_E_BAD_ARGUMENT from the
        // callback has been dropped and the timeout is back before the transfer returns.
        EXPECT_EQ(scalelink_last_error(), SCALELINK_E_TIMEOUT);
        return -1;
    });
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_TIMEOUT);
    EXPECT_EQ(lastText(), "no answer");
}

TEST(LastError, TextCopiesCutToTheBufferAndTellTheWholeLength) {
    failOnce();
    const std::string whole = lastText();
    char small[8];
    std::memset(small, 'x', sizeof small);
    // With dstLen 5 the copy holds four characters and the NUL in small[4], while the result is
    // the length of the uncut text. A host can thus compare the result with its buffer size to
    // notice a cut.
    EXPECT_EQ(scalelink_last_error_text(small, 5), static_cast<int>(whole.size()));
    EXPECT_EQ(std::string(small), whole.substr(0, 4));
    EXPECT_EQ(small[5], 'x');  // nothing past dstLen
    EXPECT_EQ(scalelink_last_error_text(nullptr, 0), static_cast<int>(whole.size()));
    // Null with length 0 asks for the length only; null with any other length is refused.
    EXPECT_EQ(scalelink_last_error_text(nullptr, 4), -1);
}

TEST(LastError, ALongDetailIsCutNotOverrun) {
    guarded(-1, [] {
        recordError(SCALELINK_E_FILE_OPEN, std::string(2000, 'p'));
        // The context goes in front, so when 1000 and 2000 characters exceed the room it is the
        // end of the detail that is lost, and the text still begins with 'c'.
        addErrorContext(std::string(1000, 'c'));
        return -1;
    });
    const std::string text = lastText();
    EXPECT_EQ(text.size(), kErrorTextSize - 1);
    EXPECT_EQ(text.front(), 'c');
}

TEST(LastError, EachThreadHasItsOwn) {
    failOnce();
    int otherBefore = -1;
    int otherAfter = -1;
    std::thread other([&] {
        otherBefore = scalelink_last_error();
        setup_line(nullptr, nullptr, nullptr, 0, 0);
        otherAfter = scalelink_last_error();
    });
    // The join comes before the two ints are read, since the other thread writes them without a
    // lock.
    other.join();
    EXPECT_EQ(otherBefore, SCALELINK_E_NONE);
    EXPECT_EQ(otherAfter, SCALELINK_E_BAD_ARGUMENT);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_BAD_DESCRIPTOR);
}

TEST(ErrorName, EveryCodeHasItsOwnFixedName) {
    // The codes from 1 on are written as numbers, not as the header's constants, so renumbering
    // one fails here; a host already built has the old numbers compiled in.
    const struct {
        int code;
        const char* name;
    } names[] = {
        {SCALELINK_E_NONE, "SCALELINK_E_NONE"}, {1, "SCALELINK_E_BAD_ARGUMENT"},
        {2, "SCALELINK_E_UNKNOWN_HANDLE"},      {3, "SCALELINK_E_BAD_DESCRIPTOR"},
        {4, "SCALELINK_E_CONNECT_FAILED"},      {5, "SCALELINK_E_TIMEOUT"},
        {6, "SCALELINK_E_CONNECTION_CLOSED"},   {7, "SCALELINK_E_NAK"},
        {8, "SCALELINK_E_BAD_REPLY"},           {9, "SCALELINK_E_FILE_OPEN"},
        {10, "SCALELINK_E_BAD_FILE_LINE"},      {11, "SCALELINK_E_BUFFER_TOO_SMALL"},
        {12, "SCALELINK_E_CANCELLED"},          {13, "SCALELINK_E_OUT_OF_MEMORY"},
        {14, "SCALELINK_E_NOT_IDENTIFIED"},     {15, "SCALELINK_E_LINE_BUSY"},
        {16, "SCALELINK_E_INTERNAL"},           {17, "SCALELINK_E_BAD_TEXT"},
        {18, "SCALELINK_E_UNMAPPABLE"},
    };
    for (const auto& n : names) {
        ASSERT_NE(scalelink_error_name(n.code), nullptr) << n.code;
        EXPECT_STREQ(scalelink_error_name(n.code), n.name);
    }
    EXPECT_EQ(scalelink_error_name(-1), nullptr);
    // 18 is the last code, so 19 must have no name. A new code needs a row in the table and moves
    // this bound.
    EXPECT_EQ(scalelink_error_name(19), nullptr);
}

TEST(Version, IsTheProjectVersionInBothForms) {
    EXPECT_STREQ(scalelink_version_string(), SCALELINK_PROJECT_VERSION);
    int major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(SCALELINK_PROJECT_VERSION, "%d.%d.%d", &major, &minor, &patch), 3);
    // Version 1.2.3 gives 10203; minor and patch have to stay below 100 for the numbers to keep
    // the order of the versions.
    EXPECT_EQ(scalelink_version(), major * 10000 + minor * 100 + patch);
}

}  // namespace
}  // namespace scalelink
