#include "protocol/crc16.h"

#include "base/export_guard.h"
#include "scalelink.h"

namespace scalelink::protocol {

// Bit by bit, most significant bit first; frames are at most 2 KiB, so a
// table buys nothing that matters.
std::uint16_t crc16(const void* data, std::size_t len) {
    auto p = static_cast<const std::uint8_t*>(data);
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < len; ++i) {
        crc ^= static_cast<std::uint32_t>(p[i]) << 8;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
        }
    }
    return static_cast<std::uint16_t>(crc);
}

}  // namespace scalelink::protocol

int SCALELINK_CALL CalcCRC16(const void* data, unsigned long len) {
    return scalelink::guarded(
        0, [&] { return data ? static_cast<int>(scalelink::protocol::crc16(data, len)) : 0; });
}
