// The command header's text forms: names ("PLU,WRITE") and five numbers.
// Its byte layout is protocol/header.h.
#pragma once

#include "protocol/header.h"

namespace scalelink::catalog {

// The header that a name form "TYPE,COMMAND" gives; false for an unknown
// name. Columns beyond the second are ignored.
bool headerFromNames(const char* text, unsigned long textLen, const char* sep,
                     protocol::Header* out);

}  // namespace scalelink::catalog
