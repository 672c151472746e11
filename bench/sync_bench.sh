#!/usr/bin/env bash
# sync against a scale of 10,000 PLUs of which 1% changed, on loopback:
# the records it writes (counted in scalesim's frame trace: exactly the
# changed ones, or the run fails), and its wall time beside a plain read of
# the same key range and a full send of the file (medians of three rounds).
#
#   bash bench/sync_bench.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
scalectl=$build/tools/scalectl/scalectl
scalesim=$build/tools/scalesim/scalesim
if [ -f "$build/CMakeCache.txt" ]; then
  cmake --build "$build" -j4 --target scalectl scalesim >/dev/null
fi
for p in "$scalectl" "$scalesim"; do
  [ -x "$p" ] || { echo "sync_bench: $p is not built" >&2; exit 2; }
done

work=$(mktemp -d)
cleanup() {
  for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

records=10000
changed=$((records / 100))
marker='[QZ_STAND_FIRE,PLU,WRITE,0,0,0,0]'
awk -v n=$records -v m="$marker" 'BEGIN { print m; for (k = 1; k <= n; k++)
  printf "%d,%d,0,%d.%02d,0,0,0,0,0,0.000,1,0,0,Item %d\n", k, 2000000 + k, k % 50, k % 100, k }' \
  > "$work/all.txt"
# Every 100th PLU gets another price.
awk -F, -v OFS=, 'NR > 1 && ($1 % 100) == 0 { $4 = "99.99" } { print }' "$work/all.txt" \
  > "$work/changed.txt"

# Two simulators: one for the clock, one whose frame trace (which costs
# time of its own) counts what sync writes.
sim_pids=()
start_sim() {  # name, extra scalesim options...: sets $scale
  local name=$1; shift
  "$scalesim" --listen 127.0.0.1:0 "$@" 2> "$work/$name.err" > "$work/$name.listen" &
  sim_pids+=($!)
  for _ in $(seq 50); do grep -q listening "$work/$name.listen" 2>/dev/null && break; sleep 0.1; done
  scale=$(sed -n 's/.*(\(network:[^)]*\)).*/\1/p' "$work/$name.listen")
  [ -n "$scale" ] || { echo "sync_bench: scalesim did not start" >&2; exit 1; }
}
start_sim counted --trace
counted=$scale
start_sim timed

seconds() {  # command...: its wall time in seconds
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2> "$work/err" || { cat "$work/err" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
# Records in PLU write frames since the trace had $1 lines ("> PLU WRITE
# keys 101..108, 8 x 68 bytes").
written_since() {
  tail -n +"$(($1 + 1))" "$work/counted.err" |
    awk '/> PLU WRITE/ && match($0, /[0-9]+ x [0-9]+ bytes/) {
           split(substr($0, RSTART, RLENGTH), w, " "); n += w[1] }
         END { print n + 0 }'
}

# Three rounds, each from the unchanged file; the median of each column.
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
sends=() reads=() syncs=()
for _ in 1 2 3; do
  sends+=("$(seconds "$scalectl" --scale "$scale" send "$work/all.txt")")
  reads+=("$(seconds "$scalectl" --scale "$scale" read PLU 1 $records -o "$work/read.txt")")
  syncs+=("$(seconds "$scalectl" --scale "$scale" sync "$work/changed.txt")")
done
seconds "$scalectl" --scale "$counted" send "$work/all.txt" > /dev/null
mark=$(wc -l < "$work/counted.err")
seconds "$scalectl" --scale "$counted" sync "$work/changed.txt" > /dev/null
sent=$(written_since "$mark")
[ "$sent" -eq "$changed" ] || {
  echo "sync_bench: sync wrote $sent records where $changed changed" >&2; exit 1; }
send_s=$(median "${sends[@]}") read_s=$(median "${reads[@]}") sync_s=$(median "${syncs[@]}")

printf '%-34s %8s\n' "10,000 PLUs, 1% changed" "seconds"
printf '%-34s %8.3f\n' "full send of the file" "$send_s" "read PLU 1 to 10000" "$read_s" \
  "sync (read pass, writes, read-back)" "$sync_s"
awk -v s="$sync_s" -v r="$read_s" -v f="$send_s" \
  'BEGIN { printf "sync / read: %.2f (target <= 1.20)   sync / full send: %.2f\n", s / r, s / f }'
printf 'records sync wrote: %d, the %d changed\n' "$sent" "$changed"
