// Date text (data type 219), 32 bytes: number u16 and a 30-byte text.
#include "base/export_guard.h"
#include "records/codec.h"
#include "records/type_notes.h"
#include "scalelink.h"

namespace scalelink::records {
namespace {

using enum FieldType;

// Each table maps line columns to record bytes: kWrite entries follow the order of the line, while
// kRead entries name their column first. The text starts right after the two-byte number, so a new
// width changes both tables and kDteRecord's size.
constexpr WriteCol kWrite[] = {w::integer(U16, 0), w::dbcsText(2, 30)};
constexpr ReadCol kRead[] = {r::integer(1, U16, 0), r::nulText(2, 2, 30)};

}  // namespace

constexpr RecordType kDteRecord{32, LineEnd::CrLf, kWrite, kRead};

namespace {
constexpr ColumnNote kNotes[] = {
    note(1, 1, "number", "Date text number."),
    note(2, 2, "text", "Date text."),
};
}  // namespace

constexpr TypeNotes kDteNotes{219, "A numbered date text.", &kDteRecord, kNotes};
static_assert(records::matchesTable(kDteNotes));

}  // namespace scalelink::records

SCALELINK_RECORD_CONVERTERS(Dte, scalelink::records::kDteRecord)
