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
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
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

"$scalesim" --listen 127.0.0.1:0 --trace 2> "$work/trace" > "$work/listen" &
sim_pid=$!
for _ in $(seq 50); do grep -q listening "$work/listen" 2>/dev/null && break; sleep 0.1; done
scale=$(sed -n 's/.*(\(network:[^)]*\)).*/\1/p' "$work/listen")
[ -n "$scale" ] || { echo "sync_bench: scalesim did not start" >&2; exit 1; }

seconds() {  # command...: its wall time in seconds
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2> "$work/err" || { cat "$work/err" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
# Records in PLU write frames since the trace had $1 lines.
written_since() {
  tail -n +"$(($1 + 1))" "$work/trace" |
    awk '/PLU \(207\) WRITE/ { sub(/.*records=/, ""); n += $1 } END { print n + 0 }'
}

# Three rounds, each from the unchanged file; the median of each column.
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
sends=() reads=() syncs=()
for _ in 1 2 3; do
  sends+=("$(seconds "$scalectl" --scale "$scale" send "$work/all.txt")")
  reads+=("$(seconds "$scalectl" --scale "$scale" read PLU 1 $records -o "$work/read.txt")")
  mark=$(wc -l < "$work/trace")
  syncs+=("$(seconds "$scalectl" --scale "$scale" sync "$work/changed.txt")")
  sent=$(written_since "$mark")
  [ "$sent" -eq "$changed" ] || {
    echo "sync_bench: sync wrote $sent records where $changed changed" >&2; exit 1; }
done
send_s=$(median "${sends[@]}") read_s=$(median "${reads[@]}") sync_s=$(median "${syncs[@]}")

printf '%-34s %8s\n' "10,000 PLUs, 1% changed" "seconds"
printf '%-34s %8.3f\n' "full send of the file" "$send_s" "read PLU 1 to 10000" "$read_s" \
  "sync (read pass, writes, read-back)" "$sync_s"
awk -v s="$sync_s" -v r="$read_s" -v f="$send_s" \
  'BEGIN { printf "sync / read: %.2f (target <= 1.20)   sync / full send: %.2f\n", s / r, s / f }'
printf 'records written by each sync: %d, the %d changed\n' "$sent" "$changed"
