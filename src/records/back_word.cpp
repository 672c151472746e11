// Back-word texts. Inform (data type 830), 22 bytes: a word packing two
// numbers as first + 100 x second, and a 20-byte space-padded text. Style
// (data type 831), 42 bytes: the word 1 and a 40-byte space-padded text.
// Both readers refuse a line of fewer than two columns with 0.
#include "base/export_guard.h"
#include "records/codec.h"
#include "records/type_notes.h"
#include "scalelink.h"
#include "text/numbers.h"

namespace scalelink::records {
namespace {

using enum FieldType;

constexpr std::int64_t kPacking = 100;

// The packed word's first (arg 0) or second (arg 1) number; C division, so
// a negative word gives negative numbers.
void writePackedNumber(const std::uint8_t* record, const WriteCol& col, LineWriter& out) {
    const std::int64_t word = loadField(record, col.offset, S16);
    out.appendInt(col.arg ? word / kPacking : word % kPacking);
}

// Column 3 packed into the word that column 1 filled: the low 16 bits of
// first + 100 x second are those of the first's low 16 bits + 100 x second.
void addSecondNumber(std::uint8_t* record, std::string_view second, const ReadCol& col,
                     const ReadContext&) {
    storeField(record, col.offset, S16,
               loadField(record, col.offset, S16) + kPacking * parseInt32(second));
}

constexpr WriteCol kInformWrite[] = {w::custom(writePackedNumber, 0, 0), w::text(2, 20),
                                     w::custom(writePackedNumber, 0, 1)};
constexpr ReadCol kInformRead[] = {r::integer(1, S16, 0), r::spaceText(2, 2, 20),
                                   r::custom(addSecondNumber, 3, 0)};

constexpr WriteCol kStyleWrite[] = {w::constant("1"), w::text(2, 40)};
constexpr ReadCol kStyleRead[] = {r::set(U16, 0, 1), r::spaceText(2, 2, 40)};

}  // namespace

constexpr RecordType kBackWordRecord{22, LineEnd::Separator, kInformWrite, kInformRead, 2, 0};
constexpr RecordType kBackStyleRecord{42, LineEnd::Separator, kStyleWrite, kStyleRead, 2, 0};

namespace {
// Both numbers live in the one signed word: first in -99 to 99, second in
// -327 to 327.
constexpr ColumnForm kPacked = form(ColumnKind::Integer, 0, 2, 0, true);
constexpr ColumnForm kFirst = kPacked.within(-99, 99);
constexpr ColumnForm kSecond = kPacked.within(-327, 327);
constexpr ColumnNote kInformNotes[] = {
    note(1, 1, "first_number",
         "First number: the packed word modulo 100. The word is first + 100 x second.")
        .writtenAs(kFirst)
        .readAs(kFirst),
    note(2, 2, "text", "Back-word text, space-padded to 20 bytes."),
    note(3, 3, "second_number", "Second number: the packed word divided by 100.")
        .writtenAs(kSecond)
        .readAs(kSecond),
};
constexpr ColumnNote kStyleNotes[] = {
    note(1, 0, "one", "Always \"1\"; a write stores 1 whatever the column holds."),
    note(2, 2, "text", "Style text, space-padded to 40 bytes."),
};
}  // namespace

constexpr TypeNotes kBackWordNotes{830,
                                   "A back-word text with two small numbers packed in one word.",
                                   &kBackWordRecord, kInformNotes};
static_assert(records::matchesTable(kBackWordNotes));
constexpr TypeNotes kBackStyleNotes{831, "A back-word style text.", &kBackStyleRecord, kStyleNotes};
static_assert(records::matchesTable(kBackStyleNotes));

}  // namespace scalelink::records

SCALELINK_RECORD_CONVERTERS(BackWord830, scalelink::records::kBackWordRecord)
SCALELINK_RECORD_CONVERTERS(BackStyle831, scalelink::records::kBackStyleRecord)
