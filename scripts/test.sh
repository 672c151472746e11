#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds, and runs every test
# natively (GCC; the packaging tests build three consumers and the Debian
# package), again in a Release build, again built with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer, the concurrency tests under
# ThreadSanitizer, and the Windows DLL under wine. Every build treats
# warnings as errors. Each step's wall and CPU seconds (user and system, of
# all its processes) are printed after it, and all of them at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${SCALELINK_JOBS:-$(nproc)}
export SCALELINK_JOBS=$jobs

# ---- the time of each step --------------------------------------------------
step_name="" step_wall=0 step_cpu=0 step_table=""
cpu_file=$(mktemp)
trap 'rm -f "$cpu_file"' EXIT
# CPU seconds of this shell's finished children so far. `times` runs in this
# shell: in a command substitution it would count the subshell's only.
cpu_seconds() {
  times >"$cpu_file"
  cpu=$(awk 'END { split($1, u, "m"); split($2, s, "m"); printf "%.1f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$cpu_file")
}
now() { date +%s.%N; }
end_step() {
  cpu_seconds
  if [ -n "$step_name" ]; then
    local line
    line=$(awk -v n="$step_name" -v w="$(now)" -v w0="$step_wall" -v c="$cpu" -v c0="$step_cpu" \
      'BEGIN { printf "%8.1f %8.1f  %s", w - w0, c - c0, n }')
    printf -- '-- wall, CPU seconds: %s\n' "$line"
    step_table+="$line"$'\n'
  fi
  step_name=$1 step_wall=$(now) step_cpu=$cpu
}
step() { end_step "$*"; printf '\n== %s\n' "$*"; }

step "install missing packages"
bash scripts/install-deps.sh

run_suite() {  # build-dir, extra cmake arguments...
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCALELINK_WERROR=ON \
    -DSCALELINK_UNITY_TESTS=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}
# The test program's sources in batches (cmake/unity.cmake).
# Line tables only (-g1): enough for a sanitizer's or a crash's stack trace,
# a third less compile time than full debug information. The sanitizers'
# instrumentation does not depend on the optimisation level: -O1 in the
# clang tree (GCC's ThreadSanitizer build at -O1 reports an overflow in
# memcpy that is not there, so it keeps -O2).
lines_only=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
            -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
sanitizer_flags=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
                 -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")

if git rev-parse --git-dir >/dev/null 2>&1; then
  step "format (clang-format would change nothing)"
  git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format --dry-run --Werror
fi

step "native build and tests"
run_suite build "${lines_only[@]}"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300

step "transfer benchmarks, a smoke run (tiny files, 2 ms latency: the programs and stores, not the speed)"
bash bench/xfer_bench.sh --quick build

step "fleet behind a slow link, a smoke run (3 namespaces, 2 ms; skipped where namespaces cannot be made)"
bash bench/fleet_wan.sh --quick --build build

step "converters byte for byte against the code before they were made fast (a sample)"
bash bench/differential.sh --quick

step "Release build (the one users meet first, here without Google Benchmark) and tests"
run_suite build-release -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
# The install tree and the Debian package are checked on the native build:
# what they hold does not depend on the build type.
ctest --test-dir build-release --output-on-failure -j"$jobs" --timeout 300 \
  -E '^(packaging|debian_package)$'

step "clang: AddressSanitizer and UndefinedBehaviorSanitizer"
run_suite build-clang-asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DSCALELINK_SANITIZE=address,undefined -DSCALELINK_BUILD_BENCH=OFF "${sanitizer_flags[@]}"

ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-clang-asan --output-on-failure -j"$jobs" --timeout 300

step "ThreadSanitizer (concurrency tests)"
# Only the test files it runs (cmake/concurrency_tests.cmake).
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCALELINK_WERROR=ON -DSCALELINK_UNITY_TESTS=ON \
  -DSCALELINK_SANITIZE=thread -DSCALELINK_BUILD_BENCH=OFF "${lines_only[@]}" >/dev/null
cmake --build build-tsan -j"$jobs" --target scalelink_concurrency_tests
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/scalelink_concurrency_tests --gtest_filter='*Concurrency*'

if [ -f tests/windows/run.sh ]; then
  step "Windows DLL under wine"
  bash tests/windows/run.sh
fi

step "host kits (Python, C#, Pascal, VB declarations)"
bash bindings/run_tests.sh build

end_step ""
printf '\n== wall and CPU seconds of each step\n%s' "$step_table"
awk '{ w += $1; c += $2 } END { printf "%8.1f %8.1f  all steps\n", w, c }' <<<"$step_table"
step "all test steps passed"
