// Vendor report (4004): one 190-byte record, three sales-kind bytes, a spare
// byte, then three 62-byte blocks of totals. Nine labelled lines per block,
// 27 in all, whatever the record holds.
#include <array>

#include "reports/report_text.h"

namespace scalelink::reports {
namespace {

using enum records::FieldType;
namespace w = records::w;

// The 4 leading bytes and three blocks of 62 make 190.
constexpr std::uint16_t kRecordSize = 190;
constexpr std::uint16_t kFirstBlock = 4;
constexpr std::uint16_t kBlockSize = 62;
constexpr std::size_t kBlocks = 3;

// Where each row of VendorLabels sits in a block; the values are unaligned
// and the counts of cancels, backs and zero receipts are 16-bit.
struct BlockField {
    records::FieldType type;
    std::uint16_t offset;
};
// Pairs with VendorLabels by index, so both arrays must be edited together: a label without an
// entry here would get a zeroed one, not a build error. Bytes 12 to 15 of a block and those from
// 34 on are not printed.
constexpr BlockField kBlockFields[VendorLabels.size()] = {
    {S32, 0}, {S32, 4}, {S32, 8}, {S32, 16}, {S32, 20}, {S16, 24}, {S32, 26}, {S16, 30}, {S16, 32},
};

constexpr std::uint8_t kSelfService = 100;  // "d"
constexpr std::uint8_t kPrePack = 101;      // "e"

void writeSalesKind(const std::uint8_t* record, const records::WriteCol& col,
                    text::LineWriter& out) {
    // The column's offset is the block index, because the sales-kind bytes are the record's bytes
    // 0 to 2. A byte of 100 prints as Self Service, a byte of 7 as the number 7.
    const std::uint8_t kind = record[col.offset];
    if (kind == kSelfService) {
        out.append("Self Service");
    } else if (kind == kPrePack) {
        out.append("PrePack");
    } else {
        out.appendInt(kind);
    }
}

using VendorLine = std::array<records::WriteCol, 8>;

constexpr std::array<VendorLine, kBlocks * VendorLabels.size()> makeLines() {
    std::array<VendorLine, kBlocks * VendorLabels.size()> lines{};
    for (std::size_t block = 0; block < kBlocks; ++block) {
        const auto base = static_cast<std::uint16_t>(kFirstBlock + block * kBlockSize);
        for (std::size_t row = 0; row < VendorLabels.size(); ++row) {
            const BlockField field = kBlockFields[row];
            lines[block * VendorLabels.size() + row] = {
                w::constant(kLeadColumn),
                w::custom(writeSalesKind, static_cast<std::uint16_t>(block)),
                w::constant(""),
                w::constant(""),
                w::constant(""),
                w::constant(VendorLabels[row].label),
                w::constant(""),
                valueColumn(VendorLabels[row].kind, field.type,
                            static_cast<std::uint16_t>(base + field.offset)),
            };
        }
    }
    return lines;
}
constexpr auto kLines = makeLines();
constexpr records::RecordType kFirstLine{
    kRecordSize, records::LineEnd::SeparatorCrLf, kLines[0], {}};

int writeVendorReport(const void* bin, unsigned long binLen, char* dst, unsigned long dstLen,
                      const char* sep) {
    // Without a skip function the 27 lines are written for a record of zeros too. A block under
    // 190 bytes fails before the first line, and once dst overflows the lines left are not tried.
    return writeRecordLines<kLines, kFirstLine.end>(kRecordSize, bin, binLen, dst, dstLen, sep);
}

// "3" in column 4 gives kind 4, first 3, last 3.
constexpr SelectorRule kVendorRule{4, SelectorRule::Last::SameAsFirst};

constexpr records::ColumnNote kNotes[] = {
    leadNote(),
    records::note(2, 0, "sales_kind",
                  "Sales kind of the line's block: \"Self Service\" (byte 100), \"PrePack\" "
                  "(101) or the byte's number.")
        .writtenAs(records::form(records::ColumnKind::Choice)),
    emptyNote(3, "empty_3"),
    emptyNote(4, "empty_4"),
    emptyNote(5, "empty_5"),
    records::note(6, 0, "label", "The line's label: what the value counts."),
    emptyNote(7, "empty_7"),
    records::note(8, 0, "value", "The value, in the places its label gives."),
    records::note(0, 4, "number", kSelectorMeaning)
        .readAs(records::form(records::ColumnKind::Integer)),
};

// The view stays valid after the call since kLines is static; i must be below 27.
std::span<const records::WriteCol> lineOf(std::size_t i) {
    return kLines[i];
}

}  // namespace

constexpr records::TypeNotes kVendorReportNotes{
    4004,          "Sales totals of three sales kinds: nine labelled lines per kind, 27 in all.",
    &kFirstLine,   kNotes,
    kLines.size(), lineOf};
// The check runs at compile time, so notes that matchesTable rejects stop the build.
static_assert(records::matchesTable(kVendorReportNotes));
}  // namespace scalelink::reports

SCALELINK_REPORT_WRITER(Vendor_Report, scalelink::reports::writeVendorReport)

SCALELINK_REPORT_READER(Vendor_Report, scalelink::reports::kVendorRule)
