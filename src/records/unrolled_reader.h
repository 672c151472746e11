// The reader of one static record type unrolled at compile time from its
// column table: each column's operation, its field and the columns between
// it and the one before are known to the compiler, so a line with the usual
// one-byte separator is read with no dispatch per column, and the record is
// cleared only where no column writes it whole. Any other separator, a table
// out of line order, or a line lying inside bin takes the codec's general
// reader, which gives the same record and result.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "records/codec.h"
#include "text/dbcs.h"
#include "text/line_writer.h"
#include "text/numbers.h"

namespace scalelink::records {

using text::findByte;

// Just past the k-th c from p on, or null when [p, end) has fewer. Every c
// of a word is counted at once, so skipping short columns costs no search
// per column.
inline const char* skipPast(const char* p, const char* end, char c, std::size_t k) {
    if (k == 0) return p;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
        const std::uint64_t pattern = 0x0101010101010101ull * static_cast<unsigned char>(c);
        for (; end - p >= 8; p += 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            word ^= pattern;
            // The high bit of each byte that was c, exactly.
            std::uint64_t hits = ~(((word & kLow7) + kLow7) | word | kLow7);
            // One bit per byte: a multiply sums them (no popcount
            // instruction on every target).
            const auto count =
                static_cast<std::size_t>(((hits >> 7) * 0x0101010101010101ull) >> 56);
            if (count < k) {
                k -= count;
                continue;
            }
            for (; k > 1; --k) hits &= hits - 1;
            return p + std::countr_zero(hits) / 8 + 1;
        }
    }
    for (; p != end; ++p) {
        if (*p == c && --k == 0) return p + 1;
    }
    return nullptr;
}

// One column's operation on its text (empty for a column the line lacks),
// the operation known to the compiler.
template <ReadOp Op>
inline void storeAs(const ReadCol& col, std::uint8_t* record, std::string_view text,
                    const bool* lead) {
    std::uint8_t* const field = record + col.offset;
    if constexpr (Op == ReadOp::Int8) {
        field[0] = static_cast<std::uint8_t>(heldTo32(readInteger(text), isSigned(col.type)));
    } else if constexpr (Op == ReadOp::Int16) {
        storeLE16(field,
                  static_cast<std::uint32_t>(heldTo32(readInteger(text), isSigned(col.type))));
    } else if constexpr (Op == ReadOp::Int32) {
        storeLE32(field,
                  static_cast<std::uint32_t>(heldTo32(readInteger(text), isSigned(col.type))));
    } else if constexpr (Op == ReadOp::Dec2x8 || Op == ReadOp::Dec2x16 || Op == ReadOp::Dec2x32) {
        storeField(record, col.offset, col.type, heldTo32(readDecimal2(text), isSigned(col.type)));
    } else if constexpr (Op == ReadOp::Dec3x8 || Op == ReadOp::Dec3x16 || Op == ReadOp::Dec3x32) {
        storeField(record, col.offset, col.type, heldTo32(readDecimal3(text), isSigned(col.type)));
    } else if constexpr (Op == ReadOp::NulText) {
        // Without a table the column, cut from a line that ends at its
        // first NUL, holds no NUL: its bytes up to the width.
        if (!lead) {
            const std::size_t n = std::min<std::size_t>(text.size(), col.width);
            copyText(reinterpret_cast<char*>(field), text.data(), n);
            fillBytes(field + n, 0, col.width - n);
        } else {
            dbcsCopy(reinterpret_cast<char*>(field), text, col.width, lead);
        }
    } else if constexpr (Op == ReadOp::SpaceText) {
        storeSpaceText(field, text, col.width);
    } else if constexpr (Op == ReadOp::SpaceDbcsText) {
        if (!lead) {
            storeSpaceText(field, text, col.width);
        } else {
            storeSpaceDbcsText(field, text, col.width, lead);
        }
    } else if constexpr (Op == ReadOp::Bit8) {
        field[0] = static_cast<std::uint8_t>((field[0] & ~(1u << col.width)) |
                                             ((parseInt32(text) & 1u) << col.width));
    } else if constexpr (Op == ReadOp::Bit16) {
        storeLE16(field,
                  (loadLE16(field) & ~(1u << col.width)) | ((parseInt32(text) & 1u) << col.width));
    } else if constexpr (Op == ReadOp::Bit32) {
        storeLE32(field,
                  (loadLE32(field) & ~(1u << col.width)) | ((parseInt32(text) & 1u) << col.width));
    } else if constexpr (Op == ReadOp::Fill) {
        fillBytes(field, static_cast<unsigned char>(col.value), col.width);
    } else if constexpr (Op == ReadOp::Set8) {
        field[0] = static_cast<std::uint8_t>(col.value);
    } else if constexpr (Op == ReadOp::Set16) {
        storeLE16(field, static_cast<std::uint32_t>(col.value));
    } else if constexpr (Op == ReadOp::Set32) {
        storeLE32(field, static_cast<std::uint32_t>(col.value));
    }
    // Custom: the caller's.
}

// storeAs for an operation known only at run time.
inline void storeColumn(const ReadCol& col, std::uint8_t* record, std::string_view text,
                        const bool* lead) {
    switch (col.op) {
        case ReadOp::Int8:
            return storeAs<ReadOp::Int8>(col, record, text, lead);
        case ReadOp::Int16:
            return storeAs<ReadOp::Int16>(col, record, text, lead);
        case ReadOp::Int32:
            return storeAs<ReadOp::Int32>(col, record, text, lead);
        case ReadOp::Dec2x8:
            return storeAs<ReadOp::Dec2x8>(col, record, text, lead);
        case ReadOp::Dec2x16:
            return storeAs<ReadOp::Dec2x16>(col, record, text, lead);
        case ReadOp::Dec2x32:
            return storeAs<ReadOp::Dec2x32>(col, record, text, lead);
        case ReadOp::Dec3x8:
            return storeAs<ReadOp::Dec3x8>(col, record, text, lead);
        case ReadOp::Dec3x16:
            return storeAs<ReadOp::Dec3x16>(col, record, text, lead);
        case ReadOp::Dec3x32:
            return storeAs<ReadOp::Dec3x32>(col, record, text, lead);
        case ReadOp::NulText:
            return storeAs<ReadOp::NulText>(col, record, text, lead);
        case ReadOp::SpaceText:
            return storeAs<ReadOp::SpaceText>(col, record, text, lead);
        case ReadOp::SpaceDbcsText:
            return storeAs<ReadOp::SpaceDbcsText>(col, record, text, lead);
        case ReadOp::Bit8:
            return storeAs<ReadOp::Bit8>(col, record, text, lead);
        case ReadOp::Bit16:
            return storeAs<ReadOp::Bit16>(col, record, text, lead);
        case ReadOp::Bit32:
            return storeAs<ReadOp::Bit32>(col, record, text, lead);
        case ReadOp::Fill:
            return storeAs<ReadOp::Fill>(col, record, text, lead);
        case ReadOp::Set8:
            return storeAs<ReadOp::Set8>(col, record, text, lead);
        case ReadOp::Set16:
            return storeAs<ReadOp::Set16>(col, record, text, lead);
        case ReadOp::Set32:
            return storeAs<ReadOp::Set32>(col, record, text, lead);
        case ReadOp::Custom:
            break;  // the caller's
    }
}

// An integer column's value into its field (Int and Bit operations), the
// operation known to the compiler. A bit column takes the lowest bit of the
// value held to the signed 32 bits, as it always has.
template <ReadOp Op>
inline void storeIntegerAs(const ReadCol& col, std::uint8_t* record, std::int64_t value) {
    std::uint8_t* const field = record + col.offset;
    const bool held = Op <= ReadOp::Int32 ? isSigned(col.type) : true;
    const auto bits = static_cast<std::uint32_t>(heldTo32(value, held));
    const std::uint32_t bit = 1u << (col.width & 31);
    if constexpr (Op == ReadOp::Int8) {
        field[0] = static_cast<std::uint8_t>(bits);
    } else if constexpr (Op == ReadOp::Int16) {
        storeLE16(field, bits);
    } else if constexpr (Op == ReadOp::Int32) {
        storeLE32(field, bits);
    } else if constexpr (Op == ReadOp::Bit8) {
        field[0] = static_cast<std::uint8_t>((field[0] & ~bit) | ((bits & 1) ? bit : 0));
    } else if constexpr (Op == ReadOp::Bit16) {
        storeLE16(field, (loadLE16(field) & ~bit) | ((bits & 1) ? bit : 0));
    } else if constexpr (Op == ReadOp::Bit32) {
        storeLE32(field, (loadLE32(field) & ~bit) | ((bits & 1) ? bit : 0));
    }
}

// storeIntegerAs for an operation known only at run time.
inline void storeInteger(const ReadCol& col, std::uint8_t* record, std::int64_t value) {
    switch (col.op) {
        case ReadOp::Int8:
            return storeIntegerAs<ReadOp::Int8>(col, record, value);
        case ReadOp::Int16:
            return storeIntegerAs<ReadOp::Int16>(col, record, value);
        case ReadOp::Int32:
            return storeIntegerAs<ReadOp::Int32>(col, record, value);
        case ReadOp::Bit8:
            return storeIntegerAs<ReadOp::Bit8>(col, record, value);
        case ReadOp::Bit16:
            return storeIntegerAs<ReadOp::Bit16>(col, record, value);
        case ReadOp::Bit32:
            return storeIntegerAs<ReadOp::Bit32>(col, record, value);
        default:
            break;
    }
}

constexpr bool isIntegerOp(ReadOp op) {
    return op <= ReadOp::Int32 || (op >= ReadOp::Bit8 && op <= ReadOp::Bit32);
}

// The integer column starting at `at`, its end set to the separator after it
// (or end): up to 9 plain digits cannot overflow and parse as readInteger
// parses them, found in the one scan; anything else is cut and parsed.
inline std::int64_t scanInteger(const char* at, const char* end, char sep, const char*& columnEnd) {
    std::int64_t value = 0;
    const char* p = at;
    const char* const digitsEnd = end - at > 9 ? at + 9 : end;
    for (; p != digitsEnd; ++p) {
        const unsigned d = static_cast<unsigned char>(*p - '0');
        if (d > 9) break;
        value = value * 10 + d;
    }
    if (p != at && (p == end || *p == sep)) {
        columnEnd = p;
        return value;
    }
    columnEnd = findByte(at, end, sep);
    return readInteger({at, static_cast<std::size_t>(columnEnd - at)});
}

namespace unrolled {

// The bytes of a field that a column's operation writes whatever its text
// (none for the bit forms, which keep the other bits, and for custom steps).
constexpr std::size_t wholeWidth(const ReadCol& col) {
    switch (col.op) {
        case ReadOp::Int8:
        case ReadOp::Dec2x8:
        case ReadOp::Dec3x8:
        case ReadOp::Set8:
            return 1;
        case ReadOp::Int16:
        case ReadOp::Dec2x16:
        case ReadOp::Dec3x16:
        case ReadOp::Set16:
            return 2;
        case ReadOp::Int32:
        case ReadOp::Dec2x32:
        case ReadOp::Dec3x32:
        case ReadOp::Set32:
            return 4;
        case ReadOp::NulText:
        case ReadOp::SpaceText:
        case ReadOp::SpaceDbcsText:
        case ReadOp::Fill:
            return col.width;
        default:
            return 0;
    }
}

// The runs of a record's bytes the reader must clear before its columns
// run: all but those some column writes whole before the first custom step
// (a custom step may look at any byte, and must see the cleared record).
struct ClearRuns {
    static constexpr std::size_t kMax = 8;
    std::uint16_t at[kMax] = {};
    std::uint16_t len[kMax] = {};
    std::size_t count = 0;
};

template <const RecordType& T>
constexpr ClearRuns clearRunsOf() {
    std::array<bool, kMaxRecordSize> written{};
    for (const ReadCol& col : T.read) {
        if (col.op == ReadOp::Custom) break;
        for (std::size_t i = col.offset; i < col.offset + wholeWidth(col) && i < T.size; ++i)
            written[i] = true;
    }
    ClearRuns runs;
    for (std::size_t i = 0; i < T.size;) {
        if (written[i]) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < T.size && !written[j]) ++j;
        if (runs.count == ClearRuns::kMax) {  // too scattered: the whole record
            runs.count = 1;
            runs.at[0] = 0;
            runs.len[0] = T.size;
            return runs;
        }
        runs.at[runs.count] = static_cast<std::uint16_t>(i);
        runs.len[runs.count++] = static_cast<std::uint16_t>(j - i);
        i = j;
    }
    return runs;
}

template <const RecordType& T, std::size_t... I>
inline void clearUnwritten(std::uint8_t* record, std::index_sequence<I...>) {
    static constexpr ClearRuns runs = clearRunsOf<T>();
    (clearRecord(record + runs.at[I], runs.len[I]), ...);
}

// The line column of the last column before column I that has one; 0 when
// none does.
template <const RecordType& T>
constexpr std::uint8_t columnBefore(std::size_t i) {
    std::uint8_t last = 0;
    for (std::size_t k = 0; k < i; ++k) last = T.read[k].column ? T.read[k].column : last;
    return last;
}

// Where the walk along the line stands: the start and end of the last
// column found, or past the line's last column.
struct Walk {
    const char* at;
    const char* columnEnd;
    const char* const end;
    const char sep;
    bool beyond = false;
};

template <const RecordType& T, std::size_t I>
inline void readColumn(Walk& walk, std::uint8_t* record, const ReadContext& ctx) {
    static constexpr ReadCol col = T.read[I];
    if constexpr (col.column == 0) {
        if constexpr (col.op == ReadOp::Custom) {
            col.fn(record, {}, T.read[I], ctx);
        } else {
            storeAs<col.op>(col, record, {}, ctx.lead);
        }
        return;
    } else {
        constexpr std::uint8_t before = columnBefore<T>(I);
        if constexpr (col.column != before) {
            if (!walk.beyond) {
                // The column before ended at columnEnd: a separator, or the
                // line's end.
                const char* next;
                if constexpr (before == 0) {
                    next = skipPast(walk.at, walk.end, walk.sep, col.column - 1);
                } else if (walk.columnEnd == walk.end) {
                    next = nullptr;
                } else {
                    next =
                        skipPast(walk.columnEnd + 1, walk.end, walk.sep, col.column - before - 1);
                }
                if (next) {
                    walk.at = next;
                } else {
                    walk.beyond = true;
                }
            }
        }
        std::string_view text;
        if (!walk.beyond) {
            if constexpr (isIntegerOp(col.op)) {
                storeIntegerAs<col.op>(col, record,
                                       scanInteger(walk.at, walk.end, walk.sep, walk.columnEnd));
                return;
            }
            walk.columnEnd = findByte(walk.at, walk.end, walk.sep);
            text = {walk.at, static_cast<std::size_t>(walk.columnEnd - walk.at)};
        }
        if constexpr (col.op == ReadOp::Custom) {
            col.fn(record, text, T.read[I], ctx);
        } else {
            storeAs<col.op>(col, record, text, ctx.lead);
        }
    }
}

template <const RecordType& T, std::size_t... I>
inline void readAll(Walk& walk, std::uint8_t* record, const ReadContext& ctx,
                    std::index_sequence<I...>) {
    (readColumn<T, I>(walk, record, ctx), ...);
}

}  // namespace unrolled

// readRecord over T.
template <const RecordType& T>
int readRecord(const char* text, unsigned long textLen, void* bin, unsigned long binLen,
               const char* sep) {
    if constexpr (!T.readInOrder || T.size > kMaxRecordSize) {
        return readRecord(T, text, textLen, bin, binLen, sep);
    } else {
        if (!sep || sep[0] == '\0' || sep[1] != '\0')
            return readRecord(T, text, textLen, bin, binLen, sep);
        const bool* lead;
        const std::string_view line = inputLineAndTable(text, textLen, lead);
        const char* const end = line.data() + line.size();
        if constexpr (T.minColumns > 1) {
            if (!skipPast(line.data(), end, sep[0], T.minColumns - 1)) return T.shortLineResult;
        }
        if (!bin || binLen < T.size) {
            if (bin) std::memset(bin, 0, binLen);
            return -1;
        }
        const auto binAt = reinterpret_cast<std::uintptr_t>(bin);
        const auto lineAt = reinterpret_cast<std::uintptr_t>(line.data());
        if (lineAt < binAt + T.size && binAt < lineAt + line.size())
            return readRecord(T, text, textLen, bin, binLen, sep);  // reads into a copy first

        const auto record = static_cast<std::uint8_t*>(bin);
        static constexpr unrolled::ClearRuns runs = unrolled::clearRunsOf<T>();
        unrolled::clearUnwritten<T>(record, std::make_index_sequence<runs.count>());
        unrolled::Walk walk{line.data(), nullptr, end, sep[0]};
        unrolled::readAll<T>(walk, record, {line, {sep, 1}, lead},
                             std::make_index_sequence<T.read.size()>());
        return T.size;
    }
}

}  // namespace scalelink::records
