// The barcode record (number, type index, 18 bytes of text) and its line,
// whose type column is a name from the library's table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/bytes.h"
#include "support/converters.h"

namespace scalelink::cases {

// Holds table-driven cases for both directions of the barcode converter, with the expected results
// written out in full. The barcode() helper builds the binary side for both tables, as the input
// of a write case and the expected result of a read case. A read case may name its own separator
// as a last member.
constexpr std::size_t kBarcodeSize = 20;

// The type index is taken as given, without a range check, so that records with indexes outside
// the name table, such as 6 or 200, can be built.
inline test::Bytes barcode(std::uint8_t number, std::uint8_t type, std::string_view text) {
    return test::bytesOf({{number, type}, std::string(text)}, kBarcodeSize);
}

// Indexes 0 to 5 have names, and anything above gives an empty column instead of an error. A name
// is written without quoting, so "CODE 25, Wide" takes up two columns of a comma line.
inline const test::WriteCase kBarcodeWrites[] = {
    {"worked example", barcode(5, 1, "ABC"), "5,EAN13,ABC,,,,,,\r\n"},
    {"index 0", barcode(1, 0, "1"), "1,EAN 8,1,,,,,,\r\n"},
    {"name holding the separator", barcode(1, 3, "1"), "1,CODE 25, Wide,1,,,,,,\r\n"},
    {"index 5", barcode(1, 5, "1"), "1,EAN 13+5,1,,,,,,\r\n"},
    {"6: not in the table", barcode(5, 6, "ABC"), "5,,ABC,,,,,,\r\n"},
    {"9 writes no name", barcode(5, 9, "ABC"), "5,,ABC,,,,,,\r\n"},
    {"200, unsigned", barcode(5, 200, "ABC"), "5,,ABC,,,,,,\r\n"},
    {"18-byte text", barcode(7, 2, std::string(18, '9')),
     "7,CODE 25 Narrow," + std::string(18, '9') + ",,,,,,\r\n"},

};

// A name that is not found is stored as 6, one past the last index. With commas, "CODE 25, Wide"
// splits into two columns, so the type becomes 6 and " Wide" lands in the text. With ";" the name
// stays whole and gives 3.
inline const test::ReadCase kBarcodeReads[] = {
    {"exact name", "5,EAN13,ABC", barcode(5, 1, "ABC")},
    {"case ignored", "5,ean13,ABC", barcode(5, 1, "ABC")},
    {"case ignored, longer name", "5,code 25 narrow,A", barcode(5, 2, "A")},
    {"punctuation must match", "5,EAN-13,ABC", barcode(5, 6, "ABC")},
    {"blanks must match", "5,EAN13 ,ABC", barcode(5, 6, "ABC")},
    {"name split at its comma", "5,CODE 25, Wide,X", barcode(5, 6, " Wide")},
    {"whole name with another separator", "5;CODE 25, Wide;X", barcode(5, 3, "X"), ";"},
    {"empty name", "5,,X", barcode(5, 6, "X")},
    {"long text keeps 18", "5,EAN 8," + std::string(19, '1'), barcode(5, 0, std::string(18, '1'))},
    {"trailing empty columns ignored", "5,EAN 128,X,,,,,,\r\n", barcode(5, 4, "X")},
};

}  // namespace scalelink::cases
