#include "text/dbcs.h"

#include <bit>
#include <cstring>

#include "platform/platform.h"
#include "text/line_writer.h"

namespace scalelink::text {

namespace {
thread_local LineLeadBytes tLineLeadBytes{};
}  // namespace

const bool* leadBytes() {
    const LineLeadBytes& line = tLineLeadBytes;
    return line.set ? line.table : platform::backend().leadByteTable();
}

LineLeadBytes swapLineLeadBytes(LineLeadBytes choice) {
    const LineLeadBytes previous = tLineLeadBytes;
    tLineLeadBytes = choice;
    return previous;
}

std::size_t dbcsSpan(std::string_view src, std::size_t n, const bool* lead) {
    const std::size_t limit = src.size() < n ? src.size() : n;
    // Returns before src.data(), which may be null for an empty view, reaches memchr.
    if (limit == 0) return 0;
    if (!lead) {
        // A single-byte code page: up to the first NUL.
        const void* nul = std::memchr(src.data(), 0, limit);
        return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - src.data()) : limit;
    }
    std::size_t i = 0;
    while (i < limit && src[i] != '\0') {
        if (lead[static_cast<unsigned char>(src[i])]) {
            // An unpaired lead byte ends the span before itself: if 0x81 is a lead byte, the bytes
            // 0x41 0x81 0x42 give 1 for n = 2 and 3 for n = 3.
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
    // The span never exceeds n, so n - len cannot wrap; when they are equal, dst gets no NUL.
    fillBytes(dst + len, 0, n - len);
    return len;
}

void dbcsTrim(char* p, std::size_t n, const bool* lead) {
    if (!lead) return;
    const std::size_t kept = dbcsSpan({p, n}, n, lead);
    fillBytes(p + kept, 0, n - kept);
}

std::string_view inputLine(const char* text, unsigned long textLen) {
    const bool* lead = nullptr;
    return inputLineAndTable(text, textLen, lead);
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
    // The text holds no NUL, so the span can drop only a last, unpaired lead byte.
    return lead ? text.substr(0, dbcsSpan(text, text.size(), lead)) : text;
}

}  // namespace scalelink::text
