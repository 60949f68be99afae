#!/bin/sh
# The include rule between the layers: every "..." include of a file under
# runtime/ or game/ must name a layer its own layer may use. Tests and tools
# are free. Prints each offending line; exits 1 when there is one.
#   usage: check_layers.sh SOURCE_ROOT
set -eu
cd "${1:-.}"

# allowed LAYER: the folders a file of that layer may include from.
allowed() {
    case "$1" in
        runtime/core) echo "runtime/core" ;;
        runtime/devices) echo "runtime/core runtime/devices" ;;
        runtime/firmware) echo "runtime/core runtime/devices runtime/firmware" ;;
        runtime/graphics) echo "runtime/core runtime/devices runtime/graphics" ;;
        runtime/machine) echo "runtime/core runtime/devices runtime/firmware runtime/graphics runtime/machine" ;;
        runtime/shell) echo "runtime/core runtime/devices runtime/firmware runtime/graphics runtime/machine runtime/shell" ;;
        game/records) echo "runtime/core game/records" ;;
        game/library) echo "runtime/core game/records game/library" ;;
        game/kernel) echo "runtime/core game/records game/library game/kernel" ;;
        game/main) echo "runtime/core game/records game/library game/kernel game/main" ;;
        game/overlays) echo "runtime/core game/records game/library game/kernel game/main game/overlays" ;;
        *) echo "" ;;
    esac
}

status=0
found=$(mktemp)
for file in $(find runtime game -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' -o -name '*.S' \) | sort); do
    case "$file" in
        game/* | runtime/*) layer=$(echo "$file" | cut -d/ -f1-2) ;;
    esac
    ok=$(allowed "$layer")
    if [ -z "$ok" ]; then
        echo "$file: folder $layer has no place in the layer rule"
        status=1
        continue
    fi
    # Quoted includes only: system headers (<...>) are not layers.
    grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | while IFS= read -r line; do
        target=$(echo "$line" | sed 's/^[^"]*"//; s/".*//')
        case "$target" in
            */*) ;;
            *) continue ;;  # a file beside this one
        esac
        fine=0
        for prefix in $ok; do
            case "$target" in "$prefix"/*) fine=1 ;; esac
        done
        [ "$fine" = 1 ] || echo "$file:${line%%:*}: $layer may not include $target"
    done
done >"$found"
if [ -s "$found" ]; then
    cat "$found"
    status=1
fi
rm -f "$found"
[ "$status" = 0 ] && echo "layers: every include follows the rule"
exit $status
