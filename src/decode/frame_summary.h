// One-line readable summaries of what travels on a line: request frames and
// the scale's replies, with names from the catalogue and every offset from
// protocol/. The library's trace, scalesim's trace and the tests all read
// frames through here.
//
//   "PLU WRITE keys 1..8, 8 x 68 bytes, CRC ok"
//   "PLU data reply, 1 record, key 12, CRC ok"
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace scalelink::decode {

using Bytes = std::span<const std::uint8_t>;

// The request frame at the start of bytes: its data type and command by
// name, its key, keys or selector, record count and size, and whether its CRC
// matches; or why the bytes are no whole frame.
std::string describeRequest(Bytes frame);

// The size of the request frame at the start of bytes by its length field;
// 0 while the length field has not arrived or does not start a frame.
std::size_t requestLength(Bytes bytes);

// A reply of the scale: ACK, NAK, the variant answer, a data reply with its
// record count (or "no records") and keys, a report reply with its kind; the
// CRC ok or bad; or why the bytes are no whole reply. recordSize is that of
// the request the reply answers (report replies do not carry it; 0: unknown,
// the data then runs to the CRC in the last two bytes).
std::string describeReply(Bytes reply, std::size_t recordSize);

// The size of the reply at the start of bytes, or 0 while more bytes are
// needed to tell. A status byte that no frame follows is a reply of its own;
// a lone status byte other than ACK and NAK may still have a frame behind it.
std::size_t replyLength(Bytes bytes, std::size_t recordSize);

// "02 0e 00 ...": the bytes in lower-case hex, a blank between two.
std::string hexText(Bytes bytes);

}  // namespace scalelink::decode
