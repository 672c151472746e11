#include "protocol/crc16.h"

#include <array>

#include "export_guard.h"
#include "scalelink.h"

namespace scalelink::protocol {

namespace {

// The bitwise definition, run once per byte value at compile time.
constexpr std::array<std::uint16_t, 256> kTable = [] {
    std::array<std::uint16_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned crc = b << 8;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
        t[b] = static_cast<std::uint16_t>(crc);
    }
    return t;
}();

}  // namespace

std::uint16_t crc16(const void* data, std::size_t len) {
    auto p = static_cast<const std::uint8_t*>(data);
    unsigned crc = 0;
    for (std::size_t i = 0; i < len; ++i)
        crc = ((crc << 8) & 0xFFFF) ^ kTable[((crc >> 8) ^ p[i]) & 0xFF];
    return static_cast<std::uint16_t>(crc);
}

}  // namespace scalelink::protocol

int SCALELINK_CALL CalcCRC16(const void* data, unsigned long len) {
    return scalelink::guarded(
        0, [&] { return data ? static_cast<int>(scalelink::protocol::crc16(data, len)) : 0; });
}
