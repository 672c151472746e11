#include "text/field_splitter.h"

namespace scalelink::text {

void FieldSplitter::pushMore(std::size_t at, std::size_t size) const {
    more_.emplace_back(line_.data() + at, size);
    ++count_;
}

}  // namespace scalelink::text
