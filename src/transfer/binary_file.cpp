// Binary data files: blocks of a command header and one frame's records,
// each sent as one round trip.
#include <array>
#include <cstdio>
#include <memory>

#include "base/export_guard.h"
#include "base/last_error.h"
#include "protocol/frame.h"
#include "protocol/header.h"
#include "registry/registry.h"
#include "text/text_helpers.h"
#include "transfer/data_file.h"
#include "transfer/transfer.h"

namespace scalelink::transfer {

namespace {

struct Buffers {
    std::array<std::uint8_t, protocol::kBufferSize> records{};
    std::array<std::uint8_t, protocol::kBufferSize> bin{};
    std::array<char, protocol::kBufferSize> text{};
};

}  // namespace

int loadBinaryFile(line::CLine& line, const char* path) {
    const File file = openDataFile(path);
    if (!file) return -1;

    auto buffers = std::make_unique<Buffers>();
    const Outputs out{buffers->bin.data(), static_cast<int>(buffers->bin.size()),
                      buffers->text.data(), static_cast<int>(buffers->text.size())};
    for (long long block = 1;; ++block) {
        CMDHEADER header;
        if (std::fread(&header, 1, sizeof header, file.get()) != sizeof header) return 0;
        const registry::FILEHANDLER* handler = handlerFor(protocol::loadHeader(&header).dataType);
        if (!handler) {
            addErrorContext(text::FormatText("%.300s block %lld", path, block));
            return -1;
        }

        buffers->records.fill(0);
        const auto rs = static_cast<std::size_t>(handler->recordSize);
        int n = 0;
        while (n < handler->recordsPerFrame && (n + 1) * rs <= buffers->records.size() &&
               std::fread(buffers->records.data() + n * rs, 1, rs, file.get()) == rs) {
            ++n;
        }
        // A refused or unanswered block does not stop the file.
        roundTrip(line, &header,
                  {buffers->records.data(), static_cast<int>(buffers->records.size()), n}, out,
                  "\t");
    }
}

}  // namespace scalelink::transfer

using namespace scalelink;

int SCALELINK_CALL LoadBinFile(const char* path, int handle, int, int) {
    return guarded(-1, [&] {
        // A file that could go nowhere is not read at all.
        return transfer::onLine(
            handle, [&](line::CLine& line) { return transfer::loadBinaryFile(line, path); });
    });
}
