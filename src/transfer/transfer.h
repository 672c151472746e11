// What the transfers share: the round trip every higher transfer repeats,
// the reply receive, and the streams the file loaders drive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "catalog/registry.h"
#include "line/line.h"
#include "scalelink.h"

namespace scalelink::transfer {

// A lone status byte other than 6 is complete when nothing follows within this.
inline constexpr int kLoneStatusGraceMs = 200;

// The handler of a data type, or null with the reason recorded: the scale
// is not identified yet (the registry is empty), or the type is unknown.
const catalog::FILEHANDLER* handlerFor(int dataType);

// Records the reason a reply starting with status is not the answer hoped
// for: NAK, or a malformed reply.
void recordRefusal(std::uint8_t status, const char* what);

// Records that the file at path could not be opened, with the system's reason.
void recordFileOpenFailure(const char* path);

// Opens the line when it is not open; false when it stays closed.
bool ensureOpen(line::CLine& line);

// Drops whatever already waits on the line (a late reply to an earlier
// request, the further acknowledgements of a write sent as several frames).
void discardStale(line::CLine& line);

// Receives one reply into buf (cap bytes at most), reading on until it is
// complete by its own length fields or the line's receive time-out has
// passed. recordSize is the member's size for report replies (0: none
// expected). The bytes received, or the first receive's result if nothing came.
int receiveReply(line::CLine& line, std::uint8_t* buf, int cap, std::size_t recordSize);

std::string decimalText(long long value);

// ProcBinStream; status, when given, receives the reply's first byte (0 when
// nothing was received).
int roundTrip(const CMDHEADER* header, const void* records, int recordsLen, int count, void* binOut,
              int binSize, char* textOut, int textSize, int handle, const char* sep,
              std::uint8_t* status = nullptr);

int textStream(const CMDHEADER* header, const char* text, int textLen, unsigned char* binOut,
               int binSize, char* textOut, int textSize, int handle, int reserved,
               const char* recordSep, const char* columnSep);

int bramStream(const CMDHEADER* header, const char* text, int textLen, unsigned char* binOut,
               int binSize, char* textOut, int textSize, int handle, int reserved,
               const char* recordSep, const char* columnSep);

int loadBinaryFile(const char* path, int handle);

}  // namespace scalelink::transfer
