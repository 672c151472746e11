// The readable lines per frame that `--trace` writes to stderr, decoded as
// the library's own trace decodes them (decode/frame_summary.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simulator.h"

namespace scalesim {

// "PLU WRITE keys 1..8, 8 x 68 bytes, CRC ok", or why the frame is malformed.
std::string describeFrame(const FrameRecord& frame);
// "ACK", "NAK", "PLU data reply, 1 record, key 12, CRC ok", "no reply", ...
std::string describeAnswer(const std::vector<std::uint8_t>& reply);
// Two lines on stderr, the arrows as in the library's trace (> to the
// scale, < from it):
//   scalesim   12.345 ms conn C frame N > FRAME | HEX
//   scalesim   12.401 ms conn C frame N < ANSWER
void traceFrame(int connection, std::uint64_t frameNo, const FrameRecord& frame,
                const std::string& answer);

}  // namespace scalesim
