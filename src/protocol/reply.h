// The scale's replies: how long one must be to be whole, and the checks of
// the data and report reply forms (layouts in protocol/frame.h). What the
// records mean is left to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace scalelink::protocol {

// Records in one report reply of a report kind (0 for an unknown kind).
using RecordsPerReply = int (*)(int kind);

// Bytes that the reply whose first got bytes (at least one) are at buf
// needs to be whole, by its own length fields; 0 while those have not all
// arrived. Bytes behind a status byte other than 6 that start no frame are
// whole as they stand. recordSize is that of the records a report reply
// carries.
std::size_t expectedReplyLength(const std::uint8_t* buf, std::size_t got, std::size_t recordSize,
                                RecordsPerReply recordsPerReply);

// The same for bytes already captured (a trace), where no receive time-out
// can tell whether more will come: ACK or NAK alone is whole, a status byte
// that no frame follows is a reply of its own (1 byte), and a report reply
// whose record size is unknown (0) runs to the bytes there are. 0 while
// more bytes are needed to tell.
std::size_t capturedReplyLength(const std::uint8_t* buf, std::size_t got, std::size_t recordSize,
                                RecordsPerReply recordsPerReply);

enum class DataReplyCheck {
    Acknowledged,  // the status byte 6: nothing else is looked at
    Records,       // a whole frame with a matching CRC
    NoRecords,     // a whole frame with a matching CRC and bit 14 of its command word
    Invalid,
};

// The fields of a checked data reply.
struct DataReply {
    std::uint16_t dataType = 0;
    std::uint16_t command = 0;
    std::size_t count = 0;
    std::size_t recordSize = 0;
    const std::uint8_t* records = nullptr;  // count x recordSize bytes inside the reply
};

// Checks a data reply (a status byte and a frame in the request layout);
// out is filled for Records and NoRecords.
DataReplyCheck checkDataReply(const std::uint8_t* reply, std::size_t len, DataReply* out);

// STX and the read code 909 in the first three bytes.
bool isReportReply(const std::uint8_t* reply, std::size_t len);
// The kind of a report reply; -1 while its first five bytes are not all there.
int reportReplyKind(const std::uint8_t* reply, std::size_t len);
// True when len bytes hold dataBytes of report data with a matching CRC.
bool reportReplyIntact(const std::uint8_t* reply, std::size_t len, std::size_t dataBytes);

// Writes a report reply (the scale's side): STX, 909, kind, data, CRC. Its
// size, or 0 (out untouched) when out cannot hold it.
std::size_t writeReportReply(std::span<std::uint8_t> out, std::uint16_t kind,
                             std::span<const std::uint8_t> data);

}  // namespace scalelink::protocol
