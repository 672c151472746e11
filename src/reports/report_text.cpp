/*
 * Turns a text line into the 9-byte selector of a report read, and finds the report that a
 * selector and a record size stand for. Both functions rely on one packed layout: the last number
 * stored by storeSelector is what loadSelector returns for the non-PLU test.
 */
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
        // strtol's value, an unsigned 32-bit number as the integer columns read one.
        selector.first =
            static_cast<std::uint32_t>(text::heldTo32(text::readInteger(columns.column(4)), false));
        // With "," as separator, "0,0,0,25" gives first 25, and last 25 or 0 by the rule.
        selector.last = rule.last == SelectorRule::Last::SameAsFirst ? selector.first : 0;
    }

    if (!bin || binLen < kSelectorSize) {
        if (bin) std::memset(bin, 0, binLen);
        return -1;
    }
    storeSelector(bin, selector);
    return static_cast<int>(kSelectorSize);
}

const catalog::DataType* reportOfRequest(std::size_t recordSize, const std::uint8_t* record,
                                         std::size_t len) {
    // The length test must precede loadSelector, which reads all 9 bytes.
    if (record && len >= kSelectorSize && loadSelector(record).last == kNonPluNumber) {
        const catalog::DataType* nonPlu = catalog::findDataType(kNonPluReportCode);
        if (nonPlu && static_cast<std::size_t>(nonPlu->recordSize) == recordSize) return nonPlu;
    }
    // The first match in table order wins, also for a kNonPluNumber request whose record size is
    // not the non-PLU report's.
    for (const catalog::DataType& t : catalog::kDataTypes) {
        if (t.isReport() && static_cast<std::size_t>(t.recordSize) == recordSize) return &t;
    }
    return nullptr;
}

}  // namespace scalelink::reports
