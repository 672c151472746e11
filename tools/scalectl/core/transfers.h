// Range reads, deletes and file sends through the library's transfers, and
// their progress on stderr.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/line.h"
#include "core/types.h"

namespace scalectl {

// Range reads: every record text that came back, in order.
struct ReadResult {
    int result = 0;
    std::vector<std::string> records;
    std::vector<std::vector<unsigned char>> binary;  // each record as it came, in order
};
// Keyed types are read with the line's read window in flight
// (scalelink_read_range): binary holds each record exactly as the scale sent
// it, and records its text unless bytes is set. Reports: one read-GE transfer.
ReadResult readRange(Line& line, const TypeInfo& type, std::uint32_t first, std::uint32_t last,
                     Line::Listener* progress = nullptr, bool bytes = false);
// The records of known keys, as bytes, in the order of keys; a key the
// scale does not hold is skipped (scalelink_read_keys).
ReadResult readKeys(Line& line, const TypeInfo& type, const std::vector<std::uint32_t>& keys);
int deleteRange(Line& line, const TypeInfo& type, std::uint32_t first, std::uint32_t last,
                Line::Listener* progress = nullptr);
int deleteAll(Line& line, const TypeInfo& type);
// Binary records back to back, in one write transfer.
int writeRecords(Line& line, const TypeInfo& type, const unsigned char* records, int count);

// A line transfer of a data file; returns the loader's result.
struct SendOutcome {
    int result = 0;
    long sent = 0;
    double seconds = 0;
    int blocksFailed = 0;           // binary files: blocks without an answer
    std::string failure;            // binary files: why the first block failed
    int failureCode = 0;            // and its exit code
    std::vector<int> blockResults;  // binary files: the library's result for each block
};
SendOutcome sendDataFile(Line& line, const DataFile& file, bool showProgress);

// Progress of a long operation on stderr: on a terminal a bar with the time
// left; elsewhere nothing (the command says one line per phase).
class ProgressBar : public Line::Listener {
  public:
    ProgressBar(bool show, long total, const char* unit = "sent");
    ~ProgressBar() override;  // ends the bar's line
    void progress(long count) override;
    void data(std::string_view) override {}

  private:
    bool m_show;
    long m_total;
    const char* m_unit;
    bool m_drawn = false;
    std::int64_t m_startNs;
    std::int64_t m_lastDrawNs = 0;
};

}  // namespace scalectl
