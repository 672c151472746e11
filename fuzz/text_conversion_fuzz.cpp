// Both text conversions on arbitrary bytes of every code page, through their
// exports: the input is exactly len bytes with no NUL after it and the
// buffer exactly dstLen bytes, so that a sanitizer sees any read or write
// past either. Their promises are checked too: a result within the buffer
// and terminated there, the last error cleared on success and one of the
// documented codes on failure, the count of characters the code page lacks
// given with replacement as without, and a line converted to a code page
// comes back as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "scalelink.h"
#include "text/code_page.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

constexpr int kCodePages[] = {1250,  1251,  1252, 1253, 1254, 1257, 28591,
                              28592, 28605, 932,  936,  949,  950,  437};

bool documented(int error) {
    return error == SCALELINK_E_BAD_TEXT || error == SCALELINK_E_UNMAPPABLE ||
           error == SCALELINK_E_BUFFER_TOO_SMALL || error == SCALELINK_E_BAD_ARGUMENT;
}

// A success: the text fits the buffer and ends there.
void requireDelivered(int result, const char* dst, unsigned long dstLen) {
    require(scalelink_last_error() == SCALELINK_E_NONE);
    require(static_cast<unsigned long>(result) < dstLen);
    require(dst[result] == '\0' && std::strlen(dst) == static_cast<std::size_t>(result));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int page = kCodePages[data[0] % std::size(kCodePages)];
    const std::uint8_t pick = data[1];
    const std::vector<char> in(data + 2, data + size);
    const std::size_t textLen = in.empty() ? 0 : ::strnlen(in.data(), in.size());
    // Mostly room enough; now and then a buffer sized near the text.
    const unsigned long dstLen = (pick & 0x80) ? (pick & 0x3F) : in.size() * 4 + 8;
    auto dst = std::make_unique<char[]>(dstLen ? dstLen : 1);

    if (pick & 1) {
        const int result = scalelink_text_from_scale(page, in.data(), in.size(), dst.get(), dstLen);
        if (result < 0) {
            require(result == -1 && documented(scalelink_last_error()));
            if (dstLen) require(dst[0] == '\0');
            return 0;
        }
        requireDelivered(result, dst.get(), dstLen);
        require(scalelink::text::invalidUtf8At({dst.get(), static_cast<std::size_t>(result)}) ==
                scalelink::text::kValidUtf8);
        return 0;
    }

    const bool replace = pick & 2;
    unsigned long unmappable = 99;
    const int flags = replace ? SCALELINK_TEXT_ALLOW_REPLACEMENT : 0;
    const int result =
        scalelink_text_to_scale(page | flags, in.data(), in.size(), dst.get(), dstLen, &unmappable);
    if (result < 0) {
        require(result == -1 && documented(scalelink_last_error()));
        if (dstLen) require(dst[0] == '\0');
        if (scalelink_last_error() == SCALELINK_E_UNMAPPABLE) require(!replace && unmappable > 0);
        return 0;
    }
    requireDelivered(result, dst.get(), dstLen);
    require(replace || unmappable == 0);
    if (unmappable != 0) return 0;
    // Without replacement, the bytes give back the line as it was.
    std::string back(in.size() * 4 + 8, '\0');
    const int n = scalelink_text_from_scale(page, dst.get(), static_cast<unsigned long>(result),
                                            back.data(), back.size());
    require(n == static_cast<int>(textLen));
    require(textLen == 0 || std::memcmp(back.data(), in.data(), textLen) == 0);
    return 0;
}
