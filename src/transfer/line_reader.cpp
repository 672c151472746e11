#include "transfer/line_reader.h"

#include <algorithm>
#include <cstring>

namespace scalelink::transfer {

LineReader::LineReader(std::FILE* f, std::size_t bufferSize)
    : m_file(f),
      m_size(bufferSize > 0 ? bufferSize : 1),
      m_buffer(std::make_unique<char[]>(m_size)) {}

void LineReader::rewind() {
    std::rewind(m_file);
    m_at = m_end = 0;
}

bool LineReader::fill() {
    m_at = 0;
    m_end = std::fread(m_buffer.get(), 1, m_size, m_file);
    return m_end > 0;
}

LineRead LineReader::next(std::string& line) {
    line.clear();
    std::size_t length = 0;  // bytes of the line so far, kept or not
    char last = 0;           // its last byte: a CR before the LF is dropped
    bool nul = false;
    bool ended = false;
    while (m_at < m_end || fill()) {
        const char* start = m_buffer.get() + m_at;
        const std::size_t available = m_end - m_at;
        const auto* lf = static_cast<const char*>(std::memchr(start, '\n', available));
        const std::size_t take = lf ? static_cast<std::size_t>(lf - start) : available;
        if (take > 0) {
            nul = nul || std::memchr(start, '\0', take) != nullptr;
            last = start[take - 1];
            // One byte past the limit is kept for the CR of a CR LF.
            const std::size_t room = kMaxFileLine + 1 - std::min(line.size(), kMaxFileLine + 1);
            line.append(start, std::min(take, room));
            length += take;
        }
        m_at += take + (lf ? 1 : 0);
        if (lf) {
            ended = true;
            break;
        }
    }
    if (!ended && length == 0) return LineRead::End;
    if (ended && last == '\r' && length > 0) {
        --length;
        if (line.size() > length) line.pop_back();
    }
    if (length > kMaxFileLine) {
        line.resize(kMaxFileLine);
        return LineRead::TooLong;
    }
    return nul ? LineRead::HasNul : LineRead::Line;
}

}  // namespace scalelink::transfer
