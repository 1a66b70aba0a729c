#!/bin/sh
# Remakes image.bin and image.map from image.c: clang for the PSP's CPU (MIPS II), linked by
# ld.lld at the addresses of image.ld, the bytes of each routine taken out by llvm-objcopy.
# image.map lists "section address size" per section, in the order their bytes follow each
# other in image.bin.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
clang -target mipsel-unknown-linux-gnu -march=mips2 -msingle-float -O2 -fno-pic -mno-abicalls -G 0 -ffreestanding \
    -fno-builtin -mno-check-zero-division -ffp-contract=off -fno-math-errno -c image.c -o "$tmp/image.o"
ld.lld -m elf32ltsmip -T image.ld "$tmp/image.o" -o "$tmp/image.elf"
: > image.map
: > image.bin
llvm-objdump -h "$tmp/image.elf" | awk '$2 ~ /^\.text\./ { print $2, "0x" $4, "0x" $3 }' | while read -r name addr size; do
    llvm-objcopy -O binary --only-section="$name" "$tmp/image.elf" "$tmp/part.bin"
    cat "$tmp/part.bin" >> image.bin
    echo "$name $addr $size" >> image.map
done
