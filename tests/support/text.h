// Texts in test messages with their control bytes visible. Plain C++, shared
// with the Windows host program.
#pragma once

#include <string>
#include <string_view>

namespace scalelink::test {

// "\r", "\n", "\t" and "\\" escaped, other bytes outside printable ASCII as
// "\xNN": two texts differ exactly when their visible forms differ.
inline std::string visible(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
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
                    out += "\\x";
                    out += kDigits[c >> 4];
                    out += kDigits[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

}  // namespace scalelink::test
