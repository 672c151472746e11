// Preset key (data type 216), 8 bytes: key number u8 and its value s32.
#include "base/export_guard.h"
#include "records/codec.h"
#include "records/type_notes.h"
#include "scalelink.h"

namespace scalelink::records {
namespace {

using enum FieldType;

// The value sits at offset 4 and no column covers bytes 1 to 3. It is signed both ways, so a
// negative value keeps its sign.
constexpr WriteCol kWrite[] = {w::integer(U8, 0), w::integer(S32, 4)};
constexpr ReadCol kRead[] = {r::integer(1, U8, 0), r::integer(2, S32, 4)};

}  // namespace

// The s32 at offset 4 ends at byte 8, the record's size.
constexpr RecordType kPskRecord{8, LineEnd::SeparatorCrLf, kWrite, kRead};

namespace {
constexpr ColumnNote kNotes[] = {
    note(1, 1, "number", "Preset key number."),
    note(2, 2, "value", "The value assigned to the key."),
};
}  // namespace

constexpr TypeNotes kPskNotes{216, "A preset key and the value assigned to it.", &kPskRecord,
                              kNotes};
// A changed size or code must agree with the data-type table, or the build stops here.
static_assert(records::matchesTable(kPskNotes));

}  // namespace scalelink::records

SCALELINK_RECORD_CONVERTERS(Psk, scalelink::records::kPskRecord)
