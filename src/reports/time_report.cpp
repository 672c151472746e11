// Time report (4007): one 496-byte record, 31 entries of 16 bytes (amount in
// hundredths, weight in thousandths, two counts) for the hours of the day and
// the days of the week. One line per entry, always.
#include <array>

#include "reports/report_text.h"

namespace scalelink::reports {
namespace {

using enum records::FieldType;
namespace w = records::w;

// 31 entries of 16 bytes make 496. The writer checks only this size before the lines read their
// fields, so a longer TimeSlotLabels needs a larger value here.
constexpr std::uint16_t kRecordSize = 496;
constexpr std::uint16_t kEntrySize = 16;

// The entry's row number, carried in the column itself.
void writeRowNumber(const std::uint8_t*, const records::WriteCol& col, text::LineWriter& out) {
    // makeLines stores i + 1 there, so the rows print 1 to 31 whatever bytes the record holds.
    out.appendInt(col.arg);
}

using TimeLine = std::array<records::WriteCol, 13>;

constexpr std::array<TimeLine, TimeSlotLabels.size()> makeLines() {
    std::array<TimeLine, TimeSlotLabels.size()> lines{};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Entry 24 starts at 24 * 16 = 384: row number 25, label Monday, amount at 384, weight at
        // 388 and the counts at 392 and 396.
        const auto entry = static_cast<std::uint16_t>(i * kEntrySize);
        lines[i] = {
            w::constant(kLeadColumn),
            w::constant("0"),
            w::constant(""),
            w::constant(""),
            w::constant(""),
            w::constant(""),
            w::constant(""),
            w::custom(writeRowNumber, 0, static_cast<std::uint16_t>(i + 1)),
            w::constant(TimeSlotLabels[i]),
            w::decimal(S32, entry, 2),                                  // amount
            w::decimal(S32, static_cast<std::uint16_t>(entry + 4), 3),  // weight
            w::integer(S32, static_cast<std::uint16_t>(entry + 8)),     // count A
            w::integer(S32, static_cast<std::uint16_t>(entry + 12)),    // count B
        };
    }
    return lines;
}
// Has to be a compile-time constant with static storage, since writeRecordLines takes the table as
// a template argument by reference and instantiates its line writer per entry.
constexpr auto kLines = makeLines();

// Stands for all 31 lines in the notes and supplies their line ending; the lines differ only in
// row number, label and field offsets.
constexpr records::RecordType kFirstLine{kRecordSize, records::LineEnd::CrLf, kLines[0], {}};

int writeTimeReport(const void* bin, unsigned long binLen, char* dst, unsigned long dstLen,
                    const char* sep) {
    // No skip function is passed, so an entry of zeros still gets its line. A null or shorter
    // block fails at once, and an overflow of dst ends the writing early.
    return writeRecordLines<kLines, kFirstLine.end>(kRecordSize, bin, binLen, dst, dstLen, sep);
}

// The last number stays 0 whatever is asked for: "5" in column 4 gives first 5, last 0.
constexpr SelectorRule kTimeRule{3, SelectorRule::Last::Zero};

constexpr records::ColumnNote kNotes[] = {
    leadNote(),
    records::note(2, 0, "zero", "Always \"0\"."),
    emptyNote(3, "empty_3"),
    emptyNote(4, "empty_4"),
    emptyNote(5, "empty_5"),
    emptyNote(6, "empty_6"),
    emptyNote(7, "empty_7"),
    records::note(8, 0, "row", "Row number, 1 to 31.")
        .writtenAs(records::form(records::ColumnKind::Integer)),
    records::note(9, 0, "label", "The hour of the day (\"0:00~1:00\" ...) or the day of the week."),
    records::note(10, 0, "amount", "Amount sold.", records::kMoneyUnit),
    records::note(11, 0, "weight", "Weight sold.", records::kWeightUnit),
    records::note(12, 0, "count_a", "Count A."),
    records::note(13, 0, "count_b", "Count B."),
    records::note(0, 4, "number", kSelectorMeaning)
        .readAs(records::form(records::ColumnKind::Integer)),
};

// i is not checked and must be 0 to 30.
std::span<const records::WriteCol> lineOf(std::size_t i) {
    return kLines[i];
}

}  // namespace

constexpr records::TypeNotes kTimeReportNotes{
    4007,          "Sales totals per hour of the day and per day of the week: 31 lines.",
    &kFirstLine,   kNotes,
    kLines.size(), lineOf};
static_assert(records::matchesTable(kTimeReportNotes));
}  // namespace scalelink::reports

SCALELINK_REPORT_WRITER(Time_Report, scalelink::reports::writeTimeReport)

SCALELINK_REPORT_READER(Time_Report, scalelink::reports::kTimeRule)
