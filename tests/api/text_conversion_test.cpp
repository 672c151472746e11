// UTF-8 to a scale's code page and back, through the exports: every code page
// the library names, what is refused and where, and the caller's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "scalelink.h"
#include "support/backend.h"

namespace scalelink {
namespace {

// Converts text between UTF-8 and scale code pages through the two exports and checks result,
// bytes, error code and detail together. toScale and fromScale make one call each and gather all
// it left behind into this struct, so a case can compare the whole outcome after later calls have
// changed the thread's error. Tables of texts cover the conversions, the refusals and the offsets
// named in the detail. The last cases change the library's code page setting or replace the
// system's converter, and their fixtures keep that from reaching other tests.
struct Converted {
    int result;
    std::string text;
    unsigned long unmappable;
    int error;
    std::string detail;
};

std::string lastDetail() {
    char text[512];
    scalelink_last_error_text(text, sizeof text);
    return text;
}

Converted toScale(int page, const std::string& utf8, unsigned long dstLen = 256) {
    Converted c{};
    // At least one byte is allocated even for length 0, where the export gets a null pointer
    // instead. The 'X' fill shows whether the export wrote a terminator: a refused call has to put
    // a NUL first for text to come out empty.
    std::string dst(dstLen ? dstLen : 1, 'X');
    // A value no case expects, so a count the export failed to write is not taken for 0.
    c.unmappable = 12345;
    c.result = scalelink_text_to_scale(page, utf8.data(), utf8.size(),
                                       dstLen ? dst.data() : nullptr, dstLen, &c.unmappable);
    // Code and detail are read right after the conversion, before another export on this thread
    // can replace them.
    c.error = scalelink_last_error();
    c.detail = lastDetail();
    // Taken up to the first NUL, as a C host would read the buffer; the 'X' bytes behind it are
    // dropped.
    if (dstLen) c.text = dst.c_str();
    return c;
}

// The way back has no count of unmappable characters, so that member stays 0 here.
Converted fromScale(int page, const std::string& bytes, unsigned long dstLen = 256) {
    Converted c{};
    std::string dst(dstLen ? dstLen : 1, 'X');
    c.result = scalelink_text_from_scale(page, bytes.data(), bytes.size(),
                                         dstLen ? dst.data() : nullptr, dstLen);
    c.error = scalelink_last_error();
    c.detail = lastDetail();
    if (dstLen) c.text = dst.c_str();
    return c;
}

// One text per code page, with the bytes the code page gives it: a whole
// line, numbers and separators left as they are.
TEST(TextConversion, EveryCodePageBothWays) {
    // Some literals are split, and the letter d is written as \x64, because a hex escape takes in
    // every hex digit that follows: in "\x9E" "eker" the first e would otherwise become part of
    // the escape.
    const struct {
        int page;
        const char* utf8;
        const char* bytes;
    } cases[] = {
        {1250, "1,\xC5\x81\xC3\xB3\x64\xC5\xBA,2.99", "1,\xA3\xF3\x64\x9F,2.99"},    // Łódź
        {1251, "\xD0\x9F\xD1\x80\xD0\xB8", "\xCF\xF0\xE8"},                          // При
        {1252, "501,\xC3\x84pfel Boskop,\xE2\x82\xAC", "501,\xC4pfel Boskop,\x80"},  // Äpfel, €
        {1253, "\xCE\xA9\xCE\xBC", "\xD9\xEC"},                                      // Ωμ
        {1254,
         "\xC5\x9E"
         "eker",
         "\xDE"
         "eker"},                                                     // Şeker
        {1257, "\xC4\x84\xC5\xBE", "\xC0\xFE"},                       // Ąž
        {28591, "\xC3\x84pfel", "\xC4pfel"},                          // Äpfel
        {28592, "\xC5\x81\xC3\xB3\x64\xC5\xBA", "\xA3\xF3\x64\xBC"},  // Łódź
        {28605, "\xE2\x82\xAC", "\xA4"},                              // €
        {932, "7,\xE6\x97\xA5\xE6\x9C\xAC", "7,\x93\xFA\x96\x7B"},    // 日本
        {936, "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},        // 中文
        {949, "\xED\x95\x9C\xEA\xB5\xAD", "\xC7\xD1\xB1\xB9"},        // 한국
        {950, "\xE4\xB8\xAD\xE6\x96\x87", "\xA4\xA4\xA4\xE5"},        // 中文
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const Converted to = toScale(c.page, c.utf8);
        // The result counts bytes without the NUL: "Äpfel" gives 5 in page 1252, and 6 on the way
        // back to UTF-8.
        EXPECT_EQ(to.result, static_cast<int>(std::strlen(c.bytes))) << to.detail;
        EXPECT_EQ(to.text, c.bytes);
        EXPECT_EQ(to.unmappable, 0u);
        EXPECT_EQ(to.error, SCALELINK_E_NONE);
        // Starts from the table's bytes and not from to.text, so a fault in one direction does not
        // disturb the check of the other.
        const Converted from = fromScale(c.page, c.bytes);
        EXPECT_EQ(from.result, static_cast<int>(std::strlen(c.utf8))) << from.detail;
        EXPECT_EQ(from.text, c.utf8);
        EXPECT_EQ(from.error, SCALELINK_E_NONE);
    }
}

// Every code page the library names has a converter on this system, and no
// other number converts.
TEST(TextConversion, TheCodePagesNamedAreTheCodePagesConverted) {
    // Starts at 1 because 0 stands for the library's setting, and ends at 0xFFFF because higher
    // bits are flags.
    for (int page = 1; page <= 0xFFFF; ++page) {
        char dst[8];
        const bool ok = scalelink_text_to_scale(page, "a", 1, dst, sizeof dst, nullptr) == 1;
        // Compared both ways: a page that is named but does not convert fails here, and so does
        // one that converts without being named.
        EXPECT_EQ(ok, platform::knownCodePage(page)) << page << ": " << lastDetail();
    }
}

TEST(TextConversion, CharactersTheCodePageLacksAreCountedNeverReplacedUnasked) {
    // count covers the whole text while firstAt names only the first character that has no place.
    // In "a\xC4\x81" "b\xC4\x81" these stand at bytes 1 and 4, so the count is 2 and the detail
    // says byte 1. A replaced character becomes one "?" however many bytes it had, as the
    // four-byte one shows.
    const struct {
        int page;
        const char* utf8;
        unsigned long count;
        const char* replaced;
        const char* firstAt;
    } cases[] = {
        {1252,
         "\xC5\x81"
         "adowa",
         1, "?adowa", "byte 0"},                        // Ł
        {28591, "1,\xE2\x82\xAC", 1, "1,?", "byte 2"},  // €
        {1252,
         "a\xC4\x81"
         "b\xC4\x81",
         2, "a?b?", "byte 1"},                                    // ā: only a best fit
        {932, "\xC3\x84\xE6\x97\xA5", 1, "?\x93\xFA", "byte 0"},  // Ä, 日
        {1251, "\xF0\x9F\x8D\x8E x", 1, "? x", "byte 0"},         // a four-byte character
        {1252, "\xC2\x81", 1, "?", "byte 0"},
        {932, "a\xE2\x80\xBE", 1, "a?", "byte 1"},  // U+203E, which a table takes as "~" // U+0081,
                                                    // a hole of 1252
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.page) + " " + c.utf8);
        const Converted refused = toScale(c.page, c.utf8);
        EXPECT_EQ(refused.result, -1);
        EXPECT_EQ(refused.error, SCALELINK_E_UNMAPPABLE);
        // The count is delivered with the refusal too, so a host can tell its user how many
        // characters would be lost before it allows replacement.
        EXPECT_EQ(refused.unmappable, c.count);
        EXPECT_EQ(refused.text, "");
        EXPECT_NE(refused.detail.find(c.firstAt), std::string::npos) << refused.detail;

        // The flag is combined with the page number in the same argument.
        const Converted replaced = toScale(c.page | SCALELINK_TEXT_ALLOW_REPLACEMENT, c.utf8);
        EXPECT_EQ(replaced.result, static_cast<int>(std::strlen(c.replaced))) << replaced.detail;
        EXPECT_EQ(replaced.text, c.replaced);
        EXPECT_EQ(replaced.unmappable, c.count);
        // Replacement counts as success and leaves no error, so the count is the only notice the
        // host gets that characters were lost.
        EXPECT_EQ(replaced.error, SCALELINK_E_NONE);
    }
}

TEST(TextConversion, InvalidUtf8GivesItsOffset) {
    // The offset is that of the sequence's first byte, not of the byte where it breaks off:
    // "abc\xE2\x82" gives 3, although the text ends at 5. It counts bytes and not characters, so
    // 0xFF after the two-byte Ä is at 2.
    const struct {
        const char* what;
        std::string utf8;
        const char* at;
    } cases[] = {
        {"a stray trail byte", "ab\x80", "byte 2"},
        {"a cut sequence at the end", "abc\xE2\x82", "byte 3"},
        {"a lead byte before ASCII",
         "\xC3"
         "A",
         "byte 0"},
        {"an overlong slash", "x\xC0\xAF", "byte 1"},
        {"an overlong three-byte form", "\xE0\x80\xAF", "byte 0"},
        {"a surrogate", "ok\xED\xA0\x80", "byte 2"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "byte 0"},
        {"0xFF", "\xC3\x84\xFF", "byte 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Replacement is allowed here on purpose: it covers characters the page lacks, not broken
        // UTF-8, which is refused all the same.
        const Converted r = toScale(1252 | SCALELINK_TEXT_ALLOW_REPLACEMENT, c.utf8);
        EXPECT_EQ(r.result, -1);
        EXPECT_EQ(r.error, SCALELINK_E_BAD_TEXT);
        EXPECT_NE(r.detail.find(c.at), std::string::npos) << r.detail;
        EXPECT_EQ(r.text, "");
    }
}

TEST(TextConversion, BytesTheCodePageLeavesUndefinedGiveTheirOffset) {
    // For a double-byte page the offset is that of the lead byte, even when its trail is what is
    // wrong: "\x82\x20" gives 0. In the 949 row B0 A1 is a complete character, so the lone C7 is
    // reported at 2.
    const struct {
        int page;
        std::string bytes;
        const char* at;
    } cases[] = {
        {1252, "ab\x81", "byte 2"},  // a hole of 1252
        {1253, "\xAA", "byte 0"},    // unassigned in 1253
        {932, "ab\x82", "byte 2"},   // a lead byte at the end
        {932,
         "\x82\x20"
         "a",
         "byte 0"},                // a lead byte with no trail
        {936, "x\xB0", "byte 1"},  // a lead byte at the end
        {949, "\xB0\xA1\xC7", "byte 2"},
        {950, "\xA4", "byte 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.page) + " " + c.at);
        const Converted r = fromScale(c.page, c.bytes);
        EXPECT_EQ(r.result, -1);
        EXPECT_EQ(r.error, SCALELINK_E_BAD_TEXT);
        EXPECT_NE(r.detail.find(c.at), std::string::npos) << r.detail;
        EXPECT_EQ(r.text, "");
    }
    // Every byte is a character of ISO 8859-1, the C1 controls too.
    std::string all;
    // Starts at 1 because a NUL would end the text.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    // The 127 bytes below 0x80 stay single and the 128 from there on take two bytes each in UTF-8,
    // 383 in all; the default buffer of 256 would be too small.
    EXPECT_GT(fromScale(28591, all, 1024).result, 0);
}

TEST(TextConversion, TheCallersBuffer) {
    // "Äpfel" is 5 bytes in 1252 and 6 in UTF-8: each needs one more for the NUL.
    EXPECT_EQ(toScale(1252, "\xC3\x84pfel", 6).result, 5);
    const Converted shortTo = toScale(1252, "\xC3\x84pfel", 5);
    EXPECT_EQ(shortTo.result, -1);
    EXPECT_EQ(shortTo.error, SCALELINK_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(shortTo.text, "");
    // The size named in the detail includes the NUL, so a host can allocate just that: 5 bytes of
    // text and one more.
    EXPECT_NE(shortTo.detail.find("needs 6 bytes"), std::string::npos) << shortTo.detail;
    // A null buffer of length 0 is reported as too small, whereas a null buffer with a length is a
    // bad argument.
    EXPECT_EQ(toScale(1252, "x", 0).error, SCALELINK_E_BUFFER_TOO_SMALL);

    EXPECT_EQ(fromScale(1252, "\xC4pfel", 7).result, 6);
    // Six bytes would hold the characters but not the NUL; the call is refused and the text is not
    // cut to fit.
    const Converted shortFrom = fromScale(1252, "\xC4pfel", 6);
    EXPECT_EQ(shortFrom.result, -1);
    EXPECT_EQ(shortFrom.error, SCALELINK_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(shortFrom.text, "");

    // The text ends at len or at its first NUL, whichever comes first.
    EXPECT_EQ(toScale(1252, std::string("\xC3\x84\0x", 4)).text, "\xC4");
    // 0x81 is undefined in 1252 and would be refused, but it stands behind the NUL and is not
    // looked at.
    EXPECT_EQ(fromScale(1252, std::string("ab\0\x81", 4)).text, "ab");
    char dst[8] = "XXXXXXX";
    // The length ends the text before its NUL does: two of the three letters are converted.
    EXPECT_EQ(scalelink_text_to_scale(1252, "abc", 2, dst, sizeof dst, nullptr), 2);
    EXPECT_STREQ(dst, "ab");
    // No text with length 0 is an empty text and not an error; the NUL written for it replaces the
    // "ab" of the call before.
    EXPECT_EQ(scalelink_text_to_scale(1252, nullptr, 0, dst, sizeof dst, nullptr), 0);
    EXPECT_STREQ(dst, "");
}

TEST(TextConversion, RefusedArguments) {
    char dst[16];
    // The calls run while the table is built, one after another, so only their results can be
    // checked in the loop; the error code by then belongs to the last of them. The calls after the
    // loop check the code for one case in each direction.
    const struct {
        const char* what;
        int result;
    } cases[] = {
        {"a code page the library does not convert",
         scalelink_text_to_scale(65001, "a", 1, dst, sizeof dst, nullptr)},
        {"code page 437", scalelink_text_from_scale(437, "a", 1, dst, sizeof dst)},
        {"unknown flag bits",
         scalelink_text_to_scale(1252 | 0x20000, "a", 1, dst, sizeof dst, nullptr)},
        {"a negative code page", scalelink_text_to_scale(-1252, "a", 1, dst, sizeof dst, nullptr)},
        {"replacement on the way back",
         scalelink_text_from_scale(1252 | SCALELINK_TEXT_ALLOW_REPLACEMENT, "a", 1, dst,
                                   sizeof dst)},
        {"no text with a length",
         scalelink_text_to_scale(1252, nullptr, 3, dst, sizeof dst, nullptr)},
        {"no buffer with a length", scalelink_text_from_scale(1252, "a", 1, nullptr, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, -1);
    }
    EXPECT_EQ(scalelink_text_from_scale(1252, nullptr, 3, dst, sizeof dst), -1);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_BAD_ARGUMENT);
    EXPECT_EQ(scalelink_text_to_scale(437, "a", 1, dst, sizeof dst, nullptr), -1);
    EXPECT_EQ(scalelink_last_error(), SCALELINK_E_BAD_ARGUMENT);
    EXPECT_NE(lastDetail().find("code page 437"), std::string::npos) << lastDetail();
}

// The code page setting belongs to the whole process, so it is saved before each case and put back
// afterwards, even when an assertion ends the case early.
class TextConversionSetting : public ::testing::Test {
  protected:
    void SetUp() override { m_previous = platform::codePage(); }
    void TearDown() override { platform::setCodePage(m_previous); }
    int m_previous = 0;
};

// 0 names the library's setting, which on Linux is SCALELINK_CODEPAGE alone.
TEST_F(TextConversionSetting, ZeroNamesTheLibrarysSetting) {
    platform::setCodePage(1252);
    EXPECT_EQ(toScale(0, "\xC3\x84").text, "\xC4");
    EXPECT_EQ(fromScale(0, "\xC4").text, "\xC3\x84");
    // The setting is changed between calls to show that 0 is looked up on each call. Ä fitted 1252
    // but has no place in 932, so it becomes "?", while 日 becomes 93 FA.
    platform::setCodePage(932);
    EXPECT_EQ(toScale(0 | SCALELINK_TEXT_ALLOW_REPLACEMENT, "\xC3\x84\xE6\x97\xA5").text,
              "?\x93\xFA");
#if !defined(_WIN32)
    // With no page set, 0 has nothing to stand for. The call is refused, and the detail names the
    // environment variable so that the user knows what to set.
    platform::setCodePage(0);
    const Converted none = toScale(0, "a");
    EXPECT_EQ(none.result, -1);
    EXPECT_EQ(none.error, SCALELINK_E_BAD_ARGUMENT);
    EXPECT_NE(none.detail.find("SCALELINK_CODEPAGE"), std::string::npos) << none.detail;
#endif
}

using TextConverterFakes = test::BackendOverride;

// The system's converter sees only valid UTF-8: the Windows one could not
// tell an invalid sequence from a character its code page lacks.
TEST_F(TextConverterFakes, TheConverterGetsOnlyValidUtf8) {
    // Static, so the lambda can count without capturing anything; it is reset here because it
    // keeps its value if the test is repeated in one process.
    static int calls;
    calls = 0;
    os().utf8ToCodePage = [](int, std::string_view, bool, std::string& out) {
        ++calls;
        out = "ok";
        return platform::TextResult{};
    };
    EXPECT_EQ(toScale(1252, "\xC3").error, SCALELINK_E_BAD_TEXT);
    // The lone lead byte was refused before the converter was called; the valid Ä below reaches it
    // once, and "ok" can only have come from the fake.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(toScale(1252, "\xC3\x84").text, "ok");
    EXPECT_EQ(calls, 1);
}

TEST_F(TextConverterFakes, ASystemWithoutTheConverterSaysSo) {
    // Both fakes report an unknown page for 949, which the library does name. The refusal
    // therefore comes from the system's answer and not from the library's own list.
    os().utf8ToCodePage = [](int, std::string_view, bool, std::string&) {
        platform::TextResult r;
        r.status = platform::TextResult::kUnknownPage;
        return r;
    };
    os().codePageToUtf8 = [](int, std::string_view, std::string&) {
        platform::TextResult r;
        r.status = platform::TextResult::kUnknownPage;
        return r;
    };
    for (const Converted& r : {toScale(949, "a"), fromScale(949, "a")}) {
        EXPECT_EQ(r.result, -1);
        // The same code as for a page number the library does not name, so the detail is what
        // tells a host that the system lacks the converter.
        EXPECT_EQ(r.error, SCALELINK_E_BAD_ARGUMENT);
        EXPECT_NE(r.detail.find("no converter for code page 949"), std::string::npos) << r.detail;
    }
}

}  // namespace
}  // namespace scalelink
