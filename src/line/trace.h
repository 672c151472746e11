// The wire trace: one line per frame that a line sends or receives, for bug
// reports. Each line holds a time stamp, the line's handle, the direction, a
// decoded summary (decode/frame_summary.h) and, by choice, the bytes in hex:
//
//   scalelink      0.412 ms line 1 > PLU WRITE keys 1..8, 8 x 68 bytes, CRC ok | 02 2c ...
//   scalelink      1.020 ms line 1 < ACK | 06
//
// A reply that comes in several receives is shown as each part arrives and
// once more, "assembled:", when it is whole. Off until SCALELINK_TRACE,
// SCALELINK_TRACE_FILE (read at the first frame) or scalelink_set_trace
// turns it on. All lines go through one writer per process, a whole line at
// a time, so lines of many threads never interleave.
#pragma once

#include <string>

namespace scalelink::line {

bool traceEnabled();

// What tracing one send or receive came to, for the line that traced it.
struct TraceOutcome {
    int linesLost = 0;     // trace lines of it that could not be written
    unsigned setting = 0;  // the trace setting in force (it changes with each setTrace)
    // Why that setting does not trace as asked (a file that cannot be
    // written, an environment file that could not be opened), as a kind-0
    // message ending in a new line; empty when it does.
    std::string trouble;
};

// The bytes of one send (sent) or one receive of the line handle; nothing for
// len <= 0. A trace line that cannot be written (a full disk) is lost and
// counted; the caller's transfer goes on.
TraceOutcome traceBytes(int handle, bool sent, const char* data, int len);

// Turns the trace on or off (SCALELINK_TRACE_... flags of scalelink.h), to
// the file at path (appending) or, for a null or empty path, to stderr. The
// time stamps start again at 0. False, with nothing changed and the reason
// recorded, for unknown flags or a file that cannot be opened for appending.
bool setTrace(const char* path, int flags);

// Applies SCALELINK_TRACE, SCALELINK_TRACE_FILE and SCALELINK_TRACE_TIME as
// they are now (done once by itself before the first frame; tests call it
// again after changing them).
void traceFromEnvironment();

}  // namespace scalelink::line
