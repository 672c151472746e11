// Tax rate (data type 218), 4 bytes: number u16 and the rate in hundredths.
#include "base/export_guard.h"
#include "records/codec.h"
#include "records/type_notes.h"
#include "scalelink.h"

namespace scalelink::records {
namespace {

using enum FieldType;

constexpr WriteCol kWrite[] = {w::integer(U16, 0), w::decimal(U16, 2, 2)};
constexpr ReadCol kRead[] = {r::integer(1, U16, 0), r::decimal2(2, U16, 2)};

}  // namespace

constexpr RecordType kVatRecord{4, LineEnd::CrLf, kWrite, kRead};

namespace {
constexpr ColumnNote kNotes[] = {
    note(1, 1, "number", "Tax rate number."),
    note(2, 2, "rate", "Tax rate (17.50 for 17.5 %).", "percent"),
};
}  // namespace

constexpr TypeNotes kVatNotes{218, "A numbered tax rate.", &kVatRecord, kNotes};
static_assert(records::matchesTable(kVatNotes));

}  // namespace scalelink::records

SCALELINK_RECORD_CONVERTERS(Vat, scalelink::records::kVatRecord)
