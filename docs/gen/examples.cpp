// The worked example of every data type and report, written by hand from
// the documented line and record layouts (separator ","). The formats page
// shows them and the tests run each through the converters.
#include "examples.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "registry/registry.h"

namespace scalelink::docs {

namespace {

// Holds sample lines and records, the bytes as hex text, and runs them through the registered
// converters in both directions. checkExample finds a converter pair by code, decodes the hex with
// parseHex, tries text to record first and record to text second, and returns at the first
// disagreement. hexOf only serves its messages. The page generator in formats.cpp looks up its
// type's row through examples() and throws when there is none or when checkExample returns a
// message, so a new type needs a row here before the page can be built.
constexpr Example kExamples[] = {
    {207, "1234,12345,7,2.99,2,5,1,4,3,1.500,1,0,1,Apple,,,,,,,,,,,1",
     "D2 04 00 00 30 30 30 30 30 30 30 30 31 32 33 34 35 41 70 70 6C 65 20*23 00 2B 01 00 "
     "00 01 02 00 00 DC 05 00 00 07 00 21 20 03 00 04 00 05 00",
     nullptr,
     "1234,12345,7,2.99,2,5,1,4,3,1.500,1,0,1,Apple                       ,,,,,,,,,,,,,1,\r\n"},
    {209, "7,<p font=3>Hello<br>World",
     "07 00 00 00 1A 1D 48 65 6C 6C 6F 10 57 6F 72 6C 64 1A 2F 1A 2F 1A 2F 00*181", nullptr,
     "7,<p font=3>Hello<br>World<p font=21><p font=21><p font=21>\r\n"},
    {220, "7,Fresh<br>today", "07 00 46 72 65 73 68 10 74 6F 64 61 79 00*49", nullptr,
     "7,Fresh<br>today\r\n"},
    {216, "3,-250", "03 00 00 00 06 FF FF FF", nullptr, "3,-250,\r\n"},
    {219, "3,Best before", "03 00 42 65 73 74 20 62 65 66 6F 72 65 00*19", nullptr,
     "3,Best before\r\n"},
    {214, "5,EAN13,ABC", "05 01 41 42 43 00*15", nullptr, "5,EAN13,ABC,,,,,,\r\n"},
    {213, "Welcome", "57 65 6C 63 6F 6D 65 00*93", nullptr, "1,Welcome\r\n"},
    {215, "5,1234", "05 00 D2 04 00 00", nullptr, "5,1.234,"},
    {243, "1,2,-2,4,1,5,6,7,8,9,10,2,1,4", "01 00 02 00 FE FF 04 05 06 07 08 09 0A 00 CC 01 00 00",
     nullptr, "1,2,-2,4,1,5,6,7,8,10,9,2,1,4,\r\n"},
    {210, "5,Fruit,2", "05 00 46 72 75 69 74 20*15 02 00", nullptr, "5,Fruit               ,2\r\n"},
    {208, "1,2,-2,3,4,5,6,7,8,9,10,2,1,4",
     "01 00 00 00 02 00 FE FF 03 04 05 06 07 08 09 0A CC 01 00 00", nullptr,
     "1,2,-2,3,4,5,6,7,8,10,9,2,1,4,\r\n"},
    {204, "12,Anna", "0C 00 41 6E 6E 61 00*16", nullptr, "12,Anna\r\n"},
    {218, "1,17.50", "01 00 D6 06", nullptr, "1,17.50\r\n"},
    {221, "1,Fruit,Summer,12.34", "01 00 46 72 75 69 74 00*15 53 75 6D 6D 65 72 00*14 D2 04",
     nullptr, "1,Fruit,Summer,12.34\r\n"},
    {212, "1,Main Street<br>Springfield",
     "01 00 4D 61 69 6E 20 53 74 72 65 65 74 10 53 70 72 69 6E 67 66 69 65 6C 64 00*47", nullptr,
     "1,Main Street<br>Springfield\r\n"},
    {233, "5,4,3,1,1,0,1,0,1,0",
     "05 1E 04 00*35 BD 01 01 06 02 06 03 06 04 06 05 06 06 06 07 06 08 06 09 06 0A 06 0B "
     "06 0C 06 0D 06 0E 06 0F 06 10 06 11 06 12 06 13 06 14 06 15 06 16 06 17 06 18 06 03 "
     "04 04 08 03 08 02 08 1A 06 1B 06 1C 06 1D 06 1E 06 1F 06 20 06 21 06 22 06 23 06 24 "
     "06 25 06 26 06 27 06 28 06 29 06 2A 06 2B 06 2C 06 2D 06 2E 06 2F 06 30 06 31 06 03 "
     "04 08 08 07 08 06 08 00*106",
     nullptr, "5,4,3,1,1,0,1,0,1,0\r\n"},
    {211, "1,1,12,Line one<br>Line two",
     "01 20 0B 43 4C 69 6E 65 20 6F 6E 65 10 06 4C 69 6E 65 20 74 77 6F 20*120", nullptr,
     "1,1,12,Line one<br>Line two                                                                  "
     "                                                      \r\n"},
    {802, "262144,4194304,1", "00 00 04 00 00*512", nullptr, nullptr},
    {224, "3,2,-5,9.99", "03 00 02 00 FB FF FF FF E7 03 00 00 00*12", nullptr, "3,2,-5,9.99\r\n"},
    {830, "34,Back,12", "D2 04 42 61 63 6B 20*16", nullptr, "34,Back                ,12,"},
    {831, "1,Bold", "01 00 42 6F 6C 64 20*36", nullptr,
     "1,Bold                                    ,"},
    {4001, "0,0,0,12", "00 0C 00 00 00 0C 00 00 00",
     "0C 00 00 00 30 30 30 30 30 30 30 30 30 30 30 31 32 00 41 70 70 6C 65 00*23 D2 04 00 "
     "00 FA 00 00 00 03 00 00 00",
     "0,0,0,12,,,12.34,Apple,0,,2.50,,3,0000000000012\r\n"},
    {4002, "0,0,0,12", "00 3F 42 0F 00 3F 42 0F 00",
     "0C 00 00 00 30 30 30 30 30 30 30 30 30 30 30 31 32 00 41 70 70 6C 65 00*23 D2 04 00 "
     "00 FA 00 00 00 03 00 00 00",
     "0,0,0,12,,,12.34,Apple,0,,2.50,,3,0000000000012\r\n"},
    {4003, "0,0,0,1", "01 01 00 00 00 01 00 00 00", "40 E2 01 00 DC 05 00 00 07 00 00 00",
     "1.500,7,1234.56\r\n"},
    {4004, "0,0,0,3", "04 03 00 00 00 03 00 00 00", "64 00 00 00 C4 09 00 00 00*182",
     "0,0,0,Self Service,,,,Amount,,25.00,\r\n"
     "0,0,0,Self Service,,,,Weight,,0.000,\r\n"
     "0,0,0,Self Service,,,,Qty,,0,\r\n"
     "0,0,0,Self Service,,,,Customer,,0,\r\n"
     "0,0,0,Self Service,,,,Canceled Amount,,0.00,\r\n"
     "0,0,0,Self Service,,,,Canceled Qty,,0,\r\n"
     "0,0,0,Self Service,,,,Backed Amount,,0.00,\r\n"
     "0,0,0,Self Service,,,,Backed Qty,,0,\r\n"
     "0,0,0,Self Service,,,,zero Receipt,,0,\r\n"
     "0,0,0,0,,,,Amount,,0.00,\r\n"
     "0,0,0,0,,,,Weight,,0.000,\r\n"
     "0,0,0,0,,,,Qty,,0,\r\n"
     "0,0,0,0,,,,Customer,,0,\r\n"
     "0,0,0,0,,,,Canceled Amount,,0.00,\r\n"
     "0,0,0,0,,,,Canceled Qty,,0,\r\n"
     "0,0,0,0,,,,Backed Amount,,0.00,\r\n"
     "0,0,0,0,,,,Backed Qty,,0,\r\n"
     "0,0,0,0,,,,zero Receipt,,0,\r\n"
     "0,0,0,0,,,,Amount,,0.00,\r\n"
     "0,0,0,0,,,,Weight,,0.000,\r\n"
     "0,0,0,0,,,,Qty,,0,\r\n"
     "0,0,0,0,,,,Customer,,0,\r\n"
     "0,0,0,0,,,,Canceled Amount,,0.00,\r\n"
     "0,0,0,0,,,,Canceled Qty,,0,\r\n"
     "0,0,0,0,,,,Backed Amount,,0.00,\r\n"
     "0,0,0,0,,,,Backed Qty,,0,\r\n"
     "0,0,0,0,,,,zero Receipt,,0,\r\n"},
    {4005, "0,0,0,5", "05 05 00 00 00 05 00 00 00",
     "05 00 00 00 00*20 C4 09 00 00 EE 02 00 00 03 00 00 00 00*60",
     "0,0,0,5,,,Amount,,25.00,\r\n"
     "0,0,0,5,,,Weight,,0.750,\r\n"
     "0,0,0,5,,,Qty,,3,\r\n"},
    {4006, "0,0,0,77", "02 4D 00 00 00 00 00 00 00",
     "0C 00 00 00 11 05 09 00 0E 1E 2B 01 00 00 DC 05 00 00",
     "0,0,0,12,,2009-05-17 14:30,2.99,1.50\r\n"},
    {4007, "0,0,0,9", "03 09 00 00 00 00 00 00 00",
     "D2 04 00 00 F4 01 00 00 03 00 00 00 01 00 00 00 00*480",
     "0,0,0,0,,,,,,1,0:00~1:00,12.34,0.500,3,1\r\n"
     "0,0,0,0,,,,,,2,1:00~2:00,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,3,2:00~3:00,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,4,3:00~4:00,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,5,4:00~5:00,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,6,5:00~6:00,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,7,6:00~7:00,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,8,7:00~8:00,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,9,8:00~9:00,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,10,9:00~10:00,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,11,10:00~11:00,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,12,11:00~12:00,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,13,12:00~13:00,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,14,13:00~14:00,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,15,14:00~15:00,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,16,15:00~16:00,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,17,16:00~17:00,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,18,17:00~18:00,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,19,18:00~19:00,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,20,19:00~20:00,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,21,20:00~21:00,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,22,21:00~22:00,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,23,22:00~23:00,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,24,23:00~24:00,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,25,Monday,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,26,Tuesday,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,27,Wednesday,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,28,Thursday,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,29,Friday,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,30,Saturday,0.00,0.000,0,0\r\n"
     "0,0,0,0,,,,,,31,Sunday,0.00,0.000,0,0\r\n"},
};

}  // namespace

// The span points at an array with static storage, so callers may keep it, or pointers to its
// rows, for the life of the program.
std::span<const Example> examples() {
    return kExamples;
}

// Reads left to right: two hex digits make a byte, which "*" and a decimal count may follow. An
// empty or all-blank text gives an empty vector, not nullopt. Blanks between bytes are optional,
// but one inside a pair of digits makes the text malformed.
std::optional<std::vector<std::uint8_t>> parseHex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    std::size_t i = 0;
    // The -1 for any other character lets the caller test for a bad digit before it shifts the
    // value.
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    while (i < hex.size()) {
        // Only the blank is skipped; a tab or line break falls through to the digit test and is
        // rejected.
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        // The length test must come first, since hex[i + 1] is read right after it. It also
        // rejects a lone digit at the end.
        if (i + 1 >= hex.size() || digit(hex[i]) < 0 || digit(hex[i + 1]) < 0) return std::nullopt;
        // "D2" gives 13 << 4 | 2 = 210; the shift binds tighter than the "|".
        const auto byte = static_cast<std::uint8_t>(digit(hex[i]) << 4 | digit(hex[i + 1]));
        i += 2;
        std::size_t repeat = 1;
        if (i < hex.size() && hex[i] == '*') {
            // Starting from 0 lets the digits build the count, and leaves 0 behind when no digit
            // follows the star. For "*49" the count goes 0, 4, 49.
            repeat = 0;
            for (++i; i < hex.size() && hex[i] >= '0' && hex[i] <= '9'; ++i) {
                repeat = repeat * 10 + static_cast<std::size_t>(hex[i] - '0');
            }
            // Catches both a bare "*" and an explicit "*0", so a typing slip cannot silently drop
            // a byte from the record.
            if (repeat == 0) return std::nullopt;
        }
        out.insert(out.end(), repeat, byte);
    }
    return out;
}

namespace {

// Writes every byte out in full, without the "*" repeat form that parseHex accepts, so two dumps
// can be compared position by position.
std::string hexOf(const std::uint8_t* p, std::size_t n) {
    std::string s;
    // Exactly enough for a blank, two digits and the terminating zero.
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

}  // namespace

// The second direction starts from the record in the table, not from the bytes just made, so
// neither converter can hide an error of the other by making the matching mistake.
std::string checkExample(const Example& e) {
    const registry::FILEHANDLER* h = nullptr;
    for (const auto& row : registry::registrationTable()) {
        // The search goes on after a hit, so the last row wins if a code is registered twice. The
        // pointer is used after the loop, so the table has to outlive it.
        if (row.code == e.code) h = &row.handler;
    }
    if (!h) return "no converters for the type";
    const auto lineRecord = parseHex(e.lineRecord);
    // Reports have a record of their own because their line only makes a selector: for 4003 that
    // is 9 bytes, while the record to be written has 12.
    const auto record = parseHex(e.record ? e.record : e.lineRecord);
    // Both texts are checked before a converter runs; the dereferences below rely on it.
    if (!lineRecord || !record) return "malformed hex";

    // text -> record
    std::vector<std::uint8_t> made(lineRecord->size() + 16, 0xEE);
    const std::string line = e.line;
    // The converter is told the full buffer size, 16 bytes more than the expected record, so it
    // has room to write too much and the fill byte behind the record can reveal it.
    const int n = h->strToBin(line.c_str(), static_cast<unsigned long>(line.size()), made.data(),
                              static_cast<unsigned long>(made.size()), ",");
    // All of the record and nothing beyond it: the bytes after it keep their fill.
    const bool whole = made[lineRecord->size()] == 0xEE;
    // Any positive result passes; n is not compared with the record's length.
    if (n <= 0 || !whole || !std::equal(lineRecord->begin(), lineRecord->end(), made.begin())) {
        // The dump stops at the expected length. If both dumps look the same, the cause is the
        // returned number or a byte written past the record.
        return "StrToBin gave " + std::to_string(n) + ": " +
               hexOf(made.data(), lineRecord->size()) + "\n  expected " +
               hexOf(lineRecord->data(), lineRecord->size());
    }

    // record -> text
    std::vector<char> text(16384, '\x7F');
    // For 4003 the first field, 40 E2 01 00, is 123456 in little-endian order and has to come out
    // as 1234.56.
    const int len = h->binToStr(record->data(), static_cast<unsigned long>(record->size()),
                                text.data(), static_cast<unsigned long>(text.size()), ",");
    if (!e.text) {
        // No line: the data bytes after the 4-byte address, as they are.
        const std::size_t data = record->size() - 4;
        // For 802 the record is 4 + 512 = 516 bytes, so len must be 512. The subtraction is
        // unsigned, so a row without text needs a record of at least 4 bytes.
        if (len != static_cast<int>(data) ||
            !std::equal(record->begin() + 4, record->end(),
                        reinterpret_cast<const std::uint8_t*>(text.data()))) {
            return "BinToStr gave " + std::to_string(len) + " bytes, not the record's data";
        }
        return {};
    }
    // The expected text often differs from the input line: 208 takes "9,10" in columns 10 and 11
    // and writes "10,9", and other rows gain padding or a trailing separator.
    const std::string expected = e.text;
    // The length is compared first. The text is then read up to its first zero, and since the 0x7F
    // fill contains none, the converter has to write that terminator itself.
    if (len != static_cast<int>(expected.size()) || std::string(text.data()) != expected) {
        // A negative len would turn into a huge size in the cast, so a failed conversion is shown
        // as an empty text.
        return "BinToStr gave " + std::to_string(len) + ": \"" +
               std::string(text.data(), len > 0 ? static_cast<std::size_t>(len) : 0) +
               "\"\n  expected \"" + expected + "\"";
    }
    return {};
}

}  // namespace scalelink::docs
