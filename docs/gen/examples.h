// Worked examples of the formats page: for each type, a line that
// StrToBin<stem> takes, what it makes of it, and the text that BinToStr<stem>
// writes of a record. Hex is bytes separated by blanks; "00*49" is 49 bytes
// of 00.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace scalelink::docs {

struct Example {
    int code;
    const char* line;        // the line StrToBin takes
    const char* lineRecord;  // hex: what StrToBin makes of it (a report's selector)
    const char* record;      // hex: the record BinToStr writes; null: lineRecord
    const char* text;        // what BinToStr writes; null: the record's data bytes (BRAM)
};

std::span<const Example> examples();

// The bytes of a hex text, or nullopt when it is malformed.
std::optional<std::vector<std::uint8_t>> parseHex(std::string_view hex);

// Runs an example both ways through the type's converters; the empty text
// when all agrees, else what went wrong.
std::string checkExample(const Example& e);

}  // namespace scalelink::docs
