// Texts in test messages with their control bytes visible. Plain C++, shared
// with the Windows host program.
#pragma once

#include <string>
#include <string_view>

#include "support/bytes.h"

namespace scalelink::test {

// "\r", "\n", "\t" and "\\" escaped, other bytes outside printable ASCII as
// "\xNN": two texts differ exactly when their visible forms differ.
inline std::string visible(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    out += "\\x" + toHex(&c, 1);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

}  // namespace scalelink::test
