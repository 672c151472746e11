// Keyboard configuration (data type 233), 258 bytes: keyboard number, 34
// minus the tail size, the tail size, option flags and a table of 109 key
// codes. The writer shows a few settings; the reader computes the record,
// the key table included, from five numbers and six option bits.
#include <algorithm>
#include <array>
#include <cstring>

#include "base/bytes.h"
#include "base/export_guard.h"
#include "records/codec.h"
#include "records/type_notes.h"
#include "scalelink.h"
#include "text/numbers.h"

namespace scalelink::records {
namespace {

using enum FieldType;

constexpr std::uint16_t kTailSize = 2;
constexpr std::uint16_t kFlags = 38;
constexpr std::uint16_t kTable = 40;
constexpr std::size_t kSlots = 109;
constexpr std::uint16_t kSpecialSlot = kTable + 2 * 24;
constexpr std::uint32_t kFirstRegular = 0x601;
constexpr std::uint32_t kSpecialBase = 0x400;
constexpr std::uint32_t kFirstTail = 0x800;
constexpr std::int32_t kFixedFlags = 0x012C;

bool hasSpecialKey(const std::uint8_t* record) {
    return loadLE16(record + kSpecialSlot) < 0x600;
}

void writeSpecialNumber(const std::uint8_t* record, const WriteCol&, LineWriter& out) {
    const std::int64_t code = loadLE16(record + kSpecialSlot);
    out.appendInt(hasSpecialKey(record) ? code - std::int64_t{kSpecialBase} : 0);
}

void writeSpecialFlag(const std::uint8_t* record, const WriteCol&, LineWriter& out) {
    out.append(hasSpecialKey(record) ? '1' : '0');
}

void readTailSize(std::uint8_t* record, std::string_view column, const ReadCol& col,
                  const ReadContext&) {
    const auto tail = static_cast<std::uint8_t>(parseInt32(column));
    record[col.offset] = tail;
    record[col.offset - 1] = static_cast<std::uint8_t>(34 - tail);
}

// Codes as the record stores them (16-bit little-endian): the regular keys
// counting up from the first (never more than the table's slots), and the
// tail keys counting down from the highest a tail size up to 255 reaches.
constexpr std::uint32_t kTopTail = kFirstTail + 2 * 255;
template <std::size_t N>
constexpr std::array<std::uint8_t, 2 * N> codeRun(std::uint32_t first, int step) {
    std::array<std::uint8_t, 2 * N> codes{};
    for (std::size_t k = 0; k < N; ++k) {
        const std::uint32_t code = first + static_cast<std::uint32_t>(step * static_cast<int>(k));
        codes[2 * k] = static_cast<std::uint8_t>(code);
        codes[2 * k + 1] = static_cast<std::uint8_t>(code >> 8);
    }
    return codes;
}
constexpr auto kRegularCodes = codeRun<kSlots>(kFirstRegular, 1);
constexpr auto kTailCodes = codeRun<kTopTail - kFirstTail>(kTopTail, -1);

// Two blocks of keys: 24 regular ones, the special key if any, regular ones
// up to block position 29 - A, then A - 1 tail keys counting down. Slots
// beyond the table are never written, however large the tail.
void readKeyTable(std::uint8_t* record, std::string_view, const ReadCol& col,
                  const ReadContext& ctx) {
    const std::int32_t tail = static_cast<std::uint8_t>(parseInt32(ctx.column(2)));
    const auto special = static_cast<std::uint8_t>(parseInt32(ctx.column(3)));
    const bool hasSpecial = parseInt32(ctx.column(4)) != 0;

    // Runs of codes counting up or down, cut at the end of the table, each
    // copied from a table of codes already in record byte order.
    std::uint8_t* const table = record + col.offset;
    std::size_t slot = 0;
    auto run = [&](const std::uint8_t* codes, std::int32_t count) {
        if (count <= 0) return;
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), kSlots - slot);
        std::memcpy(table + 2 * slot, codes, 2 * n);
        slot += n;
    };
    std::uint32_t regular = kFirstRegular;
    std::uint32_t tailBase = kFirstTail;
    for (int block = 0; block < 2; ++block) {
        run(kRegularCodes.data() + 2 * (regular - kFirstRegular), 24);
        regular += 24;
        std::int32_t p = 25;
        if (hasSpecial) {
            if (slot < kSlots) storeLE16(table + 2 * slot++, kSpecialBase + special);
            ++regular;
            ++p;
        }
        const std::int32_t upTo = 29 - tail;  // the last block position of regular keys
        if (p <= upTo) {
            run(kRegularCodes.data() + 2 * (regular - kFirstRegular), upTo - p + 1);
            regular += static_cast<std::uint32_t>(upTo - p + 1);
        }
        tailBase += static_cast<std::uint32_t>(tail);
        run(kTailCodes.data() + 2 * (kTopTail - tailBase), tail - 1);
    }
}

constexpr WriteCol kWrite[] = {
    w::integer(U8, 0),           w::integer(U8, kTailSize), w::custom(writeSpecialNumber),
    w::custom(writeSpecialFlag), w::bit(U16, kFlags, 0),    w::bit(U16, kFlags, 1),
    w::bit(U16, kFlags, 4),      w::bit(U16, kFlags, 6),    w::bit(U16, kFlags, 7),
    w::bit(U16, kFlags, 9),
};
// The key table next to the tail size it starts from, so that the columns
// come in line order.
constexpr ReadCol kRead[] = {
    r::set(U8, 0, 5),
    r::custom(readTailSize, 2, kTailSize),
    r::custom(readKeyTable, 2, kTable),
    r::set(U16, kFlags, kFixedFlags),
    r::bit(5, U16, kFlags, 0),
    r::bit(6, U16, kFlags, 1),
    r::bit(7, U16, kFlags, 4),
    r::bit(8, U16, kFlags, 6),
    r::bit(9, U16, kFlags, 7),
    r::bit(10, U16, kFlags, 9),
};

}  // namespace

constexpr RecordType kKeyConfigRecord{258, LineEnd::CrLf, kWrite, kRead};

namespace {
// A slot code below 0x600 is a special key, shown as its code minus 0x400.
constexpr ColumnForm kSpecialNumber =
    form(ColumnKind::Integer, kSpecialSlot, 2, 0, true).within(-1024, 511);
constexpr ColumnForm kSpecialFlag = form(ColumnKind::Flag, kSpecialSlot, 2);
constexpr ColumnNote kNotes[] = {
    note(1, 0, "keyboard", "Keyboard number; a write always stores 5."),
    note(2, 2, "tail_size", "Tail size: the number of tail keys per block, plus one.")
        .readAs(form(ColumnKind::Integer)),
    note(3, 3, "special_key", "Special key number (its code minus 1024); 0 without one.")
        .writtenAs(kSpecialNumber)
        .readAs(kSpecialNumber),
    note(4, 4, "has_special_key", "1 when the key table holds a special key.")
        .writtenAs(kSpecialFlag)
        .readAs(kSpecialFlag),
    note(5, 5, "option_0", "Option flag bit 0."),
    note(6, 6, "option_1", "Option flag bit 1."),
    note(7, 7, "option_4", "Option flag bit 4."),
    note(8, 8, "option_6", "Option flag bit 6."),
    note(9, 9, "option_7", "Option flag bit 7."),
    note(10, 10, "option_9", "Option flag bit 9."),
};
}  // namespace

constexpr TypeNotes kKeyConfigNotes{233,
                                    "A keyboard layout; a write computes its table of key codes "
                                    "from the tail size and the special key.",
                                    &kKeyConfigRecord, kNotes};
static_assert(records::matchesTable(kKeyConfigNotes));

}  // namespace scalelink::records

SCALELINK_RECORD_CONVERTERS(KeyConfig, scalelink::records::kKeyConfigRecord)
