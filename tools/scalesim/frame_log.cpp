#include "frame_log.h"

#include <algorithm>
#include <cstring>

namespace scalesim {

void FrameLog::add(const FrameRecord& f) {
    const std::size_t n = f.bytes.size();
    makeRoom(n);
    Entry* e = nullptr;
    if (m_limit == 0 || m_entries.size() < m_limit) {
        e = &m_entries.emplace_back();
    } else {
        // The oldest frame's place; its bytes are dropped with it.
        e = &m_entries[m_start];
        m_start = (m_start + 1) % m_limit;
    }
    FrameRecord& h = e->header;
    h.recordCount = f.recordCount;
    h.recordSize = f.recordSize;
    h.headByte = f.headByte;
    h.dataType = f.dataType;
    h.command = f.command;
    h.midWord = f.midWord;
    h.tailByte = f.tailByte;
    h.crcOk = f.crcOk;
    e->offset = m_used;
    e->size = n;
    if (n > 0) std::memcpy(m_bytes.data() + m_used, f.bytes.data(), n);
    m_used += n;
}

// Room for n more bytes at the end. The frames kept are the newest, so the
// bytes of dropped ones are all before the oldest kept.
void FrameLog::makeRoom(std::size_t n) {
    if (m_used + n <= m_bytes.size()) return;
    // Once the log is full, the frame added next drops the oldest.
    const bool full = m_limit > 0 && m_entries.size() == m_limit;
    std::size_t dropped = m_used;
    if (!m_entries.empty() && !full)
        dropped = m_entries[m_start].offset;
    else if (full && m_limit > 1)
        dropped = m_entries[(m_start + 1) % m_limit].offset;
    const std::size_t kept = m_used - dropped;
    if (dropped > 0 && dropped >= kept && kept + n <= m_bytes.size()) {
        std::memmove(m_bytes.data(), m_bytes.data() + dropped, kept);
        for (Entry& e : m_entries) e.offset = e.offset >= dropped ? e.offset - dropped : 0;
        m_used = kept;
        return;
    }
    m_bytes.resize(std::max(2 * m_bytes.size(), m_used + n));
}

std::vector<FrameRecord> FrameLog::frames() const {
    std::vector<FrameRecord> out;
    out.reserve(m_entries.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[(m_start + i) % m_entries.size()];
        FrameRecord& f = out.emplace_back(e.header);
        const auto from = m_bytes.begin() + static_cast<std::ptrdiff_t>(e.offset);
        f.bytes.assign(from, from + static_cast<std::ptrdiff_t>(e.size));
    }
    return out;
}

void FrameLog::clear() {
    m_entries.clear();
    m_start = 0;
    m_used = 0;
}

}  // namespace scalesim
