// A memory image moved in 512-byte blocks, one round trip per block.
#include <array>
#include <string>
#include <string_view>

#include "base/export_guard.h"
#include "base/last_error.h"
#include "catalog/catalog.h"
#include "protocol/frame.h"
#include "protocol/header.h"
#include "records/bram.h"
#include "registry/registry.h"
#include "text/field_splitter.h"
#include "text/numbers.h"
#include "text/text_helpers.h"
#include "transfer/transfer.h"

namespace scalelink::transfer {

int bramStream(line::CLine& line, const CMDHEADER* header, const StreamText& in,
               const Outputs& out) {
    if (!header || !in.text) {
        recordError(SCALELINK_E_BAD_ARGUMENT, "no command header or no text (null)");
        return -1;
    }
    const protocol::Header h = protocol::loadHeader(header);
    const registry::FILEHANDLER* handler = handlerFor(h.dataType);
    if (!handler) return -1;
    if (static_cast<std::size_t>(handler->recordSize) > protocol::kBufferSize) return -1;

    const text::FieldSplitter pieces(in.view(), text::separatorOf(in.columnSep));
    const std::string range(pieces[1]);
    const std::string image(pieces[4]);
    const bool write = h.command == catalog::kWrite;
    // Mode 2: the reader fills the block from the image file; 1: address only.
    const int mode = write ? 2 : 1;
    const std::int32_t start = text::parseInt32(pieces[0]);

    std::string blockLine = text::FormatText("%d,%d,%d,%s,", records::kBramImageBase,
                                             records::kBramImageEnd, mode, image.c_str());
    std::array<std::uint8_t, protocol::kBufferSize> area{};
    const Records block{area.data(), handler->recordSize, 1};
    int result = 1;
    int converted = 1;
    long long n = 0;
    // A write goes on through round-trip results of 0 (every write reply gives
    // 0) until the reader has marked its block as the image's last; a read
    // goes on while blocks come back.
    while (converted > 0 && (write ? result >= 0 : result > 0)) {
        converted =
            handler->strToBin(blockLine.data(), static_cast<unsigned long>(blockLine.size()),
                              area.data(), static_cast<unsigned long>(handler->recordSize), ",");
        result = roundTrip(line, header, block, out, in.columnSep);
        ++n;
        const auto address =
            static_cast<std::int32_t>(start + static_cast<long long>(handler->keyStep) * n);
        // Every block comes from the one image file that the first block named.
        blockLine = text::FormatText("%d,%s,%d,%s,", static_cast<int>(address), range.c_str(), mode,
                                     image.c_str());
        line.NotifyMessage(std::to_string(n).c_str());
    }
    return result;
}

}  // namespace scalelink::transfer

using namespace scalelink;

int SCALELINK_CALL ProcStrStream_BRAM(const CMDHEADER* header, const char* text, int textLen,
                                      unsigned char* binOut, int binSize, char* textOut,
                                      int textSize, int handle, int /*reserved*/,
                                      const char* recordSep, const char* columnSep) {
    return guarded(-1, [&] {
        if (textLen < 0) return -1;
        return transfer::onLine(handle, [&](line::CLine& line) {
            return transfer::bramStream(
                line, header, {text, static_cast<std::size_t>(textLen), recordSep, columnSep},
                {binOut, binSize, textOut, textSize});
        });
    });
}
