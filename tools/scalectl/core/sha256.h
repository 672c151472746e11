// SHA-256 as 64 lowercase hex digits (backup manifests check themselves with it).
#pragma once

#include <string>
#include <string_view>

namespace scalectl {

std::string sha256Hex(std::string_view bytes);

}  // namespace scalectl
