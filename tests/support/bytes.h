// Byte buffers in tests: written as hex text or built from readable pieces,
// printed as hex. Plain C++, so that the Windows host program shares it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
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

// The one hex printer of the tests: "02 0E 00".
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

// A piece of a record: raw bytes or the bytes of a text (no terminator).
struct Piece {
    Piece(std::initializer_list<int> raw) {
        for (int b : raw) bytes.push_back(static_cast<std::uint8_t>(b));
    }
    Piece(const char* text) : Piece(std::string_view(text)) {}
    Piece(std::string_view text) : bytes(text.begin(), text.end()) {}
    Piece(const std::string& text) : Piece(std::string_view(text)) {}
    Piece(const Bytes& raw) : bytes(raw) {}
    Bytes bytes;
};

// The pieces back to back, padded with `fill` up to `size` (when larger).
inline Bytes bytesOf(std::initializer_list<Piece> pieces, std::size_t size = 0,
                     std::uint8_t fill = 0) {
    Bytes out;
    for (const Piece& p : pieces) out.insert(out.end(), p.bytes.begin(), p.bytes.end());
    if (out.size() < size) out.resize(size, fill);
    return out;
}

// Little-endian bytes of a value.
inline Bytes le16(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}
inline Bytes le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

}  // namespace scalelink::test
