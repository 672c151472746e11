// The one writer of frames in the request layout. Every frame the library
// sends goes through it: the records of a data type, the delete-all frame
// and the clock frame (the simulator writes its data replies with it too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/frame.h"
#include "protocol/header.h"

namespace scalelink::protocol {

// Writes one frame of count records of recordSize bytes behind the header:
// STX, length, count, size, the header, the records, the CRC. The frame's
// size, or 0 (out untouched) when records is not count x recordSize bytes or
// out cannot hold the frame.
std::size_t writeFrame(std::span<std::uint8_t> out, const Header& header, std::uint16_t count,
                       std::uint16_t recordSize, std::span<const std::uint8_t> records);

// How records travel: recordSize bytes each, at most perFrame to a frame.
struct FramePacking {
    int recordSize;
    int perFrame;
};

// Packs count records behind the header into as many frames as the packing
// needs, back to back: the total bytes written, or -1 when records is null,
// holds fewer than count records, or out cannot hold every frame. The whole
// of out is cleared first, so a refused call leaves it cleared too.
int writeFrames(const FramePacking& packing, const Header& header, const void* records,
                unsigned long recordsLen, int count, void* out, unsigned long outLen);

// The number of whole frames in len bytes of frames written back to back.
int frameCount(const std::uint8_t* frames, std::size_t len);

// True when the CRC of the frame at frame (STX first) whose length field
// holds length matches; the frameSize(length) bytes must be there.
bool frameCrcMatches(const std::uint8_t* frame, std::size_t length);

}  // namespace scalelink::protocol
