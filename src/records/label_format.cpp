// PLU label format (data type 208), 20 bytes: a label number, ten small
// settings and a word of three option codes. As for the default label, the
// writer shows setting 10 before setting 9 and the reader takes them in
// their own order.
#include "base/export_guard.h"
#include "records/codec.h"
#include "records/option_codes.h"
#include "records/type_notes.h"
#include "scalelink.h"

namespace scalelink::records {
namespace {

using enum FieldType;

// Converts between a 20-byte record and a line of fourteen columns, with one table for each
// direction. The tables pair the same column and offset everywhere except in columns 10 and 11,
// and kNotes records that crossing. The three option codes share the word at this offset.
constexpr std::uint16_t kOptions = 16;

// With 3 at offset 14 and 7 at offset 15, columns 10 and 11 show 7 and 3; kRead then stores 7 at
// 14 and 3 at 15.
constexpr WriteCol kWrite[] = {
    w::integer(S32, 0),       w::integer(U8, 4),        w::integer(S16, 6),
    w::integer(U8, 8),        w::integer(U8, 9),        w::integer(U8, 10),
    w::integer(U8, 11),       w::integer(U8, 12),       w::integer(U8, 13),
    w::integer(U8, 15),       w::integer(U8, 14),       optionWrite(kOptions, 0),
    optionWrite(kOptions, 1), optionWrite(kOptions, 2),
};
constexpr ReadCol kRead[] = {
    r::integer(1, S32, 0),       r::integer(2, U8, 4),        r::integer(3, S16, 6),
    r::integer(4, U8, 8),        r::integer(5, U8, 9),        r::integer(6, U8, 10),
    r::integer(7, U8, 11),       r::integer(8, U8, 12),       r::integer(9, U8, 13),
    r::integer(10, U8, 14),      r::integer(11, U8, 15),      optionRead(12, kOptions, 0),
    optionRead(13, kOptions, 1), optionRead(14, kOptions, 2),
};

}  // namespace

constexpr RecordType kLblFmtRecord{20, LineEnd::SeparatorCrLf, kWrite, kRead};

namespace {
// A "write" in these texts goes from line to record, the direction of kRead. The second number is
// the column it takes the setting from, hence 11 for setting 10.
constexpr ColumnNote kNotes[] = {
    note(1, 1, "number", "Label format number."),
    note(2, 2, "setting_1", "Setting 1."),
    note(3, 3, "setting_2", "Setting 2."),
    note(4, 4, "setting_3", "Setting 3."),
    note(5, 5, "setting_4", "Setting 4."),
    note(6, 6, "setting_5", "Setting 5."),
    note(7, 7, "setting_6", "Setting 6."),
    note(8, 8, "setting_7", "Setting 7."),
    note(9, 9, "setting_8", "Setting 8."),
    note(10, 11, "setting_10", "Setting 10. A write takes it from column 11."),
    note(11, 10, "setting_9", "Setting 9. A write takes it from column 10."),
    optionNote(12, kOptions, 0),
    optionNote(13, kOptions, 1),
    optionNote(14, kOptions, 2),
};
}  // namespace

constexpr TypeNotes kLblFmtNotes{208, "A PLU label format, with three option codes.",
                                 &kLblFmtRecord, kNotes};
// Checked while compiling: a false result stops the build.
static_assert(records::matchesTable(kLblFmtNotes));

}  // namespace scalelink::records

SCALELINK_RECORD_CONVERTERS(LblFmt, scalelink::records::kLblFmtRecord)
