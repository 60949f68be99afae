#!/bin/sh
# The layer check refuses an include that points up a layer, or across to the
# game, or from one game module into another's folder, and a circle between
# the folders of game/declarations; it accepts the same tree without them.
#   usage: check_layers_catches.sh CHECK_SCRIPT WORK_FOLDER
set -eu
check=$1
work=$2
rm -rf "$work"
mkdir -p "$work/runtime/core" "$work/runtime/devices" "$work/game/kernel" "$work/game/main/hud" \
         "$work/game/main/world" "$work/game/overlays/lamp" "$work/game/overlays/level1" \
         "$work/game/declarations/main/hud" "$work/game/declarations/main/world" "$work/game/declarations/overlays/lamp"
printf '#include "runtime/core/types.h"\n#include "x.h"\n#include <vector>\n' >"$work/runtime/core/a.cpp"
printf '#include "runtime/core/types.h"\n#include "runtime/devices/pad.h"\n' >"$work/runtime/devices/pad.cpp"
printf '#include "runtime/core/memory.h"\n#include "game/kernel/heap.h"\n' >"$work/game/kernel/heap.cpp"
printf '#include "game/main/hud/hud_internal.h"\n#include "game/declarations/main/world/world.h"\n' >"$work/game/main/hud/hud.cpp"
printf '#include "game/declarations/main/hud/hud.h"\n' >"$work/game/main/world/world.cpp"
printf '#include "game/declarations/main/hud/hud.h"\n#include "game/declarations/overlays/lamp/lamp.h"\n' \
    >"$work/game/overlays/level1/level1.cpp"
printf '#include "game/overlays/lamp/lamp_internal.h"\n' >"$work/game/overlays/lamp/lamp.cpp"
printf '#include "game/kernel/heap.h"\n' >"$work/game/declarations/main/hud/hud.h"
printf '#include "game/declarations/main/hud/hud.h"\n' >"$work/game/declarations/main/world/world.h"
printf '#include "game/declarations/main/world/world.h"\n' >"$work/game/declarations/overlays/lamp/lamp.h"
sh "$check" "$work" >/dev/null || { echo "a tree that follows the rule was refused"; exit 1; }
for bad in 'runtime/core/a.cpp:runtime/devices/io.h' 'runtime/devices/pad.cpp:runtime/shell/window.h' \
           'game/kernel/heap.cpp:runtime/graphics/gpu.h' 'runtime/core/a.cpp:game/records/task_record.h' \
           'game/main/world/world.cpp:game/main/hud/hud_internal.h' \
           'game/main/hud/hud.cpp:game/declarations/overlays/lamp/lamp.h' \
           'game/overlays/level1/level1.cpp:game/overlays/lamp/lamp_internal.h' \
           'game/overlays/level1/level1.cpp:game/main/hud/hud_internal.h' \
           'game/declarations/main/hud/hud.h:game/main/hud/hud_internal.h' \
           'game/declarations/main/world/world.h:game/declarations/overlays/lamp/lamp.h'; do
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
# Two declaration folders that include each other.
cp "$work/game/declarations/main/hud/hud.h" "$work/hud.keep"
printf '#include "game/declarations/main/world/world.h"\n' >>"$work/game/declarations/main/hud/hud.h"
if out=$(sh "$check" "$work"); then
    echo "a circle of declaration folders passed"
    exit 1
fi
echo "$out" | grep -q "round a circle" || { echo "unexpected report: $out"; exit 1; }
mv "$work/hud.keep" "$work/game/declarations/main/hud/hud.h"
sh "$check" "$work" >/dev/null || { echo "the tree was refused once the circle was gone"; exit 1; }
echo "the layer check refuses every upward or cross-module include and the circle tried"
