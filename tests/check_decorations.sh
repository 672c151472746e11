#!/usr/bin/env bash
# The argument types of include/scalelink.h against the Microsoft
# decorations of the exports: every declaration is compiled for 32-bit
# Windows with C++ linkage, and the name the compiler gives it must be the
# one listed. Usage: check_decorations.sh CLANG HEADER SIGNATURES_FILE
set -euo pipefail
clang=$1 header=$2 signatures=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# C++ linkage for everything, and std::string declared as the Windows
# runtime spells it (the host's C++ headers are not those of that target).
sed -e 's/^extern "C" {$//' -e 's/^} \/\* extern "C" \*\/$//' \
    -e 's/^#include <string>$/namespace std { template <class C> struct char_traits; template <class T> class allocator; template <class C, class T, class A> class basic_string; typedef basic_string<char, char_traits<char>, allocator<char> > string; }/' \
    "$header" > "$work/scalelink.h"
grep -v '^#' "$signatures" > "$work/list"
{
    echo '#include "scalelink.h"'
    echo 'void* all[] = {'
    while read -r fn _; do echo "    (void*)&$fn,"; done < "$work/list"
    echo '};'
} > "$work/all.cpp"
"$clang" --target=i686-pc-windows-msvc -std=c++20 -S -emit-llvm -o "$work/all.ll" "$work/all.cpp"

failed=0
count=0
while read -r fn decorated; do
    count=$((count + 1))
    if ! grep -qF "@\"$decorated\"" "$work/all.ll"; then
        echo "differs: $fn: want $decorated, the header gives" \
            "$(grep -o "@\"?$fn@@[^\"]*\"" "$work/all.ll" | head -1)"
        failed=1
    fi
done < "$work/list"
[ "$count" -eq 93 ] || { echo "expected 93 exports, the list has $count"; failed=1; }
[ $failed -eq 0 ] && echo "all $count declarations match their decorated names"
exit $failed
