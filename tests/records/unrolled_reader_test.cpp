// The reader unrolled per record type: the same record and result as the
// codec's general reader for every type's table, and the clear it skips
// never shows through.
#include "records/unrolled_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "records/codec.h"
#include "records/type_notes.h"
#include "scalelink.h"
#include "support/bytes.h"

namespace scalelink::records {
namespace {

using test::Bytes;
using test::fromHex;
using test::toHex;
using enum FieldType;

using Reader = int(SCALELINK_CALL*)(const char*, unsigned long, void*, unsigned long, const char*);

struct Converter {
    const char* stem;
    const TypeNotes& notes;
    Reader read;
};

const Converter kConverters[] = {
    {"Plu", kPluNotes, StrToBinPlu},
    {"Ext", kExtNotes, StrToBinExt},
    {"Adv", kAdvNotes, StrToBinAdv},
    {"Psk", kPskNotes, StrToBinPsk},
    {"Dte", kDteNotes, StrToBinDte},
    {"Ean", kEanNotes, StrToBinEan},
    {"Msg", kMsgNotes, StrToBinMsg},
    {"Tare", kTareNotes, StrToBinTare},
    {"Gnl", kGnlNotes, StrToBinGnl},
    {"Group", kGroupNotes, StrToBinGroup},
    {"LblFmt", kLblFmtNotes, StrToBinLblFmt},
    {"Vendor", kVendorNotes, StrToBinVendor},
    {"Vat", kVatNotes, StrToBinVat},
    {"Discount", kDiscountNotes, StrToBinDiscount},
    {"Store", kStoreNotes, StrToBinStore},
    {"KeyConfig", kKeyConfigNotes, StrToBinKeyConfig},
    {"HeadFoot", kHeadFootNotes, StrToBinHeadFoot},
    {"SpecOff", kSpecOffNotes, StrToBinSpecOff},
    {"BackWord830", kBackWordNotes, StrToBinBackWord830},
    {"BackStyle831", kBackStyleNotes, StrToBinBackStyle831},
};

// Column texts that take the readers' different paths: plain and long
// digits, signs, junk, decimals, texts short and past any width, markup,
// names of the barcode types, high bytes with and without their second byte.
const char* const kPieces[] = {
    "",
    "0",
    "7",
    "-3",
    "123456789",
    "1234567890",
    "99999999999",
    " 42",
    "12x",
    "1.5",
    "-0.255",
    "abc",
    "EAN13",
    "ean 8",
    "Line one<br>Line two",
    "<p font=3>Fresh",
    ("A text much longer than any field of any record type, well past a hundred bytes, "
     "so that every width cuts it"),
    "\x81\x40\x82",
    "\xB0\xA1x",
};

// Lines of 0 to 20 columns drawn from the pieces, the same every run.
std::vector<std::string> sampleLines(char sep) {
    std::vector<std::string> lines;
    std::uint32_t x = 2024;
    const auto next = [&x](std::uint32_t n) {
        x = x * 1103515245 + 12345;
        return (x >> 8) % n;
    };
    for (int i = 0; i < 600; ++i) {
        std::string line;
        const std::uint32_t columns = next(21);
        for (std::uint32_t c = 0; c < columns; ++c) {
            if (c) line += sep;
            line += kPieces[next(std::size(kPieces))];
        }
        lines.push_back(line);
    }
    return lines;
}

// Both readers on one line and buffer size, bin first filled with 0xEE.
void expectSameRead(const Converter& c, const std::string& line, unsigned long binLen,
                    const char* sep) {
    const RecordType& type = *c.notes.record;
    Bytes unrolled(binLen + 4, 0xEE), general(binLen + 4, 0xEE);
    const int a = c.read(line.data(), line.size(), unrolled.data(), binLen, sep);
    const int b = readRecord(type, line.data(), line.size(), general.data(), binLen, sep);
    ASSERT_EQ(a, b) << c.stem << " \"" << line << "\" binLen " << binLen;
    if (unrolled != general)
        FAIL() << c.stem << " \"" << line << "\" binLen " << binLen << "\n  unrolled "
               << toHex(unrolled) << "\n  general  " << toHex(general);
}

TEST(UnrolledReader, ReadsEveryTypeAsTheGeneralReader) {
    for (int codePage : {0, 936}) {
        platform::setCodePage(codePage);
        for (const char* sep : {",", ";"}) {
            const std::vector<std::string> lines = sampleLines(sep[0]);
            for (const Converter& c : kConverters) {
                const unsigned long size = c.notes.record->size;
                for (const std::string& line : lines) {
                    for (unsigned long binLen : {size - 1, size, size + 3})
                        expectSameRead(c, line, binLen, sep);
                }
            }
        }
    }
    platform::setCodePage(0);
}

// A line that lies inside bin is read as if from a copy.
TEST(UnrolledReader, LineInsideBin) {
    for (const Converter& c : kConverters) {
        const std::size_t size = c.notes.record->size;
        for (const std::string& line : sampleLines(',')) {
            for (std::size_t at : {std::size_t{0}, size / 2}) {
                Bytes unrolled(size + line.size() + 1, 0xEE);
                std::memcpy(unrolled.data() + at, line.c_str(), line.size() + 1);
                Bytes general = unrolled;
                const int a = c.read(reinterpret_cast<const char*>(unrolled.data() + at),
                                     line.size(), unrolled.data(), size, ",");
                const int b =
                    readRecord(*c.notes.record, reinterpret_cast<const char*>(general.data() + at),
                               line.size(), general.data(), size, ",");
                ASSERT_EQ(a, b) << c.stem << " \"" << line << "\" at " << at;
                ASSERT_EQ(toHex(unrolled), toHex(general)) << c.stem << " \"" << line << "\"";
            }
        }
    }
}

// ---- the clear it skips ------------------------------------------------------

// Bytes 1 to 3 and 6 to 7 belong to no column; bit 2 of byte 8 is set on
// top of what is there.
constexpr ReadCol kGapsRead[] = {r::integer(1, U8, 0), r::bit(2, U8, 8, 2), r::spaceText(3, 4, 2)};
constexpr RecordType kGaps{9, LineEnd::Separator, {}, kGapsRead};

// What byte 2 held when the custom step of column 1 ran, into byte 0; an
// integer column writes byte 2 only afterwards.
void readByteTwo(std::uint8_t* record, std::string_view, const ReadCol&, const ReadContext&) {
    record[0] = record[2];
}
constexpr ReadCol kCustomFirstRead[] = {r::custom(readByteTwo, 1), r::integer(2, U8, 2)};
constexpr RecordType kCustomFirst{3, LineEnd::Separator, {}, kCustomFirstRead};

// Columns 2 and 4 of a line that must have 3, column 4 read twice.
constexpr ReadCol kSkipsRead[] = {r::integer(2, U16, 0), r::spaceText(4, 2, 3),
                                  r::integer(4, U8, 5), r::set(U8, 6, 9)};
constexpr RecordType kSkips{7, LineEnd::Separator, {}, kSkipsRead, 3, 0};

template <const RecordType& T>
struct Case {
    const char* what;
    const char* line;
    unsigned long binLen;
    int result;
    const char* bin;  // hex of the whole buffer afterwards, 0xEE before
};

template <const RecordType& T, std::size_t N>
void expectReads(const Case<T> (&cases)[N]) {
    for (const auto& c : cases) {
        Bytes out(fromHex(c.bin).size(), 0xEE);
        EXPECT_EQ(readRecord<T>(c.line, std::strlen(c.line), out.data(), c.binLen, ","), c.result)
            << c.what;
        EXPECT_EQ(toHex(out), toHex(fromHex(c.bin))) << c.what;
    }
}

TEST(UnrolledReader, BytesNoColumnWritesAreCleared) {
    expectReads<kGaps>({
        {"every column", "5,1,ab", 9, 9, "05 00 00 00 61 62 00 00 04 EE"},
        {"empty line", "", 9, 9, "00 00 00 00 20 20 00 00 00 EE"},
        {"bin too small", "5,1,ab", 8, -1, "00 00 00 00 00 00 00 00 EE EE"},
    });
    expectReads<kCustomFirst>({
        {"a custom step sees the cleared record", "1,7", 3, 3, "00 00 07 EE"},
    });
}

TEST(UnrolledReader, SkipsShortLinesAndBufferChecks) {
    expectReads<kSkips>({
        {"columns 2 and 4", "1,513,x,abcd,5", 7, 7, "01 02 61 62 63 00 09"},
        {"column 4 twice", "1,2,3,45", 7, 7, "02 00 34 35 20 2D 09"},
        {"no column 4", "1,2,3", 7, 7, "02 00 20 20 20 00 09"},
        {"short line, bin as it was", "1,2", 7, 0, "EE EE EE EE EE EE EE"},
        {"short line before the size check", "1,2", 3, 0, "EE EE EE EE EE EE EE"},
        {"too small", "1,2,3", 6, -1, "00 00 00 00 00 00 EE"},
    });
    Bytes out(7, 0xEE);
    EXPECT_EQ(readRecord<kSkips>("1,2,3", 5, nullptr, 7, ","), -1);
    EXPECT_EQ(readRecord<kSkips>(nullptr, 5, out.data(), 7, ","), 0);  // no text: no columns
    // Another separator takes the general reader, with the same record.
    EXPECT_EQ(readRecord<kSkips>("1::513::x::abcd", 15, out.data(), 7, "::"), 7);
    EXPECT_EQ(toHex(out), "01 02 61 62 63 00 09");
}

}  // namespace
}  // namespace scalelink::records
