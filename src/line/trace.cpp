#include "line/trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace scalelink::line {

bool traceEnabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("SCALELINK_TRACE");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    return enabled;
}

void traceBytes(int handle, bool sent, const char* data, int len) {
    if (len <= 0 || !data) return;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string line = "scalelink " + std::to_string(handle) + (sent ? " > " : " < ");
    line.reserve(line.size() + static_cast<std::size_t>(len) * 3 + 1);
    for (int i = 0; i < len; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        line += kHex[b >> 4];
        line += kHex[b & 15];
        line += i + 1 < len ? ' ' : '\n';
    }
    // One write per line, so lines of several threads do not interleave.
    std::fputs(line.c_str(), stderr);
}

}  // namespace scalelink::line
