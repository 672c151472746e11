// The small copies under the converters' fast paths: fixed-size fills and
// copies that must touch exactly the bytes asked for, the one-byte separator
// read without strlen, the lead-byte table skipped for seven-bit texts, and
// line breaks found by memchr.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "text/dbcs.h"
#include "text/field_splitter.h"
#include "text/line_breaks.h"
#include "text/line_writer.h"

namespace scalelink::text {
namespace {

// Every size the branches of fillBytes and copyText split at, and past them:
// the n bytes get the value, the guard bytes around them stay.
TEST(SmallCopies, TouchExactlyTheBytesAskedFor) {
    constexpr std::size_t kGuard = 16;
    for (std::size_t n = 0; n <= 140; ++n) {
        std::vector<unsigned char> buf(n + 2 * kGuard, 0xEE);
        fillBytes(buf.data() + kGuard, 0x20, n);
        std::vector<unsigned char> want(buf.size(), 0xEE);
        std::memset(want.data() + kGuard, 0x20, n);
        ASSERT_EQ(buf, want) << "fill of " << n;

        std::string src(n, '\0');
        for (std::size_t i = 0; i < n; ++i) src[i] = static_cast<char>('a' + i % 26);
        std::vector<char> out(n + 2 * kGuard, '#');
        const char* end = copyText(out.data() + kGuard, src.data(), n);
        ASSERT_EQ(end, out.data() + kGuard + n);
        ASSERT_EQ(std::string(out.data(), out.size()),
                  std::string(kGuard, '#') + src + std::string(kGuard, '#'))
            << "copy of " << n;
    }
}

TEST(Separator, IsTheWholeCString) {
    EXPECT_EQ(separatorOf(nullptr), "");
    EXPECT_EQ(separatorOf("").size(), 0u);
    EXPECT_EQ(separatorOf(","), ",");
    EXPECT_EQ(separatorOf("::"), "::");
    EXPECT_EQ(separatorOf("<sep>"), "<sep>");
}

// splitColumn reads only what hasPieces split, inline and beyond.
TEST(FieldSplitter, SplitColumnGivesWhatWasSplit) {
    std::string line;
    for (int i = 1; i <= 45; ++i) line += std::to_string(i) + ",";
    line.pop_back();
    const FieldSplitter s(line, ",");
    ASSERT_TRUE(s.hasPieces(45));
    EXPECT_EQ(s.splitColumn(0), "");
    EXPECT_EQ(s.splitColumn(1), "1");
    EXPECT_EQ(s.splitColumn(40), "40");
    EXPECT_EQ(s.splitColumn(41), "41");  // the first beyond the inline pieces
    EXPECT_EQ(s.splitColumn(45), "45");
    EXPECT_EQ(s.splitColumn(46), "");
}

// The word-at-a-time scan: one or two separators at every position around
// the 8-byte words, with neighbouring byte values that a carry or a borrow
// could mistake for the separator.
TEST(FieldSplitter, FindsEverySeparatorAcrossWords) {
    const auto reference = [](const std::string& line, char sep) {
        std::vector<std::string> pieces(1);
        for (char c : line) {
            if (c == sep) {
                pieces.emplace_back();
            } else {
                pieces.back() += c;
            }
        }
        return pieces;
    };
    struct Case {
        char sep;
        char filler;
    } cases[] = {{',', 'a'},       {'\x01', '\0'},   {'\x01', '\x02'},
                 {'\x80', '\x7F'}, {'\xFF', '\xFE'}, {'\0', '\x01'}};
    for (const Case& c : cases) {
        for (std::size_t n = 0; n <= 19; ++n) {
            for (std::size_t a = 0; a <= n; ++a) {
                for (std::size_t b = a; b <= n; ++b) {
                    std::string line(n, c.filler);
                    if (a < n) line[a] = c.sep;
                    if (b < n) line[b] = c.sep;
                    const std::vector<std::string> want = reference(line, c.sep);
                    const FieldSplitter s(line, std::string_view(&c.sep, 1));
                    ASSERT_EQ(s.size(), want.size()) << n << " " << a << " " << b;
                    for (std::size_t i = 0; i < want.size(); ++i)
                        ASSERT_EQ(s[i], want[i]) << n << " " << a << " " << b << " piece " << i;
                }
            }
        }
    }
}

// A split that stops part-way through a word (several separators in it) and
// goes on later gives the pieces of a whole split, inline and beyond.
TEST(FieldSplitter, ResumedSplitsGiveTheWholeSplit) {
    std::string line;
    std::vector<std::string> want;
    for (int i = 0; i < 60; ++i) {
        want.emplace_back(static_cast<std::size_t>(i % 4), 'x');
        line += want.back() + ",";
    }
    want.emplace_back();
    const std::size_t count = want.size();
    for (std::size_t step = 1; step <= 5; ++step) {
        const FieldSplitter part(line, ",");
        for (std::size_t n = step; n < count + step; n += step) part.hasPieces(n);
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(part.splitColumn(i + 1), want[i]) << "step " << step << " piece " << i;
        EXPECT_EQ(part.size(), count) << "step " << step;
    }
}

// A converter's line ends at its first NUL within the length given, found a
// word at a time; the table is looked up only for a high byte before it.
TEST(InputLine, EndsAtTheFirstNulAndSeesHighBytesBeforeIt) {
    platform::setCodePage(936);
    const bool* const lead = leadBytes();
    for (std::size_t n = 0; n <= 20; ++n) {
        for (std::size_t nul = 0; nul <= n; ++nul) {         // nul == n: none
            for (std::size_t high = 0; high <= n; ++high) {  // high == n: none
                std::string text(n, 'a');
                if (high < n) text[high] = '\x81';
                if (nul < n) text[nul] = '\0';
                if (nul + 1 < n) text[nul + 1] = '\x81';  // beyond the end: never seen
                const bool* table = reinterpret_cast<const bool*>(1);
                const std::string_view line =
                    inputLineAndTable(text.data(), static_cast<unsigned long>(n), table);
                ASSERT_EQ(line.data(), text.data());
                // A lead byte right before the end loses its missing half.
                const std::size_t want = high < nul && high + 1 == nul ? nul - 1 : nul;
                ASSERT_EQ(line.size(), want) << n << " " << nul << " " << high;
                ASSERT_EQ(table, high < nul ? lead : nullptr) << n << " " << nul << " " << high;
            }
        }
    }
    const std::string pair("abcdefg\xB0\xA1", 9);
    const bool* table = nullptr;
    EXPECT_EQ(inputLineAndTable(pair.data(), 9, table), pair);
    EXPECT_EQ(inputLineAndTable(pair.data(), 7, table), "abcdefg");  // the high byte lies beyond
    EXPECT_EQ(table, nullptr);
    platform::setCodePage(0);
}

TEST(SevenBit, FindsAHighByteAnywhere) {
    for (std::size_t n = 0; n <= 24; ++n) {
        std::string text(n, 'a');
        EXPECT_TRUE(sevenBit(text.data(), n)) << n;
        for (std::size_t at = 0; at < n; ++at) {
            std::string high = text;
            high[at] = '\x80';
            EXPECT_FALSE(sevenBit(high.data(), n)) << n << " " << at;
        }
    }
}

class LeadTable : public ::testing::Test {
  protected:
    void TearDown() override { platform::setCodePage(0); }
};

// Skipping the table for a seven-bit text gives what the table gives.
TEST_F(LeadTable, SkippedOnlyWhereItCannotMatter) {
    struct Case {
        const char* name;
        std::string bytes;  // a field or line, NUL-padded where it says so
    } cases[] = {
        {"seven-bit", std::string("abc\0\0\0", 6)},
        {"whole pair", std::string("a\xB0\xA1z\0", 5)},
        {"lead byte last", std::string("ab\xB0", 3)},
        {"lead byte before NUL", std::string("ab\xB0\0x", 5)},
        {"high byte alone", std::string("\x81", 1)},
    };
    for (int page : {0, 932, 936}) {
        platform::setCodePage(page);
        const bool* lead = leadBytes();
        for (const Case& c : cases) {
            const std::size_t want = dbcsSpan(c.bytes, c.bytes.size(), lead);
            EXPECT_EQ(dbcsFieldText(c.bytes.data(), c.bytes.size()).size(), want)
                << c.name << " page " << page;

            const bool* table = reinterpret_cast<const bool*>(1);
            const std::string_view line = inputLineAndTable(
                c.bytes.data(), static_cast<unsigned long>(c.bytes.size()), table);
            EXPECT_EQ(line, inputLine(c.bytes.data(), c.bytes.size(), lead))
                << c.name << " page " << page;
            // The table is taken for a line with a high byte before its NUL.
            const std::string_view upToNul =
                inputLine(c.bytes.data(), static_cast<unsigned long>(c.bytes.size()), nullptr);
            EXPECT_EQ(table, sevenBit(upToNul.data(), upToNul.size()) ? nullptr : lead)
                << c.name << " page " << page;
        }
    }
}

TEST(MarkedBreaks, EveryBreakAndNothingElseBecomesTheTag) {
    struct Case {
        std::string text, brk, want;
        std::size_t dstLen = 64;
    } cases[] = {
        {"no break", "\x10", "no break"},
        {"\x10"
         "a\x10\x10"
         "b\x10",
         "\x10", "<br>a<br><br>b<br>"},
        {"a\x10\x10\x06"
         "b",
         "\x10\x06", "a\x10<br>b"},      // a lone first byte stays
        {"a\x10", "\x10\x06", "a\x10"},  // half a break at the end
        {"\x10\x06\x10\x06", "\x10\x06", "<br><br>"},
        {"", "\x10", ""},
        // Breaks on either side of a word's end, and in a second word.
        {"0123456\x10"
         "89abcdef\x10xyz",
         "\x10", "0123456<br>89abcdef<br>xyz"},
        {"01234567\x10", "\x10", "01234567<br>"},
        // Too little room for every byte to be a break, enough for this text.
        {"ab\x10", "\x10", "ab<br>", 7},
        {"a\x10\x06", "\x10\x06", "a<br>", 7},
    };
    for (const Case& c : cases) {
        char buf[64];
        LineWriter out(buf, c.dstLen);
        appendMarkedBreaks(out, c.text, c.brk);
        ASSERT_GE(out.finish(), 0);
        EXPECT_EQ(std::string(buf), c.want);
    }
    // A text that does not fit overflows the writer.
    char small[6];
    LineWriter out(small, sizeof small);
    appendMarkedBreaks(out, "ab\x10", kBreak);
    EXPECT_EQ(out.finish(), -1);
}

// Reading back: every whole "<br>" becomes the break, nothing else does, and
// the result is cut at cap, even inside a two-byte break.
TEST(MarkedBreaks, EveryTagAndNothingElseBecomesTheBreak) {
    struct Case {
        std::string text, brk;
        std::size_t cap;
        std::string want;
    } cases[] = {
        {"no tag", "\x10", 64, "no tag"},
        {"<br>a<br><br>b<br>", "\x10", 64,
         "\x10"
         "a\x10\x10"
         "b\x10"},
        {"<<br>>", "\x10", 64, "<\x10>"},
        {"<b<br", "\x10", 64, "<b<br"},  // half a tag at the end stays
        {"a<bR>b<br >", "\x10", 64, "a<bR>b<br >"},
        {"x<br>", "\x10\x06", 64, "x\x10\x06"},
        {"", "\x10", 64, ""},
        {"abcdef", "\x10", 4, "abcd"},
        {"ab<br>cd", "\x10", 3, "ab\x10"},
        {"ab<br>cd", "\x10\x06", 3, "ab\x10"},  // cut inside the break
        {"ab<br>cd", "\x10", 0, ""},
    };
    for (const Case& c : cases) {
        char buf[80];
        std::memset(buf, '#', sizeof buf);
        const std::size_t n = unmarkBreaks(c.text, c.brk, buf, c.cap);
        EXPECT_EQ(std::string(buf, n), c.want) << c.text << " cap " << c.cap;
        EXPECT_EQ(buf[n], '#') << c.text;  // nothing written past the result
    }
}

}  // namespace
}  // namespace scalelink::text
