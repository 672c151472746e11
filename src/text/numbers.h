// Number reading and writing of the text forms. Reading follows the C library
// the line formats were made for (32-bit long, "." always), whatever the host
// process's locale or the platform's long.
#pragma once

#include <cstdint>
#include <string_view>

namespace scalelink::text {

// strtol(text, nullptr, 10) with a 32-bit long: white space, sign, digits;
// no digits give 0; beyond the range give the nearest limit.
std::int32_t parseInt32(std::string_view text);

// strtod(text, nullptr) restricted to decimal notation: white space, sign,
// digits with an optional "." and exponent; no number gives 0.
double parseDouble(std::string_view text);

// Converts toward zero, saturating outside the 64-bit range.
std::int64_t truncateToInt64(double value);

// Decimal column readers: the stored value of a text with 2 or 3 places,
// within the signed 32-bit range (beyond it, the nearest limit).
std::int64_t readDecimal2(std::string_view text);
std::int64_t readDecimal3(std::string_view text);

}  // namespace scalelink::text
