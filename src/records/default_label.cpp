// Default label (data type 243), 18 bytes: ten small settings and a word of
// three option codes. The writer shows setting 10 before setting 9 and the
// reader takes them in their own order, so a written line read back
// exchanges the two.
#include "base/export_guard.h"
#include "records/codec.h"
#include "records/option_codes.h"
#include "scalelink.h"

namespace scalelink::records {
namespace {

using enum FieldType;

constexpr std::uint16_t kOptions = 14;

constexpr WriteCol kWrite[] = {
    w::integer(U8, 0),        w::integer(U8, 2),        w::integer(S16, 4),
    w::integer(U8, 6),        w::constant("1"),         w::integer(U8, 7),
    w::integer(U8, 8),        w::integer(U8, 9),        w::integer(U8, 10),
    w::integer(U8, 12),       w::integer(U8, 11),       optionWrite(kOptions, 0),
    optionWrite(kOptions, 1), optionWrite(kOptions, 2),
};
constexpr ReadCol kRead[] = {
    r::integer(1, U8, 0),        r::integer(2, U8, 2),        r::integer(3, S16, 4),
    r::integer(4, U8, 6),        r::integer(6, U8, 7),        r::integer(7, U8, 8),
    r::integer(8, U8, 9),        r::integer(9, U8, 10),       r::integer(10, U8, 11),
    r::integer(11, U8, 12),      optionRead(12, kOptions, 0), optionRead(13, kOptions, 1),
    optionRead(14, kOptions, 2),
};

}  // namespace

constexpr RecordType kGnlRecord{18, LineEnd::SeparatorCrLf, kWrite, kRead};

}  // namespace scalelink::records

SCALELINK_RECORD_CONVERTERS(Gnl, scalelink::records::kGnlRecord)
