// Scale report (4003): one 12-byte record of the scale's own totals, amount in
// hundredths, weight in thousandths, quantity; one line without the lead
// column.
#include "reports/report_text.h"

namespace scalelink::reports {
namespace {

using enum records::FieldType;
namespace w = records::w;

constexpr records::WriteCol kScaleLine[] = {
    w::decimal(S32, 4, 3),  // weight
    w::integer(S32, 8),     // quantity
    w::decimal(S32, 0, 2),  // amount
};
constexpr records::RecordType kScaleRecord{12, records::LineEnd::CrLf, kScaleLine, {}};

constexpr SelectorRule kScaleRule{1, SelectorRule::Last::SameAsFirst};

constexpr records::ColumnNote kNotes[] = {
    records::note(1, 0, "weight", "Weight sold.", records::kWeightUnit),
    records::note(2, 0, "quantity", "Quantity sold."),
    records::note(3, 0, "amount", "Amount sold.", records::kMoneyUnit),
    records::note(0, 4, "number", kSelectorMeaning)
        .readAs(records::form(records::ColumnKind::Integer)),
};

}  // namespace

constexpr records::TypeNotes kScaleReportNotes{4003, "The scale's own sales totals: one line.",
                                               &kScaleRecord, kNotes};
static_assert(records::matchesTable(kScaleReportNotes));
}  // namespace scalelink::reports

SCALELINK_REPORT_WRITER(Scale_Report,
                        scalelink::records::writeRecord<scalelink::reports::kScaleRecord>)

SCALELINK_REPORT_READER(Scale_Report, scalelink::reports::kScaleRule)
