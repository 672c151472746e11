// Store name (data type 212), 72 bytes: number u16 and a name of up to 70
// bytes whose byte 0x10 is a line break, "<br>" in the line. The name is
// copied as it stands both ways, with no double-byte rule.
#include "base/export_guard.h"
#include "records/codec.h"
#include "records/marked_text.h"
#include "records/type_notes.h"
#include "scalelink.h"

namespace scalelink::records {
namespace {

using enum FieldType;

constexpr WriteCol kWrite[] = {w::integer(U16, 0), w::custom(writeTextMarked, 2, 70)};
constexpr ReadCol kRead[] = {r::integer(1, U16, 0), r::custom(readRawTextMarked, 2, 2, 70)};

}  // namespace

constexpr RecordType kStoreRecord{72, LineEnd::CrLf, kWrite, kRead};

namespace {
constexpr ColumnForm kName = form(ColumnKind::Text, 2, 70);
constexpr ColumnNote kNotes[] = {
    note(1, 1, "number", "Store number."),
    note(2, 2, "name", "Store name; \"<br>\" is a line break.").writtenAs(kName).readAs(kName),
};
}  // namespace

constexpr TypeNotes kStoreNotes{212, "A numbered store name with line breaks.", &kStoreRecord,
                                kNotes};
static_assert(records::matchesTable(kStoreNotes));

}  // namespace scalelink::records

SCALELINK_RECORD_CONVERTERS(Store, scalelink::records::kStoreRecord)
