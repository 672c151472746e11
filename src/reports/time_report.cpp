// Time report (4007): one 496-byte record, 31 entries of 16 bytes (amount in
// hundredths, weight in thousandths, two counts) for the hours of the day and
// the days of the week. One line per entry, always.
#include <array>

#include "reports/report_text.h"

namespace scalelink::reports {
namespace {

using enum records::FieldType;
namespace w = records::w;

constexpr std::uint16_t kRecordSize = 496;
constexpr std::uint16_t kEntrySize = 16;

// The entry's row number, carried in the column itself.
void writeRowNumber(const std::uint8_t*, const records::WriteCol& col, text::LineWriter& out) {
    out.appendInt(col.arg);
}

using TimeLine = std::array<records::WriteCol, 13>;

constexpr std::array<TimeLine, TimeSlotLabels.size()> makeLines() {
    std::array<TimeLine, TimeSlotLabels.size()> lines{};
    for (std::size_t i = 0; i < lines.size(); ++i) {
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
constexpr auto kLines = makeLines();

int writeTimeReport(const void* bin, unsigned long binLen, char* dst, unsigned long dstLen,
                    const char* sep) {
    return writeRecordLines<TimeLine>(kLines, kRecordSize, records::LineEnd::CrLf, bin, binLen, dst,
                                      dstLen, sep);
}

constexpr SelectorRule kTimeRule{3, SelectorRule::Last::Zero};

}  // namespace
}  // namespace scalelink::reports

int SCALELINK_CALL BinToStrTime_Report(const void* bin, unsigned long binLen, char* dst,
                                       unsigned long dstLen, const char* sep) {
    return scalelink::guarded(
        -1, [&] { return scalelink::reports::writeTimeReport(bin, binLen, dst, dstLen, sep); });
}

SCALELINK_REPORT_READER(Time_Report, scalelink::reports::kTimeRule)
