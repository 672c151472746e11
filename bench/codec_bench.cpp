// Speed of every record and report converter, each beside two versions of
// the same work in the same run:
//   floor  the same numbers formatted with std::to_chars (or parsed with
//          std::from_chars) and the same bytes copied, into stack buffers:
//          as fast as this text can be made;
//   naive  snprintf / strtol / strtod and std::string, as a first version
//          would do it.
// The floor writers reproduce the library's text byte for byte (checked
// before timing), formatting every number the writer formats (a report's
// dates and times too). The reader floors of the types marked so follow the
// type's read table and build the library's record byte for byte (checked
// too): the same fields, padding and fills, the type's own steps done
// plainly. Each benchmark also reports heap allocations per call, which
// should be 0 for the library. Besides: the frame builder with its CRC, the
// reply parser, and the CRC alone. bench/run.sh turns the results into one
// table of ratios.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#if __has_include("registry/registry.h")
#define SCALELINK_BENCH_HAVE_FRAMES 1
#include "protocol/frame.h"
#include "registry/frame_family.h"
#include "registry/registry.h"
#endif
#if __has_include("records/type_notes.h")
#include "records/type_notes.h"
#define SCALELINK_BENCH_HAVE_NOTES 1
#if __has_include("records/option_codes.h") && __has_include("catalog/catalog.h")
#include "catalog/catalog.h"
#include "records/option_codes.h"
// The reader floors that follow a type's read table and reproduce its record.
#define SCALELINK_BENCH_HAVE_TABLES 1
#endif
#define SCALELINK_BENCH_NOTES(name) (&scalelink::records::name)
#else
// An older tree (bench/run.sh --before) times only its converters; the
// table sets them against the floors of this tree's run.
namespace scalelink::records {
struct TypeNotes;
struct ReadCol;
}  // namespace scalelink::records
#define SCALELINK_BENCH_NOTES(name) nullptr
#endif
#include "scalelink.h"

namespace {

std::atomic<long> gAllocations{0};

}  // namespace

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// Reports heap allocations per iteration beside the time.
class AllocationCounter {
  public:
    explicit AllocationCounter(benchmark::State& state) : m_state(state), m_start(gAllocations) {}
    ~AllocationCounter() {
        m_state.counters["allocs"] = benchmark::Counter(static_cast<double>(gAllocations - m_start),
                                                        benchmark::Counter::kAvgIterations);
    }

  private:
    benchmark::State& m_state;
    long m_start;
};

using Writer = int(SCALELINK_CALL*)(const void*, unsigned long, char*, unsigned long, const char*);
using Reader = int(SCALELINK_CALL*)(const char*, unsigned long, void*, unsigned long, const char*);

// How the benchmark gets the record a writer formats.
enum class Source {
    Line,     // the reader's record of the sample line
    Numbers,  // a report block: 32-bit words of plausible amounts and counts
};

// A column of the line; an array of them is left uninitialized where
// string_views would be zeroed first.
struct Piece {
    const char* data;
    std::size_t size;
    std::string_view view() const { return {data, size}; }
};

struct Converter {
    const char* stem;
    Writer write;
    Reader read;
    std::size_t size;  // record (or report block) bytes
    Source source;
    const char* line;  // the sample line the reader reads
    // The record type's columns, for the text fields the floor must scan as
    // the library does; null for the reports, which hold no text.
    const scalelink::records::TypeNotes* notes = nullptr;
    // Its texts carry "<br>" markup (and fonts, for Ext).
    bool marked = false;
    // Its reader builds the keyboard's key table from columns 2 to 4.
    bool keyTable = false;
    // Its reader floor follows the type's read table and builds the
    // library's record byte for byte (checked before timing); steps of the
    // type's own come from this function. The others keep the generic floor.
    bool tableRead = false;
    void (*customRead)(std::uint8_t* record, std::string_view column,
                       const scalelink::records::ReadCol& col, const Piece* columns,
                       std::string_view line) = nullptr;
};

namespace rec = scalelink::records;

#ifdef SCALELINK_BENCH_HAVE_TABLES
void extArea(std::uint8_t*, std::string_view, const rec::ReadCol&, const Piece*, std::string_view);
void eanTypeName(std::uint8_t*, std::string_view, const rec::ReadCol&, const Piece*,
                 std::string_view);
void headFootSteps(std::uint8_t*, std::string_view, const rec::ReadCol&, const Piece*,
                   std::string_view);
void packedNumbers(std::uint8_t*, std::string_view, const rec::ReadCol&, const Piece*,
                   std::string_view);
void optionCode(std::uint8_t*, std::string_view, const rec::ReadCol&, const Piece*,
                std::string_view);
#define SCALELINK_BENCH_STEPS(fn) true, fn
#else
#define SCALELINK_BENCH_STEPS(fn) false, nullptr
#endif

const Converter kConverters[] = {
    {"Plu", BinToStrPlu, StrToBinPlu, 68, Source::Line,
     "1234,2000012345678,7,2.99,2,5,1,4,3,1.500,1,0,1,Golden Delicious Apples,,,,,,,,,,,,1",
     SCALELINK_BENCH_NOTES(kPluNotes)},
    {"Ext", BinToStrExt, StrToBinExt, 204, Source::Line,
     "7,<p font=3>Fresh from the farm<br>Keep cool", SCALELINK_BENCH_NOTES(kExtNotes), true, false,
     SCALELINK_BENCH_STEPS(extArea)},
    {"Adv", BinToStrAdv, StrToBinAdv, 62, Source::Line, "7,Fresh<br>today",
     SCALELINK_BENCH_NOTES(kAdvNotes), true},
    {"Psk", BinToStrPsk, StrToBinPsk, 8, Source::Line, "3,1234", SCALELINK_BENCH_NOTES(kPskNotes)},
    {"Dte", BinToStrDte, StrToBinDte, 32, Source::Line, "3,Best before",
     SCALELINK_BENCH_NOTES(kDteNotes)},
    {"Ean", BinToStrEan, StrToBinEan, 20, Source::Line, "5,EAN13,F1IIIIICCCCCX",
     SCALELINK_BENCH_NOTES(kEanNotes), false, false, SCALELINK_BENCH_STEPS(eanTypeName)},
    {"Msg", BinToStrMsg, StrToBinMsg, 100, Source::Line, "Welcome to the market",
     SCALELINK_BENCH_NOTES(kMsgNotes)},
    {"Tare", BinToStrTare, StrToBinTare, 6, Source::Line, "5,1234",
     SCALELINK_BENCH_NOTES(kTareNotes)},
    {"Gnl", BinToStrGnl, StrToBinGnl, 18, Source::Line, "4,0,2,0,1,0,0,0,0,0,0,2,1,4",
     SCALELINK_BENCH_NOTES(kGnlNotes)},
    {"Group", BinToStrGroup, StrToBinGroup, 24, Source::Line, "5,Fruit,2",
     SCALELINK_BENCH_NOTES(kGroupNotes), false, false, SCALELINK_BENCH_STEPS(nullptr)},
    {"LblFmt", BinToStrLblFmt, StrToBinLblFmt, 20, Source::Line, "7,0,0,0,0,0,0,0,0,2,1,2,1,4",
     SCALELINK_BENCH_NOTES(kLblFmtNotes), false, false, SCALELINK_BENCH_STEPS(optionCode)},
    {"Vendor", BinToStrVendor, StrToBinVendor, 22, Source::Line, "7,Green Farm",
     SCALELINK_BENCH_NOTES(kVendorNotes)},
    {"Vat", BinToStrVat, StrToBinVat, 4, Source::Line, "2,17.5", SCALELINK_BENCH_NOTES(kVatNotes)},
    {"Discount", BinToStrDiscount, StrToBinDiscount, 44, Source::Line, "1,Fruit,Summer,12.34",
     SCALELINK_BENCH_NOTES(kDiscountNotes)},
    {"Store", BinToStrStore, StrToBinStore, 72, Source::Line, "5,Main Street 1<br>Town",
     SCALELINK_BENCH_NOTES(kStoreNotes), true},
    {"KeyConfig", BinToStrKeyConfig, StrToBinKeyConfig, 258, Source::Line, "9,4,3,1,0,1,0,1,0,1",
     SCALELINK_BENCH_NOTES(kKeyConfigNotes), false, true},
    {"HeadFoot", BinToStrHeadFoot, StrToBinHeadFoot, 142, Source::Line,
     "1,1,12,Line one<br>Line two", SCALELINK_BENCH_NOTES(kHeadFootNotes), true, false,
     SCALELINK_BENCH_STEPS(headFootSteps)},
    {"SpecOff", BinToStrSpecOff, StrToBinSpecOff, 24, Source::Line, "3,12,100,19.99",
     SCALELINK_BENCH_NOTES(kSpecOffNotes)},
    {"BackStyle831", BinToStrBackStyle831, StrToBinBackStyle831, 42, Source::Line, "9,Bold",
     SCALELINK_BENCH_NOTES(kBackStyleNotes), false, false, SCALELINK_BENCH_STEPS(nullptr)},
    {"BackWord830", BinToStrBackWord830, StrToBinBackWord830, 22, Source::Line, "34,Back,12",
     SCALELINK_BENCH_NOTES(kBackWordNotes), false, false, SCALELINK_BENCH_STEPS(packedNumbers)},
    {"BRAM", BinToStrBRAM, StrToBinBRAM, 516, Source::Numbers, "262144,0,1"},
    {"PluTotal_Report_0", BinToStrPluTotal_Report_0, StrToBinPluTotal_Report_0, 8 * 58,
     Source::Numbers, "0,0,0,1234"},
    {"NonPluTotal_Report_0", BinToStrNonPluTotal_Report_0, StrToBinNonPluTotal_Report_0, 8 * 58,
     Source::Numbers, "0,0,0,1234"},
    {"Scale_Report", BinToStrScale_Report, StrToBinScale_Report, 12, Source::Numbers, "0,0,0,1"},
    {"Vendor_Report", BinToStrVendor_Report, StrToBinVendor_Report, 190, Source::Numbers,
     "0,0,0,3"},
    {"Depart_Report", BinToStrDepart_Report, StrToBinDepart_Report, 96, Source::Numbers, "0,0,0,5"},
    {"ChangePrice_Report", BinToStrChangePrice_Report, StrToBinChangePrice_Report, 8 * 18,
     Source::Numbers, "0,0,0,1234"},
    {"Time_Report", BinToStrTime_Report, StrToBinTime_Report, 496, Source::Numbers, "0,0,0,0"},
};

constexpr std::size_t kText = 8192;
constexpr std::size_t kMaxRecord = 4096;

// A report block of 32-bit words: amounts and counts below 100,000 and now
// and then a text-like word, every record's leading number positive.
std::vector<std::uint8_t> numbersBlock(std::size_t size) {
    std::vector<std::uint8_t> block(size);
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        x = x * 1103515245 + 12345;
        const std::uint32_t word = (x >> 8) % 100000 + 1;
        std::memcpy(&block[i], &word, 4);
    }
    return block;
}

std::vector<std::uint8_t> recordOf(const Converter& c) {
    if (c.source == Source::Numbers) return numbersBlock(c.size);
    std::vector<std::uint8_t> record(c.size);
    if (c.read(c.line, std::strlen(c.line), record.data(), record.size(), ",") < 0) {
        std::fprintf(stderr, "StrToBin%s refuses its sample line\n", c.stem);
        std::exit(1);
    }
    return record;
}

// ---- the floor and the naive writer ---------------------------------------

// A written text as literal bytes and numbers: each column that is a whole
// integer or decimal becomes a number the floor formats again.
struct Token {
    std::string_view literal;  // written before the number
    bool number = false;
    bool negative = false;
    std::uint64_t magnitude = 0;  // the digits without the point
    int places = 0;
    bool twoDigits = false;  // printf's "%02d": a value 0 to 9 gets a leading zero
};

bool parseNumber(std::string_view col, Token& t) {
    std::size_t i = 0;
    t.negative = !col.empty() && col[0] == '-';
    if (t.negative) ++i;
    if (i == col.size()) return false;
    const std::size_t dot = col.find('.', i);
    const std::string_view whole = col.substr(i, dot == col.npos ? col.npos : dot - i);
    const std::string_view frac = dot == col.npos ? std::string_view() : col.substr(dot + 1);
    if (whole.empty() || (dot != col.npos && frac.empty()) || whole.size() + frac.size() > 18)
        return false;
    if (whole.size() > 1 && whole[0] == '0') return false;  // "007" stays text
    std::uint64_t m = 0;
    for (std::string_view part : {whole, frac}) {
        for (char ch : part) {
            if (ch < '0' || ch > '9') return false;
            m = m * 10 + static_cast<unsigned>(ch - '0');
        }
    }
    t.magnitude = m;
    t.places = static_cast<int>(frac.size());
    return true;
}

// A column written as "20%02d-%02d-%02d %02d:%02d" of five signed bytes:
// five numbers, each after its literal. False, with tokens untouched, for any
// other column.
bool stampTokens(std::string_view text, std::size_t literalAt, std::size_t at, std::size_t end,
                 std::vector<Token>& tokens) {
    if (end - at < 2 || text.substr(at, 2) != "20") return false;
    std::vector<Token> parts;
    std::size_t p = at + 2;
    for (char mark : std::string_view("\0-- :", 5)) {
        if (mark != '\0') {
            if (p == end || text[p] != mark) return false;
            ++p;
        }
        std::size_t q = p + (p < end && text[p] == '-');
        while (q < end && text[q] >= '0' && text[q] <= '9') ++q;
        const std::string_view n = text.substr(p, q - p);
        const bool padded = n.size() == 2 && n[0] == '0';  // "07"
        Token t;
        if (!parseNumber(padded ? n.substr(1) : n, t) ||
            (!padded && !t.negative && t.magnitude < 10) || t.magnitude > 128)
            return false;
        t.literal = text.substr(literalAt, p - literalAt);
        t.number = true;
        t.twoDigits = true;
        parts.push_back(t);
        literalAt = p = q;
    }
    if (p != end) return false;
    tokens.insert(tokens.end(), parts.begin(), parts.end());
    return true;
}

std::vector<Token> tokensOf(std::string_view text) {
    std::vector<Token> tokens;
    std::size_t literalAt = 0, at = 0;
    while (at <= text.size()) {
        std::size_t end = at;
        while (end < text.size() && text[end] != ',' && text[end] != '\r' && text[end] != '\n')
            ++end;
        Token t;
        if (parseNumber(text.substr(at, end - at), t)) {
            t.literal = text.substr(literalAt, at - literalAt);
            t.number = true;
            tokens.push_back(t);
            literalAt = end;
        } else if (stampTokens(text, literalAt, at, end, tokens)) {
            literalAt = end;
        }
        at = end + 1;
    }
    Token tail;
    tail.literal = text.substr(literalAt);
    tokens.push_back(tail);
    return tokens;
}

constexpr std::uint64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

// A text field of the record: the floor finds its end (and, for a marked
// text, each control byte the markup replaces) as the library must, and
// copies its bytes with the literals.
struct FieldScan {
    std::uint16_t offset;
    std::uint16_t width;
    std::string_view marks;  // bytes that become markup: none, "\x10", "\x10\x1A"
};

std::vector<FieldScan> fieldScansOf([[maybe_unused]] const Converter& c) {
    std::vector<FieldScan> scans;
#ifdef SCALELINK_BENCH_HAVE_NOTES
    if (!c.notes || !c.notes->record) return scans;
    const std::string_view marks = !c.marked ? std::string_view()
                                   : std::string_view(c.stem) == "Ext"
                                       ? std::string_view("\x10\x1A")
                                       : std::string_view("\x10");
    for (const rec::WriteCol& col : c.notes->record->write) {
        if (col.form == rec::WriteForm::Text || col.form == rec::WriteForm::DbcsText)
            scans.push_back({col.offset, col.arg, {}});
        else if (col.form == rec::WriteForm::Custom && c.marked && col.arg > 1)
            scans.push_back({col.offset, col.arg, marks});
    }
#endif
    return scans;
}

// The bytes of the scanned fields, and their marks, counted.
std::size_t scanFields(const std::vector<FieldScan>& scans, const std::uint8_t* record) {
    std::size_t seen = 0;
    for (const FieldScan& f : scans) {
        const char* p = reinterpret_cast<const char*>(record + f.offset);
        const void* nul = std::memchr(p, 0, f.width);
        const char* end = nul ? static_cast<const char*>(nul) : p + f.width;
        seen += static_cast<std::size_t>(end - p);
        for (char mark : f.marks) {
            for (const char* q = p; (q = static_cast<const char*>(
                                         std::memchr(q, mark, static_cast<std::size_t>(end - q))));
                 ++q)
                ++seen;
        }
    }
    return seen;
}

// to_chars and memcpy straight into the buffer, after the text fields'
// scans.
std::size_t floorWrite(const std::vector<Token>& tokens, const std::vector<FieldScan>& scans,
                       const std::uint8_t* record, char* out) {
    benchmark::DoNotOptimize(scanFields(scans, record));
    char* at = out;
    for (const Token& t : tokens) {
        std::memcpy(at, t.literal.data(), t.literal.size());
        at += t.literal.size();
        if (!t.number) continue;
        if (t.negative) *at++ = '-';
        if (t.twoDigits && !t.negative && t.magnitude < 10) *at++ = '0';
        if (t.places == 0) {  // an integer: no division
            at = std::to_chars(at, at + 24, t.magnitude).ptr;
            continue;
        }
        const std::uint64_t pow = kPow10[t.places];
        at = std::to_chars(at, at + 24, t.magnitude / pow).ptr;
        *at++ = '.';
        std::uint64_t frac = t.magnitude % pow;
        for (int i = t.places - 1; i >= 0; --i, frac /= 10)
            at[i] = static_cast<char>('0' + frac % 10);
        at += t.places;
    }
    *at = '\0';
    return static_cast<std::size_t>(at - out);
}

std::string naiveWrite(const std::vector<Token>& tokens) {
    std::string out;
    char buf[48];
    for (const Token& t : tokens) {
        out += std::string(t.literal);
        if (!t.number) continue;
        if (t.twoDigits) {
            std::snprintf(buf, sizeof buf, "%02d",
                          static_cast<int>(t.negative ? -t.magnitude : t.magnitude));
            out += buf;
            continue;
        }
        const double v = static_cast<double>(t.magnitude) / static_cast<double>(kPow10[t.places]);
        std::snprintf(buf, sizeof buf, "%.*f", t.places, t.negative ? -v : v);
        out += buf;
    }
    return out;
}

// ---- the floor and the naive reader ---------------------------------------

// The columns a reader looks at, and what each holds.
struct ColumnPlan {
    enum Kind { Integer, Decimal, Text };
    std::vector<Kind> kinds;
    bool marked = false;    // texts hold "<br>", which becomes one byte
    bool keyTable = false;  // the keyboard's key table follows from columns 2 to 4
};

// The keyboard's 109 key codes at offset 40, from the tail size, the
// special key and whether there is one (the floor's integers 2 to 4), key by
// key: two blocks of 24 regular keys, the special key, regular keys up to
// block position 29 - tail, then tail - 1 tail keys counting down.
constexpr std::size_t kKeyTable = 40;
constexpr std::size_t kKeySlots = 109;

void floorKeyTable(std::uint8_t* record) {
    std::int32_t numbers[3];
    std::memcpy(numbers, record + 4, sizeof numbers);
    const std::int32_t tail = static_cast<std::uint8_t>(numbers[0]);
    const std::uint32_t special = static_cast<std::uint8_t>(numbers[1]);
    std::size_t slot = 0;
    const auto put = [&](std::uint32_t code) {
        if (slot == kKeySlots) return;
        const auto c = static_cast<std::uint16_t>(code);
        std::memcpy(record + kKeyTable + 2 * slot++, &c, 2);
    };
    std::uint32_t regular = 0x601, tailBase = 0x800;
    for (int block = 0; block < 2; ++block) {
        for (int k = 0; k < 24; ++k) put(regular++);
        std::int32_t p = 25;
        if (numbers[2] != 0) {
            put(0x400 + special);
            ++regular;
            ++p;
        }
        for (; p <= 29 - tail; ++p) put(regular++);
        tailBase += static_cast<std::uint32_t>(tail);
        for (std::int32_t k = 0; k < tail - 1; ++k) put(tailBase - static_cast<std::uint32_t>(k));
    }
}

// Copies a marked text: each "<br>" found by memchr becomes the break byte,
// followed by a second one where given (head and foot's two-byte break).
// Inlined everywhere, as it was when the generic reader floor was its one
// caller, so that floor is timed as before.
[[gnu::always_inline]] inline std::size_t copyMarked(const char* p, const char* end,
                                                     std::uint8_t* out, std::size_t cap,
                                                     int second = -1) {
    std::size_t n = 0;
    while (p != end && n < cap) {
        const void* lt = std::memchr(p, '<', static_cast<std::size_t>(end - p));
        const char* stop = lt ? static_cast<const char*>(lt) : end;
        const std::size_t k = std::min(static_cast<std::size_t>(stop - p), cap - n);
        std::memcpy(out + n, p, k);
        n += k;
        p = stop;
        if (p == end || n == cap) break;
        if (end - p >= 4 && std::memcmp(p, "<br>", 4) == 0) {
            out[n++] = 0x10;
            if (second >= 0 && n < cap) out[n++] = static_cast<std::uint8_t>(second);
            p += 4;
        } else {
            out[n++] = static_cast<std::uint8_t>(*p++);
        }
    }
    return n;
}

ColumnPlan planOf(std::string_view line) {
    ColumnPlan plan;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = std::min(line.find(',', at), line.size());
        Token t;
        const std::string_view col = line.substr(at, end - at);
        plan.kinds.push_back(!parseNumber(col, t) ? ColumnPlan::Text
                             : t.places           ? ColumnPlan::Decimal
                                                  : ColumnPlan::Integer);
        if (end == line.size()) break;
        at = end + 1;
    }
    return plan;
}

// An inline scan, from_chars for the numbers, the text copied (each "<br>"
// of a marked text replaced), into a cleared record on the stack.
// Flattened: the compiler inlines from_chars and the copies into every
// reader floor alike, whatever else calls them.
[[gnu::flatten]] int floorRead(const ColumnPlan& plan, std::string_view line, std::uint8_t* record,
                               std::size_t size) {
    std::memset(record, 0, size);
    // The line ends at its first NUL within the length given, as a C
    // string handed in with its buffer size.
    const void* nul = std::memchr(line.data(), 0, line.size());
    const char* p = line.data();
    const char* const end = nul ? static_cast<const char*>(nul) : p + line.size();
    std::size_t field = 0;
    for (ColumnPlan::Kind kind : plan.kinds) {
        const char* start = p;
        while (p != end && *p != ',') ++p;
        if (kind == ColumnPlan::Integer) {
            std::int32_t v = 0;
            std::from_chars(start, p, v);
            std::memcpy(record + field, &v, 4);
            field += 4;
        } else if (kind == ColumnPlan::Decimal) {
            double v = 0;
            std::from_chars(start, p, v);
            const auto stored = static_cast<std::int32_t>(v * 1000.0);
            std::memcpy(record + field, &stored, 4);
            field += 4;
        } else {
            const std::size_t cap = size - field;
            std::size_t n;
            if (plan.marked) {
                n = copyMarked(start, p, record + field, cap);
            } else {
                n = std::min<std::size_t>(static_cast<std::size_t>(p - start), cap);
                std::memcpy(record + field, start, n);
            }
            field += n;
        }
        if (field + 4 > size) field = 0;
        if (p != end) ++p;
    }
    if (plan.keyTable) floorKeyTable(record);
    return static_cast<int>(size);
}

#ifdef SCALELINK_BENCH_HAVE_TABLES
// ---- the reader floors that follow a read table ---------------------------

std::int32_t intOf(std::string_view column) {
    std::int32_t v = 0;
    std::from_chars(column.data(), column.data() + column.size(), v);
    return v;
}

// The low bytes of v into a field of the type's width, little-endian.
void storeInt(std::uint8_t* field, rec::FieldType type, std::int32_t v) {
    const auto bits = static_cast<std::uint32_t>(v);
    field[0] = static_cast<std::uint8_t>(bits);
    if (type == rec::FieldType::U8 || type == rec::FieldType::S8) return;
    field[1] = static_cast<std::uint8_t>(bits >> 8);
    if (type == rec::FieldType::U16 || type == rec::FieldType::S16) return;
    field[2] = static_cast<std::uint8_t>(bits >> 16);
    field[3] = static_cast<std::uint8_t>(bits >> 24);
}

void spacePadded(std::uint8_t* field, const std::uint8_t* text, std::size_t n, std::size_t width) {
    std::memcpy(field, text, n);
    std::memset(field + n, ' ', width - n);
}

// Extra text: up to four segments, each "<p font=N>" found with memchr
// becoming 0x1A and the font byte N + 26 (font 21 where the line has no
// more tags), its text copied with each "<br>" a 0x10; text before the
// first tag is dropped.
[[gnu::flatten]] void extArea(std::uint8_t* record, std::string_view, const rec::ReadCol& col,
                              const Piece*, std::string_view line) {
    static constexpr std::string_view kTag = "<p font=";
    const char* const end = line.data() + line.size();
    const auto nextTag = [end](const char* p) -> const char* {
        while (end - p >= 8) {
            p = static_cast<const char*>(
                std::memchr(p, '<', static_cast<std::size_t>(end - p) - 7));
            if (!p) return end;
            if (std::memcmp(p, kTag.data(), 8) == 0) return p;
            ++p;
        }
        return end;
    };
    std::uint8_t* const area = record + col.offset;
    std::size_t n = 0;
    const char* tag = nextTag(line.data());
    for (int segment = 0; segment < 4; ++segment) {
        std::int32_t font = 0;
        const char* text = end;
        const char* next = end;
        if (tag != end) {
            const char* const from = tag + kTag.size();
            next = nextTag(from);
            const void* close = std::memchr(from, '>', static_cast<std::size_t>(next - from));
            text = close ? static_cast<const char*>(close) + 1 : from;
            font = intOf({from, static_cast<std::size_t>((close ? text - 1 : next) - from)});
        }
        auto fontByte = static_cast<std::uint8_t>(font);
        if (fontByte == 0) fontByte = 21;
        fontByte = static_cast<std::uint8_t>(fontByte + 26);
        if (fontByte != 0 && n < col.width) {
            area[n++] = 0x1A;
            if (n < col.width) area[n++] = fontByte;
            n += copyMarked(text, next, area + n, col.width - n);
        }
        tag = next;
    }
}

// Barcode type: its index among the names, ASCII case ignored, 6 for none.
[[gnu::flatten]] void eanTypeName(std::uint8_t* record, std::string_view column,
                                  const rec::ReadCol& col, const Piece*, std::string_view) {
    // The catalogue's names, measured once.
    static constexpr auto kNames = [] {
        std::array<std::string_view, scalelink::catalog::BarcodeTypeNames.size()> names{};
        for (std::size_t i = 0; i < names.size(); ++i)
            names[i] = scalelink::catalog::BarcodeTypeNames[i];
        return names;
    }();
    const auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? ch + 32 : ch; };
    std::uint8_t index = 6;
    for (std::uint8_t i = 0; i < kNames.size(); ++i) {
        const std::string_view name = kNames[i];
        if (name.size() != column.size()) continue;
        std::size_t k = 0;
        while (k < name.size() && lower(name[k]) == lower(column[k])) ++k;
        if (k == name.size()) {
            index = i;
            break;
        }
    }
    record[col.offset] = index;
}

// Head and foot: the mode byte (11 or 5), the code character, and the text
// space-padded with each "<br>" the mode's break.
[[gnu::flatten]] void headFootSteps(std::uint8_t* record, std::string_view column,
                                    const rec::ReadCol& col, const Piece* columns,
                                    std::string_view) {
    if (col.column == 2) {
        record[col.offset] = intOf(column) ? 11 : 5;
    } else if (col.column == 3) {
        const auto n = static_cast<std::uint32_t>(intOf(column));
        record[col.offset] = static_cast<std::uint8_t>(n <= 9    ? '0' + n
                                                       : n <= 32 ? n + 'A' - 10
                                                                 : n);
    } else {
        std::uint8_t* const field = record + col.offset;
        const std::size_t n = copyMarked(column.data(), column.data() + column.size(), field,
                                         col.width, intOf(columns[1].view()) ? 0x06 : -1);
        std::memset(field + n, ' ', col.width - n);
    }
}

// Back word: column 1 is stored in the word as an integer; column 3 adds
// 100 times itself to it.
[[gnu::flatten]] void packedNumbers(std::uint8_t* record, std::string_view column,
                                    const rec::ReadCol& col, const Piece*, std::string_view) {
    std::uint8_t* const word = record + col.offset;
    const auto first = static_cast<std::int16_t>(word[0] | word[1] << 8);
    storeInt(word, rec::FieldType::S16, first + 100 * intOf(column));
}

// An option code through its table into three bits of the word.
[[gnu::flatten]] void optionCode(std::uint8_t* record, std::string_view column,
                                 const rec::ReadCol& col, const Piece*, std::string_view) {
    std::uint8_t* const word = record + col.offset;
    const unsigned bits = rec::optionCodeOf(intOf(column)) << (3 * col.width);
    word[0] = static_cast<std::uint8_t>(word[0] | bits);
    word[1] = static_cast<std::uint8_t>(word[1] | bits >> 8);
}

constexpr std::size_t kMostColumns = 32;

// The line split as far as the table reads, the record cleared
// (unless its first step fills all of it) and each column stored as its
// form says: from_chars for the numbers, the texts copied and padded.
[[gnu::flatten]] int tableRead(const Converter& c, std::string_view line, std::uint8_t* record) {
    const rec::RecordType& type = *c.notes->record;
    const void* nul = std::memchr(line.data(), 0, line.size());
    if (nul)
        line =
            line.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - line.data()));
    Piece columns[kMostColumns];
    std::size_t count = 0;
    for (const char *p = line.data(), *const end = p + line.size(); count < type.readColumns;) {
        const char* const start = p;
        while (p != end && *p != ',') ++p;
        columns[count++] = {start, static_cast<std::size_t>(p - start)};
        if (p++ == end) break;
    }
    if (count < type.minColumns) return type.shortLineResult;
    for (std::size_t i = count; i < type.readColumns; ++i) columns[i] = {nullptr, 0};
    const rec::ReadCol& first = type.read[0];
    if (first.form != rec::ReadForm::Fill || first.offset != 0 || first.width != type.size)
        std::memset(record, 0, type.size);
    for (const rec::ReadCol& col : type.read) {
        const std::string_view column =
            col.column ? columns[col.column - 1].view() : std::string_view();
        std::uint8_t* const field = record + col.offset;
        const auto text = reinterpret_cast<const std::uint8_t*>(column.data());
        const std::size_t n = std::min<std::size_t>(column.size(), col.width);
        switch (col.form) {
            case rec::ReadForm::Integer:
                storeInt(field, col.type, intOf(column));
                break;
            case rec::ReadForm::NulText:
                std::memcpy(field, text, n);
                break;
            case rec::ReadForm::SpaceText:
            case rec::ReadForm::SpaceDbcsText:
                spacePadded(field, text, n, col.width);
                break;
            case rec::ReadForm::Fill:
                std::memset(field, col.value, col.width);
                break;
            case rec::ReadForm::Set:
                storeInt(field, col.type, col.value);
                break;
            case rec::ReadForm::Custom:
                c.customRead(record, column, col, columns, line);
                break;
            default:  // no floor of its own: the table check below fails
                return -1;
        }
    }
    return type.size;
}
#endif

int naiveRead(const ColumnPlan& plan, const std::string& line, std::uint8_t* record,
              std::size_t size) {
    std::vector<std::string> columns;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = line.find(',', at);
        columns.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    std::memset(record, 0, size);
    std::size_t field = 0;
    for (std::size_t i = 0; i < plan.kinds.size() && i < columns.size(); ++i) {
        const std::string text = columns[i];
        if (plan.kinds[i] == ColumnPlan::Text) {
            const std::size_t n = std::min(text.size(), size - field);
            std::memcpy(record + field, text.data(), n);
            field += n;
        } else {
            const auto v =
                plan.kinds[i] == ColumnPlan::Integer
                    ? static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10))
                    : static_cast<std::int32_t>(std::strtod(text.c_str(), nullptr) * 1000.0);
            std::memcpy(record + field, &v, 4);
            field += 4;
        }
        if (field + 4 > size) field = 0;
    }
    return static_cast<int>(size);
}

// The columns up to the last one the reader looks at: the report readers
// take column 4 only, the binary block reader the first three.
std::size_t columnsRead(const Converter& c, std::size_t all) {
    const std::string_view stem = c.stem;
    if (stem.find("_Report") != stem.npos) return 4;
    if (stem == "BRAM") return 3;
    return all;
}

// ---- registration ---------------------------------------------------------

void registerWriter(const Converter& c) {
    const std::string name = std::string("BinToStr") + c.stem;
    const auto record = std::make_shared<std::vector<std::uint8_t>>(recordOf(c));
    std::vector<char> text(kText);
    const int len = c.write(record->data(), record->size(), text.data(), kText, ",");
    if (len < 0) {
        std::fprintf(stderr, "%s refuses its record\n", name.c_str());
        std::exit(1);
    }
    const auto written = std::make_shared<std::string>(text.data(), static_cast<std::size_t>(len));
    const auto tokens = std::make_shared<std::vector<Token>>(tokensOf(*written));
    const auto scans = std::make_shared<std::vector<FieldScan>>(fieldScansOf(c));
    if (floorWrite(*tokens, *scans, record->data(), text.data()) != written->size() ||
        std::string_view(text.data(), written->size()) != *written) {
        std::fprintf(stderr, "%s: the floor writes another text\n", name.c_str());
        std::exit(1);
    }

    benchmark::RegisterBenchmark((name + "/lib").c_str(), [c, record](benchmark::State& state) {
        char out[kText];
        AllocationCounter allocations(state);
        for (auto _ : state) {
            benchmark::DoNotOptimize(c.write(record->data(), record->size(), out, sizeof out, ","));
            benchmark::ClobberMemory();
        }
    });
    benchmark::RegisterBenchmark(
        (name + "/floor").c_str(), [tokens, scans, record](benchmark::State& state) {
            char out[kText];
            AllocationCounter allocations(state);
            for (auto _ : state) {
                benchmark::DoNotOptimize(floorWrite(*tokens, *scans, record->data(), out));
                benchmark::ClobberMemory();
            }
        });
    benchmark::RegisterBenchmark((name + "/naive").c_str(), [tokens](benchmark::State& state) {
        AllocationCounter allocations(state);
        for (auto _ : state) benchmark::DoNotOptimize(naiveWrite(*tokens));
    });
}

void registerReader(const Converter& c) {
    const std::string name = std::string("StrToBin") + c.stem;
    const std::string line = c.line;
    ColumnPlan all = planOf(line);
    all.kinds.resize(std::min(all.kinds.size(), columnsRead(c, all.kinds.size())));
    all.marked = c.marked;
    all.keyTable = c.keyTable;
    const auto plan = std::make_shared<ColumnPlan>(all);
    // The record the reader fills: a report reader's is its 9-byte selector;
    // the binary block reader clears a whole block.
    const std::size_t size =
        c.source == Source::Line || std::string_view(c.stem) == "BRAM" ? c.size : 9;
    if (c.keyTable) {
        // The floor's key table is the reader's, checked before timing.
        std::vector<std::uint8_t> lib(c.size), floor(c.size);
        c.read(line.data(), line.size(), lib.data(), lib.size(), ",");
        floorRead(*plan, line, floor.data(), floor.size());
        if (std::memcmp(lib.data() + kKeyTable, floor.data() + kKeyTable, 2 * kKeySlots) != 0) {
            std::fprintf(stderr, "%s: the floor builds another key table\n", name.c_str());
            std::exit(1);
        }
    }

    bool byTable = false;
#ifdef SCALELINK_BENCH_HAVE_TABLES
    if (c.tableRead) {
        // The floor's record is the library's, byte for byte.
        std::vector<std::uint8_t> lib(c.size), floor(c.size);
        const int want = c.read(line.data(), line.size(), lib.data(), lib.size(), ",");
        if (c.notes->record->readColumns > kMostColumns ||
            tableRead(c, line, floor.data()) != want || lib != floor) {
            std::fprintf(stderr, "%s: the floor builds another record\n", name.c_str());
            std::exit(1);
        }
        byTable = true;
    }
#endif

    benchmark::RegisterBenchmark((name + "/lib").c_str(), [c, line](benchmark::State& state) {
        std::uint8_t record[kMaxRecord];
        AllocationCounter allocations(state);
        for (auto _ : state) {
            benchmark::DoNotOptimize(c.read(line.data(), line.size(), record, sizeof record, ","));
            benchmark::ClobberMemory();
        }
    });
    benchmark::RegisterBenchmark(
        (name + "/floor").c_str(), [c, byTable, plan, line, size](benchmark::State& state) {
            std::uint8_t record[kMaxRecord];
            AllocationCounter allocations(state);
            for (auto _ : state) {
#ifdef SCALELINK_BENCH_HAVE_TABLES
                if (byTable) {
                    benchmark::DoNotOptimize(tableRead(c, line, record));
                    benchmark::ClobberMemory();
                    continue;
                }
#endif
                benchmark::DoNotOptimize(floorRead(*plan, line, record, size));
                benchmark::ClobberMemory();
            }
        });
    benchmark::RegisterBenchmark(
        (name + "/naive").c_str(), [plan, line, size](benchmark::State& state) {
            std::uint8_t record[kMaxRecord];
            AllocationCounter allocations(state);
            for (auto _ : state) {
                benchmark::DoNotOptimize(naiveRead(*plan, line, record, size));
                benchmark::ClobberMemory();
            }
        });
}

#ifdef SCALELINK_BENCH_HAVE_NOTES
// A PLU line as a read delivers it, turned into the line that writes it
// back: what scalectl's file check and sync do for every record.
void PluReadToWriteForm(benchmark::State& state) {
    const Converter& plu = kConverters[0];
    const std::vector<std::uint8_t> record = recordOf(plu);
    char read[kText];
    const int len = plu.write(record.data(), record.size(), read, sizeof read, ",");
    char written[kText];
    if (len <= 0 || scalelink_read_to_write_form(207, read, static_cast<unsigned long>(len),
                                                 written, sizeof written, ",") <= 0) {
        state.SkipWithError("the PLU read form does not convert");
        return;
    }
    AllocationCounter allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(scalelink_read_to_write_form(
            207, read, static_cast<unsigned long>(len), written, sizeof written, ","));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(PluReadToWriteForm);
#endif

#ifdef SCALELINK_BENCH_HAVE_FRAMES
// ---- frames ---------------------------------------------------------------

std::vector<std::uint8_t> eightPluRecords() {
    std::vector<std::uint8_t> records;
    for (int i = 0; i < 8; ++i) {
        const auto r = recordOf(kConverters[0]);
        records.insert(records.end(), r.begin(), r.end());
    }
    return records;
}

// Request frames for eight PLU records, CRCs included.
void BuildPluFrames8(benchmark::State& state) {
    const std::vector<std::uint8_t> records = eightPluRecords();
    const CMDHEADER header{0, 207, 0, 1, 1};
    std::uint8_t frames[4096];
    const int bytes = scalelink::registry::buildFrames(68, &header, records.data(), records.size(),
                                                       8, frames, sizeof frames, 0);
    if (bytes <= 0) {
        state.SkipWithError("the frame builder refuses the records");
        return;
    }
    AllocationCounter allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(scalelink::registry::buildFrames(
            68, &header, records.data(), records.size(), 8, frames, sizeof frames, 0));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BuildPluFrames8);

// A data reply of a range read that carries eight PLU records, checked and
// turned into eight lines.
void ParsePluReply8(benchmark::State& state) {
    namespace reply = scalelink::protocol::data_reply;
    const std::vector<std::uint8_t> records = eightPluRecords();
    std::uint8_t frame[2048] = {};
    const std::size_t length = records.size() + scalelink::protocol::request::kLengthExtra;
    frame[reply::kStx] = scalelink::protocol::kStx;
    const auto put16 = [&](std::size_t at, std::size_t v) {
        frame[at] = static_cast<std::uint8_t>(v);
        frame[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put16(reply::kLength, length);
    put16(reply::kRecordCount, 8);
    put16(reply::kRecordSize, 68);
    put16(reply::kDataType, 207);
    put16(reply::kCommand, 2);
    std::memcpy(frame + reply::kRecords, records.data(), records.size());
    const std::uint16_t crc = static_cast<std::uint16_t>(
        CalcCRC16(frame + reply::kLength, length + scalelink::protocol::request::kCrcExtra));
    frame[reply::kRecords + records.size()] = static_cast<std::uint8_t>(crc >> 8);
    frame[reply::kRecords + records.size() + 1] = static_cast<std::uint8_t>(crc);
    const std::size_t replyLen = length + reply::kLengthExtra;

    std::uint8_t bin[1024];
    char text[kText];
    if (scalelink::registry::parseReply(68, frame, replyLen, bin, sizeof bin, text, sizeof text,
                                        ",") <= 0) {
        state.SkipWithError("the reply parser refuses the reply");
        return;
    }
    AllocationCounter allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(scalelink::registry::parseReply(
            68, frame, replyLen, bin, sizeof bin, text, sizeof text, ","));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * replyLen));
}
BENCHMARK(ParsePluReply8);

void Crc16Of561Bytes(benchmark::State& state) {
    unsigned char frame[561];
    for (std::size_t i = 0; i < sizeof frame; ++i) frame[i] = static_cast<unsigned char>(i * 31);
    for (auto _ : state) benchmark::DoNotOptimize(CalcCRC16(frame, sizeof frame));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * sizeof frame);
}
BENCHMARK(Crc16Of561Bytes);

#endif  // SCALELINK_BENCH_HAVE_FRAMES

}  // namespace

int main(int argc, char** argv) {
#ifdef SCALELINK_BENCH_HAVE_FRAMES
    scalelink::registry::RegisterHandlers(
        6);  // the frame builder and the reply parser look types up
#endif
    for (const Converter& c : kConverters) {
        registerWriter(c);
        registerReader(c);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
