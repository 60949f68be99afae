#!/bin/sh
# Seeds of the fuzz targets: the test discs' sheets, the start of their images
# (system area, volume descriptors, path tables and folders), the test
# programs' executables, and what fuzz_seeds writes.
set -eu
seeder=$1 seeds=$2 discs=$3 guests=$4
rm -rf "$seeds"
mkdir -p "$seeds/cue" "$seeds/iso" "$seeds/exe"
"$seeder" "$seeds"
cp "$discs"/*.cue "$seeds/cue/"
for image in "$discs"/testdisc.bin "$discs"/cdtest.bin "$discs"/shell_frames.bin; do
    head -c 188160 "$image" > "$seeds/iso/$(basename "$image" .bin)"
done
cp "$guests"/*.exe "$seeds/exe/"
