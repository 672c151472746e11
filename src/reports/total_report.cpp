// PLU total and non-PLU reports (4001, 4002): blocks of 58-byte total records,
// number s32, item code 14, name 28, amounts A and B in hundredths, quantity.
// Both reports share the writer; their readers differ.
#include "reports/report_text.h"

namespace scalelink::reports {
namespace {

using enum records::FieldType;
namespace w = records::w;

constexpr records::WriteCol kTotalLine[] = {
    w::constant(kLeadColumn), w::integer(S32, 0),                           // PLU number
    w::constant(""),          w::constant(""),     w::decimal(S32, 46, 2),  // amount A
    w::text(18, 28),                                                        // name
    w::constant("0"),         w::constant(""),     w::decimal(S32, 50, 2),  // amount B
    w::constant(""),          w::integer(S32, 54),                          // quantity
    w::text(4, 14),                                                         // item code
};
constexpr records::RecordType kTotalRecord{58, records::LineEnd::CrLf, kTotalLine, {}};

constexpr SelectorRule kPluTotalRule{0, SelectorRule::Last::SameAsFirst};
// The non-PLU totals are selected as PLU totals of a fixed number.
constexpr SelectorRule kNonPluTotalRule{0, SelectorRule::Last::SameAsFirst, true, 999999};

int writeTotals(const void* bin, unsigned long binLen, char* dst, unsigned long dstLen,
                const char* sep) {
    return writeNumberedRecords(kTotalRecord, bin, binLen, dst, dstLen, sep);
}

}  // namespace
}  // namespace scalelink::reports

int SCALELINK_CALL BinToStrPluTotal_Report_0(const void* bin, unsigned long binLen, char* dst,
                                             unsigned long dstLen, const char* sep) {
    return scalelink::guarded(
        -1, [&] { return scalelink::reports::writeTotals(bin, binLen, dst, dstLen, sep); });
}

int SCALELINK_CALL BinToStrNonPluTotal_Report_0(const void* bin, unsigned long binLen, char* dst,
                                                unsigned long dstLen, const char* sep) {
    return scalelink::guarded(
        -1, [&] { return scalelink::reports::writeTotals(bin, binLen, dst, dstLen, sep); });
}

SCALELINK_REPORT_READER(PluTotal_Report_0, scalelink::reports::kPluTotalRule)
SCALELINK_REPORT_READER(NonPluTotal_Report_0, scalelink::reports::kNonPluTotalRule)
