#!/bin/sh
# The layer check refuses an include that points up a layer, or across to the
# game, and accepts the same tree without it.
#   usage: check_layers_catches.sh CHECK_SCRIPT WORK_FOLDER
set -eu
check=$1
work=$2
rm -rf "$work"
mkdir -p "$work/runtime/core" "$work/runtime/devices" "$work/game/kernel"
printf '#include "runtime/core/types.h"\n#include "x.h"\n#include <vector>\n' >"$work/runtime/core/a.cpp"
printf '#include "runtime/core/types.h"\n#include "runtime/devices/pad.h"\n' >"$work/runtime/devices/pad.cpp"
printf '#include "runtime/core/memory.h"\n#include "game/kernel/heap.h"\n' >"$work/game/kernel/heap.cpp"
sh "$check" "$work" >/dev/null || { echo "a tree that follows the rule was refused"; exit 1; }
for bad in 'runtime/core/a.cpp:runtime/devices/io.h' 'runtime/devices/pad.cpp:runtime/shell/window.h' \
           'game/kernel/heap.cpp:runtime/graphics/gpu.h' 'runtime/core/a.cpp:game/records/task_record.h'; do
    file=${bad%%:*}
    target=${bad#*:}
    cp "$work/$file" "$work/$file.keep"
    printf '  #  include "%s"\n' "$target" >>"$work/$file"
    if out=$(sh "$check" "$work"); then
        echo "$file including $target passed"
        exit 1
    fi
    echo "$out" | grep -q "may not include $target" || { echo "unexpected report: $out"; exit 1; }
    mv "$work/$file.keep" "$work/$file"
done
echo "the layer check refuses every upward include tried"
