// The record handler registry: per data type, the key geometry, the framing
// numbers, the two converters and the two protocol callbacks that every
// transfer needs, bound from the one table of catalog/data_types.h. Empty
// until RegisterHandlers(6).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "scalelink.h"

namespace scalelink::registry {

using BinToStrFn = int(SCALELINK_CALL*)(const void* bin, unsigned long binLen, char* dst,
                                        unsigned long dstLen, const char* sep);
using StrToBinFn = int(SCALELINK_CALL*)(const char* text, unsigned long textLen, void* bin,
                                        unsigned long binLen, const char* sep);
using FrameBuilder = int (*)(const CMDHEADER* header, const void* records, unsigned long recordsLen,
                             int count, void* out, unsigned long outLen,
                             unsigned short variantNumber);
using ReplyParser = int (*)(const unsigned char* reply, unsigned long replyLen, void* binOut,
                            unsigned long binCap, char* textOut, unsigned long textCap,
                            const char* sep);

struct FILEHANDLER {
    std::int32_t keyOffset;
    std::int32_t keyWidth;  // little-endian key bytes at keyOffset, 0 to 4
    std::int32_t recordsPerFrame;
    std::int32_t keyStep;
    std::int32_t recordSize;
    StrToBinFn strToBin;
    BinToStrFn binToStr;
    FrameBuilder buildFrames;
    ReplyParser handleReply;
};

struct HandlerRow {
    std::uint16_t code;
    FILEHANDLER handler;
};

// Every row that RegisterHandlers(6) writes, in table order.
std::span<const HandlerRow> registrationTable();

// Fills the registry for the scale type 6; any other type changes nothing.
// True unless the registry could not be filled.
bool RegisterHandlers(int scaleType);

// The descriptor of a registered code, or null. Never adds an entry.
const FILEHANDLER* findHandler(int code);

// Number of registered codes.
std::size_t registeredCount();

// Empties the registry, as at load (tests).
void clearRegistry();

}  // namespace scalelink::registry
