#!/bin/sh
# Game code names the fields of guest records: `obj.position_address()`, never
# `obj.at + 40`. Prints every line of game/ outside the record headers
# (game/records) that adds a number to a record's address, and exits 1 when
# there is one. An array step (`r.at + 4 * i`) is no field and passes, as do
# comments.
#   usage: check_record_offsets.sh SOURCE_ROOT
set -eu
cd "${1:-.}"
found=$(find game -path game/records -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) -print |
    sort | xargs grep -H -n -E '\.at[[:space:]]*\+[[:space:]]*(0[xX][0-9a-fA-F]+|[0-9]+)' |
    awk '{
        line = $0
        sub(/^[^:]*:[0-9]+:/, "", line)
        sub(/\/\/.*/, "", line)               # a comment may name an offset
        rest = line
        while (match(rest, /\.at[ \t]*\+[ \t]*(0[xX][0-9a-fA-F]+|[0-9]+)[ \t]*[*]?/)) {
            piece = substr(rest, RSTART, RLENGTH)
            if (piece !~ /[*]$/) { print; break }
            rest = substr(rest, RSTART + RLENGTH)
        }
    }' || true)
if [ -n "$found" ]; then
    echo "$found"
    echo "a record field read or written by its offset: give the record a named field (game/records) and use its accessor"
    exit 1
fi
