#include "text/field_splitter.h"

namespace scalelink::text {

FieldSplitter::FieldSplitter(std::string_view line, std::string_view separator,
                             std::size_t maxPieces) {
    if (maxPieces == 0) return;
    if (separator.empty() || line.empty()) {
        push(line.data(), line.size());
        return;
    }
    const char* p = line.data();
    const char* const end = p + line.size();
    if (separator.size() == 1) {
        // The usual case. Columns are short, so a plain scan beats a call
        // per column.
        const char sep = separator[0];
        const char* start = p;
        for (; p != end; ++p) {
            if (*p != sep) continue;
            push(start, static_cast<std::size_t>(p - start));
            if (count_ == maxPieces) return;
            start = p + 1;
        }
        push(start, static_cast<std::size_t>(end - start));
        return;
    }
    std::size_t pos = 0;
    for (;;) {
        const std::size_t at = line.find(separator, pos);
        if (at == std::string_view::npos) break;
        push(line.data() + pos, at - pos);
        if (count_ == maxPieces) return;
        pos = at + separator.size();
    }
    push(line.data() + pos, line.size() - pos);
}

}  // namespace scalelink::text
