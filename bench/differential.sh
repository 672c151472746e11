#!/usr/bin/env bash
# Byte-for-byte check of every converter against the library as it was
# before its numbers were made exact (commit badba4e), accepting only the
# changes CHANGELOG.md names (exact decimals, full-width integers; see
# bench/differential.cpp): builds that version into build-ref-badba4e/, this
# one into build/, and runs bench/differential.cpp.
#
#   bash bench/differential.sh            10 million random inputs per code page, then the sweeps
#   bash bench/differential.sh N          N random inputs per code page, then the sweeps
#   bash bench/differential.sh --quick    200,000 per code page, no sweeps (the test command)
set -euo pipefail
cd "$(dirname "$0")/.."
reference=badba4e
refdir=build-ref-$reference
count=10000000
sweeps=sweeps
quick=
case "${1:-}" in
  --quick) count=200000; sweeps=; quick=1 ;;
  "") ;;
  *) count=$1 ;;
esac
jobs=$(nproc); [ "$jobs" -gt 4 ] && jobs=4

if ! git cat-file -e "$reference^{commit}" 2>/dev/null; then
  echo "differential: commit $reference is not in this clone (a shallow checkout?)" >&2
  # The test command's sample is skipped there; a run of its own must not pass.
  [ -n "$quick" ] && { echo "differential: skipped"; exit 0; }
  exit 1
fi
if [ ! -f "$refdir/src/.commit" ] || [ "$(cat "$refdir/src/.commit")" != "$reference" ]; then
  rm -rf "$refdir"
  mkdir -p "$refdir/src"
  git archive "$reference" | tar -x -C "$refdir/src"
  echo "$reference" > "$refdir/src/.commit"
fi
cmake -S "$refdir/src" -B "$refdir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSCALELINK_BUILD_TESTS=OFF -DSCALELINK_BUILD_TOOLS=OFF -DSCALELINK_BUILD_BENCH=OFF >/dev/null
cmake --build "$refdir/build" -j"$jobs" --target scalelink >/dev/null
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" --target scalelink scalelink_differential >/dev/null

run() {  # code page, sweeps
  SCALELINK_CODEPAGE=$1 build/bench/scalelink_differential "$refdir/build/src/libscalelink.so" \
    build/src/libscalelink.so tests/exports.txt "$count" $2
}
run "" "$sweeps"
run 936 ""
