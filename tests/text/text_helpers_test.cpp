// ReplaceString and the small text helpers of the line layer.
#include "text/text_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "cases/replace_string.h"
#include "scalelink.h"

namespace scalelink::text {
namespace {

// Calls each text helper directly with fixed inputs and compares the returned string or bool, with
// no line or simulator involved. ReplaceString takes its inputs from a table shared through
// cases/replace_string.h; the other helpers keep theirs beside the test. No state passes between
// the tests, so they can run in any order.
TEST(ReplaceString, Cases) {
    for (const auto& c : cases::kReplaceString) {
        EXPECT_EQ(ReplaceString(c.text, c.search, c.replacement), c.result)
            << "'" << c.text << "' '" << c.search << "' -> '" << c.replacement << "'";
    }
}

// The result also shows that inserted text is searched again: abb becomes bab, and the ab this
// forms at index 1 becomes ba, giving bba. One pass without rescanning would stop at bab.
TEST(ReplaceString, LeavesTheCallersTextsAlone) {
    const std::string text = "abb", search = "ab", replacement = "ba";
    EXPECT_EQ(ReplaceString(text, search, replacement), "bba");
    EXPECT_EQ(text, "abb");
    EXPECT_EQ(search, "ab");
    EXPECT_EQ(replacement, "ba");
}

TEST(LowerCaseCopy, LowersAsciiLettersOnly) {
    EXPECT_EQ(LowerCaseCopy("NetWork"), "network");
    EXPECT_EQ(LowerCaseCopy("AZ az @[`{09"), "az az @[`{09");
    EXPECT_EQ(LowerCaseCopy("\xC4\xD6"), "\xC4\xD6");  // bytes above 127 unchanged
    EXPECT_EQ(LowerCaseCopy(""), "");
    // The length 5 is needed because a view built from the literal alone would already end at the
    // NUL.
    EXPECT_EQ(LowerCaseCopy(std::string_view("AB\0CD", 5)), "ab");  // up to the NUL
}

TEST(FormatText, FormatsAndTruncatesAt2047) {
    EXPECT_EQ(FormatText("failed! last error=%d\n", 10061), "failed! last error=10061\n");
    EXPECT_EQ(FormatText("%s:%d", "127.0.0.1", 3001), "127.0.0.1:3001");
    EXPECT_EQ(FormatText("%s", ""), "");

    const std::string exact(2047, 'a');
    EXPECT_EQ(FormatText("%s", exact.c_str()), exact);
    const std::string longer(5000, 'b');
    EXPECT_EQ(FormatText("%s", longer.c_str()), std::string(2047, 'b'));
    EXPECT_EQ(FormatText("%s%s", exact.c_str(), "tail"), exact);
}

TEST(StripText, TrimsBlanksCrAndLf) {
    struct Case {
        const char* text;
        const char* result;
    } cases[] = {
        {" \r\nab c \n", "ab c"},  // inner blanks stay
        {"a", "a"},
        {" \r\n", ""},
        {"", ""},
        {"\tnet\t", "\tnet\t"},  // a tab is not stripped
        {"  network", "network"},
        {"n\r\n", "n"},
    };
    for (const auto& c : cases) EXPECT_EQ(StripText(c.text), c.result) << "'" << c.text << "'";
}

TEST(EqualsIgnoreCase, ComparesWholeTextsAsciiCaseFree) {
    EXPECT_TRUE(equalsIgnoreCase("plu label", "PLU Label"));
    EXPECT_TRUE(equalsIgnoreCase("", ""));
    EXPECT_FALSE(equalsIgnoreCase("PLU", "PLU "));
    EXPECT_FALSE(equalsIgnoreCase("PLU", "PLUS"));
    EXPECT_FALSE(equalsIgnoreCase("\xE4", "\xC4"));  // no letters beyond ASCII
    // [ and { differ by 0x20, as the two cases of a letter do, so folding that bit blindly would
    // make them equal.
    EXPECT_FALSE(equalsIgnoreCase("[", "{"));
}

}  // namespace
}  // namespace scalelink::text
