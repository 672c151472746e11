// Special offer (data type 224), 24 bytes: offer number u16, value 1 u16,
// value 2 s32 and the offer price in hundredths u32.
#include "base/export_guard.h"
#include "records/codec.h"
#include "records/type_notes.h"
#include "scalelink.h"

namespace scalelink::records {
namespace {

using enum FieldType;

constexpr WriteCol kWrite[] = {w::integer(U16, 0), w::integer(U16, 2), w::integer(S32, 4),
                               w::decimal(U32, 8, 2)};
constexpr ReadCol kRead[] = {r::integer(1, U16, 0), r::integer(2, U16, 2), r::integer(3, S32, 4),
                             r::decimal2(4, U32, 8)};

}  // namespace

constexpr RecordType kSpecOffRecord{24, LineEnd::CrLf, kWrite, kRead};

namespace {
constexpr ColumnNote kNotes[] = {
    note(1, 1, "number", "Offer number."),
    note(2, 2, "value_1", "Offer value 1."),
    note(3, 3, "value_2", "Offer value 2."),
    note(4, 4, "price", "Offer price.", kMoneyUnit),
};
}  // namespace

constexpr TypeNotes kSpecOffNotes{224, "A numbered special offer with its price.", &kSpecOffRecord,
                                  kNotes};
static_assert(records::matchesTable(kSpecOffNotes));

}  // namespace scalelink::records

SCALELINK_RECORD_CONVERTERS(SpecOff, scalelink::records::kSpecOffRecord)
