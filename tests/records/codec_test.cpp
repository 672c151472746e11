// The record text codec: splitting, the line writer, every column form in
// both directions, the three line ends and the double-byte safe copies.
#include "records/codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/bytes.h"
#include "text/dbcs.h"

namespace scalelink::records {
namespace {

using test::Bytes;
using test::fromHex;
using test::toHex;
using enum FieldType;

// ---- FieldSplitter ------------------------------------------------------

struct SplitCase {
    const char* line;
    const char* sep;
    std::vector<std::string> pieces;
};

TEST(FieldSplitter, SplitsWhereTheWholeSeparatorStands) {
    const SplitCase cases[] = {
        {"a,,b", ",", {"a", "", "b"}},   // empty middle column kept
        {"a,b,", ",", {"a", "b", ""}},   // trailing separator: last piece empty
        {"abc", ",", {"abc"}},           // no separator: one piece
        {"", ",", {""}},                 // empty line: one empty piece
        {",", ",", {"", ""}},            // separator alone
        {"a:b::c", "::", {"a:b", "c"}},  // a single ":" is ordinary text
        {"a:::b", "::", {"a", ":b"}},    // the leftmost match wins
        {"x<>y<><>z", "<>", {"x", "y", "", "z"}},
        {"a,b", "", {"a,b"}},  // empty separator: whole text one piece
        {"", "", {""}},
    };
    for (const auto& c : cases) {
        const FieldSplitter s(c.line, c.sep);
        std::vector<std::string> got;
        for (std::size_t i = 0; i < s.size(); ++i) got.emplace_back(s[i]);
        EXPECT_EQ(got, c.pieces) << "line '" << c.line << "' sep '" << c.sep << "'";

        // The splitter splits only as far as asked: the same pieces when the
        // last one is asked for first, and the count after that.
        const FieldSplitter lazy(c.line, c.sep);
        std::vector<std::string> backwards(c.pieces.size());
        for (std::size_t i = c.pieces.size(); i-- > 0;) backwards[i] = lazy[i];
        EXPECT_EQ(backwards, c.pieces) << "line '" << c.line << "' sep '" << c.sep << "'";
        EXPECT_EQ(lazy.size(), c.pieces.size());
        EXPECT_TRUE(lazy.hasPieces(c.pieces.size()));
        EXPECT_FALSE(lazy.hasPieces(c.pieces.size() + 1));
    }
}

TEST(FieldSplitter, PiecesBeyondTheCountAreEmpty) {
    const FieldSplitter s("a,b", ",");
    EXPECT_EQ(s[2], "");
    EXPECT_EQ(s[1000], "");
    EXPECT_EQ(s.column(1), "a");  // columns count from 1
    EXPECT_EQ(s.column(2), "b");
    EXPECT_EQ(s.column(3), "");
    EXPECT_EQ(s.column(0), "");
}

TEST(FieldSplitter, KeepsEveryPieceOfALongLine) {
    // More pieces than live inline.
    std::string line;
    for (int i = 0; i < 300; ++i) line += std::to_string(i) + ";";
    const FieldSplitter s(line, ";");
    ASSERT_EQ(s.size(), 301u);
    EXPECT_EQ(s[0], "0");
    EXPECT_EQ(s[39], "39");
    EXPECT_EQ(s[40], "40");
    EXPECT_EQ(s[299], "299");
    EXPECT_EQ(s[300], "");
}

// ---- LineWriter -----------------------------------------------------------

TEST(LineWriter, WritesWithinTheBufferOrClearsIt) {
    struct Case {
        std::size_t dstLen;
        int result;
        const char* text;  // expected content when result >= 0
    } cases[] = {
        {6, 5, "ab-12"},                     // exact fit: 5 characters and the NUL
        {64, 5, "ab-12"}, {5, -1, nullptr},  // one byte short: cleared
        {1, -1, nullptr}, {0, -1, nullptr},  // nothing may be written at all
    };
    for (const auto& c : cases) {
        char buf[64];
        std::memset(buf, 'x', sizeof buf);
        LineWriter w(buf, c.dstLen);
        w.append("ab");
        w.appendInt(-12);
        EXPECT_EQ(w.finish(), c.result) << "dstLen " << c.dstLen;
        if (c.result >= 0) {
            EXPECT_STREQ(buf, c.text);
        } else {
            for (std::size_t i = 0; i < c.dstLen; ++i) EXPECT_EQ(buf[i], 0) << "byte " << i;
        }
        for (std::size_t i = c.dstLen; i < sizeof buf; ++i) {
            ASSERT_EQ(buf[i], 'x') << "written past dstLen " << c.dstLen << " at " << i;
        }
    }
}

TEST(LineWriter, NullDestinationFails) {
    LineWriter w(nullptr, 100);
    w.append("abc");
    EXPECT_EQ(w.finish(), -1);
}

// ---- column forms, writing --------------------------------------------------

struct WriteCase {
    const char* what;
    WriteCol col;
    const char* record;  // hex
    const char* text;    // the column as written, without its separator
};

// A custom writer: the argument and the first byte, as "arg/byte".
void writeArgAndByte(const std::uint8_t* record, const WriteCol& col, LineWriter& out) {
    out.appendInt(col.arg);
    out.append('/');
    out.appendInt(record[col.offset]);
}

std::string writeOne(const WriteCol& col, const Bytes& record, const char* sep = ",") {
    const RecordType type{
        static_cast<std::uint16_t>(record.size()), LineEnd::Separator, std::span(&col, 1), {}};
    char buf[128];
    const int n = writeRecord(type, record.data(), record.size(), buf, sizeof buf, sep);
    if (n < 0) return "<failed>";
    EXPECT_EQ(static_cast<std::size_t>(n), std::strlen(buf));
    return buf;
}

TEST(CodecWrite, ColumnForms) {
    const WriteCase cases[] = {
        {"u8", w::integer(U8, 1), "00 FF", "255"},
        {"s8", w::integer(S8, 1), "00 FF", "-1"},
        {"u16", w::integer(U16, 0), "FF FF", "65535"},
        {"s16", w::integer(S16, 0), "FF FF", "-1"},
        {"s16 min", w::integer(S16, 0), "00 80", "-32768"},
        {"u32 max", w::integer(U32, 0), "FF FF FF FF", "4294967295"},
        {"s32 min", w::integer(S32, 0), "00 00 00 80", "-2147483648"},
        {"u32 little-endian", w::integer(U32, 1), "00 D2 04 00 00", "1234"},
        {"zero", w::integer(U32, 0), "00 00 00 00", "0"},
        {"2 places, negative s16", w::decimal(S16, 0, 2), "6A FF", "-1.50"},
        {"2 places, u16 max", w::decimal(U16, 0, 2), "FF FF", "655.35"},
        {"2 places, one cent", w::decimal(U32, 0, 2), "01 00 00 00", "0.01"},
        {"2 places, s32 min", w::decimal(S32, 0, 2), "00 00 00 80", "-21474836.48"},
        {"3 places", w::decimal(U32, 0, 3), "D2 04 00 00", "1.234"},
        {"3 places, zero", w::decimal(U32, 0, 3), "00 00 00 00", "0.000"},
        {"3 places, u32 max", w::decimal(U32, 0, 3), "FF FF FF FF", "4294967.295"},
        {"2 places, u32 max", w::decimal(U32, 0, 2), "FF FF FF FF", "42949672.95"},
        {"2 places, past float's 24 bits", w::decimal(U32, 0, 2), "01 2D 31 01", "200000.01"},
        {"3 places, negative", w::decimal(S32, 0, 3), "FF FF FF FF", "-0.001"},
        // The field's own digits, where single precision rounded them.
        {"2 places, large", w::decimal(U32, 0, 2), "0C 00 40 06", "1048576.12"},
        {"2 places, large negative", w::decimal(S32, 0, 2), "F4 FF BF F9", "-1048576.12"},
        {"3 places, large", w::decimal(U32, 0, 3), "3E 00 40 1F", "524288.062"},
        {"text up to NUL", w::text(0, 4), "61 62 00 64", "ab"},
        {"text fills width", w::text(0, 4), "61 62 63 64 65", "abcd"},
        {"text empty", w::text(1, 3), "61 00 62 63", ""},
        {"single-byte dbcs text", w::dbcsText(0, 4), "61 62 63 B0 41", "abc\xB0"},
        {"constant", w::constant("K"), "00", "K"},
        {"bit set", w::bit(U16, 0, 9), "00 02", "1"},
        {"bit clear", w::bit(U8, 0, 3), "F7", "0"},
        {"custom", w::custom(writeArgAndByte, 1, 7), "00 2A", "7/42"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(writeOne(c.col, fromHex(c.record)), std::string(c.text) + ",") << c.what;
    }
}

// ---- line ends ------------------------------------------------------------

TEST(CodecWrite, LineEnds) {
    const WriteCol cols[] = {w::integer(U8, 0), w::decimal(U32, 2, 3)};
    const Bytes record = fromHex("05 00 D2 04 00 00");
    struct Case {
        LineEnd end;
        const char* sep;
        const char* line;
    } cases[] = {
        {LineEnd::CrLf, ",", "5,1.234\r\n"},
        {LineEnd::SeparatorCrLf, ",", "5,1.234,\r\n"},
        {LineEnd::Separator, ",", "5,1.234,"},
        {LineEnd::CrLf, "::", "5::1.234\r\n"},  // separator written whole
        {LineEnd::SeparatorCrLf, "::", "5::1.234::\r\n"},
        {LineEnd::Separator, "::", "5::1.234::"},
        {LineEnd::CrLf, "", "51.234\r\n"},  // empty separator: nothing between columns
        {LineEnd::SeparatorCrLf, "", "51.234\r\n"},
        {LineEnd::Separator, "", "51.234"},
    };
    for (const auto& c : cases) {
        const RecordType type{6, c.end, cols, {}};
        char buf[32];
        const int n = writeRecord(type, record.data(), record.size(), buf, sizeof buf, c.sep);
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.line))) << c.line;
        EXPECT_STREQ(buf, c.line);
    }
}

TEST(CodecWrite, NullSeparatorWritesNothingBetweenColumns) {
    const WriteCol cols[] = {w::integer(U8, 0), w::integer(U8, 1)};
    const RecordType type{2, LineEnd::Separator, cols, {}};
    const std::uint8_t record[] = {1, 2};
    char buf[8];
    EXPECT_EQ(writeRecord(type, record, 2, buf, sizeof buf, nullptr), 2);
    EXPECT_STREQ(buf, "12");
}

TEST(CodecWrite, ShortInputOrSmallBufferClearsTheDestination) {
    const WriteCol cols[] = {w::integer(U8, 0), w::decimal(U32, 2, 3)};
    const RecordType type{6, LineEnd::Separator, cols, {}};
    const std::uint8_t record[8] = {5, 0, 0xD2, 4, 0, 0, 9, 9};
    struct Case {
        const void* bin;
        unsigned long binLen;
        unsigned long dstLen;
        int result;
    } cases[] = {
        {record, 6, 9, 8},    // "5,1.234," and its NUL
        {record, 8, 9, 8},    // bytes beyond the record are ignored
        {record, 6, 8, -1},   // no room for the NUL
        {record, 5, 9, -1},   // one byte short of the record
        {nullptr, 6, 9, -1},  // no record
        {record, 0, 9, -1},
    };
    for (const auto& c : cases) {
        char buf[16];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(writeRecord(type, c.bin, c.binLen, buf, c.dstLen, ","), c.result)
            << "binLen " << c.binLen << " dstLen " << c.dstLen;
        if (c.result < 0) {
            for (unsigned long i = 0; i < c.dstLen; ++i) EXPECT_EQ(buf[i], 0);
        } else {
            EXPECT_STREQ(buf, "5,1.234,");
        }
        for (std::size_t i = c.dstLen; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 'x');
    }
}

// A line with constant runs and a custom column of varying length near the
// end, written into every buffer size around its length: the whole line or
// -1 with the buffer cleared, and never a byte past the size given. The
// room is checked once per record, and again after a custom column, which
// can take more than it seemed.
// A custom writer of arg times "z": more than the room the other columns
// leave to spare.
void writeZs(const std::uint8_t*, const WriteCol& col, LineWriter& out) {
    for (int i = 0; i < col.arg; ++i) out.append('z');
}

TEST(CodecWrite, EveryBufferSizeAroundTheLineLength) {
    static constexpr WriteCol cols[] = {
        w::integer(U32, 0),        w::constant(""),   w::constant("K"),
        w::decimal(S32, 4, 2),     w::text(8, 6),     w::constant(""),
        w::custom(writeZs, 0, 80), w::bit(U8, 15, 0), w::constant("end"),
    };
    const Bytes record = fromHex("D2 04 00 00 6A FF FF FF 61 62 63 00 00 00 FF 01");
    for (const char* sep : {",", "::", "abcdefghijk", ""}) {
        for (LineEnd end : {LineEnd::CrLf, LineEnd::SeparatorCrLf, LineEnd::Separator}) {
            const RecordType type{16, end, cols, {}};
            char whole[256];
            const int len =
                writeRecord(type, record.data(), record.size(), whole, sizeof whole, sep);
            ASSERT_GT(len, 0);
            const std::string line = whole;
            // Spelled out for one case, so the sizes below test the right text.
            if (std::string_view(sep) == "," && end == LineEnd::CrLf) {
                EXPECT_EQ(line, "1234,,K,-1.50,abc,," + std::string(80, 'z') + ",1,end\r\n");
            }
            for (int size = 0; size <= len + 2; ++size) {
                char buf[300];
                std::memset(buf, 'x', sizeof buf);
                const int n = writeRecord(type, record.data(), record.size(), buf,
                                          static_cast<unsigned long>(size), sep);
                if (size > len) {
                    ASSERT_EQ(n, len) << "size " << size << " sep '" << sep << "'";
                    EXPECT_EQ(std::string(buf), line);
                } else {
                    ASSERT_EQ(n, -1) << "size " << size << " sep '" << sep << "'";
                    for (int i = 0; i < size; ++i) ASSERT_EQ(buf[i], 0) << "size " << size;
                }
                for (std::size_t i = static_cast<std::size_t>(size); i < sizeof buf; ++i)
                    ASSERT_EQ(buf[i], 'x') << "wrote past " << size;
            }
        }
    }
}

// A table built at run time in storage where another one stood before must
// not be written with the other's plan.
TEST(CodecWrite, ATableInReusedStorageIsWrittenAsItIsNow) {
    WriteCol cols[2] = {w::integer(U8, 0), w::constant("a")};
    const RecordType type{2, LineEnd::CrLf, cols, {}};
    const std::uint8_t record[] = {7, 9};
    char buf[32];
    ASSERT_GT(writeRecord(type, record, 2, buf, sizeof buf, ","), 0);
    EXPECT_STREQ(buf, "7,a\r\n");
    cols[0] = w::integer(U8, 1);
    cols[1] = w::decimal(U8, 0, 1);
    ASSERT_GT(writeRecord(type, record, 2, buf, sizeof buf, ","), 0);
    EXPECT_STREQ(buf, "9,0.7\r\n");
}

// Plans are built on first use of a table with a separator, while other
// threads write with the same table: every line comes out whole.
TEST(CodecConcurrency, PlansBuiltWhileOtherThreadsWrite) {
    static constexpr WriteCol cols[] = {w::integer(U8, 0), w::constant("k"), w::decimal(U32, 1, 2)};
    const RecordType type{5, LineEnd::CrLf, cols, {}};
    const std::uint8_t record[] = {7, 0xD2, 0x04, 0, 0};
    const std::string seps[] = {",", ";", "\t", "::", "|", "<>", "", "#"};
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 4000; ++i) {
                const std::string& sep = seps[static_cast<std::size_t>(i + t) % std::size(seps)];
                char line[32];
                const int n =
                    writeRecord(type, record, sizeof record, line, sizeof line, sep.c_str());
                if (n < 0 || line != "7" + sep + "k" + sep + "12.34\r\n") ++wrong[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// ---- column forms, reading --------------------------------------------------

struct ReadCase {
    const char* what;
    ReadCol col;
    const char* line;
    const char* record;  // hex, the whole record after reading
};

// A custom reader: the column's length and the length of column 3.
void readLengthAndCount(std::uint8_t* record, std::string_view column, const ReadCol& col,
                        const ReadContext& ctx) {
    record[col.offset] = static_cast<std::uint8_t>(column.size());
    record[col.offset + 1] = static_cast<std::uint8_t>(ctx.column(3).size());
}

Bytes readOne(const ReadCol& col, const char* line, std::size_t size, const char* sep = ",") {
    const RecordType type{
        static_cast<std::uint16_t>(size), LineEnd::Separator, {}, std::span(&col, 1)};
    Bytes out(size, 0xEE);
    const int n = readRecord(type, line, std::strlen(line), out.data(), out.size(), sep);
    EXPECT_EQ(n, static_cast<int>(size)) << line;
    return out;
}

TEST(CodecRead, ColumnForms) {
    const ReadCase cases[] = {
        {"u8 low bits", r::integer(1, U8, 0), "300", "2C 00 00 00 00 00"},
        {"s16 negative", r::integer(1, S16, 0), "-2", "FE FF 00 00 00 00"},
        {"u32 held high", r::integer(1, U32, 0), "99999999999", "FF FF FF FF 00 00"},
        {"u32 held low", r::integer(1, U32, 0), "-99999999999", "00 00 00 80 00 00"},
        {"u32 full width", r::integer(1, U32, 0), "3000000000", "00 5E D0 B2 00 00"},
        {"s32 held high", r::integer(1, S32, 0), "3000000000", "FF FF FF 7F 00 00"},
        {"u16 low bits past 2^31", r::integer(1, U16, 0), "3000000000", "00 5E 00 00 00 00"},
        {"s16 held, then low bits", r::integer(1, S16, 0), "3000000000", "FF FF 00 00 00 00"},
        {"second column", r::integer(2, U16, 2), "1,513", "00 00 01 02 00 00"},
        {"missing column", r::integer(3, U16, 0), "1,2", "00 00 00 00 00 00"},
        {"leading blanks, junk after", r::integer(1, U16, 0), "  42abc", "2A 00 00 00 00 00"},
        {"digits, junk, next column", r::integer(1, U16, 0), "12x,7", "0C 00 00 00 00 00"},
        {"ten digits", r::integer(1, U32, 0), "1234567890", "D2 02 96 49 00 00"},
        {"after an empty column", r::integer(2, U16, 0), ",7", "07 00 00 00 00 00"},
        {"bit of a negative", r::bit(1, U8, 0, 0), "-1", "01 00 00 00 00 00"},
        {"2 places", r::decimal2(1, U32, 0), "12.34", "D2 04 00 00 00 00"},
        {"2 places, 0.29", r::decimal2(1, U32, 0), "0.29", "1D 00 00 00 00 00"},
        {"2 places, negative", r::decimal2(1, S32, 0), "-1.50", "6A FF FF FF 00 00"},
        {"2 places, a third place of 9", r::decimal2(1, U32, 0), "2.999", "2B 01 00 00 00 00"},
        {"2 places, u32 max", r::decimal2(1, U32, 0), "42949672.95", "FF FF FF FF 00 00"},
        {"2 places, past s32", r::decimal2(1, U32, 0), "21474836.48", "00 00 00 80 00 00"},
        {"2 places, past u32", r::decimal2(1, U32, 0), "42949672.96", "FF FF FF FF 00 00"},
        {"2 places, s32 held", r::decimal2(1, S32, 0), "42949672.95", "FF FF FF 7F 00 00"},
        {"2 places, empty", r::decimal2(1, U32, 0), "", "00 00 00 00 00 00"},
        {"2 places, low bits of u16", r::decimal2(1, U16, 0), "1000", "A0 86 00 00 00 00"},
        {"3 places", r::decimal3(1, U32, 0), "1.234", "D2 04 00 00 00 00"},
        {"3 places, exact", r::decimal3(1, U32, 0), "1.001", "E9 03 00 00 00 00"},
        {"3 places, extra dropped", r::decimal3(1, U32, 0), "1.0019", "E9 03 00 00 00 00"},
        {"3 places, u32 max", r::decimal3(1, U32, 0), "4294967.295", "FF FF FF FF 00 00"},
        {"3 places, negative", r::decimal3(1, S32, 0), "-0.5", "0C FE FF FF 00 00"},
        {"NUL text short", r::nulText(1, 1, 4), "ab", "00 61 62 00 00 00"},
        {"NUL text fills width", r::nulText(1, 1, 4), "abcdef", "00 61 62 63 64 00"},
        {"space text short", r::spaceText(1, 0, 5), "ab", "61 62 20 20 20 00"},
        {"space text long", r::spaceText(1, 0, 3), "abcdef", "61 62 63 00 00 00"},
        {"space text empty", r::spaceText(1, 0, 2), "", "20 20 00 00 00 00"},
        {"space dbcs text", r::spaceDbcsText(1, 0, 4), "ab", "61 62 20 20 00 00"},
        {"bit from odd", r::bit(1, U16, 0, 9), "3", "00 02 00 00 00 00"},
        {"bit from even", r::bit(1, U8, 0, 2), "2", "00 00 00 00 00 00"},
        {"fill", r::fill(2, 3, 0x20), "ignored", "00 00 20 20 20 00"},
        {"set", r::set(U16, 4, 0x1234), "", "00 00 00 00 34 12"},
        {"custom", r::custom(readLengthAndCount, 2, 0), "a,bcd,ef", "03 02 00 00 00 00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toHex(readOne(c.col, c.line, 6)), toHex(fromHex(c.record))) << c.what;
        // A longer separator takes the reader that splits the line first.
        std::string wide;
        for (const char* p = c.line; *p; ++p)
            wide += *p == ',' ? std::string("::") : std::string(1, *p);
        EXPECT_EQ(toHex(readOne(c.col, wide.c_str(), 6, "::")), toHex(fromHex(c.record)))
            << c.what << " with \"::\"";
    }
}

// A custom step's view of another column.
void readOtherColumn(std::uint8_t* record, std::string_view, const ReadCol& col,
                     const ReadContext& ctx) {
    const std::string_view other = ctx.column(col.width);
    record[1] = static_cast<std::uint8_t>(other.size());
    record[2] = other.empty() ? 0 : static_cast<std::uint8_t>(other[0]);
}

// Columns far along a line of short columns, several to a word, read
// skipping to them, reading a column twice, and by a custom step; on every
// column and just beyond the last.
TEST(CodecRead, ColumnsFarAlongTheLine) {
    std::string line;
    for (int i = 0; i < 30; ++i)
        line += (i ? "," : "") + std::string(static_cast<std::size_t>(i % 3), 'a' + i % 26);
    for (std::uint8_t n = 1; n <= 31; ++n) {
        const std::string want = n <= 30 ? std::string((n - 1) % 3, 'a' + (n - 1) % 26) : "";
        const ReadCol cols[] = {r::integer(1, U8, 0), r::custom(readOtherColumn, 1, 0, n),
                                r::spaceText(n, 3, 2), r::spaceText(n, 5, 2)};
        for (const char* sep : {",", "::"}) {
            std::string text = line;
            if (sep[1]) {
                text.clear();
                for (char c : line) text += c == ',' ? std::string(sep) : std::string(1, c);
            }
            const RecordType type{7, LineEnd::Separator, {}, cols};
            Bytes out(7, 0xEE);
            ASSERT_EQ(readRecord(type, text.c_str(), text.size(), out.data(), out.size(), sep), 7);
            std::string field = want.substr(0, 2);
            field.resize(2, ' ');
            EXPECT_EQ(out[1], want.size()) << int(n) << sep;
            EXPECT_EQ(out[2], want.empty() ? 0 : want[0]) << int(n) << sep;
            EXPECT_EQ(std::string(out.begin() + 3, out.begin() + 5), field) << int(n) << sep;
            EXPECT_EQ(std::string(out.begin() + 5, out.begin() + 7), field) << int(n) << sep;
        }
    }
}

TEST(CodecRead, BitReadersKeepTheOtherBits) {
    const ReadCol cols[] = {r::bit(1, U8, 0, 0), r::bit(2, U8, 0, 7), r::bit(3, U8, 0, 0)};
    const RecordType type{1, LineEnd::Separator, {}, cols};
    std::uint8_t out = 0;
    // Third column clears bit 0 that the first set; bit 7 stays.
    EXPECT_EQ(readRecord(type, "1,1,0", 5, &out, 1, ","), 1);
    EXPECT_EQ(out, 0x80);
}

TEST(CodecRead, BufferChecks) {
    const ReadCol cols[] = {r::integer(1, U8, 0), r::integer(2, U32, 2)};
    const RecordType type{6, LineEnd::Separator, {}, cols};
    struct Case {
        const char* text;
        unsigned long textLen;
        unsigned long binLen;
        int result;
        const char* bin;  // hex of the first 8 bytes afterwards
    } cases[] = {
        {"5,1234", 6, 6, 6, "05 00 D2 04 00 00 EE EE"},
        {"5,1234", 6, 8, 6, "05 00 D2 04 00 00 EE EE"},  // bytes past the record untouched
        {"5,1234", 4, 6, 6, "05 00 0C 00 00 00 EE EE"},  // only textLen bytes: "5,12"
        {"5,1234", 0, 6, 6, "00 00 00 00 00 00 EE EE"},  // empty line
        {"5,1\0"
         "99",
         6, 6, 6, "05 00 01 00 00 00 EE EE"},             // the line ends at its NUL
        {"5,1234", 6, 4, -1, "00 00 00 00 EE EE EE EE"},  // too small: cleared
        {"5,1234", 6, 0, -1, "EE EE EE EE EE EE EE EE"},
    };
    for (const auto& c : cases) {
        std::uint8_t out[8];
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(readRecord(type, c.text, c.textLen, out, c.binLen, ","), c.result)
            << c.text << " textLen " << c.textLen << " binLen " << c.binLen;
        EXPECT_EQ(toHex(out, sizeof out), toHex(fromHex(c.bin)));
    }
    EXPECT_EQ(readRecord(type, "5,1", 3, nullptr, 6, ","), -1);
    // A type larger than any record of the scale is refused, nothing written.
    const RecordType huge{600, LineEnd::Separator, {}, cols};
    std::uint8_t untouched[8];
    std::memset(untouched, 0xEE, sizeof untouched);
    EXPECT_EQ(readRecord(huge, "5,1", 3, untouched, sizeof untouched, ","), -1);
    EXPECT_EQ(toHex(untouched, sizeof untouched), "EE EE EE EE EE EE EE EE");
    std::uint8_t out[6];
    EXPECT_EQ(readRecord(type, nullptr, 10, out, 6, ","), 6);  // no text: an empty line
    EXPECT_EQ(toHex(out, 6), "00 00 00 00 00 00");
}

TEST(CodecRead, ShortLineResultLeavesTheRecordUntouched) {
    const ReadCol cols[] = {r::integer(1, U8, 0), r::integer(2, U8, 1)};
    RecordType type{2, LineEnd::Separator, {}, cols};
    type.minColumns = 2;
    type.shortLineResult = 0;
    std::uint8_t out[2] = {0xEE, 0xEE};
    EXPECT_EQ(readRecord(type, "7", 1, out, 2, ","), 0);
    EXPECT_EQ(toHex(out, 2), "EE EE");
    EXPECT_EQ(readRecord(type, "7,8", 3, out, 2, ","), 2);
    EXPECT_EQ(toHex(out, 2), "07 08");
}

// ---- double-byte code pages ---------------------------------------------------

// Runs a test under a double-byte code page and restores single-byte after.
class Dbcs : public ::testing::Test {
  protected:
    void TearDown() override { platform::setCodePage(0); }
};

TEST_F(Dbcs, LeadByteRanges) {
    struct Case {
        int page;
        unsigned byte;
        bool lead;
    } cases[] = {
        {932, 0x80, false}, {932, 0x81, true}, {932, 0x9F, true}, {932, 0xA0, false},
        {932, 0xA1, false},  // half-width katakana: a single byte
        {932, 0xDF, false}, {932, 0xE0, true}, {932, 0xFC, true}, {932, 0xFD, false},
        {936, 0x80, false}, {936, 0x81, true}, {936, 0xA1, true}, {936, 0xFE, true},
        {936, 0xFF, false}, {949, 0x81, true}, {949, 0xFE, true}, {949, 0xFF, false},
        {950, 0x80, false}, {950, 0x81, true}, {950, 0xFE, true}, {936, 0x41, false},
    };
    for (const auto& c : cases) {
        const bool* table = platform::leadByteTableOf(c.page);
        ASSERT_NE(table, nullptr) << c.page;
        EXPECT_EQ(table[c.byte], c.lead) << "code page " << c.page << " byte " << c.byte;
    }
    EXPECT_EQ(platform::leadByteTableOf(0), nullptr);
    EXPECT_EQ(platform::leadByteTableOf(1252), nullptr);
    EXPECT_EQ(platform::leadByteTableOf(65001), nullptr);
}

TEST_F(Dbcs, CodePageSettingGovernsTheLeadByteTest) {
    platform::setCodePage(936);
    ASSERT_NE(leadBytes(), nullptr);
    EXPECT_TRUE(leadBytes()[0xB0]);
    platform::setCodePage(0);
    EXPECT_EQ(leadBytes(), nullptr);
}

TEST_F(Dbcs, SafeCopy) {
    struct Case {
        int page;
        const char* src;  // hex
        std::size_t n;
        const char* dst;  // hex, all n bytes
    } cases[] = {
        {936, "61 B0 A1 62", 4, "61 B0 A1 62"},     // whole characters fit
        {936, "61 62 63 B0 A1", 4, "61 62 63 00"},  // lead byte would be last
        {936, "61 B0 00 62", 4, "61 00 00 00"},     // lead byte before a NUL
        {936, "61 B0", 4, "61 00 00 00"},           // lead byte at the end of the text
        {936, "B0 A1 B0 A1", 3, "B0 A1 00"},
        {936, "61 00 62", 3, "61 00 00"},  // stops at NUL, pads with NUL
        {936, "", 2, "00 00"},
        {936, "61 62 63 FD", 4, "61 62 63 00"},  // 0xFD leads in this page...
        {932, "61 62 63 FD", 4, "61 62 63 FD"},  // ...and not in Shift-JIS
        {932, "61 62 63 A1", 4, "61 62 63 A1"},  // half-width katakana
        {932, "61 62 63 81", 4, "61 62 63 00"},
        {932, "E0 40 E0 40", 3, "E0 40 00"},
        {0, "61 62 63 B0", 4, "61 62 63 B0"},  // single-byte: a plain bounded copy
        {0, "61 62 63 B0 A1", 4, "61 62 63 B0"},
    };
    for (const auto& c : cases) {
        platform::setCodePage(c.page);
        const Bytes src = fromHex(c.src);
        const std::string_view view(reinterpret_cast<const char*>(src.data()), src.size());
        char dst[8];
        std::memset(dst, 'x', sizeof dst);
        dbcsCopy(dst, view, c.n, leadBytes());
        EXPECT_EQ(toHex(dst, c.n), toHex(fromHex(c.dst))) << "page " << c.page << " " << c.src;
        EXPECT_EQ(dst[c.n], 'x') << "written past n";
    }
}

TEST_F(Dbcs, ColumnFormsAndTheInputLine) {
    platform::setCodePage(936);
    // Writing: the field's last byte is a lead byte, so the column drops it.
    EXPECT_EQ(writeOne(w::dbcsText(0, 4), fromHex("61 62 63 B0 A1")), "abc,");
    EXPECT_EQ(writeOne(w::dbcsText(0, 4), fromHex("61 B0 A1 62")),
              "a\xB0\xA1"
              "b,");
    // A plain text column copies bytes as they are.
    EXPECT_EQ(writeOne(w::text(0, 4), fromHex("61 62 63 B0 A1")), "abc\xB0,");

    // Reading into fields of width 4.
    EXPECT_EQ(toHex(readOne(r::nulText(1, 0, 4), "abc\xB0\xA1", 6)), "61 62 63 00 00 00");
    EXPECT_EQ(toHex(readOne(r::spaceDbcsText(1, 0, 4), "abc\xB0\xA1", 6)), "61 62 63 00 00 00");
    // A separator byte after a lead byte still splits, so column 1 ends in a
    // lead byte, which the copy turns into NUL before the spaces.
    EXPECT_EQ(toHex(readOne(r::spaceDbcsText(1, 0, 5), "a\xB0,x", 6)), "61 00 20 20 20 00");
    // The working copy of the line has dropped a final lead byte already.
    EXPECT_EQ(toHex(readOne(r::spaceDbcsText(1, 0, 5), "a\xB0", 6)), "61 20 20 20 20 00");
    EXPECT_EQ(toHex(readOne(r::spaceText(1, 0, 4), "abc\xB0\xA1", 6)), "61 62 63 B0 00 00");

    // The working copy of a line stops before a lead byte that ends textLen.
    EXPECT_EQ(inputLine("12\xB0\xA1", 3), "12");
    EXPECT_EQ(inputLine("12\xB0\xA1", 4), "12\xB0\xA1");
    platform::setCodePage(0);
    EXPECT_EQ(inputLine("12\xB0\xA1", 3), "12\xB0");
}

}  // namespace
}  // namespace scalelink::records
