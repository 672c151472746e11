#include "text/dbcs.h"

#include <bit>
#include <cstring>

#include "platform/platform.h"
#include "text/line_writer.h"

namespace scalelink::text {

const bool* leadBytes() {
    return platform::backend().leadByteTable();
}

std::size_t dbcsSpan(std::string_view src, std::size_t n, const bool* lead) {
    const std::size_t limit = src.size() < n ? src.size() : n;
    if (limit == 0) return 0;
    if (!lead) {
        // A single-byte code page: up to the first NUL.
        const void* nul = std::memchr(src.data(), 0, limit);
        return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - src.data()) : limit;
    }
    std::size_t i = 0;
    while (i < limit && src[i] != '\0') {
        if (lead[static_cast<unsigned char>(src[i])]) {
            if (i + 1 >= limit || src[i + 1] == '\0') break;
            i += 2;
        } else {
            ++i;
        }
    }
    return i;
}

std::size_t dbcsCopy(char* dst, std::string_view src, std::size_t n, const bool* lead) {
    const std::size_t len = dbcsSpan(src, n, lead);
    copyText(dst, src.data(), len);
    fillBytes(dst + len, 0, n - len);
    return len;
}

std::string_view inputLine(const char* text, unsigned long textLen) {
    const bool* lead = nullptr;
    return inputLineAndTable(text, textLen, lead);
}

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

}  // namespace

std::string_view inputLineAndTable(const char* text, unsigned long textLen, const bool*& lead) {
    lead = nullptr;
    if (!text) return {};
    // One pass, a word at a time, finds the first NUL and whether any byte
    // before it has its high bit set (no lead byte of any code page then).
    std::size_t n = 0;
    std::uint64_t high = 0;
    bool ended = false;
    if constexpr (std::endian::native == std::endian::little) {
        for (; n + 8 <= textLen; n += 8) {
            std::uint64_t word;
            std::memcpy(&word, text + n, 8);
            // The lowest flagged byte is the first NUL; borrows only flag
            // bytes above it.
            const std::uint64_t nul = (word - kOnes) & ~word & kHighs;
            if (nul) {
                const int before = std::countr_zero(nul) / 8;
                if (before) high |= word & (~std::uint64_t{0} >> (64 - 8 * before));
                n += static_cast<std::size_t>(before);
                ended = true;
                break;
            }
            high |= word;
        }
    }
    if (!ended) {
        for (; n < textLen && text[n] != '\0'; ++n) high |= static_cast<unsigned char>(text[n]);
    }
    const std::string_view line(text, n);
    if (!(high & kHighs)) return line;
    lead = leadBytes();
    return lead ? line.substr(0, dbcsSpan(line, line.size(), lead)) : line;
}

std::string_view inputLine(const char* text, unsigned long textLen, const bool* lead) {
    if (!text) return {};
    const std::string_view all(text, textLen);
    if (lead) return all.substr(0, dbcsSpan(all, textLen, lead));
    const void* nul = std::memchr(text, 0, textLen);
    return nul ? all.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text))
               : all;
}

std::string_view fieldText(const void* field, std::size_t w) {
    auto p = static_cast<const char*>(field);
    const void* nul = std::memchr(p, 0, w);
    return {p, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - p) : w};
}

}  // namespace scalelink::text

namespace scalelink::text {

std::string_view dbcsFieldText(const void* field, std::size_t w) {
    const std::string_view text = fieldText(field, w);
    if (sevenBit(text.data(), text.size())) return text;
    const bool* lead = leadBytes();
    return lead ? text.substr(0, dbcsSpan(text, text.size(), lead)) : text;
}

}  // namespace scalelink::text
