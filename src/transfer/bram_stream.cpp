// A memory image moved in 512-byte blocks, one round trip per block.
#include <array>
#include <string>
#include <string_view>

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

int bramStream(const CMDHEADER* header, const char* text, int /*textLen*/, unsigned char* binOut,
               int binSize, char* textOut, int textSize, int handle, int /*reserved*/,
               const char* /*recordSep*/, const char* columnSep) {
    if (!header || !text) {
        recordError(SCALELINK_E_BAD_ARGUMENT, "no command header or no text (null)");
        return -1;
    }
    const catalog::Header h = catalog::loadHeader(header);
    const catalog::FILEHANDLER* handler = handlerFor(h.dataType);
    if (!handler) return -1;
    const line::LinePtr line = line::findLineOrFail(handle);
    if (!line) return -1;
    if (static_cast<std::size_t>(handler->recordSize) > protocol::kBufferSize) return -1;

    const text::FieldSplitter pieces(text, records::separatorOf(columnSep));
    const std::string range(pieces[1]);
    const std::string image(pieces[4]);
    const bool write = h.command == catalog::kWrite;
    // Mode 2: the reader fills the block from the image file; 1: address only.
    const int mode = write ? 2 : 1;
    const std::int32_t start = text::parseInt32(pieces[0]);

    std::string blockLine = text::FormatText("%d,%d,%d,%s,", 262144, 4194304, mode, image.c_str());
    std::array<std::uint8_t, protocol::kBufferSize> area{};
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
        result = roundTrip(header, area.data(), handler->recordSize, 1, binOut, binSize, textOut,
                           textSize, handle, columnSep);
        ++n;
        const auto address =
            static_cast<std::int32_t>(start + static_cast<long long>(handler->keyStep) * n);
        // Every block comes from the one image file that the first block named.
        blockLine = text::FormatText("%d,%s,%d,%s,", static_cast<int>(address), range.c_str(), mode,
                                     image.c_str());
        line->NotifyMessage(decimalText(n).c_str());
    }
    return result;
}

}  // namespace scalelink::transfer

using namespace scalelink;

int SCALELINK_CALL ProcStrStream_BRAM(const CMDHEADER* header, const char* text, int textLen,
                                      unsigned char* binOut, int binSize, char* textOut,
                                      int textSize, int handle, int reserved, const char* recordSep,
                                      const char* columnSep) {
    return guarded(-1, [&] {
        const line::TransferClaim claim(handle);
        if (!claim) return -1;
        return transfer::bramStream(header, text, textLen, binOut, binSize, textOut, textSize,
                                    handle, reserved, recordSep, columnSep);
    });
}
