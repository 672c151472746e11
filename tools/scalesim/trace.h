// The readable line per frame that `--trace` writes to stderr.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simulator.h"

namespace scalesim {

// "PLU (207) WRITE (0) key=12 records=8", or why the frame is malformed.
std::string describeFrame(const FrameRecord& frame);
// "ACK", "NAK", "data reply, 1 record(s)", "nothing found", ...
std::string describeAnswer(const std::vector<std::uint8_t>& reply);
// "scalesim: conn C frame N: FRAME -> ANSWER" on stderr.
void traceFrame(int connection, std::uint64_t frameNo, const FrameRecord& frame,
                const std::string& answer);

}  // namespace scalesim
