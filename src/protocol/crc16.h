// CRC-16 of the scale protocol (polynomial 0x1021, initial value 0, most
// significant bit first, no reflection, no final XOR: CRC-16/XMODEM).
#pragma once

#include <cstddef>
#include <cstdint>

namespace scalelink::protocol {

std::uint16_t crc16(const void* data, std::size_t len);

// Frames carry the CRC high byte first.
inline void putCrc(std::uint8_t* at, std::uint16_t crc) {
    at[0] = static_cast<std::uint8_t>(crc >> 8);
    at[1] = static_cast<std::uint8_t>(crc);
}

inline bool crcMatches(const std::uint8_t* at, std::uint16_t crc) {
    return at[0] == static_cast<std::uint8_t>(crc >> 8) && at[1] == static_cast<std::uint8_t>(crc);
}

}  // namespace scalelink::protocol
