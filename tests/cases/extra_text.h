// The extra text record (number, 200 bytes of text area) and its line, the
// area's font and break bytes written as markup.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "support/bytes.h"
#include "support/converters.h"

namespace scalelink::cases {

// Four bytes of number followed by the 200-byte text area. Both directions use this full size, so
// short text is followed by zeros.
constexpr std::size_t kExtraTextSize = 204;

// Joins the number and the pieces, then lets resize settle the length: a short area is padded with
// zeros, and one over 200 bytes would be cut without notice. For the worked example 4 + 2 + 5 + 1
// + 5 = 17 bytes are filled and 187 zeros follow.
inline test::Bytes ext(std::uint32_t number, std::initializer_list<test::Piece> area) {
    test::Bytes rec = test::le32(number);
    const test::Bytes text = test::bytesOf(area);
    rec.insert(rec.end(), text.begin(), text.end());
    rec.resize(kExtraTextSize, 0);
    return rec;
}

// Three empty segments in the default font 21.
inline const test::Piece kThreeEmpty = {0x1a, 0x2f, 0x1a, 0x2f, 0x1a, 0x2f};

// A font is written as the byte after 0x1A, taken as signed, minus 26: 0x1D is 29, so font 3, and
// 0x90 is -112, so font -138. Breaks become markup before fonts are decoded, so in 1A 10 the font
// byte is already '<' (60), which gives font 34 and leaves "br>" as text.
inline const test::WriteCase kExtraTextWrites[] = {
    {"worked example", ext(7, {{0x1a, 0x1d}, "Hello", {0x10}, "World"}),
     "7,<p font=3>Hello<br>World\r\n"},
    {"four segments as the reader builds them",
     ext(7, {{0x1a, 0x1d}, "Hello", {0x10}, "World", kThreeEmpty}),
     "7,<p font=3>Hello<br>World<p font=21><p font=21><p font=21>\r\n"},
    {"lone 0x1A at the end", ext(1, {"A", {0x1a}}), "1,A<p font=-26>\r\n"},
    {"font byte taken as signed", ext(1, {{0x1a, 0x90}, "x"}), "1,<p font=-138>x\r\n"},
    {"font byte 0x10 is the < of its <br>", ext(1, {{0x1a, 0x10}, "x"}), "1,<p font=34>br>x\r\n"},
    {"font byte 0x1A", ext(1, {{0x1a, 0x1a, 0x1a, 0x1b}}), "1,<p font=0><p font=1>\r\n"},
    {"number unsigned", ext(0xffffffff, {}), "4294967295,\r\n"},
    {"200 bytes without terminator", ext(2, {std::string(200, 'a')}),
     "2," + std::string(200, 'a') + "\r\n"},
};

// The reverse mapping adds 26 and keeps 8 bits: 257 + 26 = 283 = 0x11B is stored as 1B. Font -26
// would give a zero byte.
inline const test::ReadCase kExtraTextReads[] = {
    {"worked example", "7,<p font=3>Hello<br>World",
     ext(7, {{0x1a, 0x1d}, "Hello", {0x10}, "World", kThreeEmpty})},
    {"no tag: text not stored", "7,Hello", ext(7, {{0x1a, 0x2f}, kThreeEmpty})},
    {"font 0 stored as 21", "7,<p font=0>A", ext(7, {{0x1a, 0x2f}, "A", kThreeEmpty})},
    {"font -26 drops the segment", "7,<p font=-26>A", ext(7, {kThreeEmpty})},
    {"only four segments", "7,<p font=1>A<p font=2>B<p font=3>C<p font=4>D<p font=5>E",
     ext(7, {{0x1a, 0x1b}, "A", {0x1a, 0x1c}, "B", {0x1a, 0x1d}, "C", {0x1a, 0x1e}, "D"})},
    {"closing CR LF kept in the last segment", "7,<p font=3>Hi\r\n",
     ext(7, {{0x1a, 0x1d}, "Hi\r\n", kThreeEmpty})},
    {"piece without >: font and text both the piece", "7,<p font=5abc",
     ext(7, {{0x1a, 0x1f}, "5abc", kThreeEmpty})},
    {"font low 8 bits", "7,<p font=257>A", ext(7, {{0x1a, 0x1b}, "A", kThreeEmpty})},
    {"<br> formed across the font byte", "7,<p font=34>br>", ext(7, {{0x1a, 0x10}, kThreeEmpty})},
    {"a '<' that starts no tag", "7,<<p font=3>a<b", ext(7, {{0x1a, 0x1d}, "a<b", kThreeEmpty})},
    {"a tag cut short at the end", "7,<p font=3>a<p font",
     ext(7, {{0x1a, 0x1d}, "a<p font", kThreeEmpty})},
    {"tags in column 1 count too", "<p font=2>7,x", ext(0, {{0x1a, 0x1c}, "7,x", kThreeEmpty})},
    {"number -1", "-1,", ext(0xffffffff, {{0x1a, 0x2f}, kThreeEmpty})},
    {"long text cut at 200", "7,<p font=3>" + std::string(250, 'x'),
     ext(7, {{0x1a, 0x1d}, std::string(198, 'x')})},
};

}  // namespace scalelink::cases
