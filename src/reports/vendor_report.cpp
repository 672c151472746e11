// Vendor report (4004): one 190-byte record, three sales-kind bytes, a spare
// byte, then three 62-byte blocks of totals. Nine labelled lines per block,
// 27 in all, whatever the record holds.
#include <array>

#include "reports/report_text.h"

namespace scalelink::reports {
namespace {

using enum records::FieldType;
namespace w = records::w;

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
constexpr BlockField kBlockFields[VendorLabels.size()] = {
    {S32, 0}, {S32, 4}, {S32, 8}, {S32, 16}, {S32, 20}, {S16, 24}, {S32, 26}, {S16, 30}, {S16, 32},
};

constexpr std::uint8_t kSelfService = 100;  // "d"
constexpr std::uint8_t kPrePack = 101;      // "e"

void writeSalesKind(const std::uint8_t* record, const records::WriteCol& col,
                    text::LineWriter& out) {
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

int writeVendorReport(const void* bin, unsigned long binLen, char* dst, unsigned long dstLen,
                      const char* sep) {
    return writeRecordLines<VendorLine>(kLines, kRecordSize, records::LineEnd::SeparatorCrLf, bin,
                                        binLen, dst, dstLen, sep);
}

constexpr SelectorRule kVendorRule{4, SelectorRule::Last::SameAsFirst};

}  // namespace
}  // namespace scalelink::reports

int SCALELINK_CALL BinToStrVendor_Report(const void* bin, unsigned long binLen, char* dst,
                                         unsigned long dstLen, const char* sep) {
    return scalelink::guarded(
        -1, [&] { return scalelink::reports::writeVendorReport(bin, binLen, dst, dstLen, sep); });
}

SCALELINK_REPORT_READER(Vendor_Report, scalelink::reports::kVendorRule)
