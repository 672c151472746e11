// The one check of a data line before it is written: whether each column
// holds what its type's reader takes (a number where a number goes, within
// the field's range) and whether the line has the write form or the read
// form of its type. Every host, the loaders and the text streams ask this
// check; the converters themselves stay lenient, as hosts call them on
// partial lines.
#pragma once

#include <string>
#include <string_view>

#include "records/type_notes.h"

namespace scalelink::records {

struct LineVerdict {
    static constexpr int kSound = 0;
    static constexpr int kWarned = 1;
    static constexpr int kRefused = -1;

    int result = kSound;
    // The first refusal, else the first warning: its column (from 1; 0 for
    // the whole line), that column's kind and name, and a sentence.
    int column = 0;
    ColumnKind kind = ColumnKind::None;
    const char* columnName = "";
    std::string detail;
};

// The notes of a data type whose lines a write takes (not a report, not the
// memory image), or null.
const TypeNotes* writableNotes(int code);

// Checks one line (its line end, if any, left off) of the type whose notes
// and key width are given; lead is the lead-byte table of the line's code
// page (null: single-byte).
LineVerdict checkLine(const TypeNotes& notes, int keyWidth, std::string_view line,
                      std::string_view separator, const bool* lead);

}  // namespace scalelink::records
