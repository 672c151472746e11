// Text between a UTF-8 host and a scale's code page: UTF-8 checked here, the
// code pages converted by the system's converter (platform).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace scalelink::text {

inline constexpr std::size_t kValidUtf8 = static_cast<std::size_t>(-1);

// The offset of the first byte of utf8 that starts no valid character
// (a stray trail byte, a cut sequence, an overlong form, a surrogate, a code
// point above U+10FFFF), or kValidUtf8.
std::size_t invalidUtf8At(std::string_view utf8);

// The code page 0 stands for: SCALELINK_CODEPAGE, else the system's ANSI code
// page; 0 when neither names one. Any other page is itself.
int resolvedCodePage(int page);

// UTF-8 to the code page, or back; the result of the system's converter,
// after the UTF-8 check (kBadInput with the offset for invalid UTF-8).
platform::TextResult toCodePage(int page, std::string_view utf8, bool replace, std::string& out);
platform::TextResult fromCodePage(int page, std::string_view bytes, std::string& out);

}  // namespace scalelink::text
