// What the transfers share: the round trip every higher transfer repeats,
// the reply receive, and the streams the file loaders drive. Each export
// looks its line up once and hands the line object down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "line/line.h"
#include "registry/registry.h"
#include "scalelink.h"

namespace scalelink::transfer {

// A lone status byte other than 6 is complete when nothing follows within this.
inline constexpr int kLoneStatusGraceMs = 200;

// The caller's areas for what a read returns: the records and their text.
// A null area or a size of 0 or less is no area.
struct Outputs {
    unsigned char* bin;
    int binSize;
    char* text;
    int textSize;
};

// The records a round trip sends: len bytes at data holding count records.
struct Records {
    const void* data;
    int len;
    int count;
};

// The text of a stream (textLen bytes at most, ending at the first NUL
// within them) and its separators.
struct StreamText {
    const char* text;
    std::size_t textLen;
    const char* recordSep;
    const char* columnSep;
    // Whether the line check has passed the records already (a file's).
    bool checked = false;

    std::string_view view() const {
        return text ? std::string_view(text, ::strnlen(text, textLen)) : std::string_view();
    }
};

// The body run on the line of a handle, holding the line for the call: -1
// for a handle that names none or a line that runs another transfer.
template <class Body>
int onLine(int handle, Body&& body) {
    const line::TransferClaim claim(handle);
    return claim ? body(claim.line()) : -1;
}

// The handler of a data type, or null with the reason recorded: the scale
// is not identified yet (the registry is empty), or the type is unknown.
const registry::FILEHANDLER* handlerFor(int dataType);

// Records why a reply starting with status is not the answer hoped for:
// NAK, or a reply that cannot be used.
void recordRefusal(std::uint8_t status, const char* what);

// Opens the line when it is not open; false when it stays closed.
bool ensureOpen(line::CLine& line);

// A line ready for a request: open, nothing stale waiting on it, and
// connected again if the scale closed the connection since the last
// exchange. False when it cannot be opened.
bool readyLine(line::CLine& line);

// Why an exchange failed, as the host's message callback is told.
inline constexpr const char* kSendFailed = "the request could not be sent: line closed\n";
inline constexpr const char* kNoReply =
    "no reply from the scale (time-out or connection closed): line closed\n";
inline constexpr const char* kMalformedReply =
    "malformed reply from the scale (CRC, length, type or key): line closed\n";

// An exchange that failed leaves the line out of step with the scale:
// closes it (the next transfer connects again), tells the host with a
// kind-0 message, and gives -1. When the host stopped the line meanwhile,
// the last error says so (SCALELINK_E_CANCELLED).
int failLine(line::CLine& line, const char* text);

// Sends a request's frames in one send; false, with the line failed, when
// not all of them went out.
bool sendFrames(line::CLine& line, std::span<const std::uint8_t> frame);

// How the scale answered the frames of a write or delete.
enum class WriteAnswer {
    Acknowledged,  // every frame
    Refused,       // NAK for one at least; the line is open and in step
    Failed,        // time-out, close or a status byte that is neither: the line is closed
};

// Receives and judges the status bytes of frames frames, one each, within
// the line's receive time-out; status, when given, receives the first.
WriteAnswer awaitStatuses(line::CLine& line, int frames, const char* what,
                          std::uint8_t* status = nullptr);

// The frames a command with these records makes, written into frame: their
// length, or -1 with the reason recorded. handler receives the type's
// handler (left as it is for a delete-all, which needs none).
int requestFrames(const CMDHEADER* header, const Records& records, std::uint16_t variant,
                  std::span<std::uint8_t> frame, const registry::FILEHANDLER** handler);

// The binary records of a stream's text (records split at in.recordSep)
// written into area, cap bytes at most: how many, or -1 with the reason
// recorded when they do not fit. lastResult, when given, receives the
// type's reader result for the last record.
int writeRecords(const registry::FILEHANDLER& handler, int dataType, const StreamText& in,
                 std::uint8_t* area, std::size_t cap, int* lastResult = nullptr);

// Drops whatever already waits on the line, so that stray bytes are not
// taken as the next reply.
void discardStale(line::CLine& line);

// Up to n bytes (one per frame sent, for status bytes) within the line's
// receive time-out, never more: the bytes behind them belong to the next
// answer. The bytes received, or the first receive's result if nothing came.
int receiveExactly(line::CLine& line, std::uint8_t* buf, int n);

// Receives one reply into buf (cap bytes at most), reading on until it is
// complete by its own length fields or the line's receive time-out has
// passed. recordSize is the member's size for report replies (0: none
// expected). The bytes received, or the first receive's result if nothing came;
// 0 when the scale closed or reset the connection before the reply was whole.
int receiveReply(line::CLine& line, std::uint8_t* buf, int cap, std::size_t recordSize);

// ProcBinStream on a line; status, when given, receives the reply's first
// byte (0 when nothing was received).
int roundTrip(line::CLine& line, const CMDHEADER* header, const Records& records,
              const Outputs& out, const char* sep, std::uint8_t* status = nullptr);

// ProcStrStream and ProcStrStream_BRAM on a line.
int textStream(line::CLine& line, const CMDHEADER* header, const StreamText& in,
               const Outputs& out);
int bramStream(line::CLine& line, const CMDHEADER* header, const StreamText& in,
               const Outputs& out);

int loadBinaryFile(line::CLine& line, const char* path);

}  // namespace scalelink::transfer
