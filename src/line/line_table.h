// The process-wide table of lines, keyed by handle.
#pragma once

#include <map>
#include <mutex>

#include "line/line.h"

namespace scalelink::line {

class LineTable {
  public:
    LinePtr find(int handle) const;
    bool contains(int handle) const;
    // Registers line under handle and gives back the line it displaced, if any.
    LinePtr insert(int handle, LinePtr line);
    // Removes the entry of handle if it still names line.
    void remove(int handle, const CLine* line);
    // A handle for a host that lets the library choose: the line's address
    // where it fits an int, else a nonzero value no live line uses.
    int chooseHandle(const CLine* line);

  private:
    mutable std::mutex m_mutex;
    std::map<int, LinePtr> m_lines;
    int m_nextHandle = kFirstChosenHandle;
    // Far from the small numbers hosts tend to pick themselves.
    static constexpr int kFirstChosenHandle = 0x40000000;
};

// The one table of the process.
LineTable& lineTable();

}  // namespace scalelink::line
