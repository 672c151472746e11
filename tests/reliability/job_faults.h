// The whole-job faults: how a scalectl job ends when the scale or the disk
// misbehaves over a whole sync, backup or restore. Each row is run by
// tests/scalectl/jobs_test.cpp (JobFaults) against scalesim and checked by
// the exit code and what the scale and the files hold afterwards;
// docs/faults.md shows the table (fault_matrix.h writes it).
#pragma once

#include <string>
#include <vector>

namespace scalelink::reliability {

enum class JobSetup {
    RestartAfterReadPass,   // the fault strikes on the read pass's last frame (%d)
    RestartMidReadPass,     // the fault strikes half way through the read pass (%d)
    RestartAfterFirstType,  // the fault strikes on the first frame after the PLUs' (%d); the
                            // backup in saved/ holds b.txt
    Fault,                  // the fault set before the command
    FullDisk,               // the output goes to /dev/full
    TwoPluEntries,          // a backup whose manifest has a second PLU entry, sealed again
};

struct JobFaultRow {
    const char* name;
    const char* scalesim;  // the fault as `scalesim --fault` takes it, or ""
    JobSetup setup;
    const char* command;  // run against a scale holding PLU 1 to 120 (b.txt: 1 to 120 changed)
    int exitCode;
    const char* after;  // what the scale and the files hold afterwards
};

inline const std::vector<JobFaultRow>& jobFaultRows() {
    static const std::vector<JobFaultRow> rows = {
        {"scale restarted empty after the read pass", "restart-empty-after=%d",
         JobSetup::RestartAfterReadPass, "sync b.txt", 0,
         "the line's connection count grew: the pass starts again, once, and the scale holds "
         "every record of b.txt (a second reopening is exit 3)"},
        {"scale restarted empty during a backup", "restart-empty-after=%d",
         JobSetup::RestartMidReadPass, "backup -o saved", 3,
         "no folder written: what a restarted scale holds is no backup of it"},
        {"scale restarted empty during a restore, after the PLUs", "restart-empty-after=%d",
         JobSetup::RestartAfterFirstType, "restore --delete --window 1 saved", 0,
         "the line's connection count grew: every type is restored again, once, and the scale "
         "holds every PLU of the backup (a second reopening is exit 3)"},
        {"bare ACK mid-range", "ack-on=60", JobSetup::Fault, "backup -o saved", 5,
         "the key is asked once more and answered with a record: the read fails as "
         "malformed, and no folder is written (a range that ends early but has records after "
         "it fails the same way)"},
        {"duplicate ACK", "duplicate-ack=3", JobSetup::Fault, "send --window 8 b.txt", 5,
         "the answers are out of step: the error names the last line the scale confirmed"},
        {"full disk", "", JobSetup::FullDisk, "read PLU -o /dev/full", 6,
         "nothing claimed; a regular file is replaced only whole (a temporary name, fsync, "
         "rename), so the old file stays"},
        {"self-contradictory manifest", "", JobSetup::TwoPluEntries, "restore --delete saved", 6,
         "refused before anything is sent: two entries for PLU; the scale keeps its records"},
    };
    return rows;
}

}  // namespace scalelink::reliability
