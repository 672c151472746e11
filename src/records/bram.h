// The scale memory that a BRAM image file stands for: the file's first byte
// is the block at kBramImageBase, and a whole-file load covers the addresses
// from there to kBramImageEnd.
#pragma once

#include <cstdint>

namespace scalelink::records {

inline constexpr std::int32_t kBramImageBase = 0x40000;
inline constexpr std::int32_t kBramImageEnd = 0x400000;

}  // namespace scalelink::records
