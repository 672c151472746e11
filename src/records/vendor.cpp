// Vendor (data type 204), 22 bytes: number u16 and a 20-byte name.
#include "base/export_guard.h"
#include "records/codec.h"
#include "records/type_notes.h"
#include "scalelink.h"

namespace scalelink::records {
namespace {

using enum FieldType;

// The name starts at offset 2, right behind the two-byte number, and 2 + 20 gives the 22 bytes
// kVendorRecord declares. As double-byte text, a name cut inside a character is written without
// its lone lead byte.
constexpr WriteCol kWrite[] = {w::integer(U16, 0), w::dbcsText(2, 20)};
constexpr ReadCol kRead[] = {r::integer(1, U16, 0), r::nulText(2, 2, 20)};

}  // namespace

constexpr RecordType kVendorRecord{22, LineEnd::CrLf, kWrite, kRead};

namespace {
constexpr ColumnNote kNotes[] = {
    note(1, 1, "number", "Vendor number."),
    note(2, 2, "name", "Vendor name."),
};
}  // namespace

constexpr TypeNotes kVendorNotes{204, "A numbered vendor name.", &kVendorRecord, kNotes};
// Stops the build when matchesTable rejects the notes against the record.
static_assert(records::matchesTable(kVendorNotes));

}  // namespace scalelink::records

SCALELINK_RECORD_CONVERTERS(Vendor, scalelink::records::kVendorRecord)
