#include "text/field_splitter.h"

#include <cstring>

namespace scalelink::text {

FieldSplitter::FieldSplitter(std::string_view line, std::string_view separator) {
    if (separator.empty() || line.empty()) {
        push(line);
        return;
    }
    if (separator.size() == 1) {
        // The usual case: a scan for one byte.
        const char* p = line.data();
        const char* end = p + line.size();
        while (const void* hit = std::memchr(p, separator[0], static_cast<std::size_t>(end - p))) {
            const char* at = static_cast<const char*>(hit);
            push({p, static_cast<std::size_t>(at - p)});
            p = at + 1;
        }
        push({p, static_cast<std::size_t>(end - p)});
        return;
    }
    std::size_t pos = 0;
    for (;;) {
        const std::size_t p = line.find(separator, pos);
        if (p == std::string_view::npos) break;
        push(line.substr(pos, p - pos));
        pos = p + separator.size();
    }
    push(line.substr(pos));
}

void FieldSplitter::push(std::string_view piece) {
    if (count_ < kInline) {
        inline_[count_] = piece;
    } else {
        more_.push_back(piece);
    }
    ++count_;
}

std::string_view FieldSplitter::operator[](std::size_t i) const {
    if (i >= count_) return {};
    return i < kInline ? inline_[i] : more_[i - kInline];
}

}  // namespace scalelink::text
