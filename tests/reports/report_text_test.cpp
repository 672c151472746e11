// The conventions every report converter shares: the selector that the seven
// readers build, and the failure rules of the writers.
#include "reports/report_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "cases/reports.h"
#include "report_fixtures.h"
#include "scalelink.h"

namespace scalelink::cases {
// A failing row is named by what it checks.
void PrintTo(const SelectorCase& c, std::ostream* os) {
    *os << c.what;
}
}  // namespace scalelink::cases

namespace scalelink::reports {
namespace {

using namespace testing;
using Reader = int (*)(const char*, unsigned long, void*, unsigned long, const char*);

// Pairs a reader with its name as text, so that a selector case can choose it by name and a
// failing loop can say which reader it was in.
struct NamedReader {
    const char* name;
    Reader reader;
};
// The failure tests below loop over this table, so a reader left out of it is not covered by them.
// A selector case whose reader text matches no name here fails at the null check in
// BuildsTheSelector.
constexpr NamedReader kReaders[] = {
    {"StrToBinPluTotal_Report_0", StrToBinPluTotal_Report_0},
    {"StrToBinNonPluTotal_Report_0", StrToBinNonPluTotal_Report_0},
    {"StrToBinScale_Report", StrToBinScale_Report},
    {"StrToBinVendor_Report", StrToBinVendor_Report},
    {"StrToBinDepart_Report", StrToBinDepart_Report},
    {"StrToBinChangePrice_Report", StrToBinChangePrice_Report},
    {"StrToBinTime_Report", StrToBinTime_Report},
};

// The string_view comparison looks at the characters, not at the pointers, so equal names from
// different literals match. An unknown name gives nullptr, which the caller must check before the
// call.
Reader readerNamed(std::string_view name) {
    for (const NamedReader& r : kReaders)
        if (name == r.name) return r.reader;
    return nullptr;
}

using cases::SelectorCase;

class ReportReader : public ::testing::TestWithParam<SelectorCase> {};

// The reader is told of all 12 bytes but may fill only the first 9: a kind byte and two 32-bit
// numbers. The 0xAA fill makes a write into the last three visible.
TEST_P(ReportReader, BuildsTheSelector) {
    const SelectorCase& c = GetParam();
    const Reader reader = readerNamed(c.reader);
    // Stops the test here, since the next step calls through this pointer.
    ASSERT_NE(reader, nullptr) << c.reader;
    std::vector<std::uint8_t> bin(12, 0xAA);
    const int result =
        reader(c.line, static_cast<unsigned long>(std::strlen(c.line)), bin.data(), 12, c.sep);
    EXPECT_EQ(result, 9) << c.what;
    EXPECT_EQ(toHex(bin.data(), 9), toHex(test::fromHex(c.selector)))
        << c.what << ", line '" << visible(c.line) << "'";
    EXPECT_EQ(toHex(bin.data() + 9, 3), "AA AA AA") << "wrote past the selector";
}

// GoogleTest accepts only letters, digits and underscores in these names, so the index is used and
// the descriptive text is left to PrintTo.
INSTANTIATE_TEST_SUITE_P(Cases, ReportReader, ::testing::ValuesIn(cases::kReportSelectors),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The output is declared as 8 bytes, one less than the selector needs. Those 8 must come back as
// zeros, while the two after them keep 0xAA, because clearing must also stop at the declared
// length.
TEST(ReportReaderFailure, ShortOutputIsClearedAndRefused) {
    for (const NamedReader& r : kReaders) {
        std::vector<std::uint8_t> bin(10, 0xAA);
        EXPECT_EQ(r.reader("0,0,0,5", 7, bin.data(), 8, ","), -1) << r.name;
        EXPECT_EQ(toHex(bin), "00 00 00 00 00 00 00 00 AA AA") << r.name;
    }
}

TEST(ReportReaderFailure, NullPointersAreNeitherReadNorWritten) {
    for (const NamedReader& r : kReaders) {
        // The stated size of 9 would be enough, so the refusal comes from the null pointer alone.
        EXPECT_EQ(r.reader("0,0,0,5", 7, nullptr, 9, ","), -1) << r.name;
        std::uint8_t bin[9];
        EXPECT_EQ(r.reader(nullptr, 5, bin, 9, ","), 9) << r.name << ": no text is an empty line";
        // A null separator does not make the reader fail; only the returned size is checked here,
        // not the selector's bytes.
        EXPECT_EQ(r.reader("0,0,0,5", 7, bin, 9, nullptr), 9) << r.name;
    }
}

TEST(ReportReaderFailure, LineEndsAtTextLenOrFirstNul) {
    std::uint8_t bin[9];
    // Only "0,0,0,12" of "0,0,0,1234" is available.
    ASSERT_EQ(StrToBinScale_Report("0,0,0,1234", 8, bin, 9, ","), 9);
    // Kind 01, then 12 as 0C 00 00 00 in both numbers. Had the reader gone on to the whole 1234,
    // they would begin with D2 04.
    EXPECT_EQ(toHex(bin, 9), "01 0C 00 00 00 0C 00 00 00");
    const char withNul[] =
        "0,0,0,5\0"
        "99";
    // sizeof counts 11 bytes: seven of text, the inner NUL, two nines and the closing NUL. The
    // length therefore reaches past the first NUL, and the result of 5 shows that the reader
    // stopped there.
    ASSERT_EQ(StrToBinScale_Report(withNul, sizeof withNul, bin, 9, ","), 9);
    EXPECT_EQ(toHex(bin, 9), "01 05 00 00 00 05 00 00 00");
}

// The writers' shared failure rules, for every writer at once.
struct NamedWriter {
    const char* name;
    Writer writer;
    std::size_t recordSize;
    // True for writers that take a block of any number of records, even none. It decides which of
    // the two record-length tests below applies to the writer.
    bool multiRecord;
};
constexpr NamedWriter kWriters[] = {
    {"PluTotal", BinToStrPluTotal_Report_0, 58, true},
    {"NonPluTotal", BinToStrNonPluTotal_Report_0, 58, true},
    {"Scale", BinToStrScale_Report, 12, false},
    {"Vendor", BinToStrVendor_Report, 190, false},
    {"Depart", BinToStrDepart_Report, 96, false},
    {"ChangePrice", BinToStrChangePrice_Report, 18, true},
    {"Time", BinToStrTime_Report, 496, false},
};

// A record whose every writer gives a non-empty text: number 1 in front,
// department slot 0 in use.
std::vector<std::uint8_t> busyRecord(std::size_t size) {
    // The bytes 01 00 00 00 serve each layout in its own way: a used PLU or department number, a
    // vendor kind byte of 1, or a scale amount of 0.01. One byte less than a full record still has
    // room for them.
    Record r(size);
    r.s32(0, 1);
    return r.bytes();
}

// The first run, into a large buffer, measures the text; the next two use that length to set the
// limit exactly. The scale writer gives "0.000,0,0.01\r\n", 14 characters, so 15 bytes must
// succeed and 14 must fail.
TEST(ReportWriterFailure, DestinationOneByteShortIsCleared) {
    for (const NamedWriter& w : kWriters) {
        const auto bin = busyRecord(w.recordSize);
        const Written full = write(w.writer, bin);
        ASSERT_GT(full.result, 0) << w.name;
        ASSERT_TRUE(full.terminated) << w.name;

        // Exactly room for the text and its NUL.
        std::vector<char> dst(full.text.size() + 1, '\x55');
        EXPECT_EQ(w.writer(bin.data(), static_cast<unsigned long>(bin.size()), dst.data(),
                           static_cast<unsigned long>(dst.size()), ","),
                  full.result)
            << w.name;
        // Building the string from the bare pointer relies on the NUL being in the last byte of
        // dst.
        EXPECT_EQ(std::string(dst.data()), full.text) << w.name;

        // No room for the NUL: nothing but zeros is left.
        std::vector<char> shorter(full.text.size() + 4, '\x55');
        // The declared length leaves out the NUL, but the buffer really has four more bytes, so
        // the byte just behind the declared end can be inspected.
        EXPECT_EQ(w.writer(bin.data(), static_cast<unsigned long>(bin.size()), shorter.data(),
                           static_cast<unsigned long>(full.text.size()), ","),
                  -1)
            << w.name;
        EXPECT_TRUE(allZero(shorter.data(), full.text.size())) << w.name;
        EXPECT_EQ(shorter[full.text.size()], '\x55') << w.name << ": cleared past dstLen";
    }
}

TEST(ReportWriterFailure, OneRecordWritersRefuseAShortRecord) {
    for (const NamedWriter& w : kWriters) {
        if (w.multiRecord) continue;
        const auto bin = busyRecord(w.recordSize - 1);
        std::vector<char> dst(64, '\x55');
        EXPECT_EQ(w.writer(bin.data(), static_cast<unsigned long>(bin.size()), dst.data(), 64, ","),
                  -1)
            << w.name;
        EXPECT_TRUE(allZero(dst.data(), dst.size())) << w.name;
    }
}

TEST(ReportWriterFailure, MultiRecordWritersGiveTheEmptyTextForNoRecords) {
    for (const NamedWriter& w : kWriters) {
        if (!w.multiRecord) continue;
        char dst[4] = {'x', 'x', 'x', 'x'};
        // With a length of zero a null source is accepted, and one byte is enough for the empty
        // text's NUL.
        EXPECT_EQ(w.writer(nullptr, 0, dst, 1, ","), 0) << w.name;
        EXPECT_EQ(dst[0], '\0') << w.name;
        const std::uint8_t oneByte[1] = {1};
        EXPECT_EQ(w.writer(oneByte, 0, dst, 4, ","), 0) << w.name;
        // Not even room for the NUL.
        EXPECT_EQ(w.writer(oneByte, 0, dst, 0, ","), -1) << w.name;
    }
}

TEST(ReportWriterFailure, NullPointersAreNeitherReadNorWritten) {
    for (const NamedWriter& w : kWriters) {
        const auto bin = busyRecord(w.recordSize);
        EXPECT_EQ(w.writer(bin.data(), static_cast<unsigned long>(bin.size()), nullptr, 4096, ","),
                  -1)
            << w.name;
        char dst[16] = {'x'};
        // Here the null source comes with a nonzero length, which is refused, unlike the null and
        // zero pair in the test above.
        EXPECT_EQ(w.writer(nullptr, static_cast<unsigned long>(w.recordSize), dst, 16, ","), -1)
            << w.name;
        EXPECT_TRUE(allZero(dst, 16)) << w.name;
    }
}

// The three zeros in front are joined by fixed commas, and the caller's separator first appears
// after them. The six characters compared are those five and one separator.
TEST(ReportWriterFailure, LeadColumnKeepsItsCommasUnderAnySeparator) {
    for (const NamedWriter& w : kWriters) {
        if (w.writer == BinToStrScale_Report) continue;  // the one report without it
        const Written out = write(w.writer, busyRecord(w.recordSize), ";");
        ASSERT_GT(out.result, 0) << w.name;
        EXPECT_EQ(out.text.substr(0, 6), "0,0,0;") << w.name << ": " << visible(out.text);
    }
}

}  // namespace
}  // namespace scalelink::reports
