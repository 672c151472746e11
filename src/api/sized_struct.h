// The one rule of the extension structs that start with their own size
// (scalelink_scale_info_t, scalelink_type_info_t, scalelink_column_info_t):
// the caller says how many bytes it has; fewer than the struct's least size
// (what its first version documents) fail with SCALELINK_E_BUFFER_TOO_SMALL
// and a null struct with SCALELINK_E_BAD_ARGUMENT, nothing written either
// way. Otherwise the library fills the whole members that fit in the bytes
// given, up to its own struct, and sets the size member to their extent: an
// older host gets its members, a newer one learns which this library filled.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>

#include "base/last_error.h"
#include "scalelink.h"
#include "text/text_helpers.h"

namespace scalelink::api {

// True when out can take a struct of at least `least` bytes; else records
// why (`what` names the call) and gives false.
inline bool roomFor(const char* what, const void* out, unsigned long size, std::size_t least) {
    if (!out) {
        recordError(SCALELINK_E_BAD_ARGUMENT, text::FormatText("%s: no struct (null)", what));
        return false;
    }
    if (size < least) {
        recordError(SCALELINK_E_BUFFER_TOO_SMALL,
                    text::FormatText("%s: %lu bytes given, %lu needed", what, size,
                                     static_cast<unsigned long>(least)));
        return false;
    }
    return true;
}

// Copies the whole members of `full` (member ends `ends`, ascending, the
// size member first) that fit in size bytes, with the size member set to
// their extent, and returns that extent. Call after roomFor.
template <class Struct>
int fillFitting(const Struct& full, std::span<const std::size_t> ends, void* out,
                unsigned long size) {
    static_assert(offsetof(Struct, size) == 0, "the size member comes first");
    std::size_t n = 0;
    for (std::size_t end : ends) {
        if (end <= size && end <= sizeof(Struct)) n = end;
    }
    Struct copy = full;
    copy.size = static_cast<decltype(copy.size)>(n);
    std::memcpy(out, &copy, n);
    return static_cast<int>(n);
}

}  // namespace scalelink::api
