// BRAM record (data type 802), 516 bytes: a block address and 512 bytes of
// the scale's memory. The writer hands the data out raw; the reader takes the
// address from the line and, in mode 2, the data from an image file that
// holds the memory from 0x40000 on.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/bytes.h"
#include "base/export_guard.h"
#include "records/bram.h"
#include "records/codec.h"
#include "records/type_notes.h"
#include "scalelink.h"
#include "text/dbcs.h"
#include "text/field_splitter.h"
#include "text/numbers.h"

namespace scalelink::records {
namespace {

constexpr unsigned long kRecordSize = 516;
static_assert(catalog::findDataType(802)->recordSize == kRecordSize);
constexpr std::size_t kDataSize = 512;
constexpr std::int64_t kImageBase = kBramImageBase;
constexpr std::uint32_t kLastBlock = 0xFFFFFFFF;

enum Mode { AddressOnly = 1, FromImage = 2 };

// Fills data from the image at address; true when the whole block was there.
bool readImageBlock(const std::string& path, std::int32_t address, std::uint8_t* data) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    // A block below the image base cannot be positioned: it is read from the
    // file's start, where a freshly opened file stands.
    const std::int64_t offset = std::int64_t{address} - kImageBase;
    if (offset >= 0 && offset <= std::int64_t{0x7FFFFFFF}) {
        std::fseek(file, static_cast<long>(offset), SEEK_SET);
    }
    const std::size_t got = std::fread(data, 1, kDataSize, file);
    std::fclose(file);
    return got == kDataSize;
}

int readBram(const char* text, unsigned long textLen, void* bin, unsigned long binLen,
             const char* sep) {
    const std::string_view line = inputLine(text, textLen);
    const FieldSplitter columns(line, separatorOf(sep));
    const std::int32_t address = parseInt32(columns.column(1));
    const std::int32_t mode = parseInt32(columns.column(3));

    // Straight into bin when it holds a block and the line does not lie
    // inside it, else through a block on the stack.
    std::uint8_t stack[kRecordSize];
    const bool fits = bin && binLen >= kRecordSize;
    const auto binAt = reinterpret_cast<std::uintptr_t>(bin);
    const auto lineAt = reinterpret_cast<std::uintptr_t>(line.data());
    const bool direct = fits && (lineAt >= binAt + kRecordSize || binAt >= lineAt + line.size());
    std::uint8_t* record = direct ? static_cast<std::uint8_t*>(bin) : stack;
    clearRecord(record, kRecordSize);
    int result = static_cast<int>(kRecordSize);
    if (mode == AddressOnly) {
        storeLE32(record, static_cast<std::uint32_t>(address));
    } else if (mode == FromImage) {
        const std::string path(columns.column(4));
        if (readImageBlock(path, address, record + 4)) {
            storeLE32(record, static_cast<std::uint32_t>(address));
            result = static_cast<int>(kDataSize);
        } else {
            storeLE32(record, kLastBlock);
            result = 0;
        }
    }

    if (!fits) {
        if (bin) std::memset(bin, 0, binLen);
        return -1;
    }
    if (!direct) std::memcpy(bin, record, kRecordSize);
    return result;
}

int writeBram(const void* bin, unsigned long binLen, char* dst, unsigned long dstLen) {
    if (!bin || !dst || binLen < kRecordSize || dstLen < kDataSize) {
        if (dst) std::memset(dst, 0, dstLen);
        return -1;
    }
    // memmove, which stays a call to the C library's vector copy: a memcpy
    // of a size known to the compiler becomes a string instruction whose
    // start-up costs more than the copy itself.
    std::memmove(dst, static_cast<const std::uint8_t*>(bin) + 4, kDataSize);
    return static_cast<int>(kDataSize);
}

constexpr ColumnNote kNotes[] = {
    note(1, 0, "data",
         "The block's 512 bytes as they are: no text, no separator, no terminator. The "
         "address is not written.")
        .writtenAs(form(ColumnKind::Bytes, 4, kDataSize)),
    note(0, 1, "address", "Block address in the scale's memory.")
        .readAs(form(ColumnKind::Integer, 0, 4)),
    note(0, 2, "range_end", "End of the address range; a write ignores it.")
        .readAs(form(ColumnKind::None)),
    note(0, 3, "mode", "1: the address alone; 2: the address and the block from the image file.")
        .readAs(form(ColumnKind::Choice)),
    note(0, 4, "image_file",
         "Path of the image file, which holds the memory from 0x40000 on. A file that is missing "
         "or ends within the block makes the last block (address FF FF FF FF, result 0).")
        .readAs(form(ColumnKind::Text)),
};

}  // namespace

constexpr TypeNotes kBramNotes{802,
                               "One 512-byte block of the scale's memory with its address; "
                               "a write sends an image file block by block.",
                               nullptr, kNotes};
static_assert(records::matchesTable(kBramNotes));

}  // namespace scalelink::records

int SCALELINK_CALL BinToStrBRAM(const void* bin, unsigned long binLen, char* dst,
                                unsigned long dstLen, const char*) {
    return scalelink::guarded(
        -1, [&] { return scalelink::records::writeBram(bin, binLen, dst, dstLen); });
}

int SCALELINK_CALL StrToBinBRAM(const char* text, unsigned long textLen, void* bin,
                                unsigned long binLen, const char* sep) {
    return scalelink::guarded(
        -1, [&] { return scalelink::records::readBram(text, textLen, bin, binLen, sep); });
}
