#!/usr/bin/env bash
# Builds scalelink.dll for 32-bit Windows (build-win, mingw-w64 i686) and for
# 64-bit Windows (build-win64, mingw-w64 x86_64), checks each DLL's export,
# import and version tables, and runs the Windows host programs against the
# native simulator on 127.0.0.1: the 32-bit build under wine, the 64-bit one
# under wine64, each with a wine prefix and a simulator of its own, and each
# line of output naming its build.
#
#   run.sh [32|64]    one build only; both when none is named
#
# Exits non-zero on any failure; the last line is "N passed, M failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
repo=$(pwd)
jobs=${SCALELINK_JOBS:-$(nproc 2>/dev/null || echo 2)}
case "${1:-both}" in
  32) builds=(32) ;;
  64) builds=(64) ;;
  both) builds=(32 64) ;;
  *) echo "usage: $0 [32|64]" >&2; exit 2 ;;
esac

passed=0
failed=0
tag=""  # "[win32] " or "[win64] " while a build runs
pass() { passed=$((passed + 1)); echo "ok   $tag$*"; }
fail() { failed=$((failed + 1)); echo "FAIL $tag$*"; }
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

sim_pid=""
stop_simulator() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
    sim_pid=""
  fi
}
stop_wine() {
  [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ] && timeout 20 wineserver -k >/dev/null 2>&1
}
trap 'stop_simulator; stop_wine' EXIT

export WINEDEBUG=-all
# No prompts for the .NET and browser runtimes that a console host never
# uses, no desktop menu entries, and a crash ends the program instead of
# starting the debugger.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe,winedbg.exe=d"
wine64_loader=/usr/lib/wine/wine64
[ -x "$wine64_loader" ] || wine64_loader=$(command -v wine64 || echo wine64)

if ! command -v i686-w64-mingw32-g++ >/dev/null || ! command -v x86_64-w64-mingw32-g++ >/dev/null ||
   ! command -v wine >/dev/null || ! command -v "$wine64_loader" >/dev/null; then
  bash scripts/install-deps.sh || { fail "installing the mingw toolchains and wine"; finish; }
fi

# ---- what every build is checked against ------------------------------------------
expected=tests/windows/exports.txt
shared_list=$repo/../shared/windows-exports.md
if [ -f "$shared_list" ]; then
  if diff <(sed -n 's/^| `[^`]*` | `\([^`]*\)` |$/\1/p' "$shared_list" | sort) \
          <(grep -v '^#' "$expected" | sort) >/dev/null; then
    pass "tests/windows/exports.txt matches windows-exports.md"
  else
    fail "tests/windows/exports.txt differs from windows-exports.md"
  fi
fi
# The names every DLL exports: the 93, and the extension exports (scalelink_...)
# where this tree lists them. Both lists are generated from the header
# (scripts/gen/export_lists.py); '#' starts a comment line.
extensions=tests/extension_exports.txt
all_names=$(grep -hv '^#' "$expected"; [ -f "$extensions" ] && grep -hv '^#' "$extensions")
version=$(sed -n 's/^project(scalelink VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

sim=$repo/build/tools/scalesim/scalesim
have_sim=""
if [ -f tools/scalesim/CMakeLists.txt ]; then
  have_sim=1
  if [ ! -x "$sim" ]; then
    # run alone, not after the native step: build just the simulator
    { cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCALELINK_WERROR=ON >/dev/null &&
      cmake --build build -j"$jobs" --target scalesim >/dev/null; } 2>&1 | tail -20
  fi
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

port_is_closed() { ! timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null; }
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# The names of the export table, one a line.
export_names() {
  $objdump -p "$1" | awk '
    /^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
    on && /^[[:space:]]*$/ { on = 0 }
    on && /^[[:space:]]*\[ *[0-9]+\]/ { sub(/^[[:space:]]*\[ *[0-9]+\] /, ""); print }'
}

# run_host LOG LOCALE PROGRAM ARGS...: one run of a host program under the
# build's wine loader; its cases count. The DLL's folder is on the search
# path for the linked host.
run_host() {
  local log=$1 locale=$2 program=$3 rc
  shift 3
  (cd "$work" && LC_ALL=$locale WINEPATH="$(winpath "$(dirname "$dll")")" \
     timeout 240 "$loader" "$program" "$@" </dev/null) >"$log" 2>&1
  rc=$?
  tr -d '\r' <"$log" | grep -E '^(ok|FAIL|skip) ' | sed -E "s/^(ok  |FAIL|skip) /\1 $tag/" || true
  local p f
  p=$(tr -d '\r' <"$log" | grep -c '^ok ')
  f=$(tr -d '\r' <"$log" | grep -c '^FAIL ')
  passed=$((passed + p))
  failed=$((failed + f))
  if ! tr -d '\r' <"$log" | grep -q '^host: .* passed'; then
    tail -20 "$log"
    fail "$(basename "$program") ended early (exit $rc)"
  elif [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then
    fail "$(basename "$program") exit $rc"
  fi
}

# run_build 32|64: everything for one DLL.
run_build() {
  local bits=$1 toolchain names
  if [ "$bits" = 32 ]; then
    build=$repo/build-win toolchain=mingw-i686 objdump=i686-w64-mingw32-objdump
    dll=$build/src/scalelink.dll loader=wine
    export WINEARCH=win32
    # The decorated names as they are.
    names=$all_names
  else
    build=$repo/build-win64 toolchain=mingw-x86_64 objdump=x86_64-w64-mingw32-objdump
    dll=$build/src/x64/scalelink.dll loader=$wine64_loader
    export WINEARCH=win64
    # Every name plain: "?BinToStrTare@@YG..." is exported as "BinToStrTare".
    names=$(sed -E 's/^\?([^@]+)@.*$/\1/' <<<"$all_names")
  fi
  tag="[win$bits] "
  export WINEPREFIX=$build/wineprefix
  local start=$SECONDS

  # ---- build ----------------------------------------------------------------------
  # Line tables only (-g1): the tests read the DLL's tables, not its debug
  # information, and full debug information costs a third of the compile time.
  mkdir -p "$build"
  if cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/$toolchain.cmake" \
       -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCALELINK_WERROR=ON \
       -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
       -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >"$build/configure.log" 2>&1 &&
     cmake --build "$build" -j"$jobs" >"$build/build.log" 2>&1; then
    pass "cross-build of scalelink.dll and the host programs"
  else
    cat "$build/configure.log" "$build/build.log" 2>/dev/null | tail -40
    fail "cross-build of scalelink.dll and the host programs"
    return
  fi
  local hosts=$build/tests/windows
  local names_file=$build/expected-exports.txt
  printf '%s\n' "$names" >"$names_file"

  # ---- export table: exactly the names of the list --------------------------------
  local actual missing extra
  actual=$(export_names "$dll")
  missing=$(comm -23 <(sort -u "$names_file") <(sort -u <<<"$actual"))
  extra=$(comm -13 <(sort -u "$names_file") <(sort -u <<<"$actual"))
  if [ -z "$missing" ] && [ -z "$extra" ] &&
     [ "$(grep -c . <<<"$actual")" -eq "$(grep -c . "$names_file")" ]; then
    pass "export table holds exactly the $(grep -c . "$names_file") names of the list"
  else
    fail "export table: missing [${missing//$'\n'/ }] extra [${extra//$'\n'/ }]"
  fi

  # ---- import table: system DLLs only ---------------------------------------------
  local imports foreign
  imports=$($objdump -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p')
  foreign=$(grep -viE '^(kernel32|ws2_32|wsock32|msvcrt|user32|advapi32|ntdll|iphlpapi|icmp|shell32|ole32)\.dll$|^api-ms-win-' <<<"$imports")
  if [ -n "$imports" ] && [ -z "$foreign" ]; then
    pass "imports only system DLLs: $(tr '\n' ' ' <<<"$imports")"
  else
    fail "imports DLLs that a host machine lacks: ${foreign//$'\n'/ }"
  fi

  # ---- the simulator ----------------------------------------------------------------
  local sim_port="" closed_port=""
  if [ -n "$have_sim" ]; then
    if [ -x "$sim" ]; then
      local sim_log=$build/scalesim.log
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
    # Below the kernel's ephemeral range, so no listener on port 0 and no
    # outgoing connection of a test running beside this one can take it.
    for _ in $(seq 20); do
      local p=$((20000 + RANDOM % 12000))
      if [ "$p" != "$sim_port" ] && port_is_closed "$p"; then closed_port=$p; break; fi
    done
  fi

  # ---- wine -------------------------------------------------------------------------
  rm -rf "$WINEPREFIX"
  if timeout 180 "$loader" wineboot -i >"$build/wineboot.log" 2>&1 </dev/null; then
    # let the prefix's start-up processes settle; a lingering one is harmless
    timeout 30 wineserver -w || true
    # One server for all the host programs: a server that exits when one
    # program ends can meet the next one's connection halfway ("recvmsg:
    # Connection reset by peer"). stop_wine ends it.
    wineserver -p
    pass "fresh wine prefix ($WINEARCH)"
  else
    tail -20 "$build/wineboot.log"
    fail "creating the wine prefix"
    stop_simulator
    return
  fi

  work=$build/host-work
  rm -rf "$work" && mkdir -p "$work"
  local args=(--dll "$(winpath "$dll")" --exports "$(winpath "$names_file")" --workdir "$(winpath "$work")")
  local port_arg=()
  [ -n "$sim_port" ] && port_arg=(--port "$sim_port")
  [ -n "$sim_port" ] && args+=(--port "$sim_port")
  [ -n "$closed_port" ] && args+=(--closed-port "$closed_port")
  [ -n "$icmp" ] && args+=("$icmp")

  # The locale picks wine's ANSI code page: 1252 (single-byte), then 932.
  run_host "$build/host.log" en_US.UTF-8 "$hosts/dll_host.exe" "${args[@]}"
  run_host "$build/host-932.log" ja_JP.UTF-8 "$hosts/dll_host.exe" "${args[@]:0:6}" --code-page 932
  # Without the ICMP helper libraries (wine's builtins disabled).
  WINEDLLOVERRIDES="$WINEDLLOVERRIDES;iphlpapi,icmp=d" \
    run_host "$build/host-noicmp.log" en_US.UTF-8 "$hosts/dll_host.exe" "${args[@]:0:6}" \
    "${port_arg[@]}" --without-icmp-library
  run_host "$build/linked-host.log" en_US.UTF-8 "$hosts/linked_host.exe"
  # Every error code a host can meet, from C, each printed with its name and
  # detail; the host runs a small scale of its own on 127.0.0.1.
  if [ -n "$icmp" ]; then
    run_host "$build/last-error-host.log" en_US.UTF-8 "$hosts/last_error_host.exe"
  else
    echo "skip ${tag}last error from C: needs ICMP echo to open lines"
  fi
  run_host "$build/version-host.log" en_US.UTF-8 "$hosts/version_host.exe" "$(winpath "$dll")" \
    "$version" "$bits"
  if [ "$bits" = 64 ]; then
    if [ -n "$sim_port" ] && [ -n "$icmp" ]; then
      run_host "$build/wide-pointer-host.log" en_US.UTF-8 "$hosts/wide_pointer_host.exe" \
        "$(winpath "$dll")" "$sim_port"
    else
      echo "skip ${tag}pointers above 4 GiB: needs the simulator and ICMP echo"
    fi
  fi

  stop_simulator
  stop_wine
  echo "note: ${tag}took $((SECONDS - start)) s"
}

for bits in "${builds[@]}"; do run_build "$bits"; done
tag=""
finish
