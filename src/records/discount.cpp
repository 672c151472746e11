// Discount (data type 221), 44 bytes: number u16, two 20-byte texts and a
// value in hundredths (s16).
#include "base/export_guard.h"
#include "records/codec.h"
#include "records/type_notes.h"
#include "scalelink.h"

namespace scalelink::records {
namespace {

using enum FieldType;

// The four fields lie end to end at offsets 0, 2, 22 and 42, and 2 + 20 + 20 + 2 gives the
// record's 44 bytes, so widening a text moves every later offset in both tables.
constexpr WriteCol kWrite[] = {w::integer(U16, 0), w::dbcsText(2, 20), w::dbcsText(22, 20),
                               w::decimal(S16, 42, 2)};
// Two signed bytes of hundredths cover -327.68 to 327.67 in column 4; a stored 1250 stands for
// 12.50.
constexpr ReadCol kRead[] = {r::integer(1, U16, 0), r::nulText(2, 2, 20), r::nulText(3, 22, 20),
                             r::decimal2(4, S16, 42)};

}  // namespace

constexpr RecordType kDiscountRecord{44, LineEnd::CrLf, kWrite, kRead};

namespace {
constexpr ColumnNote kNotes[] = {
    note(1, 1, "number", "Discount number."),
    note(2, 2, "text_1", "First text."),
    note(3, 3, "text_2", "Second text."),
    note(4, 4, "value", "Discount value."),
};
}  // namespace

constexpr TypeNotes kDiscountNotes{221, "A numbered discount with two texts.", &kDiscountRecord,
                                   kNotes};
static_assert(records::matchesTable(kDiscountNotes));

}  // namespace scalelink::records

SCALELINK_RECORD_CONVERTERS(Discount, scalelink::records::kDiscountRecord)
