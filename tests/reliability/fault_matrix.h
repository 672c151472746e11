// The fault matrix: how every transfer a host runs ends when the scale
// misbehaves in one way. Rows are the scale's faults (as scalesim takes
// them), columns the transfers; each cell is the result the call must
// give. docs/faults.md is this table written out (fault_matrix_test.cpp
// checks that it is).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "job_faults.h"
#include "scalelink.h"

namespace scalelink::reliability {

enum Column {
    kWrite,          // ProcBinStream: one tare record written
    kDeleteRange,    // ProcStrStream: tare keys 1 to 3 deleted
    kRead,           // ProcBinStream: tare key 5 read
    kReadGeRange,    // ProcStrStream: tare keys 0 to 10 read greater or equal
    kReportRead,     // ProcStrStream: the scale report read
    kLoadTxtFile,    // three tare lines
    kLoadBinFile,    // two tare blocks
    kCheckScaleType  // the clock exchange
};
inline constexpr std::size_t kColumns = 8;

inline constexpr const char* kColumnNames[kColumns] = {
    "write",       "delete range", "read",        "read-GE range",
    "report read", "LoadTxtFile",  "LoadBinFile", "Check_Scale_type"};

// The columns that also run with a window of kWideWindow frames in flight
// (scalelink_set_window), each cell with the same result as with 1.
inline constexpr Column kWindowColumns[] = {kLoadTxtFile, kLoadBinFile};
inline constexpr int kWideWindow = 8;

// What a call gives when everything goes well.
inline constexpr std::array<int, kColumns> kSuccess = {
    0,   // acknowledged
    0,   // every key acknowledged
    8,   // the text "5,1.234," written for the record
    -2,  // the range ends with the scale's "nothing more"
    -2,  // so does the report
    0,   // read to its end
    0,   // read to its end
    6};  // the scale's answer code

// The connection is reset, or closed, on this frame of the transfer: the
// first for a transfer of one exchange, the second for those of several,
// so that the fault strikes in the middle.
inline constexpr std::array<int, kColumns> kStrikingFrame = {1, 2, 1, 2, 2, 2, 2, 1};

enum class Setup {
    Fault,          // the faults below, set before the call
    EveryOffset,    // every split offset from 1 to 32, one call each
    WarmUp,         // a read of tare key 7 before the faults are set
    RestartBefore,  // a call, then the scale restarts on its port, no fault
};

struct FaultRow {
    const char* name;
    const char* scalesim;  // the fault as `scalesim --fault` takes it; %d: kStrikingFrame
    Setup setup;
    std::array<int, kColumns> result;
    int error;        // the last error a cell of result -1 leaves; the others leave none
    const char* why;  // a line on what the library makes of it
};

inline constexpr int F = -1;  // the call fails
inline constexpr std::array<int, kColumns> kAllFail = {F, F, F, F, F, F, F, F};

inline const std::vector<FaultRow>& faultRows() {
    static const std::vector<FaultRow> rows = {
        {"no fault", "", Setup::Fault, kSuccess, SCALELINK_E_NONE, "the call's own result"},
        {"no reply", "drop=1000000", Setup::Fault, kAllFail, SCALELINK_E_TIMEOUT,
         "time-out after 5 s; the line is closed"},
        {"reply after 6 s", "delay=6000", Setup::Fault, kAllFail, SCALELINK_E_TIMEOUT,
         "time-out after 5 s; the line is closed, so the late reply is never taken for the "
         "next request's"},
        {"reply split at every byte offset", "split-at=N", Setup::EveryOffset, kSuccess,
         SCALELINK_E_NONE, "the reply is assembled by its length fields"},
        {"reply byte by byte, 5 ms apart", "trickle=5", Setup::Fault, kSuccess, SCALELINK_E_NONE,
         "the reply is assembled by its length fields"},
        {"bad CRC",
         "corrupt-crc",
         Setup::Fault,
         {0, 0, F, F, F, 0, 0, 6},
         SCALELINK_E_BAD_REPLY,
         "a reply with a CRC that does not match is malformed; status bytes carry no CRC"},
        {"NAK",
         "nak=all",
         Setup::Fault,
         {F, F, F, F, F, F, F, 21},
         SCALELINK_E_NAK,
         "refused: -1 with the line kept open; identification gives the scale's answer code"},
        {"reset mid-transfer (SO_LINGER 0)", "reset-after=%d", Setup::Fault, kAllFail,
         SCALELINK_E_CONNECTION_CLOSED, "the line is closed; the next call connects again"},
        {"the scale closes the connection", "close-after=%d", Setup::Fault, kAllFail,
         SCALELINK_E_CONNECTION_CLOSED, "the line is closed; the next call connects again"},
        {"the previous request's reply", "previous-reply", Setup::WarmUp, kAllFail,
         SCALELINK_E_BAD_REPLY,
         "a reply of another type, key or form does not answer the request: malformed"},
        {"garbage before a frame", "garbage=4", Setup::Fault, kAllFail, SCALELINK_E_BAD_REPLY,
         "malformed"},
        {"endless bytes", "endless", Setup::Fault, kAllFail, SCALELINK_E_BAD_REPLY,
         "malformed once the reply cannot be whole; the line is closed"},
        {"a length field of 0xFFFF", "huge-length", Setup::Fault, kAllFail, SCALELINK_E_BAD_REPLY,
         "a status byte other than 6 is malformed at once; a frame that cannot be whole is "
         "judged after the time-out"},
        {"records of another size than the type's",
         "wrong-size",
         Setup::Fault,
         {0, 0, F, F, -2, 0, 0, 6},
         SCALELINK_E_BAD_REPLY,
         "a data reply with records of another size is malformed; report replies and status "
         "bytes have no record size"},
        {"the scale restarted between two calls", "", Setup::RestartBefore, kSuccess,
         SCALELINK_E_NONE, "a connection the scale closed is opened again before the request"},
    };
    return rows;
}

// The whole-job rows (job_faults.h), as the page's second table.
inline std::string jobFaultMarkdown() {
    std::string out =
        "\n## Whole jobs\n\n"
        "Generated from `tests/reliability/job_faults.h`; the scalectl tests run every row "
        "against scalesim and check the exit code and what the scale and the files hold "
        "afterwards. The scale holds PLU 1 to 120 and `b.txt` changes every one of them. `%d` "
        "stands for the last frame of the job's read pass.\n\n"
        "| fault | scalesim | scalectl | exit | afterwards |\n|---|---|---|---|---|\n";
    for (const JobFaultRow& row : jobFaultRows()) {
        out += std::string("| ") + row.name + " | " +
               (*row.scalesim ? "`" + std::string(row.scalesim) + "`" : std::string("-")) + " | `" +
               row.command + "` | " + std::to_string(row.exitCode) + " | " + row.after + " |\n";
    }
    return out;
}

// The matrix as docs/faults.md shows it.
inline std::string faultMatrixMarkdown() {
    std::string out =
        "# How a transfer ends when the scale misbehaves\n\n"
        "Generated from `tests/reliability/fault_matrix.h`; the test that runs the table "
        "checks this page against it.\n\n"
        "Each row is a fault that `scalesim --fault NAME[=VALUE]` reproduces; each column a "
        "transfer against a simulator holding tare records 5 and 7. A cell is the call's "
        "result: `-1` is a failure, other values are the call's result on success (`0` for "
        "writes, deletes and files, `8` for the text length of a read, `-2` for a range that "
        "the scale ended, `6` and `21` for the scale's answer to identification); the last "
        "error is what `scalelink_last_error()` gives after a cell of -1 (the others leave "
        "none). In every "
        "cell the call returns within the 5 s receive limit plus a margin, the scale holds "
        "no record the host did not send, and the next exchange on the same line works. A "
        "failure that leaves the line out of step closes it and tells the host with a "
        "kind-0 message; the next call connects again.\n\n"
        "`%d` in a fault stands for the frame on which it strikes: the first for a write, a "
        "read and identification, the second for the transfers of several exchanges.\n\n"
        "The LoadTxtFile and LoadBinFile cells hold with a window of 1 (each frame waits for "
        "its answer) and of " +
        std::to_string(kWideWindow) +
        " (`scalelink_set_window`): their files are short, but with the larger window every "
        "frame of the file is sent before the first answer is read.\n\n";
    out += "| fault | scalesim |";
    for (const char* c : kColumnNames) out += std::string(" ") + c + " |";
    out += " last error | why |\n|---|---|";
    for (std::size_t i = 0; i < kColumns; ++i) out += "---|";
    out += "---|---|\n";
    for (const FaultRow& row : faultRows()) {
        out += std::string("| ") + row.name + " | " +
               (*row.scalesim ? "`" + std::string(row.scalesim) + "`" : std::string("-")) + " |";
        for (int r : row.result) out += " " + std::to_string(r) + " |";
        const char* error = row.error ? scalelink_error_name(row.error) : nullptr;
        out += std::string(" ") + (error ? error : "-") + " | " + row.why + " |\n";
    }
    out += jobFaultMarkdown();
    return out;
}

}  // namespace scalelink::reliability
