// The three option codes that the default label and the label format pack
// into one word: 3-bit codes in bits 0-2, 3-5 and 6-8, shown in the line as
// small values through two fixed tables.
#pragma once

#include <cstdint>
#include <string_view>

#include "records/codec.h"
#include "records/type_notes.h"

namespace scalelink::records {

// The value a 3-bit code is written as.
int optionValueOf(unsigned code);
// The 3-bit code a value read from the line stores; 0 outside 0 to 7.
unsigned optionCodeOf(std::int32_t value);

// Column forms for option code k (0 to 2) of the u16 word at `off`.
void writeOptionCode(const std::uint8_t* record, const WriteCol& col, LineWriter& out);
void readOptionCode(std::uint8_t* record, std::string_view column, const ReadCol& col,
                    const ReadContext& ctx);

constexpr WriteCol optionWrite(std::uint16_t off, std::uint16_t k) {
    return w::custom(writeOptionCode, off, k);
}
constexpr ReadCol optionRead(std::uint8_t column, std::uint16_t off, std::uint16_t k) {
    return r::custom(readOptionCode, column, off, k);
}

// The note of the line column that shows option code k (0 to 2) of the word
// at `off`.
constexpr ColumnNote optionNote(std::uint8_t column, std::uint16_t off, std::uint16_t k) {
    constexpr const char* kNames[] = {"option_1", "option_2", "option_3"};
    const ColumnForm f = form(ColumnKind::Choice, static_cast<std::int16_t>(off), 2);
    return note(column, column, kNames[k],
                "Option code as a value 0 to 4 (3-bit codes 0, 1, 4, 5, 7); 5 to 7 store code 0.")
        .writtenAs(f)
        .readAs(f);
}

}  // namespace scalelink::records
