// Little-endian field access. Records and frames are read and written through
// these, never by casting a buffer to a packed struct.
#pragma once

#include <cstdint>

namespace scalelink {

inline std::uint16_t loadLE16(const void* p) {
    auto b = static_cast<const std::uint8_t*>(p);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

inline std::uint32_t loadLE32(const void* p) {
    auto b = static_cast<const std::uint8_t*>(p);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

inline void storeLE16(void* p, std::uint32_t v) {
    auto b = static_cast<std::uint8_t*>(p);
    b[0] = static_cast<std::uint8_t>(v);
    b[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void storeLE32(void* p, std::uint32_t v) {
    auto b = static_cast<std::uint8_t*>(p);
    b[0] = static_cast<std::uint8_t>(v);
    b[1] = static_cast<std::uint8_t>(v >> 8);
    b[2] = static_cast<std::uint8_t>(v >> 16);
    b[3] = static_cast<std::uint8_t>(v >> 24);
}

// Unsigned little-endian value of `width` bytes (0 to 4).
inline std::uint32_t loadLE(const void* p, int width) {
    auto b = static_cast<const std::uint8_t*>(p);
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[i];
    return v;
}

// The low `width` bytes (0 to 4) of v, little-endian.
inline void storeLE(void* p, int width, std::uint32_t v) {
    auto b = static_cast<std::uint8_t*>(p);
    for (int i = 0; i < width; ++i, v >>= 8) b[i] = static_cast<std::uint8_t>(v);
}

}  // namespace scalelink
