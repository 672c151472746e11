// Double-byte safe copies: a lead byte of the multibyte code page is copied
// only together with the byte after it, so no field ends in half a character.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace scalelink::text {

// The lead-byte table in force (null for a single-byte code page): that of
// the line whose transfer runs on this thread when its code page was set,
// else the process setting's.
const bool* leadBytes();

// The calling thread's choice of lead-byte table while a line's transfer
// runs on it. Plain data: thread-local storage without a destructor.
struct LineLeadBytes {
    bool set = false;             // false: the process setting applies
    const bool* table = nullptr;  // the line's table (null: single-byte)
};
// Puts choice in force on this thread; returns the one it replaces.
LineLeadBytes swapLineLeadBytes(LineLeadBytes choice);

// How many bytes a double-byte safe copy of at most n bytes of src takes:
// it stops at n, at the end of src, at a NUL, and before a lead byte whose
// second byte is missing (beyond n, beyond src, or NUL).
std::size_t dbcsSpan(std::string_view src, std::size_t n, const bool* lead);

// Copies that span into dst and sets the rest of the n bytes to NUL.
// Returns the bytes copied.
std::size_t dbcsCopy(char* dst, std::string_view src, std::size_t n, const bool* lead);

// dbcsCopy of the n bytes at p onto themselves: the bytes from the first NUL
// on, and a last lead byte whose second byte is missing, become NUL. Nothing
// changes without a table (null).
void dbcsTrim(char* p, std::size_t n, const bool* lead);

// The working copy of a converter's input line: at most textLen bytes of
// text (null: none), ending at the first NUL, double-byte safe.
std::string_view inputLine(const char* text, unsigned long textLen);
// The same with the lead-byte table already looked up (null: single-byte).
std::string_view inputLine(const char* text, unsigned long textLen, const bool* lead);

// The bytes of a NUL-padded field of width w up to its first NUL.
std::string_view fieldText(const void* field, std::size_t w);

// Whether no byte of the n at p has its high bit set. Every double-byte code
// page has its lead bytes at 0x81 and above, so such a text is copied the
// same under any lead-byte table: the table need not be looked up at all.
inline bool sevenBit(const char* p, std::size_t n) {
    std::uint64_t any = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        any |= word;
    }
    for (; i < n; ++i) any |= static_cast<unsigned char>(p[i]);
    return (any & 0x8080808080808080ull) == 0;
}

// The double-byte safe text of a NUL-padded field of width w: fieldText,
// without a last lead byte whose second byte is missing. The lead-byte table
// is looked up only for a text with high bytes.
std::string_view dbcsFieldText(const void* field, std::size_t w);

// inputLine, setting lead to the lead-byte table in force, or to null where
// the line has no high byte and no table can matter. Inline: every reader
// starts with it.
inline std::string_view inputLineAndTable(const char* text, unsigned long textLen,
                                          const bool*& lead) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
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

}  // namespace scalelink::text
