// Group (data type 210), 24 bytes: number u16, a 20-byte space-padded name
// and a second number u16.
#include "base/export_guard.h"
#include "records/codec.h"
#include "records/type_notes.h"
#include "scalelink.h"

namespace scalelink::records {
namespace {

using enum FieldType;

constexpr WriteCol kWrite[] = {w::integer(U16, 0), w::text(2, 20), w::integer(U16, 22)};
constexpr ReadCol kRead[] = {r::integer(1, U16, 0), r::spaceText(2, 2, 20), r::integer(3, U16, 22)};

}  // namespace

constexpr RecordType kGroupRecord{24, LineEnd::CrLf, kWrite, kRead};

namespace {
constexpr ColumnNote kNotes[] = {
    note(1, 1, "number", "Group number."),
    note(2, 2, "name", "Group name, space-padded to 20 bytes."),
    note(3, 3, "second_number", "Second group number."),
};
}  // namespace

constexpr TypeNotes kGroupNotes{210, "A numbered, named group.", &kGroupRecord, kNotes};
static_assert(records::matchesTable(kGroupNotes));

}  // namespace scalelink::records

SCALELINK_RECORD_CONVERTERS(Group, scalelink::records::kGroupRecord)
