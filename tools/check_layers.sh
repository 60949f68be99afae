#!/bin/sh
# The include rule between the layers: every "..." include of a file under
# runtime/ or game/ must name a layer its own layer may use. Game modules
# meet only through the declarations beneath them: a module's files include
# their own folder and game/declarations, never another module's folder, and
# the folders of game/declarations include each other round no circle (so no
# two module folders of game/main or of game/overlays include each other,
# and game/main includes nothing of game/overlays). Tests and tools are free.
# Prints each offending line; exits 1 when there is one.
#   usage: check_layers.sh SOURCE_ROOT
set -eu
cd "${1:-.}"

found=$(mktemp)
arrows=$(mktemp)
loop=$(mktemp)
trap 'rm -f "$found" "$arrows" "$loop"' EXIT

# Every file, then every quoted include as FILE:LINE:TEXT (system headers,
# <...>, are not layers).
find runtime game -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' -o -name '*.S' \) | sort >"$found.files"
{
    sed 's/^/file /' "$found.files"
    xargs grep -H -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' <"$found.files" | sed 's/^/include /' || true
} | awk -v arrows="$arrows" '
# The folders a file of LAYER may include from.
function allowed(layer) {
    if (layer == "runtime/core") return "runtime/core"
    if (layer == "runtime/devices") return "runtime/core runtime/devices"
    if (layer == "runtime/firmware") return "runtime/core runtime/devices runtime/firmware"
    if (layer == "runtime/graphics") return "runtime/core runtime/devices runtime/graphics"
    if (layer == "runtime/machine") return "runtime/core runtime/devices runtime/firmware runtime/graphics runtime/machine"
    if (layer == "runtime/shell") return "runtime/core runtime/devices runtime/firmware runtime/graphics runtime/machine runtime/shell"
    if (layer == "game/records") return "runtime/core game/records"
    if (layer == "game/library") return "runtime/core game/records game/library"
    if (layer == "game/kernel") return "runtime/core game/records game/library game/kernel"
    if (layer == "game/declarations/main") return "runtime/core game/records game/library game/kernel game/declarations/main"
    if (layer == "game/declarations/overlays") return "runtime/core game/records game/library game/kernel game/declarations/main game/declarations/overlays"
    if (layer == "game/main") return "runtime/core game/records game/library game/kernel game/declarations/main"
    if (layer == "game/overlays") return "runtime/core game/records game/library game/kernel game/declarations/main game/declarations/overlays"
    return ""
}
function layer_of(path,   p, n) {
    n = split(path, p, "/")
    if (p[1] == "game" && p[2] == "declarations" && n >= 4) return p[1] "/" p[2] "/" p[3]
    return p[1] "/" p[2]
}
# The module folder of a file of game/: a module of game/main or
# game/overlays, or a folder of its declarations; "" for any other file.
function folder_of(path,   p, n) {
    n = split(path, p, "/")
    if (p[1] != "game") return ""
    if (p[2] == "declarations" && (p[3] == "main" || p[3] == "overlays") && n >= 5) return p[1] "/" p[2] "/" p[3] "/" p[4]
    if ((p[2] == "main" || p[2] == "overlays") && n >= 4) return p[1] "/" p[2] "/" p[3]
    return ""
}
function under(target, prefixes,   q, n, i) {
    n = split(prefixes, q, " ")
    for (i = 1; i <= n; ++i)
        if (index(target, q[i] "/") == 1) return 1
    return 0
}
$1 == "file" {
    if (allowed(layer_of($2)) == "") { print $2 ": folder " layer_of($2) " has no place in the layer rule"; bad = 1 }
    next
}
{
    line = substr($0, 9)                       # FILE:LINE:TEXT
    file = line; sub(/:.*/, "", file)
    rest = substr(line, length(file) + 2)
    number = rest; sub(/:.*/, "", number)
    target = rest; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
    if (index(target, "/") == 0) next          # a file beside this one
    layer = layer_of(file)
    ok = allowed(layer)
    if (ok == "") next
    own = (layer == "game/main" || layer == "game/overlays") ? folder_of(file) : ""
    if (under(target, ok) || (own != "" && index(target, own "/") == 1)) {
        from = folder_of(file); to = folder_of(target)
        if (from != "" && to != "" && from != to) print from " " to > arrows
        next
    }
    bad = 1
    if (own != "" && folder_of(target) != "" && !(layer == "game/main" && index(target, "game/main/") != 1))
        print file ":" number ": module " own " may not include " target " (another module'"'"'s folder: declare it in game/declarations)"
    else
        print file ":" number ": " layer " may not include " target
}
END { exit bad }
' >"$found" && status=0 || status=1
rm -f "$found.files"
# The folders of game/declarations may include each other, but round no circle.
if ! sort -u "$arrows" | tsort >/dev/null 2>"$loop"; then
    echo "game/declarations: folders include each other round a circle:"
    grep -v 'input contains a loop' "$loop" | sed 's/^tsort: /  /'
    status=1
fi
cat "$found"
[ "$status" = 0 ] && echo "layers: every include follows the rule"
exit $status
