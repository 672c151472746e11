// CRC-16 of the scale protocol (polynomial 0x1021, initial value 0, most
// significant bit first, no reflection, no final XOR: CRC-16/XMODEM).
#pragma once

#include <cstddef>
#include <cstdint>

namespace scalelink::protocol {

// Bit by bit, most significant bit first; frames are at most 2 KiB, so a
// table buys nothing that matters. Inline, so that the simulator, which
// links the library's internals beside its public exports, never takes a
// second copy of CalcCRC16 with it.
inline std::uint16_t crc16(const void* data, std::size_t len) {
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

// Frames carry the CRC high byte first.
inline void putCrc(std::uint8_t* at, std::uint16_t crc) {
    at[0] = static_cast<std::uint8_t>(crc >> 8);
    at[1] = static_cast<std::uint8_t>(crc);
}

inline bool crcMatches(const std::uint8_t* at, std::uint16_t crc) {
    return at[0] == static_cast<std::uint8_t>(crc >> 8) && at[1] == static_cast<std::uint8_t>(crc);
}

}  // namespace scalelink::protocol
