// Runs every BinToStr / StrToBin converter of two builds of the library on
// the same inputs and compares results and buffers byte for byte: the check
// that a changed converter writes exactly what the one before it wrote,
// except where the numbers became exact (CHANGELOG.md). A difference is
// accepted only as such a change:
//
//   writing  every differing number of the line is a decimal whose exact
//            text the candidate wrote and whose single-precision text
//            (bench/before_exact.h) the reference wrote, for the same field
//            value; with a buffer too small for one of them, each result is
//            what its ample text makes of that buffer;
//   reading  the line with every column whose number the rules before and
//            the exact ones read differently replaced by "0" reads the same
//            in both.
//
//   differential REFERENCE.so CANDIDATE.so EXPORTS.txt [random-inputs] [sweeps]
//
// Random inputs: records of random and of number-like bytes, lines written
// by the converters and then mutated (digits, signs, points, exponents,
// blanks, separators, cuts), every separator shape, buffers from too small
// to ample, with guard bytes behind each buffer. Sweeps: every tare weight
// (all 2^32), and every 31st 32-bit amount through a price and a report
// total. Exits 1 at the first difference, printing the input.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "before_exact.h"
#include "text/exact_formula.h"

namespace {

using Writer = int (*)(const void*, unsigned long, char*, unsigned long, const char*);
using Reader = int (*)(const char*, unsigned long, void*, unsigned long, const char*);

// One converter as both builds export it, keyed by the name behind "BinToStr". main fills all four
// pointers or exits, so the comparers call them without a null test.
struct Pair {
    std::string name;
    Writer refWrite = nullptr, newWrite = nullptr;
    Reader refRead = nullptr, newRead = nullptr;
};

// Ends the process with 2 on failure, so callers need no check. The handle is never closed, which
// keeps the function pointers taken from it valid for the whole run.
void* open(const char* path) {
    // RTLD_DEEPBIND: each library's own calls stay inside it.
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (!lib) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        std::exit(2);
    }
    return lib;
}

// Compared along with the buffer, so a write past the stated length shows up as soon as the two
// builds leave different bytes there.
constexpr std::size_t kGuard = 16;
// Upper bounds for every length handed to sameWrite and sameRead: their buffers hold just this
// much plus the guard, and nothing checks the length again.
constexpr std::size_t kMaxBin = 4096;
constexpr std::size_t kMaxText = 8192;

// The null and the empty separator are separate cases, and three entries are longer than one
// character.
const char* const kSeparators[] = {",", ";", "\t", "|", "::", "", nullptr, ", ", "abcdefghij"};

std::string hex(const void* data, std::size_t n) {
    std::string s;
    // Two digits, a blank and the terminating NUL fill this exactly: byte 0x0A becomes "0A ".
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X ", static_cast<const unsigned char*>(data)[i]);
        s += b;
    }
    return s;
}

std::string sepText(const char* sep) {
    // Printed without quotes, so that a null separator can be told from an empty one in a report.
    if (!sep) return "null";
    std::string s = "\"";
    return s.append(sep).append("\"");
}

// ---- the documented changes ----------------------------------------------

std::atomic<std::uint64_t> gAcceptedWrites{0}, gAcceptedReads{0};

bool numberByte(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// tokOld and tokNew, the number at the same place of the two lines, are one
// field value as the rules before and the exact rules write it.
bool changedNumber(const std::string& tokOld, const std::string& tokNew) {
    const std::size_t point = tokNew.find('.');
    if (point == std::string::npos || tokNew.find('.', point + 1) != std::string::npos)
        return false;
    const int places = static_cast<int>(tokNew.size() - point - 1);
    if (places < 1 || places > 9) return false;
    const bool negative = !tokNew.empty() && tokNew[0] == '-';
    std::string digits = tokNew.substr(negative ? 1 : 0);
    digits.erase(digits.find('.'), 1);
    if (digits.empty() || digits.size() > 17 || digits.find('-') != std::string::npos) return false;
    const std::int64_t m = std::stoll(digits);
    const std::int64_t v = negative ? -m : m;
    namespace before = scalelink::before;
    namespace exact = scalelink::exact;
    if (exact::scaledText(v, places, places) == tokNew &&
        before::scaledText(v, places, places) == tokOld)
        return true;
    // Thousandths shown with 2 places: the values that round to tokNew.
    for (std::int64_t d = -5; d <= 5; ++d) {
        const std::int64_t v3 = v * 10 + d;
        if (exact::scaledText(v3, places + 1, places) == tokNew &&
            before::scaledText(v3, places + 1, places) == tokOld)
            return true;
    }
    return false;
}

// Two whole lines that differ only in numbers changedNumber accepts.
bool onlyChangedNumbers(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    bool any = false;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            ++i;
            ++j;
            continue;
        }
        // Back to the start of the number both lines are in.
        std::size_t s = i;
        while (s > 0 && numberByte(a[s - 1])) --s;
        const std::size_t back = i - s;
        if (j < back) return false;
        std::size_t ea = s, eb = j - back;
        while (ea < a.size() && numberByte(a[ea])) ++ea;
        while (eb < b.size() && numberByte(b[eb])) ++eb;
        if (!changedNumber(a.substr(s, ea - s), b.substr(j - back, eb - (j - back)))) return false;
        any = true;
        i = ea;
        j = eb;
    }
    return any;
}

std::string withoutAll(std::string s, const std::string& piece) {
    for (std::size_t at; (at = s.find(piece)) != std::string::npos;) s.erase(at, piece.size());
    return s;
}

// A write whose results differ: accepted when the texts with an ample
// buffer differ only in changed numbers (with the empty separator, which
// runs the numbers together, through a separator of their own), and each
// small buffer holds what its own ample text makes of it.
bool acceptedWrite(const Pair& p, const std::uint8_t* bin, unsigned long binLen,
                   unsigned long dstLen, const char* sep, int ra, const char* a, int rb,
                   const char* b) {
    // Room for the longer separator's text too.
    constexpr std::size_t kAmple = 4 * kMaxText;
    static thread_local std::vector<char> x(kAmple), y(kAmple);
    const auto ample = [&](Writer write, std::vector<char>& buf, const char* s) {
        const int n = write(bin, binLen, buf.data(), kAmple, s);
        return n < 0 ? std::string("<failed>")
                     : std::string(buf.data(), static_cast<std::size_t>(n));
    };
    const std::string oldText = ample(p.refWrite, x, sep), newText = ample(p.newWrite, y, sep);
    if (oldText == "<failed>" || newText == "<failed>") return false;
    if (!sep || sep[0] == '\0') {
        static const char kMark[] = "\x1F\x1E\x1D";
        const std::string oldMarked = ample(p.refWrite, x, kMark);
        const std::string newMarked = ample(p.newWrite, y, kMark);
        if (withoutAll(oldMarked, kMark) != oldText || withoutAll(newMarked, kMark) != newText ||
            !onlyChangedNumbers(oldMarked, newMarked))
            return false;
    } else if (!onlyChangedNumbers(oldText, newText)) {
        return false;
    }
    // What a buffer of dstLen bytes holds of an ample text: the text and its
    // NUL, or -1 and zeros; the guard untouched.
    const auto fits = [&](int r, const char* buf, const std::string& text) {
        const bool whole = text.size() < dstLen;
        if (r != (whole ? static_cast<int>(text.size()) : -1)) return false;
        if (whole && (std::memcmp(buf, text.data(), text.size()) != 0 || buf[text.size()] != '\0'))
            return false;
        if (!whole) {
            for (unsigned long k = 0; k < dstLen; ++k)
                if (buf[k] != 0) return false;
        }
        for (std::size_t k = 0; k < kGuard; ++k)
            if (static_cast<unsigned char>(buf[dstLen + k]) != 0x5A) return false;
        return true;
    };
    if (!fits(ra, a, oldText) || !fits(rb, b, newText)) return false;
    ++gAcceptedWrites;
    return true;
}

// Whether the rules before and the exact ones read column text differently
// in any number form (integer, 2 or 3 places, into a signed or an unsigned
// field).
bool numberChanges(const std::string& text) {
    for (bool isSigned : {false, true}) {
        for (int places : {0, 2, 3}) {
            const std::int64_t old = places == 0   ? scalelink::before::readInteger(text)
                                     : places == 2 ? scalelink::before::readDecimal2(text)
                                                   : scalelink::before::readDecimal3(text);
            const std::int64_t now =
                scalelink::exact::columnValue(text, places, places != 0, isSigned);
            if (static_cast<std::uint32_t>(old) != static_cast<std::uint32_t>(now)) return true;
        }
    }
    return false;
}

// A read whose results differ: accepted when the line with its changed
// numbers replaced by "0" reads the same in both.
bool acceptedRead(const Pair& p, const char* text, unsigned long textLen, unsigned long binLen,
                  const char* sep) {
    std::string line(text, strnlen(text, textLen));
    const std::string separator = sep ? sep : "";
    std::string clean;
    bool any = false;
    for (std::size_t at = 0;;) {
        const std::size_t end = separator.empty() ? std::string::npos : line.find(separator, at);
        const std::string column = line.substr(at, end == std::string::npos ? end : end - at);
        const bool changed = numberChanges(column);
        any = any || changed;
        clean += changed ? "0" : column;
        if (end == std::string::npos) break;
        clean += separator;
        at = end + separator.size();
    }
    if (!any) return false;
    static thread_local std::vector<std::uint8_t> a(kMaxBin + kGuard), b(kMaxBin + kGuard);
    std::memset(a.data(), 0xA5, binLen + kGuard);
    std::memset(b.data(), 0xA5, binLen + kGuard);
    const auto n = static_cast<unsigned long>(clean.size());
    const int ra = p.refRead(clean.c_str(), n, a.data(), binLen, sep);
    const int rb = p.newRead(clean.c_str(), n, b.data(), binLen, sep);
    if (ra != rb || std::memcmp(a.data(), b.data(), binLen + kGuard) != 0) return false;
    ++gAcceptedReads;
    return true;
}

// Both libraries get the same input and buffers of the same size filled with
// the same pattern; everything up to the guard's end must agree.
bool sameWrite(const Pair& p, const std::uint8_t* bin, unsigned long binLen, unsigned long dstLen,
               const char* sep) {
    static thread_local std::vector<char> a(kMaxText + kGuard), b(kMaxText + kGuard);
    std::memset(a.data(), 0x5A, dstLen + kGuard);
    std::memset(b.data(), 0x5A, dstLen + kGuard);
    const int ra = p.refWrite(bin, binLen, a.data(), dstLen, sep);
    const int rb = p.newWrite(bin, binLen, b.data(), dstLen, sep);
    if (ra == rb && std::memcmp(a.data(), b.data(), dstLen + kGuard) == 0) return true;
    if (acceptedWrite(p, bin, binLen, dstLen, sep, ra, a.data(), rb, b.data())) return true;
    std::fprintf(stderr,
                 "BinToStr%s differs: binLen %lu dstLen %lu sep %s\n  record %s\n  before %d "
                 "'%.*s'\n  now    %d '%.*s'\n",
                 p.name.c_str(), binLen, dstLen, sepText(sep).c_str(),
                 hex(bin, binLen < 600 ? binLen : 600).c_str(), ra,
                 static_cast<int>(ra > 0 ? ra : 0), a.data(), rb, static_cast<int>(rb > 0 ? rb : 0),
                 b.data());
    return false;
}

bool sameRead(const Pair& p, const char* text, unsigned long textLen, unsigned long binLen,
              const char* sep) {
    static thread_local std::vector<std::uint8_t> a(kMaxBin + kGuard), b(kMaxBin + kGuard);
    std::memset(a.data(), 0xA5, binLen + kGuard);
    std::memset(b.data(), 0xA5, binLen + kGuard);
    const int ra = p.refRead(text, textLen, a.data(), binLen, sep);
    const int rb = p.newRead(text, textLen, b.data(), binLen, sep);
    if (ra == rb && std::memcmp(a.data(), b.data(), binLen + kGuard) == 0) return true;
    if (acceptedRead(p, text, textLen, binLen, sep)) return true;
    std::fprintf(stderr,
                 "StrToBin%s differs: textLen %lu binLen %lu sep %s\n  line %s\n  before %d %s\n  "
                 "now    %d %s\n",
                 p.name.c_str(), textLen, binLen, sepText(sep).c_str(), hex(text, textLen).c_str(),
                 ra, hex(a.data(), binLen + kGuard).c_str(), rb,
                 hex(b.data(), binLen + kGuard).c_str());
    return false;
}

class Inputs {
  public:
    explicit Inputs(std::uint64_t seed) : m_rng(seed) {}

    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(m_rng() % n); }

    // Random bytes, number-like little fields, printable text or zeros.
    void record(std::uint8_t* bin, std::size_t n) {
        const std::uint32_t style = below(4);
        for (std::size_t i = 0; i < n; ++i) {
            switch (style == 3 ? below(3) : style) {
                case 0:
                    bin[i] = static_cast<std::uint8_t>(m_rng());
                    break;
                case 1:
                    bin[i] = below(4) ? static_cast<std::uint8_t>(below(10)) : 0;
                    break;
                default:
                    bin[i] = static_cast<std::uint8_t>(below(8)   ? 0x20 + below(0x5F)
                                                       : below(2) ? 0
                                                                  : m_rng());
                    break;
            }
        }
    }

    const char* separator() { return kSeparators[below(std::size(kSeparators))]; }

    // Half of the draws give max itself, a quarter a short length up to 63, a quarter anything
    // from 0 to max. The + 1 makes max reachable and keeps below from getting 0 when max is 0.
    unsigned long length(std::size_t max) {
        switch (below(4)) {
            case 0:
                return below(static_cast<std::uint32_t>(max < 64 ? max + 1 : 64));
            case 1:
                return below(static_cast<std::uint32_t>(max + 1));
            default:
                return static_cast<unsigned long>(max);
        }
    }

    // A line as a converter wrote it, with a few mutations.
    void mutate(std::string& line, const char* sep) {
        static const char kBytes[] = "0123456789-+.eE \t,;x\x81\xA0\xE0";
        const std::uint32_t edits = below(4) ? below(4) : below(40);
        for (std::uint32_t k = 0; k < edits && !line.empty(); ++k) {
            const std::size_t at = below(static_cast<std::uint32_t>(line.size()));
            switch (below(6)) {
                case 0:
                    line[at] = kBytes[below(sizeof kBytes - 1)];
                    break;
                case 1:
                    line.insert(at, 1, kBytes[below(sizeof kBytes - 1)]);
                    break;
                case 2:
                    line.erase(at, 1);
                    break;
                case 3:
                    if (sep) line.insert(at, sep);
                    break;
                case 4:
                    line.insert(at,
                                std::to_string(static_cast<std::int64_t>(m_rng()) >> below(64)));
                    break;
                default:
                    line.resize(at);
                    break;
            }
        }
    }

  private:
    std::mt19937_64 m_rng;
};

bool randomRun(const std::vector<Pair>& pairs, std::uint64_t count, std::uint64_t seed) {
    Inputs in(seed);
    std::vector<std::uint8_t> bin(kMaxBin);
    // Room for growth: 39 edits of at most 20 characters add 780 to a line of up to 8192, and the
    // NUL follows.
    std::vector<char> text(2 * kMaxText);
    // Each round makes one write and one read comparison, hence the step of 2; an odd count is
    // rounded up.
    for (std::uint64_t n = 0; n < count; n += 2) {
        const Pair& p = pairs[in.below(static_cast<std::uint32_t>(pairs.size()))];
        const char* sep = in.separator();
        // Reports take blocks of records: mostly a few hundred bytes.
        const std::size_t size = in.below(4) ? 600 : kMaxBin;
        in.record(bin.data(), size);
        const unsigned long binLen = in.length(size);
        const unsigned long dstLen = in.length(in.below(2) ? 512 : kMaxText);
        if (!sameWrite(p, bin.data(), binLen, dstLen, sep)) return false;

        // A line the converter wrote from a record, mutated.
        const int len = p.newWrite(bin.data(), size, text.data(), kMaxText, in.separator());
        std::string line = len > 0 ? std::string(text.data(), static_cast<std::size_t>(len)) : "";
        if (in.below(8) == 0) line.clear();
        const char* readSep = in.below(4) ? sep : in.separator();
        in.mutate(line, readSep);
        std::memcpy(text.data(), line.data(), line.size());
        // text is reused between rounds; without this NUL, bytes of an earlier line would follow
        // directly.
        text[line.size()] = '\0';
        // The length as given, shorter, or past the NUL.
        unsigned long textLen = static_cast<unsigned long>(line.size());
        if (in.below(4) == 0) textLen = in.length(line.size());
        // Overrides the shorter length drawn above: a line of 10 characters is passed as 11, with
        // its NUL counted.
        if (in.below(4) == 0) textLen = static_cast<unsigned long>(line.size() + 1);
        if (!sameRead(p, text.data(), textLen, in.length(in.below(2) ? 600 : kMaxBin), readSep))
            return false;
    }
    return true;
}

// Exits instead of returning null, so callers may dereference at once. The result points into
// pairs, which must not grow while it is used.
const Pair* find(const std::vector<Pair>& pairs, const char* name) {
    for (const Pair& p : pairs) {
        if (p.name == name) return &p;
    }
    std::fprintf(stderr, "no converter %s\n", name);
    std::exit(2);
}

// value in [first, last] by step, split over the threads.
template <class Check>
bool sweep(const char* what, std::int64_t first, std::int64_t last, std::int64_t step,
           Check check) {
    // At most 4 threads: the machine may be shared.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::atomic<bool> ok{true};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (std::int64_t v = first + step * t; v <= last && ok; v += step * threads) {
                if (!check(v)) ok = false;
            }
        });
    }
    for (auto& th : pool) th.join();
    std::printf("%s: %s\n", what, ok ? "identical but for the documented changes" : "DIFFERENT");
    return ok;
}

// The three lookups come first, so a missing name ends the run before any long sweep. A failed
// sweep keeps the later ones from starting.
bool sweeps(const std::vector<Pair>& pairs) {
    const Pair& tare = *find(pairs, "Tare");
    const Pair& plu = *find(pairs, "Plu");
    const Pair& total = *find(pairs, "PluTotal_Report_0");
    bool ok = sweep("every tare weight", 0, 0xFFFFFFFFLL, 1, [&](std::int64_t v) {
        std::uint8_t rec[6] = {7, 0};
        const auto u = static_cast<std::uint32_t>(v);
        // memcpy, because these fields sit at offsets in a byte array with no promised alignment.
        std::memcpy(rec + 2, &u, 4);
        return sameWrite(tare, rec, sizeof rec, 64, ",");
    });
    ok = ok && sweep("every 31st price", 0, 0xFFFFFFFFLL, 31, [&](std::int64_t v) {
             std::uint8_t rec[68] = {};
             const auto u = static_cast<std::uint32_t>(v);
             std::memcpy(rec + 46, &u, 4);
             std::memcpy(rec + 54, &u, 4);  // the weight, in thousandths
             return sameWrite(plu, rec, sizeof rec, 256, ",");
         });
    // Runs from -2147483648 to 2147483644, the last step that fits; v is wider than the field, so
    // the cast back to 32 bits loses nothing.
    ok = ok && sweep("every 31st signed total", INT32_MIN, INT32_MAX, 31, [&](std::int64_t v) {
             std::uint8_t rec[58] = {1};
             const auto s = static_cast<std::int32_t>(v);
             std::memcpy(rec + 46, &s, 4);
             std::memcpy(rec + 50, &s, 4);
             return sameWrite(total, rec, sizeof rec, 256, ",");
         });
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s REFERENCE.so CANDIDATE.so EXPORTS.txt [random-inputs] [sweeps]\n",
                     argv[0]);
        return 2;
    }
    void* ref = open(argv[1]);
    void* cand = open(argv[2]);
    const std::uint64_t count = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 10000000;
    const bool doSweeps = argc > 5 && std::strcmp(argv[5], "sweeps") == 0;

    std::vector<Pair> pairs;
    std::ifstream names(argv[3]);
    for (std::string name; std::getline(names, name);) {
        if (name.rfind("BinToStr", 0) != 0) continue;
        Pair p;
        p.name = name.substr(8);
        const std::string reader = "StrToBin" + p.name;
        p.refWrite = reinterpret_cast<Writer>(dlsym(ref, name.c_str()));
        p.newWrite = reinterpret_cast<Writer>(dlsym(cand, name.c_str()));
        p.refRead = reinterpret_cast<Reader>(dlsym(ref, reader.c_str()));
        p.newRead = reinterpret_cast<Reader>(dlsym(cand, reader.c_str()));
        if (!p.refWrite || !p.newWrite || !p.refRead || !p.newRead) {
            std::fprintf(stderr, "%s or %s missing\n", name.c_str(), reader.c_str());
            return 2;
        }
        pairs.push_back(p);
    }
    if (pairs.empty()) {
        std::fprintf(stderr, "no converters in %s\n", argv[3]);
        return 2;
    }

    const char* page = std::getenv("SCALELINK_CODEPAGE");
    if (!randomRun(pairs, count, 20261224)) return 1;
    std::printf("%" PRIu64
                " random inputs over %zu converter pairs (code page %s): identical but for the "
                "documented changes (%" PRIu64 " writes, %" PRIu64 " reads)\n",
                count, pairs.size(), page && *page ? page : "single-byte", gAcceptedWrites.load(),
                gAcceptedReads.load());
    if (doSweeps && !sweeps(pairs)) return 1;
    return 0;
}
