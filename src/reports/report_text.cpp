#include "reports/report_text.h"

#include <cstring>

#include "base/bytes.h"
#include "text/dbcs.h"
#include "text/numbers.h"

namespace scalelink::reports {

int readSelector(const SelectorRule& rule, const char* text, unsigned long textLen, void* bin,
                 unsigned long binLen, const char* sep) {
    ReportSelector selector{rule.kind, rule.fixedNumber, rule.fixedNumber};
    if (!rule.fixed) {
        const text::FieldSplitter columns(text::inputLine(text, textLen), text::separatorOf(sep));
        // strtol's value, stored as its 32 bits.
        selector.first = static_cast<std::uint32_t>(text::parseInt32(columns.column(4)));
        selector.last = rule.last == SelectorRule::Last::SameAsFirst ? selector.first : 0;
    }

    if (!bin || binLen < kSelectorSize) {
        if (bin) std::memset(bin, 0, binLen);
        return -1;
    }
    storeSelector(bin, selector);
    return static_cast<int>(kSelectorSize);
}

int writeNumberedRecords(const records::RecordType& line, const void* bin, unsigned long binLen,
                         char* dst, unsigned long dstLen, const char* sep) {
    text::LineWriter out(dst, dstLen);
    if (!bin && binLen) return out.fail();
    const auto block = static_cast<const std::uint8_t*>(bin);
    const std::string_view separator = text::separatorOf(sep);
    // Whole records only: a short tail is never read.
    const unsigned long count = binLen / line.size;
    for (unsigned long i = 0; i < count && !out.overflowed(); ++i) {
        const std::uint8_t* record = block + i * line.size;
        if (static_cast<std::int32_t>(loadLE32(record)) <= 0) continue;  // empty slot
        records::writeColumns(line, record, out, separator);
    }
    return out.finish();
}

const catalog::DataType* reportOfRequest(std::size_t recordSize, const std::uint8_t* record,
                                         std::size_t len) {
    if (record && len >= kSelectorSize && loadSelector(record).last == kNonPluNumber) {
        const catalog::DataType* nonPlu = catalog::findDataType(kNonPluReportCode);
        if (nonPlu && static_cast<std::size_t>(nonPlu->recordSize) == recordSize) return nonPlu;
    }
    for (const catalog::DataType& t : catalog::kDataTypes) {
        if (t.isReport() && static_cast<std::size_t>(t.recordSize) == recordSize) return &t;
    }
    return nullptr;
}

}  // namespace scalelink::reports
