#!/usr/bin/env bash
# File transfers on loopback, each beside its floor in the same run:
# - LoadTxtFile and ProcFile (scale type 6) of PLU files of 1,000 / 10,000 /
#   100,000 lines against scalesim and against bench/min_peer.c, beside a raw
#   stop-and-wait client sending the identical frames (captured from the
#   library by a min peer), with the library's peak RSS per size;
# - a window of 8 frames against 1 with scalesim --latency 20, and the stores
#   both leave behind; both again with the line's fence on;
# - scalectl push to 1, 8 and 64 simulators with --latency 20.
# Rows the tree cannot run yet (no --latency, no window) say "not available".
#
#   bash bench/xfer_bench.sh [--quick] [BUILD_DIR]    (default: build)
#
# --quick: tiny files, 2 ms latency and one round, a few seconds; it checks
# that every program works and every store matches, never the speed.
# The rows go to BUILD_DIR/bench-results/transfer.tsv, printed by table.py.
set -euo pipefail
cd "$(dirname "$0")/.."
quick=
[ "${1:-}" = --quick ] && { quick=1; shift; }
build=${1:-build}
if [ -f "$build/CMakeCache.txt" ]; then
  cmake --build "$build" -j4 --target scalelink_min_peer scalelink_xfer_client scalectl scalesim \
    >/dev/null
fi
client=$build/bench/scalelink_xfer_client
min_peer=$build/bench/scalelink_min_peer
scalesim=$build/tools/scalesim/scalesim
scalectl=$build/tools/scalectl/scalectl
for p in "$client" "$min_peer" "$scalesim" "$scalectl"; do
  [ -x "$p" ] || { echo "xfer_bench: $p is not built" >&2; exit 2; }
done

if [ -n "$quick" ]; then
  sizes=(200) rounds=(1) latency=2 window_lines=400 fleets=(1 4)
else
  # Rounds per size: the short runs are cheap and move most with the load.
  sizes=(1000 10000 100000) rounds=(15 15 7) latency=20 window_lines=10000 fleets=(1 8 64)
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do stop "$pid"; done
  rm -rf "$work"
}
trap cleanup EXIT
out=$build/bench-results
mkdir -p "$out"
rows=$out/transfer.tsv
: > "$rows"
row() { local IFS=$'\t'; echo "$*" >> "$rows"; }  # section, name, a, b, ratio, target, met

# peer NAME COMMAND...: starts a peer in the background; sets $addr (ADDR:PORT)
# and $peer_pid.
peer() {
  local name=$1; shift
  "$@" > "$work/$name.out" 2> "$work/$name.err" &
  peer_pid=$!
  pids+=("$peer_pid")
  for _ in $(seq 100); do grep -q listening "$work/$name.out" 2>/dev/null && break; sleep 0.05; done
  addr=$(sed -n 's/.*listening on \([0-9.]*:[0-9]*\).*/\1/p' "$work/$name.out")
  [ -n "$addr" ] || { echo "xfer_bench: $name did not start" >&2; cat "$work/$name.err" >&2; exit 1; }
}
stop() {  # pid: stopped and waited for (scalesim writes its state file on the way)
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

plu_file() {  # lines, path: a deterministic PLU file in mode 2 (data lines only)
  awk -v n="$1" 'BEGIN { for (k = 1; k <= n; k++)
    printf "%d,%d,0,%d.%02d,0,0,0,0,0,0.000,1,0,0,Item %d\n", k, 2000000 + k, k % 50, k % 100, k }' \
    > "$2"
}
field() {  # name, "seconds=.. rss_kb=..": the value
  sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<< "$2"
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
met() {  # value, op, target
  awk -v v="$1" -v t="$3" -v op="$2" 'BEGIN { ok = op == "<=" ? v <= t + 0 : v >= t + 0
    print ok ? "yes" : "NO" }'
}
run() {  # a client run: its "seconds=.. rss_kb=.." line, or the run fails
  "$client" "$@" 2> "$work/client.err" || { cat "$work/client.err" >&2; exit 1; }
}
fmt() {  # 10000 -> 10,000
  awk -v n="$1" 'BEGIN { s = n ""; t = ""
    while (length(s) > 3) { t = "," substr(s, length(s) - 2) t; s = substr(s, 1, length(s) - 3) }
    print s t }'
}

# ---- file loads beside the raw floor ------------------------------------------
peer capture "$min_peer" --capture "$work/capture.bin"; capture_addr=$addr capture_pid=$peer_pid
peer minpeer "$min_peer"; minpeer_addr=$addr
peer scalesim "$scalesim" --listen 127.0.0.1:0 --state "$work/loads.state"
scalesim_addr=$addr scalesim_pid=$peer_pid
declare -A rss_kb
for i in "${!sizes[@]}"; do
  n=${sizes[$i]}
  plu_file "$n" "$work/plu$n.txt"
  for api in load proc; do
    name=$([ $api = load ] && echo LoadTxtFile || echo ProcFile)
    # The frames the library sends for this file, once, as the raw client's input.
    : > "$work/capture.bin"
    run lib "$capture_addr" "$work/plu$n.txt" $api > /dev/null
    cp "$work/capture.bin" "$work/frames-$api-$n.bin"
    for target in minpeer scalesim; do
      target_addr=${target}_addr
      # The library and the raw client take turns; the ratio is the median of
      # each round's, so that the machine's load, which drifts over seconds,
      # falls on both sides of it alike.
      libs=() raws=() rss=() ratios=()
      for _ in $(seq "${rounds[$i]}"); do
        r=$(run lib "${!target_addr}" "$work/plu$n.txt" $api)
        libs+=("$(field seconds "$r")") rss+=("$(field rss_kb "$r")")
        r=$(run raw "${!target_addr}" "$work/frames-$api-$n.bin")
        raws+=("$(field seconds "$r")")
        ratios+=("$(ratio "${libs[-1]}" "${raws[-1]}")")
      done
      lib_s=$(median "${libs[@]}") raw_s=$(median "${raws[@]}") q=$(median "${ratios[@]}")
      row transfer "$name $(fmt "$n") lines, $([ $target = minpeer ] && echo min peer || echo scalesim)" \
        "$lib_s" "$raw_s" "$q" "<= 1.20" "$(met "$q" "<=" 1.2)"
      rss_kb[$api-$n]=$(median "${rss[@]}")
    done
  done
done
stop "$capture_pid"
# Every load wrote keys 1 to n: the largest file's records are on the scale.
stop "$scalesim_pid"
stored=$(grep -c '^record' "$work/loads.state" || true)
verdict=NO
[ "$stored" -eq "${sizes[-1]}" ] && verdict=yes
row transfer "scalesim's store after the loads ($(fmt "$stored") records)" "" "" "" \
  "$(fmt "${sizes[-1]}")" "$verdict"
[ "$verdict" = yes ] || { echo "xfer_bench: the loads left $stored records" >&2; exit 1; }
for api in load proc; do
  name=$([ $api = load ] && echo LoadTxtFile || echo ProcFile)
  for n in "${sizes[@]}"; do row rss "$name $(fmt "$n") lines" "${rss_kb[$api-$n]}" "" "" "" ""; done
  first=${sizes[0]} last=${sizes[-1]}
  if [ "$first" != "$last" ]; then
    q=$(ratio "${rss_kb[$api-$last]}" "${rss_kb[$api-$first]}")
    row rss "$name $(fmt "$last") / $(fmt "$first") lines" "${rss_kb[$api-$last]}" \
      "${rss_kb[$api-$first]}" "$q" "<= 1.10" "$(met "$q" "<=" 1.1)"
  fi
done

# ---- windows and push over a slow link ---------------------------------------
has_latency=
"$scalesim" --help 2>&1 | grep -q -- --latency && has_latency=1
has_window=
"$scalectl" push --help 2>&1 | grep -q -- --window && has_window=1
plu_file "$window_lines" "$work/window.txt"

# window_run WINDOW STATE [fence]: a LoadTxtFile at that window (and with the
# line's fence on) against a fresh simulator keeping its store in STATE; sets
# $seconds, or returns 3 when the library has no window (or no fence).
window_run() {
  peer window "$scalesim" --listen 127.0.0.1:0 --latency "$latency" --state "$2"
  local pid=$peer_pid status=0 r
  r=$("$client" lib "$addr" "$work/window.txt" load "$1" ${3:+"$3"} 2> "$work/client.err") ||
    status=$?
  stop "$pid"
  [ "$status" -eq 3 ] && return 3
  [ "$status" -eq 0 ] || { cat "$work/client.err" >&2; exit 1; }
  seconds=$(field seconds "$r")
}
w=$(fmt "$window_lines")
status=0
if [ -n "$has_latency" ]; then window_run 1 "$work/w1.state" || status=$?; fi
if [ -z "$has_latency" ]; then
  row window "LoadTxtFile $w lines, window 8 vs 1" "not available (scalesim has no --latency)"
elif [ "$status" -eq 3 ]; then
  row window "LoadTxtFile $w lines, window 8 vs 1" "not available (the library has no window)"
else
  w1=$seconds
  window_run 8 "$work/w8.state"
  w8=$seconds
  q=$(ratio "$w1" "$w8")
  row window "LoadTxtFile $w lines, ${latency} ms, window 8 vs 1" "$w8" "$w1" "$q" ">= 6" \
    "$(met "$q" ">=" 6)"
  # The same records on the scale after both (the clock it was set to differs).
  grep '^record' "$work/w1.state" > "$work/w1.records"
  grep '^record' "$work/w8.state" > "$work/w8.records"
  stored=$(wc -l < "$work/w1.records")
  same=NO
  cmp -s "$work/w1.records" "$work/w8.records" && [ "$stored" -eq "$window_lines" ] && same=yes
  row window "store after window 8 = after window 1 ($(fmt "$stored") records)" "" "" "" "same" "$same"
  [ "$same" = yes ] || { echo "xfer_bench: the stores after window 1 and 8 differ" >&2; exit 1; }

  # The fence: a check read behind every window of write frames and the last.
  fence_status=0
  window_run 8 "$work/w8f.state" fence || fence_status=$?
  if [ "$fence_status" -eq 3 ]; then
    row fence "LoadTxtFile $w lines, fence vs none" "not available (the library has no fence)"
  else
    w8f=$seconds
    window_run 1 "$work/w1f.state" fence
    w1f=$seconds
    row fence "LoadTxtFile $w lines, ${latency} ms, window 8: fence vs none" "$w8f" "$w8" \
      "$(ratio "$w8f" "$w8")"
    row fence "LoadTxtFile $w lines, ${latency} ms, window 1: fence vs none" "$w1f" "$w1" \
      "$(ratio "$w1f" "$w1")"
    row fence "window 8 with fence vs window 1 without" "$w8f" "$w1" "$(ratio "$w8f" "$w1")"
    same=NO
    grep '^record' "$work/w8f.state" > "$work/w8f.records"
    grep '^record' "$work/w1f.state" > "$work/w1f.records"
    cmp -s "$work/w1.records" "$work/w8f.records" && cmp -s "$work/w1.records" "$work/w1f.records" &&
      same=yes
    row fence "store after the fenced loads = after window 1" "" "" "" "same" "$same"
    [ "$same" = yes ] || { echo "xfer_bench: the stores after the fenced loads differ" >&2; exit 1; }
  fi
fi

# Reads in flight: the PLUs of the window file read back by key and as a
# range from a simulator at the same latency, window 32 against 1; each run
# must read every record.
read_run() {  # api window: sets $seconds
  peer reads "$scalesim" --listen 127.0.0.1:0 --latency "$latency" --state "$work/w8.state"
  r=$("$client" lib "$addr" "$read_lines" "$1" "$2" 2> "$work/client.err") \
    || { cat "$work/client.err" >&2; exit 1; }
  stop "$peer_pid"
  seconds=$(field seconds "$r")
}
read_lines=2000
[ -n "$quick" ] && read_lines=200
if [ -n "$has_latency" ] && [ -f "$work/w8.state" ]; then
  for api in keys range; do
    read_run "$api" 1; r1=$seconds
    read_run "$api" 32; r32=$seconds
    q=$(ratio "$r1" "$r32")
    name=scalelink_read_keys
    [ "$api" = range ] && name=scalelink_read_range
    row window "$name $(fmt "$read_lines") PLUs, ${latency} ms, window 32 vs 1" "$r32" "$r1" "$q"
  done
fi

# push_run COUNT [--window N]: sets $seconds to the wall time of a push to
# COUNT fresh simulators.
push_run() {
  local count=$1 list="" started=() start end; shift
  for k in $(seq "$count"); do
    peer "push$k" "$scalesim" --listen 127.0.0.1:0 --latency "$latency"
    started+=("$peer_pid") list+="${list:+,}network:$addr"
  done
  start=$(date +%s.%N)
  "$scalectl" -q push "$work/window.txt" --scales "$list" --jobs "$count" "$@" \
    > "$work/push.out" 2>&1 || { cat "$work/push.out" >&2; exit 1; }
  end=$(date +%s.%N)
  for pid in "${started[@]}"; do stop "$pid"; done
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
}
if [ -z "$has_latency" ]; then
  row push "push $w lines to ${fleets[-1]} vs 1 simulator" "not available (scalesim has no --latency)"
else
  windows=(1)
  [ -n "$has_window" ] && windows=(8 1)
  [ -n "$quick" ] && windows=("${windows[0]}")
  for win in "${windows[@]}"; do
    opt=()
    [ -n "$has_window" ] && opt=(--window "$win")
    label="window $win"
    [ -n "$has_window" ] || label="no window"
    push_run 1 "${opt[@]}"
    one=$seconds
    for count in "${fleets[@]:1}"; do
      push_run "$count" "${opt[@]}"
      t=$seconds
      q=$(ratio "$t" "$one")
      target="" verdict=""
      [ "$count" = "${fleets[-1]}" ] && target="<= 1.50" verdict=$(met "$q" "<=" 1.5)
      row push "push $w lines, ${latency} ms, $label: $count vs 1 simulator" "$t" "$one" "$q" \
        "$target" "$verdict"
    done
  done
fi

python3 bench/table.py --transfer "$rows"
[ -z "$quick" ] || echo "(--quick: files too small and runs too few for the ratios to mean anything)"
