// The frame builder / reply parser family: one implementation, parameterised
// by the record size. The registry binds each data type to the member of its
// record size; members differ in nothing else. The frame layout itself is
// protocol/'s; a member adds what the registry and the catalogue know: the
// records per frame, the report read code, the converters of the records
// that come back.
#pragma once

#include <cstdint>

#include "scalelink.h"

namespace scalelink::registry {

// Packs count records of recordSize bytes behind the header into as many
// frames as the type's records-per-frame needs; the total bytes written, or -1.
int buildFrames(int recordSize, const CMDHEADER* header, const void* records,
                unsigned long recordsLen, int count, void* out, unsigned long outLen,
                unsigned short variantNumber);

// Checks and decodes one reply of a read (data or report reply): 0, -1, -2,
// or the length of the text written.
int parseReply(int recordSize, const unsigned char* reply, unsigned long replyLen, void* binOut,
               unsigned long binCap, char* textOut, unsigned long textCap, const char* sep);

template <int RecordSize>
int buildFramesOf(const CMDHEADER* header, const void* records, unsigned long recordsLen, int count,
                  void* out, unsigned long outLen, unsigned short variantNumber) {
    return buildFrames(RecordSize, header, records, recordsLen, count, out, outLen, variantNumber);
}

template <int RecordSize>
int parseReplyOf(const unsigned char* reply, unsigned long replyLen, void* binOut,
                 unsigned long binCap, char* textOut, unsigned long textCap, const char* sep) {
    return parseReply(RecordSize, reply, replyLen, binOut, binCap, textOut, textCap, sep);
}

}  // namespace scalelink::registry
