// Binary data files: blocks of a command header and one frame's records,
// each sent as one round trip. The whole file is checked before the first
// block goes out, so a damaged file sends nothing.
#include <array>
#include <cstdio>
#include <memory>

#include "base/export_guard.h"
#include "base/last_error.h"
#include "catalog/catalog.h"
#include "protocol/frame.h"
#include "protocol/header.h"
#include "registry/registry.h"
#include "text/text_helpers.h"
#include "transfer/data_file.h"
#include "transfer/transfer.h"
#include "transfer/write_window.h"

namespace scalelink::transfer {

namespace {

using RecordArea = std::array<std::uint8_t, protocol::kBufferSize>;

struct Buffers {
    RecordArea records{};
    std::array<std::uint8_t, protocol::kBufferSize> bin{};
    std::array<char, protocol::kBufferSize> text{};
};

enum class Block { Whole, End, Damaged };

// One block: its header and its n whole records. Damaged, with the reason
// recorded: a short header, a type without a registry entry, no record, or
// a record cut off by the end of the file.
Block readBlock(std::FILE* f, const char* path, long long number, CMDHEADER& header,
                RecordArea& records, int& n) {
    const auto damaged = [&](const char* why) {
        recordError(SCALELINK_E_BAD_FILE_LINE,
                    text::FormatText("%.300s block %lld: %s", path, number, why));
        return Block::Damaged;
    };
    const std::size_t got = std::fread(&header, 1, sizeof header, f);
    if (got == 0 && std::feof(f)) return Block::End;
    if (got != sizeof header) return damaged("the header is cut short");
    const registry::FILEHANDLER* handler = handlerFor(protocol::loadHeader(&header).dataType);
    if (!handler) {
        addErrorContext(text::FormatText("%.300s block %lld", path, number));
        return Block::Damaged;
    }
    if (handler->recordSize <= 0) return damaged("its type has no records");

    records.fill(0);
    const auto rs = static_cast<std::size_t>(handler->recordSize);
    n = 0;
    while (n < handler->recordsPerFrame && (n + 1) * rs <= records.size()) {
        const std::size_t part = std::fread(records.data() + n * rs, 1, rs, f);
        if (part == rs) {
            ++n;
            continue;
        }
        if (part != 0) return damaged("the file ends inside a record");
        break;
    }
    return n > 0 ? Block::Whole : damaged("no record after the header");
}

}  // namespace

int loadBinaryFile(line::CLine& line, const char* path) {
    const File file = openDataFile(path);
    if (!file) return -1;

    auto buffers = std::make_unique<Buffers>();
    CMDHEADER header;
    int n = 0;
    // Every block is checked before the first one goes out.
    for (long long number = 1;; ++number) {
        const Block block = readBlock(file.get(), path, number, header, buffers->records, n);
        if (block == Block::Damaged) return -1;
        if (block == Block::End) break;
    }
    std::rewind(file.get());

    const Outputs out{buffers->bin.data(), static_cast<int>(buffers->bin.size()),
                      buffers->text.data(), static_cast<int>(buffers->text.size())};
    // Write blocks may go out in a window; any other block waits for the
    // answers still due and then runs stop-and-wait.
    const int window = line.m_window.load();
    WriteWindow writes(line, window, path, {"block", "blocks"});
    for (long long number = 1;; ++number) {
        const Block block = readBlock(file.get(), path, number, header, buffers->records, n);
        if (block != Block::Whole) {
            const int settled = writes.finish();
            return block == Block::End ? settled : -1;
        }
        const Records records{buffers->records.data(), static_cast<int>(buffers->records.size()),
                              n};
        if ((window > 1 || writes.fenced()) &&
            protocol::loadHeader(&header).command == catalog::kWrite) {
            if (!writes.send(header, records, number, number, -1)) return writes.finish();
            continue;
        }
        if (writes.inFlight() > 0 && writes.finish() < 0) return -1;
        // The first block the scale does not take ends the file.
        if (roundTrip(line, &header, records, out, "\t") < 0) {
            addErrorContext(text::FormatText("%.300s block %lld", path, number));
            return -1;
        }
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
