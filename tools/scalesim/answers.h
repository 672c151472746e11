// What the simulator answers to a frame: the scale's state that answers
// read and change, and one function per command.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "simulator.h"
#include "store.h"

namespace scalesim {

// The scale's memory. Not locked: the simulator guards it.
struct ScaleState {
    Store store;
    std::vector<std::uint8_t> clock;                             // the last clock record
    std::map<std::uint16_t, std::vector<std::uint8_t>> reports;  // report data by code
    bool variantMode = false;
    std::uint8_t variantNumber = 0;
    bool dirty = false;                 // store or clock changed since the state file was written
    std::vector<std::uint8_t> scratch;  // a report page on its way into a reply
};

// Where one connection is in a paged report read.
struct ReportCursor {
    bool valid = false;
    std::uint16_t code = 0;
    std::size_t nextPage = 0;
    std::uint32_t expectKey = 0;  // key of the page last served + 1
};

// A frame's answer and how it goes out; faults change it on its way.
struct Answer {
    std::vector<std::uint8_t> bytes;  // none: stay silent
    bool close = false;               // close the connection instead of answering
    bool lost = false;                // neither carry the frame out nor answer it
    bool reset = false;               // reset it (SO_LINGER 0) instead of answering
    bool endless = false;             // after the bytes, garbage until the peer goes
    std::chrono::milliseconds delay{0};
    bool split = false;       // in two TCP segments, pause apart
    std::size_t splitAt = 0;  // where the first segment ends (0: half way)
    bool trickle = false;     // a segment per byte, pause apart
    std::chrono::milliseconds pause{0};
    // What the trace line says about the answer: written only when tracing,
    // so that an answer without a trace costs no text.
    bool tracing = false;
    std::string trace;

    void note(const char* words) {
        if (tracing) trace += words;
    }
    // Ready for the next frame; the buffers keep their room.
    void clear() {
        bytes.clear();
        close = reset = lost = endless = split = trickle = tracing = false;
        delay = pause = std::chrono::milliseconds(0);
        splitAt = 0;
        trace.clear();
    }
};

using Reply = std::vector<std::uint8_t>;

// The reply to a frame with a good CRC and a consistent header, written
// into out (whose room is reused).
void answerFrame(ScaleState& state, ReportCursor& cursor, const FrameRecord& frame, Reply& out);
inline Reply answerFrame(ScaleState& state, ReportCursor& cursor, const FrameRecord& frame) {
    Reply out;
    answerFrame(state, cursor, frame, out);
    return out;
}

// Per command of master data (the records of the frame start at records).
void answerWrite(ScaleState& state, const FrameRecord& frame, Reply& out);
void answerDelete(ScaleState& state, const FrameRecord& frame, Reply& out);
void answerRead(ScaleState& state, const FrameRecord& frame, Reply& out);
void answerReadGe(ScaleState& state, const FrameRecord& frame, Reply& out);
void answerDeleteAll(ScaleState& state, const FrameRecord& frame, Reply& out);
// The clock frame (238), and the variant number in variant mode.
void answerClock(ScaleState& state, const FrameRecord& frame, Reply& out);
// A report read (909): one page per request, the cursor says which.
void answerReportRead(ScaleState& state, ReportCursor& cursor, const FrameRecord& frame,
                      Reply& out);

// The 512 data bytes of a BRAM block kept by a write of type 802.
std::optional<std::vector<std::uint8_t>> bramBlock(const Store& store, std::uint32_t address);

}  // namespace scalesim
