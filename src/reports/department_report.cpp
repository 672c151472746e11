// Department report (4005): one 96-byte record of six department slots, the
// six numbers first, then an amount, weight and quantity per slot. A used
// slot (number not 0; negative numbers count as used) gives three lines.
#include <array>

#include "base/bytes.h"
#include "reports/report_text.h"

namespace scalelink::reports {
namespace {

using enum records::FieldType;
namespace w = records::w;

// Six 4-byte numbers fill bytes 0 to 23, so the values start at 24, and six slots of 12 bytes end
// exactly at 96.
constexpr std::uint16_t kRecordSize = 96;
constexpr std::size_t kSlots = 6;
constexpr std::uint16_t kFirstValues = 24;
constexpr std::uint16_t kValuesSize = 12;

using DepartmentLine = std::array<records::WriteCol, 7>;

// Builds the lines slot by slot, three rows to a slot. emptySlot relies on that order to get from
// a line back to its slot, so the two must change together.
constexpr std::array<DepartmentLine, kSlots * DepartmentLabels.size()> makeLines() {
    std::array<DepartmentLine, kSlots * DepartmentLabels.size()> lines{};
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        for (std::size_t row = 0; row < DepartmentLabels.size(); ++row) {
            const auto value =
                static_cast<std::uint16_t>(kFirstValues + slot * kValuesSize + row * 4);
            lines[slot * DepartmentLabels.size() + row] = {
                w::constant(kLeadColumn),
                w::integer(S32, static_cast<std::uint16_t>(slot * 4)),
                w::constant(""),
                w::constant(""),
                w::constant(DepartmentLabels[row].label),
                w::constant(""),
                valueColumn(DepartmentLabels[row].kind, S32, value),
            };
        }
    }
    return lines;
}
constexpr auto kLines = makeLines();

// An empty slot (number 0) gives none of its lines.
bool emptySlot(const std::uint8_t* record, std::size_t line) {
    return loadLE32(record + line / DepartmentLabels.size() * 4) == 0;
}

constexpr records::RecordType kFirstLine{
    kRecordSize, records::LineEnd::SeparatorCrLf, kLines[0], {}};

int writeDepartmentReport(const void* bin, unsigned long binLen, char* dst, unsigned long dstLen,
                          const char* sep) {
    // A null block or one under 96 bytes fails before the record is read, and bytes past 96 are
    // ignored. emptySlot is asked for every line, so a slot keeps or loses its three lines
    // together.
    return writeRecordLines<kLines, kFirstLine.end>(kRecordSize, bin, binLen, dst, dstLen, sep,
                                                    emptySlot);
}

// With "7" in column 4 the selector becomes kind 5, first 7, last 7.
constexpr SelectorRule kDepartmentRule{5, SelectorRule::Last::SameAsFirst};

constexpr records::ColumnNote kNotes[] = {
    leadNote(),
    records::note(2, 4, "department",
                  "Department number of the line's slot; a slot numbered 0 writes no lines.")
        .readAs(records::form(records::ColumnKind::Integer)),
    emptyNote(3, "empty_3"),
    emptyNote(4, "empty_4"),
    records::note(5, 0, "label", "The line's label: \"Amount\", \"Weight\" or \"Qty\"."),
    emptyNote(6, "empty_6"),
    records::note(7, 0, "value", "The value, in the places its label gives."),
};

// The span views the static table, so it stays valid after the call; i must be below 18.
std::span<const records::WriteCol> lineOf(std::size_t i) {
    return kLines[i];
}

}  // namespace

constexpr records::TypeNotes kDepartmentReportNotes{
    4005,
    "Sales totals of up to six departments: three labelled lines per department in use.",
    &kFirstLine,
    kNotes,
    kLines.size(),
    lineOf};
static_assert(records::matchesTable(kDepartmentReportNotes));
}  // namespace scalelink::reports

SCALELINK_REPORT_WRITER(Depart_Report, scalelink::reports::writeDepartmentReport)

SCALELINK_REPORT_READER(Depart_Report, scalelink::reports::kDepartmentRule)
