#!/bin/sh
# The record-offset check refuses a field reached by its offset in game code
# and accepts array steps, comments and the record headers' own layouts.
#   usage: check_record_offsets_catches.sh CHECK_SCRIPT WORK_FOLDER
set -eu
check=$1
work=$2
rm -rf "$work"
mkdir -p "$work/game/records" "$work/game/main/hud" "$work/game/overlays/lamp"
printf 'struct r : guest_record {\n    u32 next() const { return at + 4; }\n    u32 far() const { return other.at + 8; }\n};\n' \
    >"$work/game/records/r.h"
printf 'void f() {\n    write(o.at + 4 * i, 0);  // o.at + 40 is its position\n    g(o.position_address(), p.at + 0x10 * k);\n}\n' \
    >"$work/game/main/hud/hud.cpp"
printf 'u32 x = cursor + 2;\n' >"$work/game/overlays/lamp/lamp.cpp"
sh "$check" "$work" >/dev/null || { echo "a tree without field offsets was refused"; exit 1; }
for bad in 'game/main/hud/hud.cpp:    g(o.at + 40);' 'game/overlays/lamp/lamp.cpp:    h(p.at+0x1c, q.at + 4 * i);' \
           'game/main/hud/hud.cpp:    write(o.at + 4 * i, s.at + 20);'; do
    file=${bad%%:*}
    text=${bad#*:}
    cp "$work/$file" "$work/$file.keep"
    printf '%s\n' "$text" >>"$work/$file"
    if out=$(sh "$check" "$work"); then
        echo "$file with '$text' passed"
        exit 1
    fi
    echo "$out" | grep -qF "$text" || { echo "unexpected report: $out"; exit 1; }
    mv "$work/$file.keep" "$work/$file"
done
echo "the record-offset check refuses every field offset tried and passes array steps and comments"
