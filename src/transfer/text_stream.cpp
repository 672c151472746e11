// Commands whose records or key range come as text: writes, delete-all and
// the key-range loop of deletes and reads.
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/bytes.h"
#include "base/export_guard.h"
#include "base/last_error.h"
#include "catalog/catalog.h"
#include "protocol/frame.h"
#include "protocol/header.h"
#include "records/line_check.h"
#include "registry/registry.h"
#include "text/dbcs.h"
#include "text/field_splitter.h"
#include "text/numbers.h"
#include "text/text_helpers.h"
#include "transfer/transfer.h"

namespace scalelink::transfer {

namespace {

using Area = std::array<std::uint8_t, protocol::kBufferSize>;

// The key of the record a read returned: carry with its low keyWidth bytes
// replaced by the record's. An output too small to hold the key reads as 0.
std::uint32_t returnedKey(const registry::FILEHANDLER& handler, const Outputs& out,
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

// What a range loop runs on: the command and its type, and the request
// record (record 0 of the area) that the reader made of the range text.
struct Range {
    const CMDHEADER* header;
    protocol::Header h;
    const registry::FILEHANDLER& handler;
    Area& area;
    int readerResult;
};

int rangeLoop(line::CLine& line, const Range& range, std::string_view text,
              std::string_view columnSep, const Outputs& out, const char* sep) {
    const protocol::Header& h = range.h;
    const registry::FILEHANDLER& handler = range.handler;
    const text::FieldSplitter columns(text, columnSep);
    // Keys are unsigned 32-bit: the bounds read to the full width.
    const auto first =
        static_cast<std::uint32_t>(text::heldTo32(text::readInteger(columns[0]), false));
    auto last = static_cast<std::uint32_t>(text::heldTo32(text::readInteger(columns[1]), false));
    if (h.dataType == catalog::kRunMessageType) last = first;

    const bool keyed = handler.keyWidth > 0;
    std::uint8_t* requestKey = range.area.data() + handler.keyOffset;
    // A text the reader did not take as a record still asks for the first key.
    if (range.readerResult == 0 && keyed) {
        storeLE(requestKey, handler.keyWidth, first);
    }

    const bool report = catalog::IsReportType(h.dataType);
    const bool readOnce = catalog::IsReadOnceType(h.dataType);
    const Records request{range.area.data(), handler.recordSize, 1};
    std::uint32_t current = first;
    std::uint32_t carry = 0;
    long long count = 0;
    int result = range.readerResult;
    while (result >= 0 && current <= last) {
        if (!line.m_bActive.load()) {
            recordError(SCALELINK_E_CANCELLED, "stopped by the host");
            return -1;
        }
        std::uint8_t status = 0;
        result = roundTrip(line, range.header, request, out, sep, &status);
        ++count;
        line.NotifyMessage(std::to_string(count).c_str());
        if (result < 0) return result;
        // An acknowledge without records leaves no key to go on from. It may
        // be the end or a scale's glitch: the same key is asked once more, and
        // a second acknowledge ends the range. A record there means the first
        // answer was not the end, and the range cannot be trusted.
        if (h.command == catalog::kReadGreaterOrEqual && result == 0 && status == protocol::kAck) {
            std::uint8_t again = 0;
            result = roundTrip(line, range.header, request, out, sep, &again);
            ++count;
            line.NotifyMessage(std::to_string(count).c_str());
            if (result < 0) return result;
            if (result == 0 && again == protocol::kAck) break;
            recordError(SCALELINK_E_BAD_REPLY,
                        text::FormatText("read of data type %d: key %u answered with a lone "
                                         "acknowledge, then with a record",
                                         h.dataType, current));
            return failLine(line, kMalformedReply);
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

// The two values of a delete-all, from columns 3 and 4 of its text.
int deleteAll(line::CLine& line, const CMDHEADER* header, const StreamText& in,
              const Outputs& out) {
    const text::FieldSplitter columns(in.view(), text::separatorOf(in.columnSep));
    Area area{};
    storeLE32(area.data() + protocol::kDeleteAllFirstValue,
              static_cast<std::uint32_t>(text::parseInt32(columns[2])));
    storeLE32(area.data() + protocol::kDeleteAllSecondValue,
              static_cast<std::uint32_t>(text::parseInt32(columns[3])));
    return roundTrip(line, header, {area.data(), protocol::kDeleteAllRecordSize, 1}, out,
                     in.columnSep);
}

// The line check of every record of a write: false, with the first refusal
// recorded, when one is refused.
bool checkRecords(int dataType, const registry::FILEHANDLER& handler, const StreamText& in) {
    const records::TypeNotes* notes = records::writableNotes(dataType);
    if (!notes) return true;
    const text::FieldSplitter pieces(in.view(), text::separatorOf(in.recordSep));
    const std::string_view columnSep = text::separatorOf(in.columnSep);
    const bool* lead = text::leadBytes();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const records::LineVerdict verdict =
            records::checkLine(*notes, handler.keyWidth, pieces[i], columnSep, lead);
        if (verdict.result == records::LineVerdict::kRefused) {
            recordError(SCALELINK_E_BAD_FILE_LINE,
                        text::FormatText("record %lu: %s", static_cast<unsigned long>(i + 1),
                                         verdict.detail.c_str()));
            return false;
        }
    }
    return true;
}

}  // namespace

int writeRecords(const registry::FILEHANDLER& handler, int dataType, const StreamText& in,
                 std::uint8_t* area, std::size_t cap, int* lastResult) {
    const auto rs = static_cast<std::size_t>(handler.recordSize);
    const text::FieldSplitter pieces(in.view(), text::separatorOf(in.recordSep));
    // More records than the area holds are refused before anything is sent.
    if (pieces.size() * rs > cap) {
        recordError(SCALELINK_E_BAD_ARGUMENT,
                    text::FormatText("%lu records of data type %d do not fit one frame",
                                     static_cast<unsigned long>(pieces.size()), dataType));
        return -1;
    }
    int result = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        result = handler.strToBin(pieces[i].data(), static_cast<unsigned long>(pieces[i].size()),
                                  area + i * rs, static_cast<unsigned long>(rs), in.columnSep);
    }
    if (lastResult) *lastResult = result;
    return static_cast<int>(pieces.size());
}

int textStream(line::CLine& line, const CMDHEADER* header, const StreamText& in,
               const Outputs& out) {
    if (!header) {
        recordError(SCALELINK_E_BAD_ARGUMENT, "no command header (null)");
        return -1;
    }
    const protocol::Header h = protocol::loadHeader(header);
    if (h.dataType == catalog::kBramType && h.command == catalog::kWrite) {
        return bramStream(line, header, in, out);
    }
    if (!in.text) {
        recordError(SCALELINK_E_BAD_ARGUMENT, "no text (null)");
        return -1;
    }
    if (h.command == catalog::kDeleteAll) return deleteAll(line, header, in, out);

    const registry::FILEHANDLER* handler = handlerFor(h.dataType);
    if (!handler) return -1;
    const std::string_view all = in.view();
    if (h.command == catalog::kWrite && !in.checked && !checkRecords(h.dataType, *handler, in)) {
        return -1;
    }
    Area area{};
    int current = 0;
    const int n = writeRecords(*handler, h.dataType, in, area.data(), area.size(), &current);
    if (n < 0) return -1;
    switch (h.command) {
        case catalog::kWrite:
            return roundTrip(line, header, {area.data(), n * handler->recordSize, n}, out,
                             in.columnSep);
        case catalog::kDelete:
        case catalog::kRead:
        case catalog::kReadGreaterOrEqual:
            return rangeLoop(line, {header, h, *handler, area, current}, all,
                             text::separatorOf(in.columnSep), out, in.columnSep);
        default:
            return current;
    }
}

}  // namespace scalelink::transfer

using namespace scalelink;

int SCALELINK_CALL ProcStrStream(const CMDHEADER* header, const char* text, int textLen,
                                 unsigned char* binOut, int binSize, char* textOut, int textSize,
                                 int handle, int /*reserved*/, const char* recordSep,
                                 const char* columnSep) {
    return guarded(-1, [&] {
        if (textLen < 0) return -1;
        return transfer::onLine(handle, [&](line::CLine& line) {
            return transfer::textStream(
                line, header, {text, static_cast<std::size_t>(textLen), recordSep, columnSep},
                {binOut, binSize, textOut, textSize});
        });
    });
}
