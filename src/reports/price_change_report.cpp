// Price change report (4006): blocks of 18-byte records, PLU number s32, the
// day, month, year, a spare byte, hour and minute as signed bytes, the price
// in hundredths and a second value in thousandths.
#include "reports/report_text.h"

namespace scalelink::reports {
namespace {

using enum records::FieldType;
namespace w = records::w;

// printf's "%02d": zero-padded to two characters; a negative value is at
// least two characters with its sign, so it is never padded.
char* writeTwoDigits(char* at, std::int64_t value) {
    if (value >= 0 && value < 10) *at++ = '0';
    return text::formatInt(at, value);
}

// The most bytes of the time: "20", then five signed bytes of up to four
// characters each with the four marks between them.
constexpr std::size_t kMostTimeText = 2 + 5 * 4 + 4;

// "20%02d-%02d-%02d %02d:%02d" of year, month, day, hour and minute; bytes
// out of their usual range are printed all the same.
void writeChangeTime(const std::uint8_t* record, const records::WriteCol&, text::LineWriter& out) {
    out.appendWith<kMostTimeText>([record](char* at) {
        constexpr std::uint16_t kParts[] = {6, 5, 4, 8, 9};
        constexpr char kMarks[] = "-- :";
        *at++ = '2';
        *at++ = '0';
        for (std::size_t i = 0; i < 5; ++i) {
            if (i > 0) *at++ = kMarks[i - 1];
            at = writeTwoDigits(at, records::loadField(record, kParts[i], S8));
        }
        return at;
    });
}

// Thousandths shown with two places.
void writeSecondValue(const std::uint8_t* record, const records::WriteCol& col,
                      text::LineWriter& out) {
    out.appendScaled(records::loadField(record, col.offset, col.type), 3, 2);
}

constexpr records::WriteCol kChangeLine[] = {
    w::constant(kLeadColumn),
    w::integer(S32, 0),  // PLU number
    w::constant(""),
    w::custom(writeChangeTime),
    w::decimal(S32, 10, 2),                   // price
    w::custom(writeSecondValue, 14, 0, S32),  // second value
};
constexpr records::RecordType kChangeRecord{18, records::LineEnd::CrLf, kChangeLine, {}};

constexpr SelectorRule kChangePriceRule{2, SelectorRule::Last::Zero};

constexpr records::ColumnNote kNotes[] = {
    leadNote(),
    records::note(2, 4, "number",
                  "PLU number; a record whose number is 0 or negative writes no line.")
        .readAs(records::form(records::ColumnKind::Integer)),
    emptyNote(3, "empty_3"),
    records::note(4, 0, "changed_at", "Date and time of the change, \"20YY-MM-DD HH:MM\".")
        .writtenAs(records::form(records::ColumnKind::DateTime, 4, 6)),
    records::note(5, 0, "price", "The new price.", records::kMoneyUnit),
    records::note(6, 0, "second_value", "Second value, kept in thousandths, shown with two places.")
        .writtenAs(records::form(records::ColumnKind::Decimal, 14, 4, 2, true, 3)),
};

}  // namespace

constexpr records::TypeNotes kPriceChangeNotes{
    4006, "A log of price changes: one line per used record, five records per reply.",
    &kChangeRecord, kNotes};
static_assert(records::matchesTable(kPriceChangeNotes));
}  // namespace scalelink::reports

SCALELINK_REPORT_WRITER(ChangePrice_Report,
                        scalelink::reports::writeNumberedRecords<scalelink::reports::kChangeRecord>)

SCALELINK_REPORT_READER(ChangePrice_Report, scalelink::reports::kChangePriceRule)
