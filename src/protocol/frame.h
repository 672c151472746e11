// Byte layout of request frames and of the scale's three reply forms.
//
// Request: STX, length (u16: n x record size + 8), record count (u16),
// record size (u16), the 8 header bytes (data type replaced by 909 for
// reports), n records, CRC-16 over length .. last record, high byte first.
// Data reply: a status byte other than 6, then a frame in that layout.
// Report reply: STX, 909, kind (u16), data, CRC over 909 .. data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"

namespace scalelink::protocol {

inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNak = 0x15;
// The answer of a scale that wants the second form of the clock exchange.
inline constexpr std::uint8_t kVariantAnswer = 102;
// Report requests carry this code in place of their data type; report
// replies carry it behind their STX.
inline constexpr std::uint16_t kReportReadCode = 909;

// The clock frame carries one record: day, month, year - 2000 (modulo 256),
// hour, minute, second.
inline constexpr std::uint16_t kClockRecordSize = 6;
// The header bytes of a clock frame beside its data type and command.
inline constexpr std::uint16_t kClockMidWord = 1;
inline constexpr std::uint8_t kClockTailByte = 1;

// The delete-all frame carries one record of two 32-bit values.
inline constexpr std::uint16_t kDeleteAllRecordSize = 8;
inline constexpr std::size_t kDeleteAllFirstValue = 0;
inline constexpr std::size_t kDeleteAllSecondValue = 4;

// A variant scale's number travels in bits 4..11 of a reply's command word.
inline constexpr std::uint16_t kVariantMask = 0x0FF0;
inline constexpr int kVariantShift = 4;
constexpr std::uint16_t variantOf(std::uint16_t commandWord) {
    return static_cast<std::uint16_t>((commandWord & kVariantMask) >> kVariantShift);
}
constexpr std::uint16_t withVariant(std::uint16_t commandWord, std::uint16_t variant) {
    return static_cast<std::uint16_t>((commandWord & ~unsigned{kVariantMask}) |
                                      ((unsigned{variant} << kVariantShift) & kVariantMask));
}
static_assert(variantOf(withVariant(0xF00F, 0x1AB)) == 0xAB);
static_assert(withVariant(0xFFFF, 0) == 0xF00F);

// Working buffers of a transfer: frames, replies, record areas, text lines.
inline constexpr std::size_t kBufferSize = 2048;

// Request frame offsets.
namespace request {
inline constexpr std::size_t kLength = 1;
inline constexpr std::size_t kRecordCount = 3;
inline constexpr std::size_t kRecordSize = 5;
inline constexpr std::size_t kHeader = 7;  // the 8 CMDHEADER bytes
inline constexpr std::size_t kDataType = 8;
inline constexpr std::size_t kCommand = 10;
inline constexpr std::size_t kRecords = 15;
// STX, length, count, size, header, and the 2 CRC bytes.
inline constexpr std::size_t kOverhead = 17;
// The length field counts the header bytes beside the records.
inline constexpr std::size_t kLengthExtra = 8;
// The CRC covers length + 6 bytes from the length field.
inline constexpr std::size_t kCrcExtra = 6;
}  // namespace request

// A whole clock frame.
inline constexpr std::size_t kClockFrameSize = request::kOverhead + kClockRecordSize;

// The whole size of a frame in the request layout whose length field holds
// length.
constexpr std::size_t frameSize(std::size_t length) {
    return length + request::kOverhead - request::kLengthExtra;
}

// The whole size of the request frame whose first got bytes are at b (STX
// first), by its length field; 0 while the length field has not arrived, or
// when b starts no frame (no STX, or a length below the header bytes it
// counts).
inline std::size_t requestFrameLength(const std::uint8_t* b, std::size_t got) {
    if (got < request::kLength + 2 || b[0] != kStx) return 0;
    const std::size_t length = loadLE16(b + request::kLength);
    return length < request::kLengthExtra ? 0 : frameSize(length);
}

// Data reply offsets: the request layout one byte further on.
namespace data_reply {
inline constexpr std::size_t kStatus = 0;
inline constexpr std::size_t kStx = 1;
inline constexpr std::size_t kLength = 2;
inline constexpr std::size_t kRecordCount = 4;
inline constexpr std::size_t kRecordSize = 6;
inline constexpr std::size_t kDataType = 9;
inline constexpr std::size_t kCommand = 11;
inline constexpr std::size_t kRecords = 16;
// A whole data reply is length + 10 bytes.
inline constexpr std::size_t kLengthExtra = 10;
// Command words above this make the reply invalid.
inline constexpr std::uint16_t kMaxCommandWord = 0x4FFF;
// Bit 14: a reply that carries no records.
inline constexpr std::uint16_t kNoRecordsBit = 0x4000;
}  // namespace data_reply

// Report reply offsets.
namespace report_reply {
inline constexpr std::size_t kReadCode = 1;
inline constexpr std::size_t kKind = 3;
inline constexpr std::size_t kData = 5;
// STX, read code, kind, and the 2 CRC bytes around the data.
inline constexpr std::size_t kOverhead = 7;
}  // namespace report_reply

}  // namespace scalelink::protocol
