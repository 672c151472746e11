// Checks every 32-bit value of each number column form against the exact
// formula (tests/text/exact_formula.h), through the codec's own readers and
// writers (the unrolled ones with ",", the general ones with "::"):
//
//   writing  a field of each width and signedness shows its value with 0, 2
//            or 3 places exactly, and the report form of thousandths with 2
//            places rounds exactly;
//   reading  the text of each value, and the same with an extra place, read
//            into a field of each width and signedness as an integer and as
//            a decimal of 2 and 3 places store the low bits of the exact
//            value held to 32 bits.
//
//   scalelink_exact_check                 all 2^32 values (about an hour on 6 threads)
//   scalelink_exact_check --sample N      N values: the edges, then a fixed pseudo-random set;
//                                         the definitions are also held against the string
//                                         oracle of tests/text/exact_formula.h
//   ... --changes                         also count, per form, the values whose result
//                                         differs from the rules before (bench/before_exact.h)
//
// Exits 1 at the first value that is not exact, printing it.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "before_exact.h"
#include "records/codec.h"
#include "text/exact_formula.h"

namespace {

using namespace scalelink::records;
using scalelink::text::formatScaled;

constexpr FieldType kTypes[] = {FieldType::U8,  FieldType::S8,  FieldType::U16,
                                FieldType::S16, FieldType::U32, FieldType::S32};
constexpr int kPlaces[] = {0, 2, 3};  // 0: the integer form

// One record type per column form: one number column at offset 0.
template <FieldType T, int P>
struct Form {
    static constexpr WriteCol write[] = {P == 0 ? w::integer(T, 0)
                                                : w::decimal(T, 0, static_cast<std::uint16_t>(P))};
    static constexpr ReadCol read[] = {P == 0   ? r::integer(1, T, 0)
                                       : P == 2 ? r::decimal2(1, T, 0)
                                                : r::decimal3(1, T, 0)};
    static constexpr RecordType type{4, LineEnd::CrLf, write, read};
};

using Writer = int (*)(const void*, unsigned long, char*, unsigned long, const char*);
using Reader = int (*)(const char*, unsigned long, void*, unsigned long, const char*);

template <FieldType T, int P>
int writeForm(const void* bin, unsigned long binLen, char* dst, unsigned long dstLen,
              const char* sep) {
    return writeRecord<Form<T, P>::type>(bin, binLen, dst, dstLen, sep);
}
template <FieldType T, int P>
int readForm(const char* text, unsigned long len, void* bin, unsigned long binLen,
             const char* sep) {
    return readRecord<Form<T, P>::type>(text, len, bin, binLen, sep);
}

struct Column {
    FieldType type;
    int places;
    Writer write;
    Reader read;
};

template <FieldType T>
void addColumns(std::vector<Column>& out) {
    out.push_back({T, 0, writeForm<T, 0>, readForm<T, 0>});
    out.push_back({T, 2, writeForm<T, 2>, readForm<T, 2>});
    out.push_back({T, 3, writeForm<T, 3>, readForm<T, 3>});
}

std::vector<Column> columns() {
    std::vector<Column> out;
    addColumns<FieldType::U8>(out);
    addColumns<FieldType::S8>(out);
    addColumns<FieldType::U16>(out);
    addColumns<FieldType::S16>(out);
    addColumns<FieldType::U32>(out);
    addColumns<FieldType::S32>(out);
    return out;
}

int widthOf(FieldType t) {
    return t == FieldType::U8 || t == FieldType::S8     ? 1
           : t == FieldType::U16 || t == FieldType::S16 ? 2
                                                        : 4;
}

const char* nameOf(FieldType t) {
    static const char* const names[] = {"u8", "s8", "u16", "s16", "u32", "s32"};
    return names[static_cast<int>(t)];
}

// The field's value for its 32 bits u.
std::int64_t fieldValue(FieldType t, std::uint32_t u) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &u, 4);
    return loadField(bytes, 0, t);
}

// What changed against the rules before, per form.
struct Changes {
    std::atomic<std::uint64_t> count{0};
    std::atomic<std::int64_t> low{INT64_MAX}, high{INT64_MIN};
    void note(std::int64_t v) {
        ++count;
        for (std::int64_t l = low; v < l && !low.compare_exchange_weak(l, v);) {
        }
        for (std::int64_t h = high; v > h && !high.compare_exchange_weak(h, v);) {
        }
    }
};

// The exact text of v with p places, by its definition: the whole part,
// ".", the remainder with p digits.
std::string exactText(std::int64_t v, int p) {
    static constexpr std::uint64_t kPow[] = {1, 10, 100, 1000};
    const std::uint64_t m =
        v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    char buf[32];
    char* at = buf;
    if (v < 0) *at++ = '-';
    at = std::to_chars(at, buf + sizeof buf, m / kPow[p]).ptr;
    if (p > 0) {
        *at++ = '.';
        std::uint64_t frac = m % kPow[p];
        for (int i = p - 1; i >= 0; --i, frac /= 10) at[i] = static_cast<char>('0' + frac % 10);
        at += p;
    }
    return std::string(buf, at);
}

std::int64_t held(std::int64_t v, bool isSigned) {
    const std::int64_t low = -(std::int64_t{1} << 31);
    const std::int64_t high = isSigned ? (std::int64_t{1} << 31) - 1 : (std::int64_t{1} << 32) - 1;
    return v < low ? low : v > high ? high : v;
}

struct Checker {
    std::vector<Column> cols = columns();
    bool changes = false;
    bool oracle = false;  // also hold the definitions against the string oracle
    // [form][0 write, 1 read, 2 read with an extra place]; the report form last.
    Changes changed[18][3];
    Changes reportChanged;
    std::mutex printing;

    bool fail(const std::string& what) {
        std::lock_guard lock(printing);
        std::fprintf(stderr, "NOT EXACT: %s\n", what.c_str());
        return false;
    }

    bool checkWrite(std::size_t c, std::int64_t v, std::uint32_t u, const std::string& expected,
                    const char* sep) {
        const Column& col = cols[c];
        char line[64];
        const int n = col.write(&u, 4, line, sizeof line, sep);
        if (n != static_cast<int>(expected.size() + 2) ||
            expected.compare(0, expected.size(), line, expected.size()) != 0)
            return fail(std::string("BinToStr ") + nameOf(col.type) + " at " +
                        std::to_string(col.places) + " places of " + std::to_string(v) + ": '" +
                        line + "', exactly '" + expected + "'");
        if (changes && col.places > 0 &&
            scalelink::before::scaledText(v, col.places, col.places) != expected)
            changed[c][0].note(v);
        return true;
    }

    bool checkRead(std::size_t c, const std::string& text, std::int64_t v, std::int64_t exact,
                   int variant, const char* sep) {
        const Column& col = cols[c];
        std::uint32_t field = 0xA5A5A5A5u;
        if (col.read(text.data(), text.size(), &field, 4, sep) != 4)
            return fail("StrToBin result for '" + text + "'");
        const int width = widthOf(col.type);
        const std::uint32_t mask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
        const auto expected = static_cast<std::uint32_t>(exact) & mask;
        // A field narrower than 4 bytes leaves the record's other bytes cleared.
        if ((field & mask) != expected || (width < 4 && (field & ~mask) != 0))
            return fail("StrToBin " + std::string(nameOf(col.type)) + " at " +
                        std::to_string(col.places) + " places of '" + text + "': " +
                        std::to_string(field & mask) + ", exactly " + std::to_string(expected));
        if (changes) {
            const std::int64_t old = col.places == 0   ? scalelink::before::readInteger(text)
                                     : col.places == 2 ? scalelink::before::readDecimal2(text)
                                                       : scalelink::before::readDecimal3(text);
            if ((static_cast<std::uint32_t>(old) & mask) != expected) changed[c][variant].note(v);
        }
        return true;
    }

    bool checkReport(std::uint32_t u) {
        // The report form: a signed 32-bit amount of thousandths with 2 places.
        const std::int64_t v = static_cast<std::int32_t>(u);
        char line[64];
        const char* end = formatScaled(line, v, 3, 2);
        const std::string got(line, static_cast<std::size_t>(end - line));
        const std::string expected = scalelink::exact::scaledText(v, 3, 2);
        if (got != expected)
            return fail("report thousandths with 2 places of " + std::to_string(v) + ": '" + got +
                        "', exactly '" + expected + "'");
        if (changes && scalelink::before::scaledText(v, 3, 2) != expected) reportChanged.note(v);
        return true;
    }

    // Every form for the 32 bits u. Columns come in threes (0, 2, 3 places)
    // per field type, in kTypes order.
    bool check(std::uint32_t u) {
        const char* sep = (u & 1) ? "::" : ",";
        for (int s = 0; s < 2; ++s) {
            const bool isSigned = s == 1;
            const std::int64_t v =
                isSigned ? static_cast<std::int32_t>(u) : static_cast<std::int64_t>(u);
            for (int k = 0; k < 3; ++k) {
                const int places = kPlaces[k];
                const std::string text = exactText(v, places);
                const std::string longer = text + "9";
                const std::int64_t exact = held(v, isSigned);
                if (oracle) {
                    if (text != scalelink::exact::scaledText(v, places, places) ||
                        scalelink::exact::columnValue(text, places, places != 0, isSigned) !=
                            exact ||
                        (places > 0 &&
                         scalelink::exact::columnValue(longer, places, true, isSigned) != exact))
                        return fail("the oracle and the definition differ at " + std::to_string(v));
                }
                for (std::size_t c = 0; c < cols.size(); ++c) {
                    const Column& col = cols[c];
                    if (col.places != places || scalelink::records::isSigned(col.type) != isSigned)
                        continue;
                    const int width = widthOf(col.type);
                    if (width == 4 && !checkWrite(c, v, u, text, sep)) return false;
                    // A narrower field's own values: written once each.
                    if (width < 4 && u < (1u << (8 * width))) {
                        const std::int64_t own = fieldValue(col.type, u);
                        if (!checkWrite(c, own, u, exactText(own, places), sep)) return false;
                    }
                    if (!checkRead(c, text, v, exact, 1, sep)) return false;
                    if (places > 0 && !checkRead(c, longer, v, exact, 2, sep)) return false;
                }
            }
        }
        return checkReport(u);
    }
};

void report(Checker& k) {
    const char* const what[] = {"write", "read", "read, extra place"};
    for (std::size_t c = 0; c < k.cols.size(); ++c) {
        for (int d = 0; d < 3; ++d) {
            const Changes& ch = k.changed[c][d];
            if (ch.count == 0) continue;
            std::printf("changed: %-3s %s %d places, %s: %" PRIu64 " values from %" PRId64
                        " to %" PRId64 "\n",
                        nameOf(k.cols[c].type), k.cols[c].places ? "decimal" : "integer",
                        k.cols[c].places, what[d], ch.count.load(), ch.low.load(), ch.high.load());
        }
    }
    if (k.reportChanged.count)
        std::printf("changed: s32 thousandths with 2 places, write: %" PRIu64
                    " values from %" PRId64 " to %" PRId64 "\n",
                    k.reportChanged.count.load(), k.reportChanged.low.load(),
                    k.reportChanged.high.load());
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t sample = 0;
    bool changes = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sample") == 0 && i + 1 < argc) {
            sample = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--changes") == 0) {
            changes = true;
        } else {
            std::fprintf(stderr, "usage: %s [--sample N] [--changes]\n", argv[0]);
            return 2;
        }
    }
    static Checker k;
    k.changes = changes;
    k.oracle = sample != 0;
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 6u);
    std::atomic<bool> ok{true};
    std::atomic<std::uint64_t> done{0};
    std::vector<std::thread> pool;
    // The edges: the first 2^17 values (every 8- and 16-bit field value),
    // and the neighbourhoods of 2^23, 2^24, 2^31 and 2^32.
    std::vector<std::uint32_t> edges;
    for (std::uint32_t u = 0; u < (1u << 17); ++u) edges.push_back(u);
    for (std::uint32_t centre : {1u << 23, 1u << 24, 1u << 31, 0u}) {
        edges.push_back(centre);
        for (std::uint32_t d = 1; d <= 4096; ++d) {
            edges.push_back(centre + d);
            edges.push_back(centre - d);
        }
    }
    const std::uint64_t total = sample ? std::max<std::uint64_t>(sample, edges.size()) : 1ull << 32;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            std::uint64_t state = 0x9E3779B97F4A7C15ull * (t + 1);
            for (std::uint64_t i = t; i < total && ok; i += threads) {
                std::uint32_t u;
                if (!sample) {
                    u = static_cast<std::uint32_t>(i);
                } else if (i < edges.size()) {
                    u = edges[i];
                } else {
                    state = state * 6364136223846793005ull + 1442695040888963407ull;
                    u = static_cast<std::uint32_t>(state >> 32);
                }
                if (!k.check(u)) ok = false;
                ++done;
            }
        });
    }
    for (auto& th : pool) th.join();
    if (!ok) return 1;
    std::printf("%" PRIu64 " values of %zu column forms and the report form: exact\n", done.load(),
                k.cols.size());
    if (changes) report(k);
    return 0;
}
