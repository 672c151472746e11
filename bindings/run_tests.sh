#!/usr/bin/env bash
# Tests the host kits against a native build (default: build):
#   - the generated declarations are what bindings/gen/generate.py writes;
#   - every name a kit declares for a build is in that build's export table;
#   - Python: the README's install recipe as written, in a fresh venv of each
#     Python found (no package index or other source); then pytest and mypy;
#   - C#: compiled with mono's mcs and run against libscalelink.so and scalesim;
#   - Pascal: compiled with Free Pascal and run the same way.
# A kit whose toolchain is missing is skipped with a message; anything else
# that fails makes the exit code non-zero. The last line is "N passed, M failed".
set -uo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=$(realpath -m "${1:-build}")
out=$build/kits
lib=$build/src/libscalelink.so
sim=$build/tools/scalesim/scalesim
py=/usr/bin/python3  # Debian's, where python3-venv, pytest and mypy live
[ -x "$py" ] || py=$(command -v python3)

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok   $*"; }
fail() { failed=$((failed + 1)); echo "FAIL $*"; }
skip() { echo "skip $*"; }

sim_pid=""
stop_scale() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
    sim_pid=""
  fi
}
trap stop_scale EXIT
# Starts scalesim on a free port of 127.0.0.1 and sets $descriptor.
start_scale() {
  stop_scale
  local fifo=$out/scalesim.out
  rm -f "$fifo"
  "$sim" --listen 127.0.0.1:0 >"$fifo" 2>/dev/null &
  sim_pid=$!
  descriptor=""
  for _ in $(seq 50); do
    descriptor=$(sed -n 's/.*(\(network:[^)]*\)).*/\1/p' "$fifo" 2>/dev/null)
    [ -n "$descriptor" ] && return 0
    sleep 0.1
  done
  return 1
}

# A port of 127.0.0.1 where nothing listens, for the refused-connection checks.
closed_port() {
  "$py" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

if [ ! -f "$lib" ] || [ ! -x "$sim" ]; then
  fail "no native build in $build (libscalelink.so and scalesim are needed)"
  echo "$passed passed, $failed failed"
  exit 1
fi
mkdir -p "$out"

# ---- declarations ---------------------------------------------------------------
if "$py" bindings/gen/generate.py --check; then
  pass "the kits' declarations are what the generator writes"
else
  fail "the kits' declarations differ from the generator's output"
fi
dlls=()
[ -f build-win/src/scalelink.dll ] && dlls+=(--dll32 build-win/src/scalelink.dll)
[ -f build-win64/src/x64/scalelink.dll ] && dlls+=(--dll64 build-win64/src/x64/scalelink.dll)
if "$py" bindings/gen/check_exports.py --so "$lib" "${dlls[@]}"; then
  pass "every declared name is in its build's export table; VB argument counts match the header"
else
  fail "kit names and export tables differ"
fi

# ---- Python ---------------------------------------------------------------------
# pip sees no package source but the kit's folder: not this machine's pip
# configuration nor its find-links.
offline_pip() { env -u PIP_FIND_LINKS -u PIP_INDEX_URL -u PIP_EXTRA_INDEX_URL PIP_CONFIG_FILE=/dev/null "$@"; }
# The README's recipe, its block after the "install recipe" mark, run as it
# stands from a folder where bindings/ is this tree's, with python3 being
# each Python 3.9 or later found that has venv and pip.
recipe=$(awk '/<!-- install recipe/ { mark = 1; next }
              mark && /^```/ { if (inside) exit; inside = 1; next }
              inside' bindings/python/README.md)
pythons=("$py")
for p in /root/.pyenv/versions/3.*/bin/python3; do
  [ -x "$p" ] && "$p" -c 'import sys, venv, ensurepip; sys.exit(sys.version_info < (3, 9))' 2>/dev/null &&
    pythons+=("$p")
done
if [ -z "$recipe" ]; then
  fail "Python: bindings/python/README.md has no install recipe block"
fi
for p in "${pythons[@]}"; do
  [ -n "$recipe" ] || break
  version=$("$p" -c 'import platform; print(platform.python_version())')
  dir=$out/recipe-$version
  rm -rf "$dir" && mkdir -p "$dir/bin" && ln -s "$repo/bindings" "$dir/bindings" && ln -s "$p" "$dir/bin/python3"
  if (cd "$dir" && PATH=$dir/bin:$PATH offline_pip bash -euc "$recipe") >"$dir/log" 2>&1 &&
     (cd "$dir" && SCALELINK_LIBRARY=$lib v/bin/python -c '
import os, sys, scalelink
assert scalelink.__file__.startswith(os.path.realpath(sys.prefix)), scalelink.__file__
print(scalelink.version())') >>"$dir/log" 2>&1; then
    pass "Python $version: the README's install recipe in a fresh venv"
  else
    tail -20 "$dir/log"
    fail "Python $version: the README's install recipe in a fresh venv"
  fi
done
if "$py" -c 'import venv, ensurepip, pytest' 2>/dev/null; then
  venv=$out/venv
  rm -rf "$venv"
  if "$py" -m venv --system-site-packages "$venv" &&
     offline_pip "$venv/bin/python" -m pip install -q --no-index bindings/python >"$out/pip.log" 2>&1; then
    pass "Python: pip install into a venv that sees pytest and mypy"
    if (cd "$out" && SCALELINK_LIBRARY=$lib SCALESIM=$sim "$venv/bin/python" -m pytest -q -p no:cacheprovider "$repo/bindings/python/tests"); then
      pass "Python: pytest against scalesim"
    else
      fail "Python: pytest against scalesim"
    fi
    if "$venv/bin/python" -c 'import mypy' 2>/dev/null; then
      if (cd bindings/python && "$venv/bin/python" -m mypy --cache-dir "$out/mypy-cache" scalelink); then
        pass "Python: mypy --strict"
      else
        fail "Python: mypy --strict"
      fi
    else
      skip "Python: mypy is not installed"
    fi
  else
    cat "$out/pip.log" 2>/dev/null | tail -20
    fail "Python: pip install into a venv that sees pytest and mypy"
  fi
else
  skip "Python: python3-venv or python3-pytest is not installed"
fi

# ---- C# -------------------------------------------------------------------------
if command -v mcs >/dev/null && command -v mono >/dev/null; then
  if mcs -warnaserror -nologo -out:"$out/KitTest.exe" bindings/dotnet/ScaleLink.cs bindings/dotnet/tests/KitTest.cs; then
    pass "C#: ScaleLink.cs and the test program compile"
    if start_scale && LD_LIBRARY_PATH=$build/src mono "$out/KitTest.exe" "$descriptor" "$repo/examples" "$(closed_port)"; then
      pass "C#: the test program against scalesim"
    else
      fail "C#: the test program against scalesim"
    fi
  else
    fail "C#: ScaleLink.cs and the test program compile"
  fi
  # The Windows variants cannot run here; they must compile.
  for symbol in SCALELINK_WIN32 SCALELINK_WIN64; do
    if mcs -warnaserror -nologo -target:library -define:$symbol -out:"$out/ScaleLink.$symbol.dll" bindings/dotnet/ScaleLink.cs; then
      pass "C#: ScaleLink.cs compiles with $symbol"
    else
      fail "C#: ScaleLink.cs compiles with $symbol"
    fi
  done
else
  skip "C#: mono (mono-mcs, mono-runtime) is not installed"
fi

# ---- Pascal ---------------------------------------------------------------------
if command -v fpc >/dev/null; then
  mkdir -p "$out/pascal"
  if fpc -vw -Sew -FU"$out/pascal" -FE"$out/pascal" -Fl"$build/src" -Fubindings/pascal \
       bindings/pascal/example.pas >"$out/pascal/fpc.log" 2>&1; then
    pass "Pascal: the unit and the example compile"
    if start_scale && LD_LIBRARY_PATH=$build/src "$out/pascal/example" "$descriptor" "$repo/examples/prices.txt" "$(closed_port)"; then
      pass "Pascal: the example against scalesim"
    else
      fail "Pascal: the example against scalesim"
    fi
  else
    cat "$out/pascal/fpc.log"
    fail "Pascal: the unit and the example compile"
  fi
else
  skip "Pascal: Free Pascal (fp-compiler) is not installed"
fi
stop_scale

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
