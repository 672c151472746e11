// Faults on demand, as a table: each row is one kind of fault, with the name
// that `scalesim --NAME` and `--fault NAME=VALUE` take, what its value is, a
// line of help, and the function that does it to a frame's answer.
//
// To add a fault: one row in kFaults (faults.cpp) and its function. The
// in-process API (Simulator::setFault), the command line and its help take
// the new row from there.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "answers.h"

namespace scalesim {

enum class FaultValue {
    None,          // on or off: `--NAME`, `NAME`
    Count,         // a number of frames, counted down; 0 is off
    Milliseconds,  // a time
    Bytes,         // a number of bytes
    Choice,        // one of the words in choices; the first is off
};

// When a fault acts on a frame.
enum class FaultStage {
    Instead,  // before the frame is carried out: a reply or a close set here
              // replaces carrying it out (a close wins over a reply)
    Reply,    // on the reply the frame got, and on how it goes out
};

// A fault's current setting. value: the count left, the milliseconds, or
// the index of the choice.
struct FaultSetting {
    bool on = false;
    long value = 0;
    std::vector<std::uint8_t> memory;  // what a fault keeps from one frame to the next
};

struct FaultKind {
    const char* name;
    FaultValue value;
    const char* choices;  // Choice only: words separated by '|'
    const char* help;
    FaultStage stage;
    // Changes the answer; may count the setting down or turn it off.
    void (*act)(FaultSetting& setting, const FrameRecord& frame, Answer& answer);
};

// The table, in the order the faults act within a stage.
std::span<const FaultKind> faultKinds();
// The choice words of a Choice fault, in order.
std::vector<std::string> faultChoices(const FaultKind& kind);

// The settings of every fault of the table. Not locked: the simulator guards it.
class Faults {
  public:
    Faults();
    // "NAME" (a fault without a value), "NAME=VALUE", or "NAME=off" for any
    // fault. False, with the reason in error, for a name or value the table
    // does not take; the settings stay as they were then.
    bool set(std::string_view setting, std::string& error);
    void clear();
    // Every fault of the stage that is on, in table order.
    void act(FaultStage stage, const FrameRecord& frame, Answer& answer);

  private:
    std::vector<FaultSetting> m_settings;
};

}  // namespace scalesim
