#!/usr/bin/env bash
# Runs the benchmarks and prints one table of ratios.
#
#   bash bench/run.sh            this tree
#   bash bench/run.sh --before [COMMIT]
#                                also the same benchmarks built against the
#                                converters of COMMIT (by default a076f36, before
#                                they were made fast), in build-ref/, side by side
#
# Converters: ns per call of the library, of the floor kernel (std::to_chars /
# std::from_chars into stack buffers) and of a naive version (snprintf /
# strtol / std::string), the ratios library/floor and library/naive, and heap
# allocations per call. Then the frame builder, the reply parser and the CRC.
# Then the transfers of bench/xfer_bench.sh, each beside its floor.
#
# SCALELINK_BENCH_CPU=N pins the benchmark programs to core N (taskset), to
# measure on a quiet core of a shared machine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc); [ "$jobs" -gt 4 ] && jobs=4
before=
reference=a076f36
if [ "${1:-}" = "--before" ]; then
  before=1
  [ -n "${2:-}" ] && reference=$2
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" --target scalelink_bench >/dev/null
# The JSON results stay in build/bench-results for a second look:
# python3 bench/table.py build/bench-results/codec.json [--before build/bench-results/before.json]
out=build/bench-results
rm -rf "$out" && mkdir -p "$out"

# Repetitions in random order, so that a change in the machine's load
# while the run lasts falls on the library, the floor and the naive version
# alike; the table takes the median CPU time of each.
bench_args=(--benchmark_min_time=0.1 --benchmark_repetitions=5
            --benchmark_enable_random_interleaving=true
            --benchmark_report_aggregates_only=true --benchmark_format=json)
pin=()
if [ -n "${SCALELINK_BENCH_CPU:-}" ] && command -v taskset >/dev/null; then
  pin=(taskset -c "$SCALELINK_BENCH_CPU")
fi
"${pin[@]}" build/bench/scalelink_bench "${bench_args[@]}" > "$out/codec.json"

if [ -n "$before" ]; then
  # The differential's tree of a076f36 is shared; another commit gets its own.
  refdir=build-ref
  [ "$reference" = a076f36 ] || refdir=build-ref-$reference
  if [ ! -f "$refdir/src/.commit" ] || [ "$(cat "$refdir/src/.commit")" != "$reference" ]; then
    rm -rf "$refdir" && mkdir -p "$refdir"/src
    git archive "$reference" | tar -x -C "$refdir"/src
    echo "$reference" > "$refdir/src/.commit"
  fi
  # Today's benchmark program over the old library.
  cp bench/*.cpp bench/*.c bench/CMakeLists.txt "$refdir"/src/bench/
  cmake -S "$refdir"/src -B "$refdir"/bench-build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSCALELINK_BUILD_TESTS=OFF -DSCALELINK_BUILD_TOOLS=OFF >/dev/null
  cmake --build "$refdir"/bench-build -j"$jobs" --target scalelink_bench >/dev/null
  "${pin[@]}" "$refdir"/bench-build/bench/scalelink_bench "${bench_args[@]}" > "$out/before.json"
fi

# Transfers (file loads against scalesim and a minimal peer beside a raw
# stop-and-wait client, peak RSS, windows and push over a slow link) leave
# their rows in "$out/transfer.tsv"; a few minutes.
bash bench/xfer_bench.sh build > /dev/null  # not pinned: client and peer need a core each

python3 bench/table.py "$out"/codec.json ${before:+--before "$out/before.json"} \
  --transfer "$out/transfer.tsv"
bash bench/sync_bench.sh build  # sync of 10,000 PLUs with 1% changed
