// Speed of the record text codec: the tare converters both ways, splitting
// a long line, and the number forms. Each benchmark also reports the heap
// allocations per conversion, which should be 0.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "scalelink.h"
#include "text/field_splitter.h"
#include "text/line_writer.h"
#include "text/numbers.h"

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
    explicit AllocationCounter(benchmark::State& state) : state_(state), start_(gAllocations) {}
    ~AllocationCounter() {
        state_.counters["allocs/iter"] = benchmark::Counter(
            static_cast<double>(gAllocations - start_), benchmark::Counter::kAvgIterations);
    }

  private:
    benchmark::State& state_;
    long start_;
};

void TareToText(benchmark::State& state) {
    const unsigned char record[6] = {5, 0, 0xD2, 0x04, 0, 0};
    char line[64];
    AllocationCounter allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(BinToStrTare(record, sizeof record, line, sizeof line, ","));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(TareToText);

void TextToTare(benchmark::State& state) {
    const char line[] = "5,1234";
    unsigned char record[6];
    AllocationCounter allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(StrToBinTare(line, sizeof line - 1, record, sizeof record, ","));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(TextToTare);

// A line of 27 columns, as long as a PLU record's.
std::string longLine() {
    std::string line;
    for (int i = 0; i < 27; ++i) line += std::to_string(i * 1237) + (i % 3 ? ".25" : "") + ",";
    return line;
}

void SplitLine27(benchmark::State& state) {
    const std::string line = longLine();
    AllocationCounter allocations(state);
    for (auto _ : state) {
        const scalelink::text::FieldSplitter columns(line, ",");
        benchmark::DoNotOptimize(columns.size());
    }
}
BENCHMARK(SplitLine27);

void SplitLine27MultiCharSeparator(benchmark::State& state) {
    std::string line = longLine();
    std::string wide;
    for (char c : line) wide += c == ',' ? std::string("::") : std::string(1, c);
    AllocationCounter allocations(state);
    for (auto _ : state) {
        const scalelink::text::FieldSplitter columns(wide, "::");
        benchmark::DoNotOptimize(columns.size());
    }
}
BENCHMARK(SplitLine27MultiCharSeparator);

void WriteDecimals(benchmark::State& state) {
    const int places = static_cast<int>(state.range(0));
    char line[64];
    std::int64_t value = 123456;
    AllocationCounter allocations(state);
    for (auto _ : state) {
        scalelink::text::LineWriter out(line, sizeof line);
        out.appendDecimal(value++, places);
        benchmark::DoNotOptimize(out.finish());
    }
}
BENCHMARK(WriteDecimals)->Arg(2)->Arg(3);

void WriteIntegers(benchmark::State& state) {
    char line[64];
    std::int64_t value = -2147483647;
    AllocationCounter allocations(state);
    for (auto _ : state) {
        scalelink::text::LineWriter out(line, sizeof line);
        out.appendInt(value += 7919);
        benchmark::DoNotOptimize(out.finish());
    }
}
BENCHMARK(WriteIntegers);

void ReadNumbers(benchmark::State& state) {
    const char* texts[] = {"12.34", " -1.50", "99999999999", "0.29", "1234567.891"};
    std::size_t i = 0;
    AllocationCounter allocations(state);
    for (auto _ : state) {
        const char* t = texts[i++ % 5];
        benchmark::DoNotOptimize(scalelink::text::readDecimal2(t));
        benchmark::DoNotOptimize(scalelink::text::parseInt32(t));
    }
}
BENCHMARK(ReadNumbers);

void Crc16OfAFullFrame(benchmark::State& state) {
    unsigned char frame[2048];
    for (std::size_t i = 0; i < sizeof frame; ++i) frame[i] = static_cast<unsigned char>(i * 31);
    for (auto _ : state) benchmark::DoNotOptimize(CalcCRC16(frame, sizeof frame));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * sizeof frame);
}
BENCHMARK(Crc16OfAFullFrame);

}  // namespace

BENCHMARK_MAIN();
