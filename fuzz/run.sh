#!/usr/bin/env bash
# Runs every fuzz target with libFuzzer for SECONDS each (default 60), under
# AddressSanitizer and UndefinedBehaviorSanitizer, in parallel with JOBS
# (default 2) workers per target:
#   fuzz/run.sh [SECONDS] [TARGET...]
# Each target starts from its seed corpus (fuzz/corpus/<target>/) and grows a
# working corpus in build-fuzz/corpus/<target>/; a crash is saved in
# build-fuzz/findings/<target>/ and ends the run with a failure. Needs clang.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
jobs=${JOBS:-2}
dir=build-fuzz

if ! command -v clang++ >/dev/null; then
  echo "fuzz/run.sh: clang++ is needed for libFuzzer" >&2
  exit 2
fi
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSCALELINK_LIBFUZZER=ON -DSCALELINK_SANITIZE=address,undefined \
  -DSCALELINK_BUILD_BENCH=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for seeds in fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi
cmake --build "$dir" -j4 --target "${targets[@]/%/_fuzz}"

failed=0
for t in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$t" "$dir/findings/$t"
  log="$dir/findings/$t/run.log"
  if (cd "$dir/findings/$t" && "../../fuzz/${t}_fuzz" -max_total_time="$seconds" \
        -jobs="$jobs" -workers="$jobs" -print_final_stats=1 \
        "../../corpus/$t" "../../../fuzz/corpus/$t") >"$log" 2>&1; then
    result=ok
  else
    result=FINDING
    failed=1
  fi
  execs=$(grep -h 'stat::number_of_executed_units' "$dir/findings/$t"/fuzz-*.log 2>/dev/null |
          awk '{s += $2} END {print s + 0}')
  echo "$t: $result, $execs executions in ${seconds}s x $jobs workers"
done
exit $failed
