#!/bin/sh
# Fails when a guest program holds an instruction newer than MIPS I: the
# disassembler shows those as .word when told the processor is an R3000.
set -eu
elf=$1
bad=$(mipsel-linux-gnu-objdump -d -m mips:3000 "$elf" | grep -P '^\s*[0-9a-f]+:\s+[0-9a-f]{8}\s+\.word' || true)
if [ -n "$bad" ]; then
    echo "$elf: instructions outside MIPS I:" >&2
    echo "$bad" >&2
    exit 1
fi
