#!/bin/sh
# Reads a test disc back with independent tools: bchunk splits the image into
# its tracks (user data of the Mode 2 sectors, raw audio), libcdio's iso-read
# takes files out of the file system, and each must equal its source file.
#   check_test_disc.sh DISC.bin DISC.cue SCRATCH DISC_PATH=SOURCE_FILE...
set -eu
bin=$1 cue=$2 scratch=$3
shift 3
rm -rf "$scratch"
mkdir -p "$scratch"
bchunk "$bin" "$cue" "$scratch/track" >/dev/null
for pair in "$@"; do
    disc_path=${pair%%=*}
    source=${pair#*=}
    iso-read -i "$scratch/track01.iso" -e "$disc_path" -o "$scratch/file" >/dev/null
    cmp "$scratch/file" "$source"
done
test -f "$scratch/track02.cdr" && test -f "$scratch/track03.cdr"
# the 0.5 s tone: 22050 frames of 4 bytes, padded to whole sectors
test "$(wc -c < "$scratch/track03.cdr")" -eq $(( (88200 + 2351) / 2352 * 2352 ))
rm -rf "$scratch"
echo "1 passed, 0 failed"
