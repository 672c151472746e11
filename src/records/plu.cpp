// PLU record (data type 207), 68 bytes: number, item code, name, price,
// weight, six attributes and four flag bits. The writer puts flag bit 13 in
// column 27, behind twelve empty columns; the reader takes it from column 25,
// so a written line reads back with that bit clear.
#include <cstring>

#include "base/export_guard.h"
#include "records/codec.h"
#include "records/type_notes.h"
#include "scalelink.h"
#include "text/numbers.h"

namespace scalelink::records {
namespace {

using enum FieldType;

// The item code ends at byte 17, where the name starts, and the name ends at byte 45. No column
// covers byte 45 or bytes 52 and 53.
constexpr std::uint16_t kCode = 4;  // 13 digits, right-aligned, "0"-filled
constexpr std::uint16_t kCodeWidth = 13;
constexpr std::uint16_t kName = 17;
constexpr std::uint16_t kNameWidth = 28;
constexpr std::uint16_t kFlags = 60;

// The item code as the number its digits spell: leading zeros go.
void writeItemCode(const std::uint8_t* record, const WriteCol& col, LineWriter& out) {
    // The field has no terminator, so its length comes from col.arg. "0000000012345" is written as
    // 12345.
    const auto code = reinterpret_cast<const char*>(record + col.offset);
    out.appendInt(parseInt32(std::string_view(code, col.arg)));
}

// The column's bytes right-aligned in the field; a longer column keeps its
// first bytes.
void readItemCode(std::uint8_t* record, std::string_view column, const ReadCol& col,
                  const ReadContext&) {
    char* field = reinterpret_cast<char*>(record + col.offset);
    // The bytes in front of a shorter column are left alone, so they must already hold the "0"
    // fill from kRead. "12345" lands on the last five bytes, behind eight zeros. An empty or
    // absent column copies nothing and leaves thirteen zeros; the test for it also keeps a null
    // data pointer away from memcpy.
    if (column.size() >= col.width) {
        std::memcpy(field, column.data(), col.width);
    } else if (!column.empty()) {
        std::memcpy(field + (col.width - column.size()), column.data(), column.size());
    }
}

// An entry's place in this table is its column in the line, so inserting or removing one moves
// every column after it. The order is the line's, not the record's: column 3 comes from offset 58,
// column 4 from offset 46. A price stored as 1234 is written as 12.34.
constexpr WriteCol kWrite[] = {
    w::integer(U32, 0),      w::custom(writeItemCode, kCode, kCodeWidth),
    w::integer(U16, 58),     w::decimal(U32, 46, 2),
    w::integer(U8, 51),      w::integer(U16, 66),
    w::integer(U8, 50),      w::integer(U16, 64),
    w::integer(U16, 62),     w::decimal(U32, 54, 3),
    w::bit(U16, kFlags, 0),  w::bit(U16, kFlags, 1),
    w::bit(U16, kFlags, 5),  w::dbcsText(kName, kNameWidth),
    w::constant(""),         w::constant(""),
    w::constant(""),         w::constant(""),
    w::constant(""),         w::constant(""),
    w::constant(""),         w::constant(""),
    w::constant(""),         w::constant(""),
    w::constant(""),         w::constant(""),
    w::bit(U16, kFlags, 13),
};

// Here the column number is given in each entry that takes one. The two fills must stay ahead of
// the item code, whose step may write just part of its field. The columns rise from 1 to 25, as
// the unrolled reader's single pass along the line needs; columns 15 to 24 are skipped. The flag
// entries each set one bit and keep the others, so they rely on the flag word having been cleared.
constexpr ReadCol kRead[] = {
    r::fill(kCode, kCodeWidth, '0'), r::fill(kName, kNameWidth, ' '),
    r::integer(1, U32, 0),           r::custom(readItemCode, 2, kCode, kCodeWidth),
    r::integer(3, U16, 58),          r::decimal2(4, U32, 46),
    r::integer(5, U8, 51),           r::integer(6, U16, 66),
    r::integer(7, U8, 50),           r::integer(8, U16, 64),
    r::integer(9, U16, 62),          r::decimal3(10, U32, 54),
    r::bit(11, U16, kFlags, 0),      r::bit(12, U16, kFlags, 1),
    r::bit(13, U16, kFlags, 5),      r::spaceText(14, kName, kNameWidth),
    r::bit(25, U16, kFlags, 13),
};

}  // namespace

// The last field, the u16 at offset 66, ends at byte 68, the size given here.
constexpr RecordType kPluRecord{68, LineEnd::SeparatorCrLf, kWrite, kRead, 14, 0};

namespace {
constexpr const char* kEmpty = "Always empty.";
// The first number is the column BinToStr writes, the second the StrToBin column with the same
// value, 0 for none. They differ for the empty columns and for flag bit 13, which is 27 against
// 25.
constexpr ColumnNote kNotes[] = {
    note(1, 1, "number", "PLU number, the record's key."),
    note(2, 2, "item_code",
         "Item code: up to 13 digits, stored right-aligned and filled with \"0\"; written as "
         "the number its digits spell, so leading zeros go.")
        .writtenAs(form(ColumnKind::Integer, kCode, kCodeWidth))
        .readAs(form(ColumnKind::Text, kCode, kCodeWidth)),
    note(3, 3, "word_attribute_1", "Word attribute 1, carried for the scale."),
    note(4, 4, "price", "Price.", kMoneyUnit),
    note(5, 5, "byte_attribute_1", "Byte attribute 1, carried for the scale."),
    note(6, 6, "word_attribute_2", "Word attribute 2, carried for the scale."),
    note(7, 7, "byte_attribute_2", "Byte attribute 2, carried for the scale."),
    note(8, 8, "word_attribute_3", "Word attribute 3, carried for the scale."),
    note(9, 9, "word_attribute_4", "Word attribute 4, carried for the scale."),
    note(10, 10, "weight", "Weight.", kWeightUnit),
    note(11, 11, "flag_0", "Flag bit 0."),
    note(12, 12, "flag_1", "Flag bit 1."),
    note(13, 13, "flag_5", "Flag bit 5."),
    note(14, 14, "name", "Article name, space-padded to 28 bytes."),
    note(15, 0, "empty_15", kEmpty),
    note(16, 0, "empty_16", kEmpty),
    note(17, 0, "empty_17", kEmpty),
    note(18, 0, "empty_18", kEmpty),
    note(19, 0, "empty_19", kEmpty),
    note(20, 0, "empty_20", kEmpty),
    note(21, 0, "empty_21", kEmpty),
    note(22, 0, "empty_22", kEmpty),
    note(23, 0, "empty_23", kEmpty),
    note(24, 0, "empty_24", kEmpty),
    note(25, 0, "empty_25", "Always empty; a write takes flag bit 13 from this column."),
    note(26, 0, "empty_26", kEmpty),
    note(27, 25, "flag_13", "Flag bit 13. A write takes it from column 25, not from here."),
};
}  // namespace

// The extern declaration in type_notes.h gives this constant external linkage; without it a
// constexpr object would be local to this file.
constexpr TypeNotes kPluNotes{207,
                              "Price look-up record: one article with its item code, name, "
                              "price, weight, attributes and flags.",
                              &kPluRecord, kNotes};
// Compilation stops here if code 207 has no row in the data-type table or that row's record size
// is not 68.
static_assert(records::matchesTable(kPluNotes));

}  // namespace scalelink::records

// This stands outside the namespaces, so the record type is named in full.
SCALELINK_RECORD_CONVERTERS(Plu, scalelink::records::kPluRecord)
