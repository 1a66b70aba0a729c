#!/usr/bin/env bash
# Remakes call_order_bytes.inc from call_order.c and callees.c, compiled for the PSP's CPU (MIPS II, a
# single-precision FPU) twice: by clang (-G 0) and by GCC (-G 8, likely branches, jump tables on,
# its default block order; its assembler's note on odd single registers, which the PSP's FPU has,
# silenced), each linked by ld.lld as a module laid out from relative 0x100 of the image (code,
# then small data and data) and dumped by llvm-objcopy as raw bytes. The build only reads the
# .inc; run this after changing a source.
set -euo pipefail
cd "$(dirname "$0")"
OUT=call_order_bytes.inc
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
CLANG_FLAGS=(-target mipsel-unknown-linux-gnu -march=mips2 -msingle-float -O2 -fno-pic -mno-abicalls -G 0 -ffreestanding
             -fno-builtin)
source ../../support/gcc_object.sh
# The image's base is 0x08810000: code from relative 0x100, small data at 0x3000 (gp at 0x3000 +
# 0x7FF0), other data at 0x4000.
cat >"$TMP/call_order.ld" <<LD
SECTIONS {
  .text 0x08810100 : SUBALIGN(4) { *(.text*) }
  .sdata 0x08813000 : SUBALIGN(4) { *(.sdata*) *(.sbss*) }
  .data 0x08814000 : SUBALIGN(4) { *(.data*) *(.bss*) *(COMMON) }
  _gp = 0x0881AFF0;
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.mdebug*) *(.gnu.attributes) *(.note*) *(.rodata*) }
}
LD
clang "${CLANG_FLAGS[@]}" -c call_order.c -o "$TMP/clang.o"
clang "${CLANG_FLAGS[@]}" -c callees.c -o "$TMP/clang_callees.o"
gcc_object call_order.c "$TMP/gcc.o"
gcc_object callees.c "$TMP/gcc_callees.o"
for cc in clang gcc; do
    ld.lld -m elf32ltsmip -static --entry=0 --no-warn-mismatch -T "$TMP/call_order.ld" "$TMP/$cc.o" "$TMP/${cc}_callees.o" -o "$TMP/$cc.elf"
    for s in text sdata data; do
        llvm-objcopy -O binary --only-section=.$s "$TMP/$cc.elf" "$TMP/$cc.$s.bin" 2>/dev/null || : >"$TMP/$cc.$s.bin"
    done
    llvm-nm "$TMP/$cc.elf" >"$TMP/$cc.nm"
    [ -n "${DUMP:-}" ] && mipsel-linux-gnu-objdump -d "$TMP/$cc.elf" >"$DUMP.$cc"
done
python3 - "$TMP" >"$OUT" <<'PY'
import struct, sys
tmp = sys.argv[1]
print('// Made by make_bytes.sh from call_order.c and callees.c; do not edit.')
for cc in ('clang', 'gcc'):
    for sec, at in (('text', 0x08810100), ('sdata', 0x08813000), ('data', 0x08814000)):
        data = open(f'{tmp}/{cc}.{sec}.bin', 'rb').read()
        data += b'\0' * (-len(data) % 4)
        words = struct.unpack(f'<{len(data) // 4}I', data)
        print(f'constexpr u32 call_order_{cc}_{sec}_at = 0x{at:08X}u;')
        print(f'constexpr u32 call_order_{cc}_{sec}[] = {{' + ('' if words else '0u'))
        for k in range(0, len(words), 6):
            print('    ' + ', '.join(f'0x{w:08X}u' for w in words[k:k + 6]) + ',')
        print('};')
        print(f'constexpr u32 call_order_{cc}_{sec}_words = {len(words)}u;')
    print(f'constexpr u32 call_order_{cc}_gp = 0x0881AFF0u;')
    for line in open(f'{tmp}/{cc}.nm'):
        parts = line.split()
        if len(parts) != 3 or parts[2].startswith(('.', '$', '_')):
            continue
        addr, kind, name = parts
        if kind in 'Tt':
            print(f'constexpr u32 call_order_{cc}_fn_{name} = 0x{int(addr, 16):08X}u;')
        elif kind in 'DdBbGgSs':
            print(f'constexpr u32 call_order_{cc}_at_{name} = 0x{int(addr, 16):08X}u;')
PY
echo "wrote $OUT"
