// PLU total and non-PLU reports (4001, 4002): blocks of 58-byte total records,
// number s32, item code 14, name 28, amounts A and B in hundredths, quantity.
// Both reports share the writer; their readers differ.
#include "reports/report_text.h"

namespace scalelink::reports {
namespace {

using enum records::FieldType;
namespace w = records::w;

// The columns do not follow the record's order: number at 0, item code at 4 to 17, name at 18 to
// 45, amounts at 46 and 50, quantity at 54 to 57. kTotalNotes describes these twelve columns one
// by one, so the two lists change together.
constexpr records::WriteCol kTotalLine[] = {
    w::constant(kLeadColumn), w::integer(S32, 0),                           // PLU number
    w::constant(""),          w::constant(""),     w::decimal(S32, 46, 2),  // amount A
    w::text(18, 28),                                                        // name
    w::constant("0"),         w::constant(""),     w::decimal(S32, 50, 2),  // amount B
    w::constant(""),          w::integer(S32, 54),                          // quantity
    w::text(4, 14),                                                         // item code
};
// The size is also the step from record to record, and writeNumberedRecords takes the number from
// offset 0, so the number must stay the first field.
constexpr records::RecordType kTotalRecord{58, records::LineEnd::CrLf, kTotalLine, {}};

// A column of 0 means that StrToBin does not take the number from the line, and the read form is
// then Derived; 4 gives Integer.
constexpr records::ColumnNote numberNote(std::uint8_t strToBinColumn) {
    return records::note(2, strToBinColumn, "number",
                         "PLU number; a record whose number is 0 or negative writes no line.")
        .readAs(records::form(strToBinColumn ? records::ColumnKind::Integer
                                             : records::ColumnKind::Derived));
}
constexpr records::ColumnNote kTotalNotes[] = {
    leadNote(),
    numberNote(4),
    emptyNote(3, "empty_3"),
    emptyNote(4, "empty_4"),
    records::note(5, 0, "amount_a", "Amount A.", records::kMoneyUnit),
    records::note(6, 0, "name", "Name."),
    records::note(7, 0, "zero", "Always \"0\"."),
    emptyNote(8, "empty_8"),
    records::note(9, 0, "amount_b", "Amount B.", records::kMoneyUnit),
    emptyNote(10, "empty_10"),
    records::note(11, 0, "quantity", "Quantity."),
    records::note(12, 0, "item_code", "Item code."),
};
// The same line; the non-PLU reader looks at no column.
constexpr records::ColumnNote kNonPluNotes[] = {
    kTotalNotes[0], numberNote(0),  kTotalNotes[2],  kTotalNotes[3],
    kTotalNotes[4], kTotalNotes[5], kTotalNotes[6],  kTotalNotes[7],
    kTotalNotes[8], kTotalNotes[9], kTotalNotes[10], kTotalNotes[11],
};

// "123" in column 4 gives kind 0, first 123, last 123. The number 999999 gives the same selector
// as the rule below.
constexpr SelectorRule kPluTotalRule{0, SelectorRule::Last::SameAsFirst};
// The line is never split: both numbers are 999999, and reportOfRequest looks for that value in
// the last one to choose report 4002 over 4001.
constexpr SelectorRule kNonPluTotalRule{0, SelectorRule::Last::SameAsFirst, true, kNonPluNumber};

int writeTotals(const void* bin, unsigned long binLen, char* dst, unsigned long dstLen,
                const char* sep) {
    // A block of 130 bytes holds 130 / 58 = 2 whole records; the 14 bytes after them are left
    // unread.
    return writeNumberedRecords<kTotalRecord>(bin, binLen, dst, dstLen, sep);
}

}  // namespace

constexpr records::TypeNotes kPluTotalNotes{
    4001,
    "Sales totals per PLU: one line per used record, five records per reply. A read asks for "
    "the PLU number in column 4.",
    &kTotalRecord, kTotalNotes};
static_assert(records::matchesTable(kPluTotalNotes));
// Points at the same record table as kPluTotalNotes, so a change to kTotalLine shows in both
// reports.
constexpr records::TypeNotes kNonPluTotalNotes{
    kNonPluReportCode,
    "Totals of the sales made without a PLU, in the lines of the PLU totals. A read always "
    "asks for the number 999999.",
    &kTotalRecord, kNonPluNotes};
static_assert(records::matchesTable(kNonPluTotalNotes));

}  // namespace scalelink::reports

SCALELINK_REPORT_WRITER(PluTotal_Report_0, scalelink::reports::writeTotals)

SCALELINK_REPORT_WRITER(NonPluTotal_Report_0, scalelink::reports::writeTotals)

SCALELINK_REPORT_READER(PluTotal_Report_0, scalelink::reports::kPluTotalRule)
SCALELINK_REPORT_READER(NonPluTotal_Report_0, scalelink::reports::kNonPluTotalRule)
