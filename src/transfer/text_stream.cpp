// Commands whose records or key range come as text: writes, delete-all and
// the key-range loop of deletes and reads.
#include <array>
#include <cstring>
#include <string_view>

#include "base/bytes.h"
#include "base/export_guard.h"
#include "base/last_error.h"
#include "catalog/catalog.h"
#include "catalog/command_header.h"
#include "catalog/registry.h"
#include "protocol/frame.h"
#include "records/codec.h"
#include "text/field_splitter.h"
#include "text/numbers.h"
#include "text/text_helpers.h"
#include "transfer/transfer.h"

namespace scalelink::transfer {

namespace {

using Area = std::array<std::uint8_t, protocol::kBufferSize>;

struct Outputs {
    unsigned char* bin;
    int binSize;
    char* text;
    int textSize;
};

// The key of the record a read returned: carry with its low keyWidth bytes
// replaced by the record's. An output too small to hold the key reads as 0.
std::uint32_t returnedKey(const catalog::FILEHANDLER& handler, const Outputs& out,
                          std::uint32_t carry) {
    const int width = handler.keyWidth;
    if (width <= 0) return carry;
    const std::uint32_t mask = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    std::uint32_t key = 0;
    if (out.bin && out.binSize >= handler.keyOffset + width) {
        key = loadLE(out.bin + handler.keyOffset, width);
    }
    return (carry & ~mask) | (key & mask);
}

int rangeLoop(const CMDHEADER* header, const catalog::Header& h,
              const catalog::FILEHANDLER& handler, line::CLine& line, std::string_view text,
              std::string_view columnSep, Area& area, int readerResult, const Outputs& out,
              int handle, const char* sep) {
    const text::FieldSplitter columns(text, columnSep);
    const auto first = static_cast<std::uint32_t>(text::parseInt32(columns[0]));
    std::uint32_t last = static_cast<std::uint32_t>(text::parseInt32(columns[1]));
    if (h.dataType == catalog::kRunMessageType) last = first;

    const bool keyed = handler.keyWidth > 0;
    std::uint8_t* requestKey = area.data() + handler.keyOffset;
    // A text the reader did not take as a record still asks for the first key.
    if (readerResult == 0 && keyed) storeLE(requestKey, handler.keyWidth, first);

    const bool report = catalog::IsReportType(h.dataType);
    const bool readOnce = catalog::IsReadOnceType(h.dataType);
    std::uint32_t current = first;
    std::uint32_t carry = 0;
    long long count = 0;
    int result = readerResult;
    while (result >= 0 && current <= last) {
        if (!line.m_bActive.load()) {
            recordError(SCALELINK_E_CANCELLED, "stopped by the host");
            return -1;
        }
        std::uint8_t status = 0;
        result = roundTrip(header, area.data(), handler.recordSize, 1, out.bin, out.binSize,
                           out.text, out.textSize, handle, sep, &status);
        ++count;
        line.NotifyMessage(decimalText(count).c_str());
        if (result < 0) return result;
        // An acknowledge without records leaves no key to go on from: asking
        // again would ask for the same key forever.
        if (h.command == catalog::kReadGreaterOrEqual && result == 0 && status == protocol::kAck) {
            break;
        }

        const std::uint32_t key = returnedKey(handler, out, carry);
        // A record before the key asked for (as an output too small to hold
        // the key reads) would make the loop ask for that key forever.
        if (h.command == catalog::kReadGreaterOrEqual && keyed && !report && key < current) break;
        if (h.command != catalog::kDelete) current = key;
        if (h.command == catalog::kRead) current = 0x0FFFFFFF;
        const bool deliver = h.command != catalog::kDelete &&
                             !(h.command == catalog::kReadGreaterOrEqual && current > last);
        if (deliver) line.NotifyData(reinterpret_cast<std::intptr_t>(out.text), result);
        if (report && current == 0) break;

        const std::uint32_t step =
            h.command == catalog::kDelete ? 1u : static_cast<std::uint32_t>(handler.keyStep);
        const std::uint32_t next = current + step;
        if (next < current) break;  // the key space ends here
        current = next;
        storeLE(requestKey, handler.keyWidth, current);
        carry = current;
        if (readOnce) break;
    }
    return result;
}

}  // namespace

int textStream(const CMDHEADER* header, const char* text, int textLen, unsigned char* binOut,
               int binSize, char* textOut, int textSize, int handle, int reserved,
               const char* recordSep, const char* columnSep) {
    if (!header) {
        recordError(SCALELINK_E_BAD_ARGUMENT, "no command header (null)");
        return -1;
    }
    const catalog::Header h = catalog::loadHeader(header);
    if (h.dataType == catalog::kBramType && h.command == catalog::kWrite) {
        return bramStream(header, text, textLen, binOut, binSize, textOut, textSize, handle,
                          reserved, recordSep, columnSep);
    }
    if (!text) {
        recordError(SCALELINK_E_BAD_ARGUMENT, "no text (null)");
        return -1;
    }
    const line::LinePtr line = line::findLineOrFail(handle);
    if (!line) return -1;
    const std::string_view all(text);
    const std::string_view colSep = records::separatorOf(columnSep);
    const Outputs out{binOut, binSize, textOut, textSize};

    Area area{};
    if (h.command == catalog::kDeleteAll) {
        const text::FieldSplitter columns(all, colSep);
        storeLE32(area.data(), static_cast<std::uint32_t>(text::parseInt32(columns[2])));
        storeLE32(area.data() + 4, static_cast<std::uint32_t>(text::parseInt32(columns[3])));
        return roundTrip(header, area.data(), 8, 1, binOut, binSize, textOut, textSize, handle,
                         columnSep);
    }

    const catalog::FILEHANDLER* handler = handlerFor(h.dataType);
    if (!handler) return -1;
    const auto rs = static_cast<std::size_t>(handler->recordSize);
    const text::FieldSplitter pieces(all, records::separatorOf(recordSep));
    // More records than the record area holds are refused before anything is sent.
    if (pieces.size() * rs > area.size()) {
        recordError(SCALELINK_E_BAD_ARGUMENT,
                    text::FormatText("%lu records of data type %d do not fit one frame",
                                     static_cast<unsigned long>(pieces.size()), h.dataType));
        return -1;
    }
    int current = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        current =
            handler->strToBin(pieces[i].data(), static_cast<unsigned long>(pieces[i].size()),
                              area.data() + i * rs, static_cast<unsigned long>(rs), columnSep);
    }

    switch (h.command) {
        case catalog::kWrite: {
            const int n = static_cast<int>(pieces.size());
            return roundTrip(header, area.data(), n * handler->recordSize, n, binOut, binSize,
                             textOut, textSize, handle, columnSep);
        }
        case catalog::kDelete:
        case catalog::kRead:
        case catalog::kReadGreaterOrEqual:
            return rangeLoop(header, h, *handler, *line, all, colSep, area, current, out, handle,
                             columnSep);
        default:
            return current;
    }
}

}  // namespace scalelink::transfer

using namespace scalelink;

int SCALELINK_CALL ProcStrStream(const CMDHEADER* header, const char* text, int textLen,
                                 unsigned char* binOut, int binSize, char* textOut, int textSize,
                                 int handle, int reserved, const char* recordSep,
                                 const char* columnSep) {
    return guarded(-1, [&] {
        const line::TransferClaim claim(handle);
        if (!claim) return -1;
        return transfer::textStream(header, text, textLen, binOut, binSize, textOut, textSize,
                                    handle, reserved, recordSep, columnSep);
    });
}
