// Tare record (data type 215), 6 bytes: number u8, reserved, weight u32 in
// thousandths. The writer shows the weight in units with three places; the
// reader takes a whole number of thousandths.
#include "base/export_guard.h"
#include "records/codec.h"
#include "records/type_notes.h"
#include "scalelink.h"

namespace scalelink::records {
namespace {

using enum FieldType;

constexpr WriteCol kWrite[] = {w::integer(U8, 0), w::decimal(U32, 2, 3)};
constexpr ReadCol kRead[] = {r::integer(1, U8, 0), r::integer(2, U32, 2)};

}  // namespace

constexpr RecordType kTareRecord{6, LineEnd::Separator, kWrite, kRead};

namespace {
constexpr ColumnNote kNotes[] = {
    note(1, 1, "number", "Tare number."),
    note(2, 2, "weight",
         "Tare weight. A write takes it as a whole number of thousandths (1234 for 1.234).",
         kWeightUnit),
};
}  // namespace

constexpr TypeNotes kTareNotes{215, "A numbered tare weight.", &kTareRecord, kNotes};
static_assert(records::matchesTable(kTareNotes));

}  // namespace scalelink::records

SCALELINK_RECORD_CONVERTERS(Tare, scalelink::records::kTareRecord)
