// Text files the simulator reads and writes: its state (the store and the
// clock, kept across restarts) and report data.
//
// State file:                         Report data file:
//   scalesim-state 1                    # comment
//   clock 0503180e0709                  4003 40e20100 dc050000 07000000
//   record 207 0c000000303030...        4001 0c000000 ...
// One record per line, its bytes in hex.  A report code, then bytes in hex
//                                         (blanks anywhere); lines of one
//                                         code append.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "store.h"

namespace scalesim {

// Written to a temporary file beside it, then renamed over it.
bool saveState(const std::string& path, const Store& store, const std::vector<std::uint8_t>& clock,
               std::string& error);
// A missing file is an empty state; a file that does not parse is an error
// and leaves store and clock alone.
bool loadState(const std::string& path, Store& store, std::vector<std::uint8_t>& clock,
               std::string& error);

bool loadReportFile(const std::string& path,
                    std::map<std::uint16_t, std::vector<std::uint8_t>>& reports,
                    std::string& error);

}  // namespace scalesim
