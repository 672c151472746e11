// Double-byte safe copies: a lead byte of the multibyte code page is copied
// only together with the byte after it, so no field ends in half a character.
#pragma once

#include <cstddef>
#include <string_view>

namespace scalelink::text {

// The lead-byte table in force (null for a single-byte code page).
const bool* leadBytes();

// How many bytes a double-byte safe copy of at most n bytes of src takes:
// it stops at n, at the end of src, at a NUL, and before a lead byte whose
// second byte is missing (beyond n, beyond src, or NUL).
std::size_t dbcsSpan(std::string_view src, std::size_t n, const bool* lead);

// Copies that span into dst and sets the rest of the n bytes to NUL.
// Returns the bytes copied.
std::size_t dbcsCopy(char* dst, std::string_view src, std::size_t n, const bool* lead);

// The working copy of a converter's input line: at most textLen bytes of
// text (null: none), ending at the first NUL, double-byte safe.
std::string_view inputLine(const char* text, unsigned long textLen);
// The same with the lead-byte table already looked up (null: single-byte).
std::string_view inputLine(const char* text, unsigned long textLen, const bool* lead);

// The bytes of a NUL-padded field of width w up to its first NUL.
std::string_view fieldText(const void* field, std::size_t w);

}  // namespace scalelink::text
