#!/usr/bin/env bash
# Remakes counted_bytes.inc from counted.c with counted_data.c, each pair compiled for the PSP's
# CPU (MIPS II, a single-precision FPU) twice: by clang (-G 0) and by GCC (-G 8, likely branches,
# jump tables on; its assembler's note on odd single registers, which the PSP's FPU has, silenced),
# each build linked by ld.lld as a module laid out from relative 0 of the image
# (code, then constants, literals and small data) and dumped by llvm-objcopy as raw bytes. The
# build only reads the .inc; run this after changing a source.
set -euo pipefail
cd "$(dirname "$0")"
OUT=counted_bytes.inc
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
CLANG_FLAGS=(-target mipsel-unknown-linux-gnu -march=mips2 -msingle-float -O2 -fno-pic -mno-abicalls -G 0 -ffreestanding
             -fno-builtin -mno-check-zero-division -ffp-contract=off -fno-math-errno)
source ../../support/gcc_object.sh
# -msingle-float: the fixture's float code, for the PSP's single-precision FPU as in the clang build.
GCC_ADD=(-msingle-float)
SYMS=(--defsym=cf_helper=0x08818000)
# The image's base is 0x08810000: code from relative 0x100, constants at 0x2000, literals at
# 0x2800, small data at 0x3000 (gp at 0x3000 + 0x7FF0), other data at 0x4000.
cat >"$TMP/counted.ld" <<LD
SECTIONS {
  .text 0x08810100 : SUBALIGN(4) { *(.text*) }
  .rodata 0x08812000 : SUBALIGN(4) { *(.rodata*) }
  .lit4 0x08812800 : SUBALIGN(4) { *(.lit4) }
  .sdata 0x08813000 : SUBALIGN(4) { *(.sdata*) *(.sbss*) }
  .data 0x08814000 : SUBALIGN(4) { *(.data*) *(.bss*) *(COMMON) }
  _gp = 0x0881AFF0;
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.mdebug*) *(.gnu.attributes) *(.note*) }
}
LD
clang "${CLANG_FLAGS[@]}" -c counted.c -o "$TMP/counted_clang.o"
clang "${CLANG_FLAGS[@]}" -c counted_data.c -o "$TMP/counted_data_clang.o"
gcc_object counted.c "$TMP/counted_gcc.o" "${GCC_ADD[@]}"
gcc_object counted_data.c "$TMP/counted_data_gcc.o" "${GCC_ADD[@]}"
for cc in clang gcc; do
    ld.lld -m elf32ltsmip -static --entry=0 --no-warn-mismatch -T "$TMP/counted.ld" "${SYMS[@]}" "$TMP/counted_$cc.o" \
        "$TMP/counted_data_$cc.o" -o "$TMP/$cc.elf"
    for s in text rodata lit4 sdata data; do
        llvm-objcopy -O binary --only-section=.$s "$TMP/$cc.elf" "$TMP/$cc.$s.bin" 2>/dev/null || : >"$TMP/$cc.$s.bin"
    done
    llvm-nm "$TMP/$cc.elf" >"$TMP/$cc.nm"
done
python3 - "$TMP" >"$OUT" <<'PY'
import struct, sys
tmp = sys.argv[1]
print('// Made by make_bytes.sh from counted.c and counted_data.c; do not edit.')
for cc in ('clang', 'gcc'):
    for sec, at in (('text', 0x08810100), ('rodata', 0x08812000), ('lit4', 0x08812800), ('sdata', 0x08813000), ('data', 0x08814000)):
        data = open(f'{tmp}/{cc}.{sec}.bin', 'rb').read()
        data += b'\0' * (-len(data) % 4)
        words = struct.unpack(f'<{len(data) // 4}I', data)
        print(f'constexpr u32 counted_{cc}_{sec}_at = 0x{at:08X}u;')
        print(f'constexpr u32 counted_{cc}_{sec}[] = {{' + ('' if words else '0u'))
        for k in range(0, len(words), 6):
            print('    ' + ', '.join(f'0x{w:08X}u' for w in words[k:k + 6]) + ',')
        print('};')
        print(f'constexpr u32 counted_{cc}_{sec}_words = {len(words)}u;')
    print(f'constexpr u32 counted_{cc}_gp = 0x0881AFF0u;')
    for line in open(f'{tmp}/{cc}.nm'):
        parts = line.split()
        if len(parts) != 3 or parts[2].startswith(('.', '$', '_')):
            continue
        addr, kind, name = parts
        if kind in 'Tt':
            print(f'constexpr u32 counted_{cc}_fn_{name} = 0x{int(addr, 16):08X}u;')
        elif kind in 'DdBbGgSsRr':
            print(f'constexpr u32 counted_{cc}_at_{name} = 0x{int(addr, 16):08X}u;')
PY
echo "wrote $OUT"
