#!/usr/bin/env bash
# scalectl and scalesim as installed: the programs, their man pages (rendered
# with man -l, exit codes the same as --help gives) and scalectl's bash
# completion (registered, and completing subcommands, type and report names).
#   install_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
for f in bin/scalectl bin/scalesim share/man/man1/scalectl.1 share/man/man1/scalesim.1 \
         share/bash-completion/completions/scalectl share/zsh/site-functions/_scalectl; do
  [ -e "$prefix/$f" ] || fail "cmake --install put no $f in place"
done
"$prefix/bin/scalectl" --version | grep -q '^scalectl ' || fail "installed scalectl --version"
"$prefix/bin/scalesim" --version | grep -q '^scalesim ' || fail "installed scalesim --version"

# scalesim's exit codes: 2 for a bad argument, 1 when it cannot start.
status() { timeout 10 "$@" >/dev/null 2>&1 && echo 0 || echo $?; }
[ "$(status "$prefix/bin/scalesim" --no-such-option)" = 2 ] || fail "scalesim: bad argument is not 2"
[ "$(status "$prefix/bin/scalesim" --listen nowhere)" = 2 ] || fail "scalesim: bad --listen is not 2"
# 192.0.2.1 (a documentation address) is no address of this machine.
[ "$(status "$prefix/bin/scalesim" --listen 192.0.2.1:3001)" = 1 ] ||
  fail "scalesim: an address it cannot bind is not 1"
[ "$(status "$prefix/bin/scalesim" --help)" = 0 ] || fail "scalesim --help is not 0"

if command -v man >/dev/null; then
  for tool in scalectl scalesim; do
    page=$prefix/share/man/man1/$tool.1
    rendered=$(MANWIDTH=2000 LC_ALL=C.UTF-8 man -l "$page" 2>"$work/man-warnings" | col -b)
    [ -s "$work/man-warnings" ] && fail "man -l $tool.1: $(cat "$work/man-warnings")"
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS"; do
      grep -q "^$section" <<<"$rendered" || fail "$tool.1 has no $section section"
    done
    # Every exit code --help lists, with its words, is in the page.
    flat=$(tr -s ' \n' ' ' <<<"$rendered")
    "$prefix/bin/$tool" --help | sed -n '/^Exit codes:/,/^$/p' | tail -n +2 |
      awk '/^  [0-9] /{if (line) print line; line=$0; next} /^     /{line=line" "$0} END{if (line) print line}' |
      while read -r code words; do
        words=$(tr -s ' ' <<<"$words")
        grep -qF " $code $words" <<<"$flat" || fail "$tool.1 does not give exit code $code as: $words"
      done
  done
else
  echo "man is not installed: the man pages are not rendered"
fi

bash -c '
  set -e
  source "$1/share/bash-completion/completions/scalectl"
  complete -p scalectl | grep -q -- "-F _scalectl scalectl"
  complete_words() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _scalectl; printf "%s\n" "${COMPREPLY[@]}"; }
  program=$1/bin/scalectl
  expect() {  # expected-line words...
    local want=$1; shift
    complete_words "$@" | grep -qxF -- "$want" || { echo "FAIL: completing \"$*\" gives no $want" >&2; exit 1; }
  }
  expect read "$program" re
  expect delete-all "$program" --scale sim del
  expect "Extra\\ Text" "$program" read Ex
  expect Tare "$program" delete ta
  expect "Time\\ Report" "$program" report Ti
  expect --verify "$program" send --ve
  [ -z "$(complete_words "$program" read Tare "")" ]  # no third name
' completion "$prefix" || fail "bash completion"
echo "installed programs, man pages and completion are in order"
