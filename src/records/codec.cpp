#include "records/codec.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "text/dbcs.h"
#include "text/numbers.h"

namespace scalelink::records {

std::int64_t loadField(const std::uint8_t* record, std::uint16_t offset, FieldType type) {
    const std::uint8_t* p = record + offset;
    switch (type) {
        case FieldType::U8:
            return p[0];
        case FieldType::S8:
            return static_cast<std::int8_t>(p[0]);
        case FieldType::U16:
            return loadLE16(p);
        case FieldType::S16:
            return static_cast<std::int16_t>(loadLE16(p));
        case FieldType::U32:
            return loadLE32(p);
        case FieldType::S32:
            return static_cast<std::int32_t>(loadLE32(p));
    }
    return 0;
}

void storeField(std::uint8_t* record, std::uint16_t offset, FieldType type, std::int64_t value) {
    std::uint8_t* p = record + offset;
    const auto bits = static_cast<std::uint32_t>(static_cast<std::uint64_t>(value));
    switch (type) {
        case FieldType::U8:
        case FieldType::S8:
            p[0] = static_cast<std::uint8_t>(bits);
            break;
        case FieldType::U16:
        case FieldType::S16:
            storeLE16(p, bits);
            break;
        case FieldType::U32:
        case FieldType::S32:
            storeLE32(p, bits);
            break;
    }
}

void storeNulText(std::uint8_t* field, std::string_view text, std::size_t width) {
    dbcsCopy(reinterpret_cast<char*>(field), text, width, leadBytes());
}

void storeSpaceText(std::uint8_t* field, std::string_view text, std::size_t width) {
    const std::size_t n = std::min(text.size(), width);
    if (n) std::memcpy(field, text.data(), n);
    std::memset(field + n, ' ', width - n);
}

void storeSpaceDbcsText(std::uint8_t* field, std::string_view text, std::size_t width) {
    const std::size_t n = std::min(text.size(), width);
    dbcsCopy(reinterpret_cast<char*>(field), text, n, leadBytes());
    std::memset(field + n, ' ', width - n);
}

namespace {

void writeColumn(const WriteCol& col, const std::uint8_t* record, LineWriter& out) {
    switch (col.form) {
        case WriteForm::Integer:
            out.appendInt(loadField(record, col.offset, col.type));
            break;
        case WriteForm::Decimal:
            out.appendDecimal(loadField(record, col.offset, col.type), col.arg);
            break;
        case WriteForm::Text:
            out.append(fieldText(record + col.offset, col.arg));
            break;
        case WriteForm::DbcsText: {
            const auto field = reinterpret_cast<const char*>(record + col.offset);
            out.append({field, dbcsSpan({field, col.arg}, col.arg, leadBytes())});
            break;
        }
        case WriteForm::Constant:
            out.append(col.text);
            break;
        case WriteForm::Bit:
            out.append(((loadField(record, col.offset, col.type) >> col.arg) & 1) ? '1' : '0');
            break;
        case WriteForm::Custom:
            col.fn(record, col, out);
            break;
    }
}

void readColumn(const ReadCol& col, std::uint8_t* record, const ReadContext& ctx) {
    const std::string_view text = ctx.columns.column(col.column);
    char* field = reinterpret_cast<char*>(record + col.offset);
    switch (col.form) {
        case ReadForm::Integer:
            storeField(record, col.offset, col.type, parseInt32(text));
            break;
        case ReadForm::Decimal2:
            storeField(record, col.offset, col.type, readDecimal2(text));
            break;
        case ReadForm::Decimal3:
            storeField(record, col.offset, col.type, readDecimal3(text));
            break;
        case ReadForm::NulText:
            storeNulText(record + col.offset, text, col.width);
            break;
        case ReadForm::SpaceText:
            storeSpaceText(record + col.offset, text, col.width);
            break;
        case ReadForm::SpaceDbcsText:
            storeSpaceDbcsText(record + col.offset, text, col.width);
            break;
        case ReadForm::Bit: {
            const std::int64_t mask = std::int64_t{1} << col.width;
            std::int64_t v = loadField(record, col.offset, col.type) & ~mask;
            if (parseInt32(text) & 1) v |= mask;
            storeField(record, col.offset, col.type, v);
            break;
        }
        case ReadForm::Fill:
            std::memset(field, col.value, col.width);
            break;
        case ReadForm::Set:
            storeField(record, col.offset, col.type, col.value);
            break;
        case ReadForm::Custom:
            col.fn(record, text, col, ctx);
            break;
    }
}

}  // namespace

void writeColumns(const RecordType& type, const std::uint8_t* record, LineWriter& out,
                  std::string_view separator) {
    const std::size_t n = type.write.size();
    for (std::size_t i = 0; i < n; ++i) {
        writeColumn(type.write[i], record, out);
        if (type.end != LineEnd::CrLf || i + 1 < n) out.append(separator);
    }
    if (type.end != LineEnd::Separator) out.append("\r\n");
}

int writeRecord(const RecordType& type, const void* bin, unsigned long binLen, char* dst,
                unsigned long dstLen, const char* sep) {
    LineWriter out(dst, dstLen);
    if (!bin || binLen < type.size) return out.fail();
    writeColumns(type, static_cast<const std::uint8_t*>(bin), out, separatorOf(sep));
    return out.finish();
}

int readRecord(const RecordType& type, const char* text, unsigned long textLen, void* bin,
               unsigned long binLen, const char* sep) {
    const std::string_view line = inputLine(text, textLen);
    const std::string_view separator = separatorOf(sep);
    const FieldSplitter columns(line, separator);
    if (columns.size() < type.minColumns) return type.shortLineResult;

    std::uint8_t record[kMaxRecordSize];
    if (type.size > sizeof record) return -1;  // a table that does not fit the codec
    std::memset(record, 0, type.size);
    const ReadContext ctx{columns, line, separator};
    for (const ReadCol& col : type.read) readColumn(col, record, ctx);

    if (!bin || binLen < type.size) {
        if (bin) std::memset(bin, 0, binLen);
        return -1;
    }
    std::memcpy(bin, record, type.size);
    return type.size;
}

}  // namespace scalelink::records
