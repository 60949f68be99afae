#!/bin/sh
# Builds a test disc image NAME.bin / NAME.cue in OUT from folders of files,
# an optional boot program (stored as "VRNU_401.27") and optional CD audio
# tracks. The ISO 9660 image comes from genisoimage with fixed dates so the
# disc is the same byte for byte on every build; disc_writer then lays it out
# as raw Mode 2 sectors and appends the audio.
#
#   make_test_disc.sh OUT NAME DISC_WRITER BOOT_EXE|- [FOLDER...] [-- AUDIO...]
# AUDIO: "tone:FREQUENCY:SECONDS" (made by sox) or any file sox reads.
set -eu
out=$1 name=$2 writer=$3 boot=$4
shift 4
stage="$out/$name.stage"
rm -rf "$stage"
mkdir -p "$stage"
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    cp -R "$1/." "$stage/"
    shift
done
[ $# -gt 0 ] && shift
[ "$boot" != "-" ] && cp "$boot" "$stage/VRNU_401.27"
find "$stage" -exec touch -h -d '2000-01-01 00:00:00 UTC' {} +
TZ=UTC faketime '2000-01-01 00:00:00' genisoimage -quiet -sectype xa1 -XA -iso-level 1 -no-pad \
    -V QEL_TEST -o "$out/$name.xa" "$stage"
raws=""
n=0
for audio in "$@"; do
    n=$((n + 1))
    raw="$out/$name.audio$n.raw"
    case "$audio" in
    tone:*)
        frequency=$(echo "$audio" | cut -d: -f2)
        seconds=$(echo "$audio" | cut -d: -f3)
        sox -R -D -n -r 44100 -c 2 -b 16 -e signed-integer -L -t raw "$raw" synth "$seconds" sine "$frequency" vol 0.5
        ;;
    *)
        sox -R -D "$audio" -r 44100 -c 2 -b 16 -e signed-integer -L -t raw "$raw"
        ;;
    esac
    raws="$raws $raw"
done
# shellcheck disable=SC2086
"$writer" "$out/$name.xa" "$out/$name.bin" "$out/$name.cue" $raws
rm -rf "$stage" "$out/$name.xa" $raws
