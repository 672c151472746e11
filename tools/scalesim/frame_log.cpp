#include "frame_log.h"

#include <algorithm>
#include <cstring>

namespace scalesim {

void FrameLog::add(const FrameRecord& f) {
    const std::size_t n = f.bytes.size();
    makeRoom(n);
    Entry* e = nullptr;
    if (limit_ == 0 || entries_.size() < limit_) {
        e = &entries_.emplace_back();
    } else {
        // The oldest frame's place; its bytes are dropped with it.
        e = &entries_[start_];
        start_ = (start_ + 1) % limit_;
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
    e->offset = used_;
    e->size = n;
    if (n > 0) std::memcpy(bytes_.data() + used_, f.bytes.data(), n);
    used_ += n;
}

// Room for n more bytes at the end. The frames kept are the newest, so the
// bytes of dropped ones are all before the oldest kept.
void FrameLog::makeRoom(std::size_t n) {
    if (used_ + n <= bytes_.size()) return;
    // Once the log is full, the frame added next drops the oldest.
    const bool full = limit_ > 0 && entries_.size() == limit_;
    std::size_t dropped = used_;
    if (!entries_.empty() && !full)
        dropped = entries_[start_].offset;
    else if (full && limit_ > 1)
        dropped = entries_[(start_ + 1) % limit_].offset;
    const std::size_t kept = used_ - dropped;
    if (dropped > 0 && dropped >= kept && kept + n <= bytes_.size()) {
        std::memmove(bytes_.data(), bytes_.data() + dropped, kept);
        for (Entry& e : entries_) e.offset = e.offset >= dropped ? e.offset - dropped : 0;
        used_ = kept;
        return;
    }
    bytes_.resize(std::max(2 * bytes_.size(), used_ + n));
}

std::vector<FrameRecord> FrameLog::frames() const {
    std::vector<FrameRecord> out;
    out.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[(start_ + i) % entries_.size()];
        FrameRecord& f = out.emplace_back(e.header);
        const auto from = bytes_.begin() + static_cast<std::ptrdiff_t>(e.offset);
        f.bytes.assign(from, from + static_cast<std::ptrdiff_t>(e.size));
    }
    return out;
}

void FrameLog::clear() {
    entries_.clear();
    start_ = 0;
    used_ = 0;
}

}  // namespace scalesim
