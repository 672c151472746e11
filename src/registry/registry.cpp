#include "registry/registry.h"

#include <array>
#include <atomic>

#include "catalog/data_types.h"
#include "registry/frame_family.h"

namespace scalelink::registry {

namespace {

// keyOffset, keyWidth, recordsPerFrame, keyStep, recordSize, the converters
// and the family members of the record size.
#define SCALELINK_HANDLER_ROW(code, name, keyWidth, keyStep, perFrame, size, readOnce, kind, \
                              perReply, Reader, Writer)                                      \
    HandlerRow{code,                                                                         \
               {0, keyWidth, perFrame, keyStep, size, StrToBin##Reader, BinToStr##Writer,    \
                &buildFramesOf<size>, &parseReplyOf<size>}},

const std::array kRows{SCALELINK_DATA_TYPES(SCALELINK_HANDLER_ROW)};

#undef SCALELINK_HANDLER_ROW

// The rows are constant; registering only marks them present. Flags rather
// than a growing map keep lookups safe while another thread registers again.
std::array<std::atomic<bool>, kRows.size()> gRegistered{};

}  // namespace

std::span<const HandlerRow> registrationTable() {
    return kRows;
}

bool RegisterHandlers(int scaleType) {
    if (scaleType != 6) return true;
    for (auto& flag : gRegistered) flag.store(true, std::memory_order_release);
    return true;
}

const FILEHANDLER* findHandler(int code) {
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        if (kRows[i].code == code) {
            return gRegistered[i].load(std::memory_order_acquire) ? &kRows[i].handler : nullptr;
        }
    }
    return nullptr;
}

std::size_t registeredCount() {
    std::size_t n = 0;
    for (const auto& flag : gRegistered) n += flag.load(std::memory_order_acquire) ? 1 : 0;
    return n;
}

void clearRegistry() {
    for (auto& flag : gRegistered) flag.store(false, std::memory_order_release);
}

}  // namespace scalelink::registry
