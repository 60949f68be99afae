#!/bin/sh
# Compiles each numbered case of a source file on its own and checks that it is
# rejected with the message written after "expect:" on its #if line; case 0
# (no case selected) must compile.
# Usage: expect_rejected.sh <c++ compiler> <source root> <file>
set -u
export LC_ALL=C
compiler=$1 root=$2 file=$3
out=$(mktemp)
trap 'rm -f "$out"' EXIT
compile() { "$compiler" -std=c++20 -fsyntax-only -I"$root" -DCASE="$1" "$file" >"$out" 2>&1; }

if ! compile 0; then
    echo "case 0 does not compile:"; cat "$out"; exit 1
fi
failed=0 cases=0
while IFS= read -r line; do
    n=$(printf '%s\n' "$line" | sed -n 's/^#\(el\)\{0,1\}if CASE == \([0-9]*\).*expect: .*/\2/p')
    [ -n "$n" ] || continue
    want=$(printf '%s\n' "$line" | sed 's/.*expect: //')
    cases=$((cases + 1))
    if compile "$n"; then
        echo "case $n compiled; expected: $want"; failed=1
    elif ! grep -qF -- "$want" "$out"; then
        echo "case $n failed without \"$want\":"; cat "$out"; failed=1
    fi
done <"$file"
echo "$cases cases checked"
[ "$cases" -gt 0 ] && exit $failed
exit 1
