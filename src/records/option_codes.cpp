/*
 * Translates between 3-bit codes packed in a 16-bit word and the small values shown in the line,
 * one column per code.
 */
#include "records/option_codes.h"

#include "base/bytes.h"
#include "text/numbers.h"

namespace scalelink::records {
namespace {

// Codes 2, 3 and 6 share value 0 with code 0, so they read back as code 0.
constexpr int kValueOfCode[8] = {0, 1, 0, 0, 2, 3, 0, 4};
constexpr unsigned kCodeOfValue[8] = {0, 1, 4, 5, 7, 0, 0, 0};

}  // namespace

int optionValueOf(unsigned code) {
    return kValueOfCode[code & 7];
}

unsigned optionCodeOf(std::int32_t value) {
    return value >= 0 && value < 8 ? kCodeOfValue[value] : 0;
}

void writeOptionCode(const std::uint8_t* record, const WriteCol& col, LineWriter& out) {
    const unsigned word = loadLE16(record + col.offset);
    // The shift leaves higher codes in place and optionValueOf masks them off: word 0x65 gives 3,
    // 2 and 1 for codes 0, 1 and 2.
    out.appendInt(optionValueOf(word >> (3 * col.arg)));
}

void readOptionCode(std::uint8_t* record, std::string_view column, const ReadCol& col,
                    const ReadContext&) {
    const unsigned code = optionCodeOf(parseInt32(column));
    // The OR keeps the codes already stored by the other columns, but needs this code's own bits
    // to be zero beforehand.
    storeLE16(record + col.offset, loadLE16(record + col.offset) | (code << (3 * col.width)));
}

}  // namespace scalelink::records
