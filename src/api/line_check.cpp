// scalelink_check_line: the library's one line check (records/line_check),
// for hosts and tools that want to know before they write.
#include <cstddef>
#include <cstring>

#include "api/sized_struct.h"
#include "base/export_guard.h"
#include "base/last_error.h"
#include "catalog/data_types.h"
#include "platform/platform.h"
#include "records/line_check.h"
#include "scalelink.h"
#include "text/dbcs.h"
#include "text/field_splitter.h"
#include "text/text_helpers.h"

namespace {

using scalelink::records::LineVerdict;

// The host must give its code page: the least struct reaches it.
constexpr std::size_t kLeast =
    offsetof(scalelink_line_check_t, codePage) + sizeof(scalelink_line_check_t::codePage);

// The offset just past member m: a 4-byte member at offset 8 gives 12.
#define SCALELINK_END(m) (offsetof(scalelink_line_check_t, m) + sizeof(scalelink_line_check_t::m))
constexpr std::size_t kEnds[] = {
    SCALELINK_END(size),     SCALELINK_END(column),     SCALELINK_END(kind),
    SCALELINK_END(codePage), SCALELINK_END(columnName), SCALELINK_END(detail),
};
#undef SCALELINK_END

// The struct at out carries input as well as output: its codePage is read first, and the verdict
// is written over it at the end. Argument errors return -1 before any verdict is made.
int checkLine(int typeCode, const char* text, unsigned long textLen, const char* sep,
              scalelink_line_check_t* out, unsigned long size) {
    using namespace scalelink;
    // Must come before out->codePage is read below; kLeast is the size that reaches the end of
    // that member.
    if (!api::roomFor("check line", out, size, kLeast)) return -1;
    if (!text) {
        recordError(SCALELINK_E_BAD_ARGUMENT, "check line: no text (null)");
        return -1;
    }
    const catalog::DataType* type = catalog::findDataType(typeCode);
    const records::TypeNotes* notes = records::writableNotes(typeCode);
    // Both lookups are needed, since the notes are dereferenced and the type supplies keyWidth.
    if (!type || !notes) {
        recordError(
            SCALELINK_E_BAD_ARGUMENT,
            text::FormatText("check line: %d is no data type whose lines are written", typeCode));
        return -1;
    }
    const int codePage = out->codePage;
    const bool* lead = codePage == 0 ? text::leadBytes() : platform::leadByteTableOf(codePage);
    const std::string_view separator = text::separatorOf(sep);
    // The text ends at its first NUL or at textLen, whichever comes first, so it needs no
    // terminator: "AB\0CD" with textLen 5 is checked as "AB".
    const LineVerdict verdict = records::checkLine(
        *notes, type->keyWidth, std::string_view(text, ::strnlen(text, textLen)), separator, lead);

    scalelink_line_check_t filled{};
    filled.size = sizeof filled;
    filled.column = verdict.column;
    filled.kind = static_cast<int>(verdict.kind);
    filled.codePage = codePage;
    filled.columnName = verdict.columnName;
    // Copies at most one byte less than detail holds; the zeroed struct supplies the terminator.
    std::memcpy(filled.detail, verdict.detail.data(),
                std::min(verdict.detail.size(), sizeof filled.detail - 1));
    // Filled before the result is looked at, so a refused line also reports its column and kind.
    api::fillFitting(filled, kEnds, out, size);
    if (verdict.result == LineVerdict::kRefused) {
        // Takes the verdict's whole detail, not the copy that may have been cut to fit the struct.
        recordError(SCALELINK_E_BAD_FILE_LINE, verdict.detail);
    }
    return verdict.result;
}

}  // namespace

int SCALELINK_CALL scalelink_check_line(int typeCode, const char* text, unsigned long textLen,
                                        const char* sep, scalelink_line_check_t* out,
                                        unsigned long size) {
    return scalelink::guarded(-1,
                              [&] { return checkLine(typeCode, text, textLen, sep, out, size); });
}
