/*
 * Resumes the lazy split at pos_ by substring search, until n pieces exist or the line ends.
 */
#include "text/field_splitter.h"

namespace scalelink::text {

void FieldSplitter::splitSlowly(std::size_t n) const {
    while (count_ < n) {
        const std::size_t end = line_.find(sep_, pos_);
        if (end == std::string_view::npos) {
            // After a trailing separator this piece is empty: "a;" split on ";" gives "a" and "".
            push(pos_, line_.size() - pos_);
            done_ = true;
            return;
        }
        push(pos_, end - pos_);
        pos_ = end + sep_.size();
    }
}

void FieldSplitter::pushMore(std::size_t at, std::size_t size) const {
    more_.emplace_back(line_.data() + at, size);
    ++count_;
}

}  // namespace scalelink::text
