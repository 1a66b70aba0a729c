#!/usr/bin/env bash
# Remakes the test image from image.c, once by clang and once by GCC for the PSP's CPU (MIPS II):
# image.bin and image.map from clang's build, image_gcc.bin and image_gcc.map from GCC's. Each is
# linked by ld.lld at the addresses of image.ld, the bytes of each routine taken out by
# llvm-objcopy. A map lists "section address size" per section, in the order their bytes follow
# each other in the .bin.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
source ../../support/gcc_object.sh
clang -target mipsel-unknown-linux-gnu -march=mips2 -msingle-float -O2 -fno-pic -mno-abicalls -G 0 -ffreestanding \
    -fno-builtin -mno-check-zero-division -ffp-contract=off -fno-math-errno -c image.c -o "$tmp/image.o"
# Each copy of x has a section of its own, which keeps GCC from folding the two into one.
gcc_object image.c "$tmp/image_gcc.o"
for out in image image_gcc; do
    ld.lld -m elf32ltsmip --entry=0 -T image.ld "$tmp/$out.o" -o "$tmp/$out.elf"
    : > "$out.map"
    : > "$out.bin"
    llvm-objdump -h "$tmp/$out.elf" | awk '$2 ~ /^\.text\./ { print $2, "0x" $4, "0x" $3 }' | while read -r name addr size; do
        llvm-objcopy -O binary --only-section="$name" "$tmp/$out.elf" "$tmp/part.bin"
        cat "$tmp/part.bin" >> "$out.bin"
        echo "$name $addr $size" >> "$out.map"
    done
done
