// Byte buffers in tests: written as hex text, compared with both sides shown
// in hex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scalelink::test {

using Bytes = std::vector<std::uint8_t>;

// "02 0E 00" -> {0x02, 0x0E, 0x00}; blanks between bytes are optional.
inline Bytes fromHex(std::string_view hex) {
    Bytes out;
    int high = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

inline std::string toHex(const void* data, std::size_t len) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    auto p = static_cast<const std::uint8_t*>(data);
    std::string out;
    for (std::size_t i = 0; i < len; ++i) {
        if (i) out += ' ';
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 15];
    }
    return out;
}

inline std::string toHex(const Bytes& b) {
    return toHex(b.data(), b.size());
}

}  // namespace scalelink::test
