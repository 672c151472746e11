#!/usr/bin/env bash
# A fleet behind a slow link: N network namespaces, each one scalesim (with K
# addresses, each a scale of its own) behind a vde switch and a wirefilter
# that delays every packet, and a hub namespace where scalectl runs. Then,
# with scalectl as it is, against one scale and against the whole fleet:
# push of a PLU file, sync of 1% changed prices, status, backup. One table:
# wall time (and its ratio to one scale), scalectl's CPU time and peak RSS,
# its most threads and descriptors (sampled from /proc), how busy the machine
# was meanwhile, the simulators' memory, and whether every store is exact:
# each scale's state file and backup against a reference scale on the hub's
# loopback that got the changed file directly.
#
#   bash bench/fleet_wan.sh [--ports K] [--lines L] [--ops LIST] [--build DIR] N RTT_MS
#   bash bench/fleet_wan.sh --quick [--build DIR]     3 namespaces, 2 ms, 100 lines
#
# --ops: which of push,sync,status,backup to run (default all; the stores are
# checked against what the last of push and sync left).
# Needs root (namespaces, taps), vde_switch and wirefilter (Debian's vde2).
# Where those are missing, --quick says so and exits 0 (skipped); a full run
# exits 2. Traffic stays inside the namespaces the script makes, which it
# removes on every path, with every process in them.
set -euo pipefail
cd "$(dirname "$0")/.."

quick= ports=1 lines=2000 build=build ops=push,sync,status,backup
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1; shift ;;
    --ports) ports=$2; shift 2 ;;
    --lines) lines=$2; shift 2 ;;
    --ops) ops=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fleet_wan: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ -n "$quick" ]; then
  count=3 rtt=2 lines=100
else
  [ $# -eq 2 ] || { echo "usage: bash bench/fleet_wan.sh [--ports K] [--lines L] [--ops LIST] N RTT_MS" >&2; exit 2; }
  count=$1 rtt=$2
fi
for v in "$count" "$rtt" "$ports" "$lines"; do
  [[ $v =~ ^[0-9]+$ ]] && [ "$v" -gt 0 ] || { echo "fleet_wan: not a positive number: $v" >&2; exit 2; }
done
for op in ${ops//,/ }; do
  case $op in push|sync|status|backup) ;; *) echo "fleet_wan: --ops takes push,sync,status,backup, not $op" >&2; exit 2 ;; esac
done
wants() { [[ ",$ops," == *",$1,"* ]]; }
wants push || wants sync || { echo "fleet_wan: --ops needs push or sync (the stores to check)" >&2; exit 2; }
[ "$count" -le 250 ] || { echo "fleet_wan: at most 250 namespaces (the kernel's limits here)" >&2; exit 2; }

# What is missing, said at once: a quick run skips, a full run fails.
missing=()
[ "$(id -u)" -eq 0 ] || missing+=("root (network namespaces and tap devices)")
for tool in vde_switch wirefilter ip setsid /usr/bin/time python3; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ -c /dev/net/tun ] || missing+=("/dev/net/tun")
if [ ${#missing[@]} -eq 0 ]; then
  probe=fwprobe$$
  if ip netns add "$probe" 2>/dev/null; then ip netns del "$probe"; else missing+=("ip netns add (not permitted here)"); fi
fi
if [ ${#missing[@]} -gt 0 ]; then
  msg="fleet_wan: cannot build the fleet here, missing: $(IFS=,; echo "${missing[*]}")"
  msg+=" (vde_switch and wirefilter: apt-get install vde2)"
  if [ -n "$quick" ]; then echo "$msg; skipped"; exit 0; fi
  echo "$msg" >&2; exit 2
fi

if [ -f "$build/CMakeCache.txt" ]; then
  cmake --build "$build" -j4 --target scalectl scalesim >/dev/null
fi
scalesim=$(realpath "$build/tools/scalesim/scalesim")
scalectl=$(realpath "$build/tools/scalectl/scalectl")
for p in "$scalesim" "$scalectl"; do
  [ -x "$p" ] || { echo "fleet_wan: $p is not built" >&2; exit 2; }
done

tag=fw$$
hub=$tag-hub
work=$(mktemp -d)
made=()   # namespaces made so far, the hub first (each listed before it is made)
cleanup() {
  set +e
  # Every process in our namespaces (scalesims, switches, filters) ends with
  # its namespace; the scalesims first, by TERM, so they write their state.
  for ns in "${made[@]}"; do
    pids=$(ip netns pids "$ns" 2>/dev/null)
    [ -n "$pids" ] && kill $pids 2>/dev/null
  done
  sleep 0.3
  for ns in "${made[@]}"; do
    pids=$(ip netns pids "$ns" 2>/dev/null)
    [ -n "$pids" ] && kill -9 $pids 2>/dev/null
    ip netns del "$ns" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

hubip=10.77.0.1 hubmac=02:77:00:00:00:01
ipof() { echo "10.77.$(($1 / 200)).$(($1 % 200 + 10))"; }
macof() { printf '02:77:00:01:%02x:%02x' $(($1 / 256)) $(($1 % 256)); }
inhub() { ip netns exec "$hub" "$@"; }

# ---- the network --------------------------------------------------------------
# hub: br0 (the network) holds every scale's B tap; per scale a bridge bK joins
# the scale's veth to its A tap; vde_switch (on A) and wirefilter (A's switch
# to tap B) carry each packet across with half the round trip of delay.
echo "fleet_wan: $count namespaces x $ports addresses, ${rtt} ms round trip, $lines PLU lines"
made+=("$hub"); ip netns add "$hub"
ip -n "$hub" link set lo up
ip -n "$hub" link add br0 type bridge
ip -n "$hub" link set br0 address "$hubmac"
ip -n "$hub" addr add "$hubip/16" dev br0
ip -n "$hub" link set br0 up
oneway=$(awk -v r="$rtt" 'BEGIN { printf "%g", r / 2 }')
for k in $(seq "$count"); do
  ns=$tag-s$k sw=$work/sw$k
  made+=("$ns"); ip netns add "$ns"
  ip -n "$hub" link add "v$k" type veth peer name eth0 netns "$ns"
  ip -n "$ns" link set eth0 address "$(macof "$k")"
  ip -n "$ns" addr add "$(ipof "$k")/16" dev eth0
  ip -n "$ns" link set lo up
  ip -n "$ns" link set eth0 up
  ip -n "$ns" neigh replace "$hubip" lladdr "$hubmac" dev eth0 nud permanent
  ip -n "$hub" neigh replace "$(ipof "$k")" lladdr "$(macof "$k")" dev br0 nud permanent
  ip -n "$hub" link add "b$k" type bridge
  ip -n "$hub" tuntap add "ta$k" mode tap
  ip -n "$hub" tuntap add "tb$k" mode tap
  ip -n "$hub" link set "v$k" master "b$k"
  ip -n "$hub" link set "ta$k" master "b$k"
  ip -n "$hub" link set "tb$k" master br0
  for dev in "v$k" "ta$k" "tb$k" "b$k"; do ip -n "$hub" link set "$dev" up; done
  inhub vde_switch --daemon --hub --tap "ta$k" --sock "$sw" </dev/null >"$work/sw$k.log" 2>&1
done
# The switches made their sockets: now the filters, which need them.
for k in $(seq "$count"); do
  for _ in $(seq 50); do [ -e "$work/sw$k/ctl" ] && break; sleep 0.05; done
  inhub setsid -f sh -c "sleep infinity | exec wirefilter -v $work/sw$k:tap://tb$k -d $oneway" \
    </dev/null >"$work/wf$k.log" 2>&1
done

# ---- the scales -----------------------------------------------------------------
scales=()   # network:ADDR:PORT of every scale, namespace by namespace
states=()   # their state files
sims=()     # their scalesims' pids (ip netns exec runs the program in its place)
for k in $(seq "$count"); do
  args=()
  # An existing directory: one file per address even for one address.
  mkdir -p "$work/state/s$k"
  for p in $(seq 3001 $((3000 + ports))); do
    args+=(--listen "$(ipof "$k"):$p")
    scales+=("network:$(ipof "$k"):$p")
    states+=("$work/state/s$k/$(ipof "$k")_$p.state")
  done
  ip netns exec "$tag-s$k" "$scalesim" "${args[@]}" --state "$work/state/s$k" --log-limit 100 \
    </dev/null >"$work/sim$k.out" 2>"$work/sim$k.err" &
  sims+=($!)
done
total=${#scales[@]}
for k in $(seq "$count"); do
  for _ in $(seq 100); do
    [ "$(grep -c listening "$work/sim$k.out" 2>/dev/null)" -eq "$ports" ] && break
    sleep 0.05
  done
  [ "$(grep -c listening "$work/sim$k.out")" -eq "$ports" ] ||
    { echo "fleet_wan: scalesim $k did not start" >&2; cat "$work/sim$k.err" >&2; exit 1; }
done
# The reference: a scale on the hub's loopback, no delay, given the changed
# file directly. Every store of the fleet must end up as its.
inhub "$scalesim" --listen 127.0.0.1:2999 --state "$work/reference.state" \
  </dev/null >"$work/ref.out" 2>"$work/ref.err" &
sims+=($!)
for _ in $(seq 100); do grep -q listening "$work/ref.out" 2>/dev/null && break; sleep 0.05; done

# The round trip as measured: a TCP connect (one SYN and its answer) to the
# first and the last scale, the median of 9.
measured_rtt() {
  inhub python3 - "$1" <<'EOF'
import socket, sys, time
host, port = sys.argv[1].split(":")[1:]
times = []
for _ in range(9):
    s = socket.socket()
    t = time.perf_counter()
    s.connect((host, int(port)))
    times.append(time.perf_counter() - t)
    s.close()
print("%.1f" % (sorted(times)[4] * 1000))
EOF
}
rtt_first=$(measured_rtt "${scales[0]}") rtt_last=$(measured_rtt "${scales[-1]}")

# ---- the files ------------------------------------------------------------------
awk -v n="$lines" 'BEGIN { for (k = 1; k <= n; k++)
  printf "%d,%d,0,%d.%02d,0,0,0,0,0,0.000,1,0,0,Item %d\n", k, 2000000 + k, k % 50, k % 100, k }' \
  > "$work/plu.txt"
# 1% of the prices changed (at least one), spread over the file.
step=100
awk -v step=$step -F, 'BEGIN { OFS = "," } NR % step == 1 { $4 = "99.99" } { print }' \
  "$work/plu.txt" > "$work/changed.txt"
printf '%s\n' "${scales[@]}" > "$work/scales.list"
{
  echo '[groups.shop]'
  echo 'files = ["changed.txt"]'
  echo '[scales]'
  i=0
  for s in "${scales[@]}"; do
    i=$((i + 1))
    IFS=: read -r _ addr port <<< "$s"
    echo "scale-$i = { address = \"$addr\", port = $port, groups = [\"shop\"] }"
  done
} > "$work/fleet.toml"
final=$work/changed.txt
wants sync || final=$work/plu.txt
inhub "$scalectl" -q --scale network:127.0.0.1:2999 send "$final" \
  > "$work/ref-send.out" 2>&1 || { cat "$work/ref-send.out" >&2; exit 1; }
inhub "$scalectl" -q --scale network:127.0.0.1:2999 backup -o "$work/backup-ref" \
  > "$work/ref-backup.out" 2>&1 || { cat "$work/ref-backup.out" >&2; exit 1; }

# ---- the runs -------------------------------------------------------------------
# measure NAME COMMAND...: runs it in the hub under /usr/bin/time -v and samples
# the threads and descriptors of every process under it; sets $seconds, $cpu
# (user and system seconds of all its processes), $rss_kb (the largest
# process), $threads and $fds (summed over its processes, the most seen). A
# command that fails ends the run.
descendants() {
  local p=$1 c
  echo "$p"
  for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do descendants "$c"; done
}
cpu_ticks() { awk '/^cpu / { print $2 + $3 + $4 + $7 + $8, $5 + $6 }' /proc/stat; }  # busy idle
measure() {
  local name=$1 start end pid t f n p busy0 idle0 busy1 idle1; shift
  read -r busy0 idle0 < <(cpu_ticks)
  start=$(date +%s.%N)
  ip netns exec "$hub" /usr/bin/time -v -o "$work/$name.time" "$@" \
    > "$work/$name.out" 2> "$work/$name.err" &
  pid=$!
  threads=0 fds=0
  while kill -0 "$pid" 2>/dev/null; do
    t=0 f=0
    # /usr/bin/time itself ($pid) is not counted; a process may end between
    # two reads, so nothing here may fail.
    for p in $(descendants "$pid"); do
      [ "$p" = "$pid" ] && continue
      n=$(sed -n 's/^Threads:\s*//p' /proc/"$p"/status 2>/dev/null || true)
      [ -n "$n" ] || continue
      t=$((t + n))
      f=$((f + $( (ls /proc/"$p"/fd 2>/dev/null || true) | wc -l)))
    done
    [ "$t" -gt "$threads" ] && threads=$t
    [ "$f" -gt "$fds" ] && fds=$f
    sleep 0.05
  done
  local status=0
  wait "$pid" || status=$?
  end=$(date +%s.%N)
  read -r busy1 idle1 < <(cpu_ticks)
  busy=$(awk -v b="$((busy1 - busy0))" -v i="$((idle1 - idle0))" 'BEGIN { printf "%.0f", (b + i > 0 ? 100 * b / (b + i) : 0) }')
  if [ "$status" -ne 0 ]; then
    echo "fleet_wan: $name failed (exit $status):" >&2
    tail -20 "$work/$name.out" "$work/$name.err" >&2
    exit 1
  fi
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
  rss_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/$name.time")
  cpu=$(awk -F': ' '/User time|System time/ { t += $2 } END { printf "%.2f", t }' "$work/$name.time")
}
declare -A one
rows=()
row() {  # operation, scales, seconds, ratio, rss KB, threads, fds (0: not sampled: "-")
  [ "$6" -gt 0 ] || set -- "$1" "$2" "$3" "$4" "$5" - -
  rows+=("$(printf '%-34s %7s %9s %7s %7s %9s %8s %6s %6s' "$1" "$2" "$3" "$4" "$cpu" \
    "$(awk -v k="$5" 'BEGIN { printf "%.1f", k / 1024 }')" "$6" "$7" "$busy")")
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

first=${scales[0]}
# One scale: the first. Push leaves it with the file, sync changes 1%.
if wants push; then
  measure push1 "$scalectl" -q push "$work/plu.txt" --scales "$first" --window 8
  one[push]=$seconds; row "push --window 8" 1 "$seconds" 1.00 "$rss_kb" "$threads" "$fds"
else
  inhub "$scalectl" -q --scale "$first" send "$work/plu.txt" --window 8 > /dev/null
fi
if wants sync; then
  measure sync1 "$scalectl" -q --scale "$first" sync "$work/changed.txt"
  one[sync]=$seconds; row "sync 1% changed" 1 "$seconds" 1.00 "$rss_kb" "$threads" "$fds"
fi
head -4 "$work/fleet.toml" > "$work/one.toml"
if wants status; then
  measure status1 "$scalectl" -q status --fleet "$work/one.toml"
  one[status]=$seconds; row "status" 1 "$seconds" 1.00 "$rss_kb" "$threads" "$fds"
fi
if wants backup; then
  measure backup1 "$scalectl" -q --scale "$first" backup -o "$work/backup-one"
  one[backup]=$seconds; row "backup" 1 "$seconds" 1.00 "$rss_kb" "$threads" "$fds"
fi

# The fleet. The push of the original file takes the first scale back to it,
# so that the fleet's sync has 1% to change on every scale.
if wants push; then
  measure push "$scalectl" -q push "$work/plu.txt" --scales "@$work/scales.list" --window 8
  row "push --window 8 (default jobs)" "$total" "$seconds" "$(ratio "$seconds" "${one[push]}")" \
    "$rss_kb" "$threads" "$fds"
  measure pushall "$scalectl" -q push "$work/plu.txt" --scales "@$work/scales.list" --window 8 \
    --jobs "$total"
  row "push --window 8 --jobs $total" "$total" "$seconds" "$(ratio "$seconds" "${one[push]}")" \
    "$rss_kb" "$threads" "$fds"
else
  inhub "$scalectl" -q push "$work/plu.txt" --scales "@$work/scales.list" --window 8 \
    --jobs "$total" > /dev/null
fi
jobs=$((total < 1024 ? total : 1024))
if wants sync; then
  measure sync "$scalectl" -q sync --fleet "$work/fleet.toml" --jobs "$jobs"
  row "sync --fleet --jobs $jobs" "$total" "$seconds" "$(ratio "$seconds" "${one[sync]}")" \
    "$rss_kb" "$threads" "$fds"
fi
if wants status; then
  measure status "$scalectl" -q status --fleet "$work/fleet.toml" --jobs "$jobs"
  row "status --fleet --jobs $jobs" "$total" "$seconds" "$(ratio "$seconds" "${one[status]}")" \
    "$rss_kb" "$threads" "$fds"
fi
if wants backup; then
  # backup has no fleet form yet: one process per scale, all at once.
  {
    echo 'i=0'
    echo 'for s in $(cat "$1/scales.list"); do i=$((i + 1))'
    echo '  "$2" -q --scale "$s" backup -o "$1/backup-$i" > "$1/backup-$i.log" 2>&1 &'
    echo 'done'
    echo 'fail=0; for j in $(jobs -p); do wait "$j" || fail=1; done; exit $fail'
  } > "$work/backups.sh"
  measure backup bash "$work/backups.sh" "$work" "$scalectl"
  row "backup, a process per scale" "$total" "$seconds" "$(ratio "$seconds" "${one[backup]}")" \
    "$rss_kb" "$threads" "$fds"
fi

# The simulators after the runs, every store loaded: what a scale costs them.
sim_kb=0 sim_threads=0 sim_fds=0
for pid in "${sims[@]:0:$count}"; do
  sim_kb=$((sim_kb + $(sed -n 's/^VmRSS:\s*\([0-9]*\).*/\1/p' /proc/"$pid"/status)))
  sim_threads=$((sim_threads + $(sed -n 's/^Threads:\s*//p' /proc/"$pid"/status)))
  sim_fds=$((sim_fds + $(ls /proc/"$pid"/fd | wc -l)))
done

# ---- exact stores ---------------------------------------------------------------
# Backups: every data file as the reference's (the manifest names the scale
# and the time, so it differs).
bad_backups=0 backups=0
for b in "$work"/backup-one "$work"/backup-[0-9]*/; do
  [ -d "$b" ] || continue
  backups=$((backups + 1))
  diff -rq -x manifest.json "$work/backup-ref" "$b" > /dev/null || bad_backups=$((bad_backups + 1))
done
# State files: each scalesim stopped (it writes them on the way), then every
# address's records against the reference's.
for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
for pid in "${sims[@]}"; do wait "$pid" 2>/dev/null || true; done
grep '^record' "$work/reference.state" > "$work/reference.records"
bad_stores=0
for f in "${states[@]}"; do
  if [ ! -f "$f" ] || ! cmp -s "$work/reference.records" <(grep '^record' "$f"); then
    bad_stores=$((bad_stores + 1))
  fi
done
ref_records=$(wc -l < "$work/reference.records")
exact=yes
[ "$bad_stores" -eq 0 ] && [ "$bad_backups" -eq 0 ] && [ "$ref_records" -eq "$lines" ] || exact=NO

printf '\n%s PLU lines, %s changed; %s namespaces x %s addresses = %s scales\n' \
  "$lines" $(( (lines + step - 1) / step )) "$count" "$ports" "$total"
printf 'round trip set %s ms, measured (TCP connect) %s ms to the first scale, %s ms to the last\n\n' \
  "$rtt" "$rtt_first" "$rtt_last"
printf '%-34s %7s %9s %7s %7s %9s %8s %6s %6s\n' operation scales "wall s" "x one" "cpu s" \
  "RSS MiB" threads fds "busy%"
printf '%s\n' "--------------------------------------------------------------------------------------------------"
printf '%s\n' "${rows[@]}"
printf '\nscalesim after the runs: %s processes, %s scales: %.1f MiB resident (%s KiB a scale), %s threads, %s descriptors\n' \
  "$count" "$total" "$(awk -v k="$sim_kb" 'BEGIN { print k / 1024 }')" "$((sim_kb / total))" \
  "$sim_threads" "$sim_fds"
printf 'stores exact: %s (%s of %s state files and %s of %s backups differ from the reference of %s records)\n' \
  "$exact" "$bad_stores" "$total" "$bad_backups" "$backups" "$ref_records"
echo "(cpu, RSS, threads and fds: scalectl's; cpu: user and system; threads and fds: the most seen in"
echo " samples 50 ms apart, -: done before the first; busy%: the whole machine's CPUs meanwhile)"
[ -z "$quick" ] || echo "(--quick: 3 namespaces, tiny file, 2 ms: the programs and stores, not the speed)"
[ "$exact" = yes ] || exit 1
