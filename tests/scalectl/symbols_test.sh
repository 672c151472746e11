#!/usr/bin/env bash
# The built scalectl holds no copy of the library and exports nothing of its
# own: it reaches the library through the shared library, like any host.
#   symbols_test.sh SCALECTL LIBSCALELINK
set -euo pipefail
program=$1 library=$2
fail=0
problem() { echo "FAIL: $*" >&2; fail=1; }

# Nothing of the library defined in the program: no symbol of its
# namespaces, none of the names the shared library exports.
internals=$(nm -C --defined-only "$program" | grep -E ' (scalelink|scalesim)::' || true)
[ -z "$internals" ] || problem "$(wc -l <<<"$internals") internal symbols of the library defined in $program, e.g. $(head -3 <<<"$internals")"
exports=$(nm -D --defined-only "$library" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
defined=$(nm --defined-only "$program" | awk '{print $NF}' | sort -u)
copied=$(comm -12 <(echo "$exports") <(echo "$defined") || true)
[ -z "$copied" ] || problem "$program defines exports of the library itself: $(head -5 <<<"$copied" | tr '\n' ' ')"
undefined=$(nm -D --undefined-only "$program" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
[ -n "$(comm -12 <(echo "$exports") <(echo "$undefined"))" ] || problem "$program takes nothing from $library"

# Its dynamic symbol table defines only what any program does: the C
# library's copy-relocated data (stdout, ...) and the C++ library's
# templates the linker shares with libstdc++.
own=$(nm -D --defined-only "$program" | grep -vE ' [^ ]+@(GLIBC|GLIBCXX|CXXABI)_[0-9.]+$' |
  awk '{print $NF}' | c++filt |
  grep -vE '^((typeinfo|typeinfo name|vtable|VTT|guard variable) for )?(std|__gnu_cxx)::' |
  grep -vxE '_IO_stdin_used|_init|_fini|__data_start|data_start|_edata|_end|__bss_start|_start' || true)
[ -z "$own" ] || problem "$program exports symbols of its own: $(head -5 <<<"$own" | tr '\n' ' ')"

[ "$fail" = 0 ] && echo "$program: no library internals, no exports of its own"
exit "$fail"
