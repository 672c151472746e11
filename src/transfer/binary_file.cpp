// Binary data files: blocks of a command header and one frame's records,
// each sent as one round trip.
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/export_guard.h"
#include "base/last_error.h"
#include "catalog/command_header.h"
#include "catalog/registry.h"
#include "protocol/frame.h"
#include "text/text_helpers.h"
#include "transfer/transfer.h"

namespace scalelink::transfer {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

struct Buffers {
    std::array<std::uint8_t, protocol::kBufferSize> records{};
    std::array<std::uint8_t, protocol::kBufferSize> bin{};
    std::array<char, protocol::kBufferSize> text{};
};

}  // namespace

int loadBinaryFile(const char* path, int handle) {
    if (!path) {
        recordError(SCALELINK_E_BAD_ARGUMENT, "no file path (null)");
        return -1;
    }
    // A file that could go nowhere is not read at all.
    if (!line::findLineOrFail(handle)) return -1;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) {
        recordFileOpenFailure(path);
        return -1;
    }

    auto buffers = std::make_unique<Buffers>();
    for (long long block = 1;; ++block) {
        CMDHEADER header;
        if (std::fread(&header, 1, sizeof header, file.get()) != sizeof header) return 0;
        const catalog::Header h = catalog::loadHeader(&header);
        const catalog::FILEHANDLER* handler = handlerFor(h.dataType);
        if (!handler) {
            addErrorContext(text::FormatText("%s block %lld", path, block));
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
        roundTrip(&header, buffers->records.data(), static_cast<int>(buffers->records.size()), n,
                  buffers->bin.data(), static_cast<int>(buffers->bin.size()), buffers->text.data(),
                  static_cast<int>(buffers->text.size()), handle, "\t");
    }
}

}  // namespace scalelink::transfer

using namespace scalelink;

int SCALELINK_CALL LoadBinFile(const char* path, int handle, int, int) {
    return guarded(-1, [&] {
        const line::TransferClaim claim(handle);
        if (!claim) return -1;
        return transfer::loadBinaryFile(path, handle);
    });
}
