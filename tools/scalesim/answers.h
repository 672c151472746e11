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
    bool dirty = false;  // store or clock changed since the state file was written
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
    bool reset = false;               // reset it (SO_LINGER 0) instead of answering
    bool endless = false;             // after the bytes, garbage until the peer goes
    std::chrono::milliseconds delay{0};
    bool split = false;       // in two TCP segments, pause apart
    std::size_t splitAt = 0;  // where the first segment ends (0: half way)
    bool trickle = false;     // a segment per byte, pause apart
    std::chrono::milliseconds pause{0};
    std::string trace;  // what the trace line says about the answer
};

// The reply to a frame with a good CRC and a consistent header.
std::vector<std::uint8_t> answerFrame(ScaleState& state, ReportCursor& cursor,
                                      const FrameRecord& frame);

// Per command of master data (the records of the frame start at records).
std::vector<std::uint8_t> answerWrite(ScaleState& state, const FrameRecord& frame);
std::vector<std::uint8_t> answerDelete(ScaleState& state, const FrameRecord& frame);
std::vector<std::uint8_t> answerRead(ScaleState& state, const FrameRecord& frame);
std::vector<std::uint8_t> answerReadGe(ScaleState& state, const FrameRecord& frame);
std::vector<std::uint8_t> answerDeleteAll(ScaleState& state, const FrameRecord& frame);
// The clock frame (238), and the variant number in variant mode.
std::vector<std::uint8_t> answerClock(ScaleState& state, const FrameRecord& frame);
// A report read (909): one page per request, the cursor says which.
std::vector<std::uint8_t> answerReportRead(const ScaleState& state, ReportCursor& cursor,
                                           const FrameRecord& frame);

// The 512 data bytes of a BRAM block kept by a write of type 802.
std::optional<std::vector<std::uint8_t>> bramBlock(const Store& store, std::uint32_t address);

}  // namespace scalesim
