#include "text/field_splitter.h"

namespace scalelink::text {

void FieldSplitter::splitSlowly(std::size_t n) const {
    while (m_count < n) {
        const std::size_t end = m_line.find(m_sep, m_pos);
        if (end == std::string_view::npos) {
            push(m_pos, m_line.size() - m_pos);
            m_done = true;
            return;
        }
        push(m_pos, end - m_pos);
        m_pos = end + m_sep.size();
    }
}

void FieldSplitter::pushMore(std::size_t at, std::size_t size) const {
    m_more.emplace_back(m_line.data() + at, size);
    ++m_count;
}

}  // namespace scalelink::text
