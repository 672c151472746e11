#include "records/codec.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>

#include "base/bytes.h"
#include "text/dbcs.h"
#include "text/numbers.h"

namespace scalelink::records {

void storeNulText(std::uint8_t* field, std::string_view text, std::size_t width) {
    dbcsCopy(reinterpret_cast<char*>(field), text, width,
             sevenBit(text.data(), text.size()) ? nullptr : leadBytes());
}

void storeSpaceText(std::uint8_t* field, std::string_view text, std::size_t width) {
    const std::size_t n = std::min(text.size(), width);
    copyText(reinterpret_cast<char*>(field), text.data(), n);
    fillBytes(field + n, ' ', width - n);
}

void storeSpaceDbcsText(std::uint8_t* field, std::string_view text, std::size_t width) {
    storeSpaceDbcsText(field, text, width,
                       sevenBit(text.data(), text.size()) ? nullptr : leadBytes());
}

void storeSpaceDbcsText(std::uint8_t* field, std::string_view text, std::size_t width,
                        const bool* lead) {
    const std::size_t n = std::min(text.size(), width);
    dbcsCopy(reinterpret_cast<char*>(field), text, n, lead);
    fillBytes(field + n, ' ', width - n);
}

namespace {

// ---- writing ------------------------------------------------------------

// The text of a double-byte safe column: its bytes up to the first NUL, and
// without a lead byte whose second byte is missing when a double-byte code
// page is in force.
std::string_view dbcsField(const std::uint8_t* record, const WriteCol& col, const bool* lead) {
    const auto field = reinterpret_cast<const char*>(record + col.offset);
    if (!lead) return fieldText(field, col.arg);
    return {field, dbcsSpan({field, col.arg}, col.arg, lead)};
}

// Column by column with a room check on every append: the writer for a
// record near the end of the buffer and for a separator that has no plan.
void writeColumnChecked(const WriteCol& col, const std::uint8_t* record, LineWriter& out,
                        const bool* lead) {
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
        case WriteForm::DbcsText:
            out.append(dbcsField(record, col, lead));
            break;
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

void writeChecked(std::span<const WriteCol> cols, LineEnd end, const std::uint8_t* record,
                  LineWriter& out, std::string_view separator, const bool* lead) {
    const std::size_t n = cols.size();
    for (std::size_t i = 0; i < n; ++i) {
        writeColumnChecked(cols[i], record, out, lead);
        if (end != LineEnd::CrLf || i + 1 < n) out.append(separator);
    }
    if (end != LineEnd::Separator) out.append("\r\n");
}

// A column table turned, for one separator, into steps that each write the
// literal text before a column and then the column itself: constant columns,
// separators and the line end run together into one literal, and the most
// bytes the record can take is known, so the room is checked once.
//
// Each step's operation joins the column's form and its field's type, so the
// hot loop dispatches once per column and reads the field straight away.
enum class Op : std::uint8_t {
    IntU8,
    IntS8,
    IntU16,
    IntS16,
    IntU32,
    IntS32,
    DecU8,
    DecS8,
    DecU16,
    DecS16,
    DecU32,
    DecS32,
    Text,
    DbcsText,
    Bit,
    Custom,
};

struct PlanStep {
    std::uint16_t literalAt;  // into WritePlan::text
    std::uint16_t literalLen;
    std::uint16_t restBound;  // the most bytes all later steps write, custom ones aside
    Op op;
    FieldType type;
    std::uint16_t offset;
    std::uint16_t arg;
    const WriteCol* col;
};

Op opOf(const WriteCol& col) {
    const auto type = static_cast<std::uint8_t>(col.type);
    switch (col.form) {
        case WriteForm::Integer:
            return static_cast<Op>(static_cast<std::uint8_t>(Op::IntU8) + type);
        case WriteForm::Decimal:
            return static_cast<Op>(static_cast<std::uint8_t>(Op::DecU8) + type);
        case WriteForm::Text:
            return Op::Text;
        case WriteForm::DbcsText:
            return Op::DbcsText;
        case WriteForm::Bit:
            return Op::Bit;
        case WriteForm::Constant:  // merged into the literals, never a step
        case WriteForm::Custom:
            break;
    }
    return Op::Custom;
}

struct WritePlan {
    // The key: the table, its line end and the separator. Tables are the
    // types' static ones; should a table built at run time come to stand
    // where another stood, its first and last columns (for the tables of one
    // or two columns, all of them) tell the two apart.
    const WriteCol* cols;
    std::size_t colCount;
    WriteCol first, last;
    LineEnd end;
    std::uint8_t sepLen;
    char sep[7];

    const PlanStep* steps;
    std::uint16_t stepCount;
    std::uint16_t tailAt, tailLen;  // the literal after the last column
    std::uint16_t bound;            // the most bytes the record takes, custom steps aside
    const char* text;
};

constexpr std::size_t kMaxSeparator = sizeof WritePlan::sep;

bool sameColumn(const WriteCol& a, const WriteCol& b) {
    return a.form == b.form && a.type == b.type && a.offset == b.offset && a.arg == b.arg &&
           a.text == b.text && a.fn == b.fn;
}

// Whether the plan was made from this table (see WritePlan's key).
bool sameTable(const WritePlan& p, std::span<const WriteCol> cols, LineEnd end) {
    return p.cols == cols.data() && p.colCount == cols.size() && p.end == end &&
           sameColumn(p.first, cols.front()) && sameColumn(p.last, cols.back());
}

// The most bytes a column's own form writes; custom forms check their room.
std::size_t columnBound(const WriteCol& col) {
    switch (col.form) {
        case WriteForm::Integer:
            return kMaxIntText;
        case WriteForm::Decimal:
            return kMaxScaledText;
        case WriteForm::Text:
        case WriteForm::DbcsText:
            return col.arg;
        case WriteForm::Bit:
            return 1;
        case WriteForm::Constant:
        case WriteForm::Custom:
            break;
    }
    return 0;
}

// Plans live in fixed pools, built once per table and separator on first use
// and never freed, so a conversion allocates nothing. When the pools are full
// (a host cycling through hundreds of separators), the checked writer serves.
class PlanCache {
  public:
    const WritePlan* find(std::span<const WriteCol> cols, LineEnd end, std::string_view sep) {
        if (sep.size() > kMaxSeparator || cols.empty()) return nullptr;
        const std::size_t home = slotOf(cols.data(), sep);
        for (std::size_t i = 0; i < kSlots; ++i) {
            const WritePlan* plan = m_slots[(home + i) % kSlots].load(std::memory_order_acquire);
            if (!plan) return build(cols, end, sep, home);
            if (matches(*plan, cols, end, sep)) return plan;
        }
        return nullptr;
    }

  private:
    static constexpr std::size_t kSlots = 1024;
    static constexpr std::size_t kMaxSteps = 8192;
    static constexpr std::size_t kMaxText = 32768;

    static std::size_t slotOf(const WriteCol* cols, std::string_view sep) {
        std::size_t h = reinterpret_cast<std::uintptr_t>(cols) / alignof(WriteCol);
        for (char c : sep) h = h * 31 + static_cast<unsigned char>(c);
        return (h * 0x9E3779B97F4A7C15ull) >> 54;  // 10 bits: kSlots
    }

    static bool matches(const WritePlan& p, std::span<const WriteCol> cols, LineEnd end,
                        std::string_view sep) {
        if (!sameTable(p, cols, end) || p.sepLen != sep.size()) return false;
        for (std::size_t i = 0; i < sep.size(); ++i) {
            if (p.sep[i] != sep[i]) return false;
        }
        return true;
    }

    const WritePlan* build(std::span<const WriteCol> cols, LineEnd end, std::string_view sep,
                           std::size_t home) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::size_t slot = home;
        for (std::size_t i = 0;; ++i, slot = (home + i) % kSlots) {
            if (i == kSlots) return nullptr;
            const WritePlan* plan = m_slots[slot].load(std::memory_order_relaxed);
            if (!plan) break;
            if (matches(*plan, cols, end, sep)) return plan;  // built meanwhile
        }
        if (m_planCount == kSlots - kSlots / 4) return nullptr;  // keep probes short

        // The literal text after each column: its separator, then the
        // constant columns that follow with theirs; the line end last.
        const std::size_t n = cols.size();
        const std::size_t stepsAt = m_stepCount, textAt = m_textLen;
        std::size_t steps = 0, bound = 0, literalAt = textAt;
        bool fits = true;
        const auto put = [&](std::string_view piece) {
            if (m_textLen + piece.size() > kMaxText) {
                fits = false;
                return;
            }
            if (!piece.empty()) std::memcpy(m_text + m_textLen, piece.data(), piece.size());
            m_textLen += piece.size();
        };
        for (std::size_t i = 0; i < n && fits; ++i) {
            const WriteCol& col = cols[i];
            if (col.form == WriteForm::Constant) {
                put(col.text);
            } else {
                if (stepsAt + steps == kMaxSteps) {
                    fits = false;
                    break;
                }
                m_steps[stepsAt + steps++] = {static_cast<std::uint16_t>(literalAt - textAt),
                                              static_cast<std::uint16_t>(m_textLen - literalAt),
                                              0,
                                              opOf(col),
                                              col.type,
                                              col.offset,
                                              col.arg,
                                              &col};
                literalAt = m_textLen;
                bound += columnBound(col);
            }
            if (end != LineEnd::CrLf || i + 1 < n) put(sep);
        }
        if (end != LineEnd::Separator) put("\r\n");
        const std::size_t literalBytes = m_textLen - textAt;
        if (!fits || literalBytes + bound > 0xFFFF) {
            m_textLen = textAt;
            return nullptr;
        }
        // Each step's bound of what follows it, for the re-check after a
        // custom step.
        std::size_t rest = m_textLen - literalAt;
        for (std::size_t k = steps; k-- > 0;) {
            PlanStep& step = m_steps[stepsAt + k];
            step.restBound = static_cast<std::uint16_t>(rest);
            rest += step.literalLen + columnBound(*step.col);
        }

        WritePlan& plan = m_plans[m_planCount++];
        plan.cols = cols.data();
        plan.colCount = n;
        plan.first = cols.front();
        plan.last = cols.back();
        plan.end = end;
        plan.sepLen = static_cast<std::uint8_t>(sep.size());
        if (!sep.empty()) std::memcpy(plan.sep, sep.data(), sep.size());
        plan.steps = m_steps + stepsAt;
        plan.stepCount = static_cast<std::uint16_t>(steps);
        plan.tailAt = static_cast<std::uint16_t>(literalAt - textAt);
        plan.tailLen = static_cast<std::uint16_t>(m_textLen - literalAt);
        plan.bound = static_cast<std::uint16_t>(literalBytes + bound);
        plan.text = m_text + textAt;
        m_stepCount += steps;
        m_slots[slot].store(&plan, std::memory_order_release);
        return &plan;
    }

    std::atomic<const WritePlan*> m_slots[kSlots] = {};
    std::mutex m_mutex;
    WritePlan m_plans[kSlots];
    std::size_t m_planCount = 0;
    PlanStep m_steps[kMaxSteps];
    std::size_t m_stepCount = 0;
    char m_text[kMaxText];
    std::size_t m_textLen = 0;
};

PlanCache& planCache() {
    static PlanCache cache;
    return cache;
}

// The plan's steps with no room checks but after custom steps. The
// lead-byte table is looked up only for a text with high bytes. False when a
// custom step left too little room for the rest: the caller rewinds and
// writes the record checked.
bool writePlanned(const WritePlan& plan, const std::uint8_t* record, LineWriter& out) {
    char* at = out.cursor();
    const PlanStep* const end = plan.steps + plan.stepCount;
    for (const PlanStep* step = plan.steps; step != end; ++step) {
        at = copyText(at, plan.text + step->literalAt, step->literalLen);
        const std::uint8_t* field = record + step->offset;
        switch (step->op) {
            case Op::IntU8:
                at = formatInt(at, field[0]);
                break;
            case Op::IntS8:
                at = formatInt(at, static_cast<std::int8_t>(field[0]));
                break;
            case Op::IntU16:
                at = formatInt(at, loadLE16(field));
                break;
            case Op::IntS16:
                at = formatInt(at, static_cast<std::int16_t>(loadLE16(field)));
                break;
            case Op::IntU32:
                at = formatInt(at, loadLE32(field));
                break;
            case Op::IntS32:
                at = formatInt(at, static_cast<std::int32_t>(loadLE32(field)));
                break;
            case Op::DecU8:
            case Op::DecS8:
            case Op::DecU16:
            case Op::DecS16:
            case Op::DecU32:
            case Op::DecS32:
                at = formatScaled(at, loadField(field, 0, step->type), step->arg, step->arg);
                break;
            case Op::Text:
            case Op::DbcsText: {
                const std::string_view text =
                    writtenText(field, step->arg, step->op == Op::DbcsText);
                at = copyText(at, text.data(), text.size());
                break;
            }
            case Op::Bit:
                *at++ = ((loadField(field, 0, step->type) >> step->arg) & 1) ? '1' : '0';
                break;
            case Op::Custom:
                out.advanceTo(at);
                step->col->fn(record, *step->col, out);
                if (out.room() < step->restBound) return false;
                at = out.cursor();
                break;
        }
    }
    out.advanceTo(copyText(at, plan.text + plan.tailAt, plan.tailLen));
    return true;
}

inline void readColumn(const ReadCol& col, std::uint8_t* record, const ReadContext& ctx) {
    const std::string_view text = ctx.columns->splitColumn(col.column);
    if (col.op == ReadOp::Custom) {
        col.fn(record, text, col, ctx);
    } else {
        storeColumn(col, record, text, ctx.lead);
    }
}

// Whether the line has at least n columns.
inline bool hasColumns(std::string_view line, char sep, std::size_t n) {
    const char* p = line.data();
    const char* const end = p + line.size();
    return n <= 1 || skipPast(p, end, sep, n - 1);
}

// The cleared record to read into: bin itself, or stack when a host hands in
// a line that lies inside bin; null when bin cannot take it (then cleared).
inline std::uint8_t* recordFor(const RecordType& type, void* bin, unsigned long binLen,
                               std::string_view line, std::uint8_t* stack) {
    if (type.size > kMaxRecordSize) return nullptr;  // a table that does not fit the codec
    if (!bin || binLen < type.size) {
        if (bin) std::memset(bin, 0, binLen);
        return nullptr;
    }
    const auto binAt = reinterpret_cast<std::uintptr_t>(bin);
    const auto lineAt = reinterpret_cast<std::uintptr_t>(line.data());
    const bool overlap = lineAt < binAt + type.size && binAt < lineAt + line.size();
    std::uint8_t* const record = overlap ? stack : static_cast<std::uint8_t*>(bin);
    clearRecord(record, type.size);
    return record;
}

// The columns of a table that reads them in line order, each parsed as it
// is found: an integer column of plain digits is scanned once, its end found
// by the parse itself.
void readInOrder(const RecordType& type, std::uint8_t* record, const ReadContext& ctx) {
    const std::string_view line = ctx.line;
    const char sep = ctx.separator[0];
    const bool* const lead = ctx.lead;
    const char* at = line.data();  // the start of column `column`
    const char* const end = at + line.size();
    const char* columnEnd = nullptr;  // its end, once known
    std::size_t column = 1;
    bool beyond = false;  // the line has no column `column`
    for (const ReadCol& col : type.read) {
        if (col.column == 0) {
            if (col.op == ReadOp::Custom) {
                col.fn(record, {}, col, ctx);
            } else {
                storeColumn(col, record, {}, lead);
            }
            continue;
        }
        if (column < col.column && !beyond) {
            const std::size_t skip = col.column - column;
            const char* next =
                columnEnd
                    ? (columnEnd == end ? nullptr : skipPast(columnEnd + 1, end, sep, skip - 1))
                    : skipPast(at, end, sep, skip);
            if (!next) {
                beyond = true;
            } else {
                at = next;
                columnEnd = nullptr;
                column = col.column;
            }
        }
        std::string_view text;
        if (!beyond) {
            if (isIntegerOp(col.op)) {
                storeInteger(col, record, scanInteger(at, end, sep, columnEnd));
                continue;
            }
            if (!columnEnd) columnEnd = findByte(at, end, sep);
            text = {at, static_cast<std::size_t>(columnEnd - at)};
        }
        if (col.op == ReadOp::Custom) {
            col.fn(record, text, col, ctx);
        } else {
            storeColumn(col, record, text, lead);
        }
    }
}

}  // namespace

std::string_view ReadContext::column(std::size_t n) const {
    if (columns) return columns->column(n);
    if (n == 0) return {};
    if (separator.size() == 1) {
        const char* const end = line.data() + line.size();
        const char* const at = skipPast(line.data(), end, separator[0], n - 1);
        if (!at) return {};
        return {at, static_cast<std::size_t>(findByte(at, end, separator[0]) - at)};
    }
    std::size_t at = 0;
    for (std::size_t k = 1; k < n; ++k) {
        const std::size_t stop = line.find(separator, at);
        if (stop == std::string_view::npos || separator.empty()) return {};
        at = stop + separator.size();
    }
    const std::size_t stop = separator.empty() ? std::string_view::npos : line.find(separator, at);
    return line.substr(at, stop == std::string_view::npos ? std::string_view::npos : stop - at);
}

namespace {

// The plan when one serves, else the checked writer.
void writeWith(const WritePlan* plan, const RecordType& type, const std::uint8_t* record,
               LineWriter& out, std::string_view separator) {
    if (plan && out.room() >= plan->bound) {
        const std::size_t start = out.size();
        if (writePlanned(*plan, record, out)) return;
        out.rewind(start);
    }
    writeChecked(type.write, type.end, record, out, separator, leadBytes());
}

// Whether the type's last plan is the one for the C string sep, compared
// without measuring sep first.
const WritePlan* lastPlanFor(const RecordType& type, const char* sep) {
    const auto plan = static_cast<const WritePlan*>(type.lastPlan.load(std::memory_order_acquire));
    if (!plan || !sameTable(*plan, type.write, type.end)) return nullptr;
    if (!sep) return plan->sepLen == 0 ? plan : nullptr;
    for (std::size_t i = 0; i < plan->sepLen; ++i) {
        if (sep[i] != plan->sep[i]) return nullptr;  // a NUL in sep differs too
    }
    return sep[plan->sepLen] == '\0' ? plan : nullptr;
}

}  // namespace

void writeColumns(const RecordType& type, const std::uint8_t* record, LineWriter& out,
                  std::string_view separator) {
    // A report writes many records of one static type: its last plan first.
    auto plan = static_cast<const WritePlan*>(type.lastPlan.load(std::memory_order_acquire));
    if (!plan || !sameTable(*plan, type.write, type.end) ||
        std::string_view(plan->sep, plan->sepLen) != separator) {
        plan = planCache().find(type.write, type.end, separator);
        if (plan) type.lastPlan.store(plan, std::memory_order_release);
    }
    writeWith(plan, type, record, out, separator);
}

int writeRecord(const RecordType& type, const void* bin, unsigned long binLen, char* dst,
                unsigned long dstLen, const char* sep) {
    LineWriter out(dst, dstLen);
    if (!bin || binLen < type.size) return out.fail();
    const auto record = static_cast<const std::uint8_t*>(bin);
    if (const WritePlan* plan = lastPlanFor(type, sep); plan && out.room() >= plan->bound) {
        if (writePlanned(*plan, record, out)) return out.finish();
        out.rewind(0);
    }
    const std::string_view separator = separatorOf(sep);
    const WritePlan* plan = planCache().find(type.write, type.end, separator);
    if (plan) type.lastPlan.store(plan, std::memory_order_release);
    writeWith(plan, type, record, out, separator);
    return out.finish();
}

int readRecord(const RecordType& type, const char* text, unsigned long textLen, void* bin,
               unsigned long binLen, const char* sep) {
    const bool* lead;
    const std::string_view line = inputLineAndTable(text, textLen, lead);
    const std::string_view separator = separatorOf(sep);
    std::uint8_t stack[kMaxRecordSize];
    if (type.readInOrder && separator.size() == 1) {
        if (!hasColumns(line, separator[0], type.minColumns)) return type.shortLineResult;
        std::uint8_t* const record = recordFor(type, bin, binLen, line, stack);
        if (!record) return -1;
        readInOrder(type, record, {line, separator, lead});
        if (record != bin) std::memcpy(bin, record, type.size);
        return type.size;
    }
    const FieldSplitter columns(line, separator);
    // One split, only as far as the last column read.
    columns.hasPieces(type.readColumns);
    if (!columns.hasPieces(type.minColumns)) return type.shortLineResult;

    std::uint8_t* const record = recordFor(type, bin, binLen, line, stack);
    if (!record) return -1;
    const ReadContext ctx{line, separator, lead, &columns};
    for (const ReadCol& col : type.read) readColumn(col, record, ctx);
    if (record != bin) std::memcpy(bin, record, type.size);
    return type.size;
}

}  // namespace scalelink::records
