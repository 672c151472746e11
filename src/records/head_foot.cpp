// Head and foot (data type 211), 142 bytes: number u8, a reserved byte, the
// line-break mode (11: a break is 0x10 0x06; else 0x10), a code character
// ("0"-"9", "A"-"W" for the codes 0-32) and a 138-byte space-padded text.
// A record read from a line gets a space as its reserved byte, and the text
// is space-padded whatever the line holds.
#include "base/export_guard.h"
#include "records/codec.h"
#include "records/marked_text.h"
#include "records/type_notes.h"
#include "scalelink.h"
#include "text/dbcs.h"
#include "text/numbers.h"

namespace scalelink::records {
namespace {

using enum FieldType;

constexpr std::uint16_t kMode = 2;
constexpr std::uint16_t kCode = 3;
constexpr std::uint16_t kText = 4;
constexpr std::uint16_t kTextWidth = 138;
constexpr std::uint8_t kPairMode = 11;
constexpr std::uint8_t kSingleMode = 5;
constexpr int kLetterBias = 'A' - 10;

void writeMode(const std::uint8_t* record, const WriteCol& col, LineWriter& out) {
    out.append(record[col.offset] == kPairMode ? '1' : '0');
}

void readMode(std::uint8_t* record, std::string_view column, const ReadCol& col,
              const ReadContext&) {
    record[col.offset] = parseInt32(column) ? kPairMode : kSingleMode;
}

void writeCode(const std::uint8_t* record, const WriteCol& col, LineWriter& out) {
    const int c = record[col.offset];
    out.appendInt(c >= '0' && c <= '9' ? c - '0' : c - kLetterBias);
}

void readCode(std::uint8_t* record, std::string_view column, const ReadCol& col,
              const ReadContext&) {
    const auto n = static_cast<std::uint32_t>(parseInt32(column));
    std::uint32_t c = n;
    if (n <= 9) {
        c = '0' + n;
    } else if (n <= 32) {
        c = n + kLetterBias;
    }
    record[col.offset] = static_cast<std::uint8_t>(c);
}

// The break of the record's mode; any mode but 11 breaks with 0x10 alone.
// The text is space-padded, so its end is found with memchr, which beats a
// word-at-a-time scan over the whole width.
void writeText(const std::uint8_t* record, const WriteCol& col, LineWriter& out) {
    appendMarkedBreaks(out, fieldText(record + col.offset, col.arg),
                       record[kMode] == kPairMode ? kBreakPair : kBreak);
}

// The break of the mode column 2 gave (read before this one), unmarked
// straight into the field, made double-byte safe there and space-padded.
void readText(std::uint8_t* record, std::string_view column, const ReadCol& col,
              const ReadContext& ctx) {
    char* const field = reinterpret_cast<char*>(record + col.offset);
    const std::size_t n =
        unmarkBreaks(column, record[kMode] == kPairMode ? kBreakPair : kBreak, field, col.width);
    dbcsTrim(field, n, ctx.lead);
    fillBytes(field + n, ' ', col.width - n);
}

constexpr WriteCol kWrite[] = {w::integer(U8, 0), w::custom(writeMode, kMode),
                               w::custom(writeCode, kCode),
                               w::custom(writeText, kText, kTextWidth)};
constexpr ReadCol kRead[] = {r::set(U8, 1, ' '), r::integer(1, U8, 0),
                             r::custom(readMode, 2, kMode), r::custom(readCode, 3, kCode),
                             r::custom(readText, 4, kText, kTextWidth)};

}  // namespace

constexpr RecordType kHeadFootRecord{142, LineEnd::CrLf, kWrite, kRead};

namespace {
constexpr ColumnForm kModeForm = form(ColumnKind::Flag, kMode, 1);
constexpr ColumnForm kCodeForm = form(ColumnKind::Integer, kCode, 1).within(0, 32);
constexpr ColumnForm kTextForm = form(ColumnKind::Text, kText, kTextWidth);
constexpr ColumnNote kNotes[] = {
    note(1, 1, "number", "Head and foot number."),
    note(2, 2, "break_mode",
         "Line-break mode: 1 when a break is the two bytes 10 06 (mode byte 11), 0 when it is "
         "10 alone (mode byte 5).")
        .writtenAs(kModeForm)
        .readAs(kModeForm),
    note(3, 3, "code", "Code 0 to 32, stored as the character \"0\" to \"9\" or \"A\" to \"W\".")
        .writtenAs(kCodeForm)
        .readAs(kCodeForm),
    note(4, 4, "text", "Text, space-padded to 138 bytes; \"<br>\" is a line break of the mode.")
        .writtenAs(kTextForm)
        .readAs(kTextForm),
};
}  // namespace

constexpr TypeNotes kHeadFootNotes{
    211, "A numbered head or foot text with its line-break mode and code.", &kHeadFootRecord,
    kNotes};
static_assert(records::matchesTable(kHeadFootNotes));

}  // namespace scalelink::records

SCALELINK_RECORD_CONVERTERS(HeadFoot, scalelink::records::kHeadFootRecord)
