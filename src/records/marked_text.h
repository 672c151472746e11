// Column forms for texts with line breaks, which advertisement, store name,
// head and foot and extra text share (offset, width in arg or width).
#pragma once

#include <cstdint>
#include <string_view>

#include "records/codec.h"
#include "text/line_breaks.h"

namespace scalelink::records {

// the field double-byte safe, up to its first NUL, breaks marked;
void writeDbcsTextMarked(const std::uint8_t* record, const WriteCol& col, LineWriter& out);
// the field up to its first NUL, breaks marked;
void writeTextMarked(const std::uint8_t* record, const WriteCol& col, LineWriter& out);
// breaks unmarked, then a NUL-padded double-byte safe text;
void readNulTextMarked(std::uint8_t* record, std::string_view column, const ReadCol& col,
                       const ReadContext& ctx);
// breaks unmarked, then the bytes as they are, NUL-padded, no terminator.
void readRawTextMarked(std::uint8_t* record, std::string_view column, const ReadCol& col,
                       const ReadContext& ctx);

}  // namespace scalelink::records
