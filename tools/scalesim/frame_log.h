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
    explicit FrameLog(std::size_t limit) : limit_(limit) {}  // 0: no limit

    void add(const FrameRecord& frame);
    std::vector<FrameRecord> frames() const;  // oldest first
    std::size_t size() const { return entries_.size(); }
    void clear();

  private:
    struct Entry {
        FrameRecord header;  // every field but the bytes
        std::size_t offset = 0;
        std::size_t size = 0;
    };

    void makeRoom(std::size_t n);

    std::size_t limit_;
    std::vector<Entry> entries_;  // a ring from start_ once limit_ are kept
    std::size_t start_ = 0;
    std::vector<std::uint8_t> bytes_;
    std::size_t used_ = 0;  // bytes_[0, used_) holds the frames, and dropped ones
};

}  // namespace scalesim
