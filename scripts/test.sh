#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds, and runs every test
# natively (GCC; the packaging tests build three consumers and the Debian
# package), again in a Release build, again built with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer, the concurrency tests under
# ThreadSanitizer, and the Windows DLL under wine. Every build treats
# warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/install-deps.sh

step() { printf '\n== %s\n' "$*"; }

run_suite() {  # build-dir, extra cmake arguments...
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCALELINK_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

if git rev-parse --git-dir >/dev/null 2>&1; then
  step "format (clang-format would change nothing)"
  git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format --dry-run --Werror
fi

step "native build and tests"
run_suite build
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300

step "transfer benchmarks, a smoke run (tiny files, 2 ms latency: the programs and stores, not the speed)"
bash bench/xfer_bench.sh --quick build

step "fleet behind a slow link, a smoke run (3 namespaces, 2 ms; skipped where namespaces cannot be made)"
bash bench/fleet_wan.sh --quick --build build

step "converters byte for byte against the code before they were made fast (a sample)"
bash bench/differential.sh --quick

step "Release build (the one users meet first, here without Google Benchmark) and tests"
run_suite build-release -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
ctest --test-dir build-release --output-on-failure -j"$jobs" --timeout 300

step "clang: AddressSanitizer and UndefinedBehaviorSanitizer"
run_suite build-clang-asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DSCALELINK_SANITIZE=address,undefined -DSCALELINK_BUILD_BENCH=OFF

ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-clang-asan --output-on-failure -j"$jobs" --timeout 300

step "ThreadSanitizer (concurrency tests)"
# Only the test program it runs.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCALELINK_WERROR=ON \
  -DSCALELINK_SANITIZE=thread -DSCALELINK_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target scalelink_tests
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/scalelink_tests --gtest_filter='*Concurrency*'

if [ -f tests/windows/run.sh ]; then
  step "Windows DLL under wine"
  bash tests/windows/run.sh
fi

step "host kits (Python, C#, Pascal, VB declarations)"
bash bindings/run_tests.sh build

step "all test steps passed"
