#!/usr/bin/env bash
# Builds scalelink.dll and the Windows host program with the mingw-w64 i686
# toolchain in build-win, checks the DLL's export and import tables, and runs
# the host program under wine against the native simulator on 127.0.0.1.
# Exits non-zero on any failure; the last line is "N passed, M failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
repo=$(pwd)
build=$repo/build-win
jobs=${SCALELINK_JOBS:-$(nproc 2>/dev/null || echo 2)}

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok   $*"; }
fail() { failed=$((failed + 1)); echo "FAIL $*"; }
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

sim_pid=""
export WINEPREFIX=$build/wineprefix WINEARCH=win32 WINEDEBUG=-all
# No prompts for the .NET and browser runtimes that a console host never
# uses, no desktop menu entries, and a crash ends the program instead of
# starting the debugger.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe,winedbg.exe=d"
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
  fi
  [ -d "$WINEPREFIX" ] && timeout 20 wineserver -k >/dev/null 2>&1
}
trap cleanup EXIT

if ! command -v i686-w64-mingw32-g++ >/dev/null || ! command -v wine >/dev/null; then
  bash scripts/install-deps.sh || { fail "installing the mingw toolchain and wine"; finish; }
fi

# ---- build ------------------------------------------------------------------
mkdir -p "$build"
if cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-i686.cmake" \
     -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1 &&
   cmake --build "$build" -j"$jobs" >"$build/build.log" 2>&1; then
  pass "cross-build of scalelink.dll and the host program"
else
  cat "$build/configure.log" "$build/build.log" 2>/dev/null | tail -40
  fail "cross-build of scalelink.dll and the host program"
  finish
fi
dll=$build/src/scalelink.dll
host=$build/tests/windows/dll_host.exe
objdump=i686-w64-mingw32-objdump

# ---- export table: exactly the names of the list ------------------------------
expected=tests/windows/exports.txt
shared_list=$repo/../shared/windows-exports.md
if [ -f "$shared_list" ]; then
  if diff <(sed -n 's/^| `[^`]*` | `\([^`]*\)` |$/\1/p' "$shared_list" | sort) \
          <(sort "$expected") >/dev/null; then
    pass "tests/windows/exports.txt matches windows-exports.md"
  else
    fail "tests/windows/exports.txt differs from windows-exports.md"
  fi
fi
actual=$($objdump -p "$dll" | awk '
  /^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
  on && /^[[:space:]]*$/ { on = 0 }
  on && /^[[:space:]]*\[ *[0-9]+\]/ { sub(/^[[:space:]]*\[ *[0-9]+\] /, ""); print }')
# the 93 names and the extension exports (scalelink_...), nothing else
all_exports=$build/all-exports.txt
cat "$expected" tests/extension_exports.txt >"$all_exports"
missing=$(comm -23 <(sort -u "$all_exports") <(sort -u <<<"$actual"))
extra=$(comm -13 <(sort -u "$all_exports") <(sort -u <<<"$actual"))
if [ -z "$missing" ] && [ -z "$extra" ] && [ "$(grep -c . <<<"$actual")" -eq "$(grep -c . "$all_exports")" ]; then
  pass "export table holds exactly the $(grep -c . "$all_exports") names of the lists"
else
  fail "export table: missing [${missing//$'\n'/ }] extra [${extra//$'\n'/ }]"
fi

# ---- import table: system DLLs only -------------------------------------------
imports=$($objdump -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p')
foreign=$(grep -viE '^(kernel32|ws2_32|wsock32|msvcrt|user32|advapi32|ntdll|iphlpapi|icmp|shell32|ole32)\.dll$|^api-ms-win-' <<<"$imports")
if [ -n "$imports" ] && [ -z "$foreign" ]; then
  pass "imports only system DLLs: $(tr '\n' ' ' <<<"$imports")"
else
  fail "imports DLLs that a host machine lacks: ${foreign//$'\n'/ }"
fi

# ---- the simulator --------------------------------------------------------------
port_is_closed() { ! timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null; }
sim_port=""
closed_port=""
sim=$repo/build/tools/scalesim/scalesim
if [ -f tools/scalesim/CMakeLists.txt ]; then
  if [ ! -x "$sim" ]; then
    # run alone, not after the native step: build just the simulator
    { cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
      cmake --build build -j"$jobs" --target scalesim >/dev/null; } 2>&1 | tail -20
  fi
  if [ -x "$sim" ]; then
    sim_log=$build/scalesim.log
    "$sim" --listen 127.0.0.1:0 >"$sim_log" 2>&1 </dev/null &
    sim_pid=$!
    for _ in $(seq 100); do
      sim_port=$(grep -oE '127\.0\.0\.1:[0-9]+' "$sim_log" | head -1 | cut -d: -f2)
      [ -n "$sim_port" ] && [ "$sim_port" != 0 ] && break
      sim_port=""
      kill -0 "$sim_pid" 2>/dev/null || break
      sleep 0.1
    done
    if [ -n "$sim_port" ]; then
      pass "scalesim listening on 127.0.0.1:$sim_port"
    else
      cat "$sim_log"
      fail "scalesim did not start"
    fi
  else
    fail "no simulator executable at $sim"
  fi
  for _ in $(seq 20); do
    p=$((20000 + RANDOM % 40000))
    if [ "$p" != "$sim_port" ] && port_is_closed "$p"; then closed_port=$p; break; fi
  done
else
  echo "skip lines and transfers: the simulator is not part of this tree yet"
fi

# Sending ICMP echo needs root or a group in ping_group_range.
icmp=""
if [ "$(id -u)" -eq 0 ]; then
  icmp=--icmp
elif read -r lo hi </proc/sys/net/ipv4/ping_group_range 2>/dev/null; then
  for g in $(id -G); do
    if [ "$g" -ge "$lo" ] && [ "$g" -le "$hi" ]; then icmp=--icmp; break; fi
  done
fi
[ -n "$icmp" ] || echo "note: this machine forbids ICMP echo to this user; cases that open lines are skipped"

# ---- wine -------------------------------------------------------------------------
rm -rf "$WINEPREFIX"
if timeout 180 wineboot -i >"$build/wineboot.log" 2>&1 </dev/null; then
  # let the prefix's start-up processes settle; a lingering one is harmless
  timeout 30 wineserver -w || true
  pass "fresh wine prefix"
else
  tail -20 "$build/wineboot.log"
  fail "creating the wine prefix"
  finish
fi

winpath() { printf 'Z:%s' "${1//\//\\}"; }
work=$build/host-work
rm -rf "$work" && mkdir -p "$work"
args=(--dll "$(winpath "$dll")" --exports "$(winpath "$all_exports")" --workdir "$(winpath "$work")")
[ -n "$sim_port" ] && args+=(--port "$sim_port")
[ -n "$closed_port" ] && args+=(--closed-port "$closed_port")
[ -n "$icmp" ] && args+=("$icmp")

# run_host LOG LOCALE PROGRAM ARGS...: one run of a host program; its cases
# count. The DLL's folder is on the search path for the linked host.
run_host() {
  local log=$1 locale=$2 program=$3 rc
  shift 3
  (cd "$work" && LC_ALL=$locale WINEPATH="$(winpath "$build/src")" \
     timeout 240 wine "$program" "$@" </dev/null) >"$log" 2>&1
  rc=$?
  tr -d '\r' <"$log" | grep -E '^(ok|FAIL|skip) ' || true
  local p f
  p=$(tr -d '\r' <"$log" | grep -c '^ok ')
  f=$(tr -d '\r' <"$log" | grep -c '^FAIL ')
  passed=$((passed + p))
  failed=$((failed + f))
  if ! tr -d '\r' <"$log" | grep -q '^host: .* passed'; then
    tail -20 "$log"
    fail "host program ended early (exit $rc)"
  elif [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then
    fail "host program exit $rc"
  fi
}

# The locale picks wine's ANSI code page: 1252 (single-byte), then 932.
run_host "$build/host.log" en_US.UTF-8 "$host" "${args[@]}"
run_host "$build/host-932.log" ja_JP.UTF-8 "$host" "${args[@]:0:6}" --code-page 932
# Without the ICMP helper libraries (wine's builtins disabled).
[ -n "$sim_port" ] && port_arg=(--port "$sim_port") || port_arg=()
WINEDLLOVERRIDES="$WINEDLLOVERRIDES;iphlpapi,icmp=d" \
  run_host "$build/host-noicmp.log" en_US.UTF-8 "$host" "${args[@]:0:6}" "${port_arg[@]}" --without-icmp-library
run_host "$build/linked-host.log" en_US.UTF-8 "$build/tests/windows/linked_host.exe"

finish
