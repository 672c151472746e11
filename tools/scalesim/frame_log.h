// The frames received, oldest first, at most a limit of them (the oldest
// dropped first). Their bytes lie back to back in one buffer that grows by
// doubling and is compacted in place once dropped frames fill half of it,
// so a frame logged costs a copy, not an allocation of its own. Not locked:
// the simulator guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "simulator.h"

namespace scalesim {

class FrameLog {
  public:
    explicit FrameLog(std::size_t limit) : m_limit(limit) {}  // 0: no limit

    void add(const FrameRecord& frame);
    std::vector<FrameRecord> frames() const;  // oldest first
    std::size_t size() const { return m_entries.size(); }
    void clear();

  private:
    struct Entry {
        FrameRecord header;  // every field but the bytes
        std::size_t offset = 0;
        std::size_t size = 0;
    };

    void makeRoom(std::size_t n);

    std::size_t m_limit;
    std::vector<Entry> m_entries;  // a ring from m_start once m_limit are kept
    std::size_t m_start = 0;
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_used = 0;  // m_bytes[0, m_used) holds the frames, and dropped ones
};

}  // namespace scalesim
