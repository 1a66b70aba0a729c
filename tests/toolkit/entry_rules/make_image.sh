#!/usr/bin/env bash
# Remakes the test image from image.c, once by clang and once by GCC for the PSP's CPU: image.bin
# and image.map from clang's build, image_gcc.bin and image_gcc.map from GCC's. Each is linked by
# ld.lld at the addresses of image.ld, the bytes of each routine, of the constant pool and of the
# small data taken out by llvm-objcopy. A map lists "section address size" per section, in the
# order their bytes follow each other in the .bin, then "symbol address 0" for each routine and
# for _gp (the small-data base GCC's code reads through).
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
source ../../support/gcc_object.sh
clang -target mipsel-unknown-linux-gnu -march=mips2 -msingle-float -O2 -fno-pic -mno-abicalls -G0 -c image.c -o "$tmp/image.o"
# -fno-toplevel-reorder: the routines of one section in the source's order, as the test lays
# runs_on_next right after runs_on_caller.
gcc_object image.c "$tmp/image_gcc.o" -fno-toplevel-reorder
for out in image image_gcc; do
    ld.lld -m elf32ltsmip --entry=0 -T image.ld "$tmp/$out.o" -o "$tmp/$out.elf"
    : > "$out.map"
    : > "$out.bin"
    llvm-objdump -h "$tmp/$out.elf" | awk '$2 ~ /^\.(text\.|rodata|sdata)/ && $3 != "00000000" { print $2, "0x" $4, "0x" $3 }' |
        while read -r name addr size; do
            llvm-objcopy -O binary --only-section="$name" "$tmp/$out.elf" "$tmp/part.bin"
            cat "$tmp/part.bin" >> "$out.bin"
            echo "$name $addr $size" >> "$out.map"
        done
    llvm-nm "$tmp/$out.elf" | awk '$2 ~ /^[TtAa]$/ && $3 !~ /^[.$]/ && ($3 !~ /^_/ || $3 == "_gp") { print $3, "0x" $1, "0x0" }' \
        >> "$out.map"
done
