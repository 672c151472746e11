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

// Copies the whole fields of `full` (a struct whose member ends are `ends`,
// ascending, its size last) that fit in size bytes, sets the size field to their extent and
// returns it; -1 with nothing written when size cannot hold the size field.
int copyFitting(const void* full, std::span<const std::size_t> ends, void* out, unsigned long size);

}  // namespace scalelink::api
