// Advertisement (data type 220), 62 bytes: number u16 and a text of up to 60
// bytes whose byte 0x10 is a line break, "<br>" in the line.
#include "base/export_guard.h"
#include "records/codec.h"
#include "records/marked_text.h"
#include "records/type_notes.h"
#include "scalelink.h"

namespace scalelink::records {
namespace {

using enum FieldType;

constexpr WriteCol kWrite[] = {w::integer(U16, 0), w::custom(writeDbcsTextMarked, 2, 60)};
constexpr ReadCol kRead[] = {r::integer(1, U16, 0), r::custom(readNulTextMarked, 2, 2, 60)};

}  // namespace

constexpr RecordType kAdvRecord{62, LineEnd::CrLf, kWrite, kRead};

namespace {
constexpr ColumnNote kNotes[] = {
    note(1, 1, "number", "Advertisement number."),
    note(2, 2, "text", "Advertisement text; \"<br>\" is a line break.")
        .writtenAs(form(ColumnKind::Text, 2, 60))
        .readAs(form(ColumnKind::Text, 2, 60)),
};
}  // namespace

constexpr TypeNotes kAdvNotes{220, "A numbered advertisement text with line breaks.", &kAdvRecord,
                              kNotes};
static_assert(records::matchesTable(kAdvNotes));

}  // namespace scalelink::records

SCALELINK_RECORD_CONVERTERS(Adv, scalelink::records::kAdvRecord)
