// Run message (data type 213), 100 bytes of text. The writer puts the
// constant "1" before the text and the reader takes the text from column 1,
// so a written line reads back as the message "1".
#include "base/export_guard.h"
#include "records/codec.h"
#include "records/type_notes.h"
#include "scalelink.h"

namespace scalelink::records {
namespace {

constexpr WriteCol kWrite[] = {w::constant("1"), w::dbcsText(0, 100)};
constexpr ReadCol kRead[] = {r::nulText(1, 0, 100)};

}  // namespace

constexpr RecordType kMsgRecord{100, LineEnd::CrLf, kWrite, kRead};

namespace {
constexpr ColumnNote kNotes[] = {
    note(1, 0, "one", "Always \"1\". A write takes the message from column 1."),
    note(2, 1, "text", "The message. A write takes it from column 1."),
};
}  // namespace

constexpr TypeNotes kMsgNotes{213, "The scale's run message: one text, with no key.", &kMsgRecord,
                              kNotes};
static_assert(records::matchesTable(kMsgNotes));

}  // namespace scalelink::records

SCALELINK_RECORD_CONVERTERS(Msg, scalelink::records::kMsgRecord)
