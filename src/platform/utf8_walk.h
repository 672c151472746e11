// The walk from UTF-8 to a code page that both backends' converters take:
// ASCII passes as it is, every other character goes alone to the system's
// converter, so that the first one the code page lacks is named by its
// offset.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace scalelink::platform {

// The bytes of one UTF-8 character from its first byte (the text is valid).
inline std::size_t utf8Length(unsigned char first) {
    return first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
}

// encode(character, n, bytes, cap) writes the code page's bytes of the n
// bytes of one UTF-8 character into bytes (cap of them at most) and gives
// how many, or 0 when the code page lacks the character. out is appended to.
template <class Encode>
TextResult encodeEachCharacter(std::string_view utf8, bool replace, std::string& out,
                               Encode&& encode) {
    TextResult result;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t n = std::min(utf8Length(c), utf8.size() - i);
        char bytes[8];
        const std::size_t len = encode(utf8.data() + i, n, bytes, sizeof bytes);
        if (len == 0) {
            if (result.unmappable++ == 0) result.offset = i;
            if (replace) out += '?';
        } else {
            out.append(bytes, len);
        }
        i += n;
    }
    if (result.unmappable > 0) result.status = TextResult::kUnmappable;
    return result;
}

}  // namespace scalelink::platform
