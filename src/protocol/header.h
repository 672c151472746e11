// The 8 command header bytes (CMDHEADER) by byte offset. They travel into
// bytes 7 to 14 of every request frame. The struct is packed, so fields are
// never reached through references to misaligned members.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "scalelink.h"

namespace scalelink::protocol {

inline constexpr std::size_t kHeaderSize = 8;
static_assert(sizeof(CMDHEADER) == kHeaderSize);

struct Header {
    std::uint8_t headByte = 0;
    std::uint16_t dataType = 0;
    std::uint16_t command = 0;
    std::uint16_t midWord = 1;
    std::uint8_t tailByte = 1;
};

inline Header loadHeader(const void* p) {
    auto b = static_cast<const std::uint8_t*>(p);
    return {b[0], loadLE16(b + 1), loadLE16(b + 3), loadLE16(b + 5), b[7]};
}

inline void storeHeader(void* p, const Header& h) {
    auto b = static_cast<std::uint8_t*>(p);
    b[0] = h.headByte;
    storeLE16(b + 1, h.dataType);
    storeLE16(b + 3, h.command);
    storeLE16(b + 5, h.midWord);
    b[7] = h.tailByte;
}

}  // namespace scalelink::protocol
