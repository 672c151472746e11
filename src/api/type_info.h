// What the library knows about its data types and reports, gathered from the
// one data-type table and the notes beside each codec table: the facts behind scalelink_type_info
// and scalelink_column_info, for the exports and for the programs that generate documents from
// them.
#pragma once

#include <cstddef>
#include <optional>

#include "records/type_notes.h"
#include "scalelink.h"

namespace scalelink::api {

// Types in catalogue order.
std::size_t typeCount();
// The type at index, or nullopt out of range.
std::optional<scalelink_type_info_t> typeInfo(std::size_t index);
// The notes of a type code, or null.
const records::TypeNotes* notesOf(int code);
// Column index of a type code, or nullopt for an unknown code or index.
std::optional<scalelink_column_info_t> columnInfo(int code, std::size_t index);

}  // namespace scalelink::api
