#!/usr/bin/env bash
# Remakes rows_bytes.inc from rows.c with rows_data.c, three times: as it is (rows), with ROWS_VARIANT
# (variant) and with ROWS_SECOND_SLOT (second). Each build is compiled by clang (through its
# assembly, see below) for little-endian MIPS II with a single-precision FPU (as the PSP's CPU),
# without shrink-wrapping (each routine opens its frame first), one section per routine and per
# object; linked by ld.lld with the routines of a known entry at the game's addresses, the container
# file's scale at the game's address of it, the other routines, constants and variables in sections
# of their own, and what the routines call or write outside these bytes at fixed addresses (the
# game's, where it knows them); and dumped by llvm-objcopy as raw words. Then rows_gcc_bytes.inc, the
# same names for the same three builds compiled by GCC (likely branches, small data through gp, jump
# tables on), linked the same way but for its small data: the constants, the float literals and the
# small variables lie in .sdata and .sbss around gp, the container file's scale first in .sdata at
# the game's address of it, then rows.c's literals, then (at a place of their own, so that they
# stay there in every build) rows_data.c's small objects, the descriptors whose addresses the code
# hands on last: to the analysis an object whose address is taken may reach on to the next one;
# .sbss where no data row of the game has a known address, gp reaching both. The build only reads the .inc files; run this after changing a source.
set -euo pipefail
cd "$(dirname "$0")"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
FLAGS=(-march=mips2 -msingle-float -O2 -fno-pic -mno-abicalls -ffreestanding -fno-builtin -mno-check-zero-division
       -ffp-contract=off -fno-math-errno -ffunction-sections -fdata-sections)
CLANG=(clang -target mipsel-unknown-linux-gnu "${FLAGS[@]}" -G 0 -mllvm -enable-shrink-wrap=false)
source ../../support/gcc_object.sh
# -msingle-float: the fixture's float code, for the PSP's single-precision FPU as in the clang build.
# -ffunction-sections: each routine in a section of its own, which the link places by name.
# -fdata-sections: each datum in a section of its own, as the link places it.
GCC=(gcc_mips -msingle-float -ffunction-sections -fdata-sections)
SYMS=(--defsym=owner_bound_node_ctor=0x08A0C000 --defsym=registry_find=0x0882E4A8 --defsym=param_get_float=0x089D5514
      --defsym=param_get_word=0x089D5574 --defsym=tree_destroy=0x08BD234C --defsym=stat_list_free=0x08A0C040
      --defsym=operator_delete_array=0x08A0C080 --defsym=operator_new=0x08A0C0C0
      --defsym=type_id_register3=0x08AD9550 --defsym=type_id_register4=0x08AD95F4
      --defsym=vehicle_b_create=0x08A0C100 --defsym=vehicle_b_companion_create=0x08A0C140
      --defsym=vehicle_state_schema_create=0x08A0C180 --defsym=capture_post_create=0x08A0C1C0
      --defsym=id_table_init=0x08BDE144 --defsym=id_table_destroy=0x08A0C200
      --defsym=bounds_box_ctor=0x0886851C --defsym=shape_base_ctor=0x08867840
      --defsym=hub_resources_load=0x08A0C240 --defsym=ui_entry_size_set=0x08A0C280 --defsym=voice_queue_flush=0x08A0C2C0
      --defsym=turn_hub_views_reset=0x08A0C300 --defsym=turn_hub_pick_own_object=0x08A0C340
      --defsym=board_view_destroy=0x08A0C380 --defsym=board_view_ctor=0x08A0C3C0
      --defsym=node_link_begin=0x08A0C400 --defsym=link_node_replica_visit_all=0x08A0C440
      --defsym=render_ctx_set_aspect_scale=0x0882F8D0 --defsym=render_ctx_build_view=0x0882FE08
      --defsym=map_camera_create=0x08A0C480 --defsym=map_camera_track=0x08A0C4C0 --defsym=map_camera_snap=0x08A0C500
      --defsym=board_view_clear=0x08A0C540 --defsym=hash_path=0x08849BC0 --defsym=ui_object_dismiss=0x088B6870
      --defsym=ui_object_find=0x088B62AC --defsym=board_sources_create=0x08A0C580 --defsym=board_elements_create=0x08A0C5C0
      --defsym=overlay_hub=0x08A0C600
      --defsym=stat_container_colours=0x08DD9540 --defsym=stat_tree_container=0x08DD95E0
      --defsym=stat_list_container=0x08DD9604 --defsym=stat_container_tail=0x08DD95D0 --defsym=shape_slot_boxes=0x08DDCAC4
      --defsym=shape_base_vtable=0x08C2D000 --defsym=bounds_box_vtable=0x08C2D040)
DISCARD='*(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.mdebug*) *(.gnu.attributes) *(.note.GNU-stack)'
cat >"$TMP/clang.ld" <<LD
SECTIONS {
  .text.fx 0x089D42B4 : { *(.text.fx_beam_ctor) }
  .text.stats 0x089F5380 : { *(.text.container_file_statics) }
  .text 0x08A98000 : SUBALIGN(4) { *(.text*) }
  .rodata.scale 0x08C215E0 : { *(.rodata.stat_container_colour_scale) }
  .rodata 0x08C64000 : SUBALIGN(4) { *(.rodata*) *(.lit4) }
  .data 0x08C66000 : SUBALIGN(4) { *(.sdata*) *(.data*) *(.sbss*) *(.bss*) *(COMMON) }
  /DISCARD/ : { $DISCARD }
}
LD
cat >"$TMP/gcc.ld" <<LD
SECTIONS {
  .text.fx 0x089D42B4 : { *(.text.fx_beam_ctor) }
  .text.stats 0x089F5380 : { *(.text.container_file_statics) }
  .text 0x08A98000 : SUBALIGN(4) { *(.text*) }
  .sdata 0x08C215E0 : SUBALIGN(4) {
    *(.sdata.stat_container_colour_scale) *(.sdata) *(.lit4)
    . = 0x08C215E0 + 0x200;
    *(EXCLUDE_FILE(*_data.o) .sdata.*) *(.sdata.stat_* .sdata.vehicle_* .sdata.shape_* .sdata.capture_*) *(.sdata.*)
  }
  .sbss 0x08C2E000 : SUBALIGN(4) { *(.sbss*) *(.scommon) }
  _gp = 0x08C215E0 + 0x7FF0;
  .rodata 0x08C64000 : SUBALIGN(4) { *(.rodata*) }
  .data 0x08C66000 : SUBALIGN(4) { *(.data*) *(.bss*) *(COMMON) }
  /DISCARD/ : { $DISCARD }
}
LD
builds() {  # builds clang|gcc OUT: the three builds by that compiler, written to OUT
local cc=$1 out=$2 name flag build s
local -a compiler sections
if [ "$cc" = clang ]; then
    compiler=("${CLANG[@]}")
    sections=(text.fx text.stats text rodata.scale rodata data)
else
    compiler=("${GCC[@]}")
    sections=(text.fx text.stats text sdata sbss rodata data)
fi
for build in rows:"" variant:-DROWS_VARIANT second:-DROWS_SECOND_SLOT; do
    name=${build%%:*}
    flag=${build#*:}
    # The PSP's compiler hands a second float argument in f13, as GCC does for a single-precision
    # FPU; clang's o32 calls hand it in f14. In the two routines that hand two floats (to
    # ui_entry_size_set and render_ctx_build_view), where f14 is only that argument, the register
    # is renamed in clang's assembly before it is assembled.
    "${compiler[@]}" $flag -S rows.c -o "$TMP/$name.s"
    if [ "$cc" = clang ]; then
        awk '/^(turn_hub_enter_map|board_view_start):/ { two = 1 } /^\t\.end\t/ { two = 0 } two { gsub(/\$f14/, "$f13") } { print }' \
            "$TMP/$name.s" >"$TMP/$name.psp.s"
        if [ $(($(grep -c 'f13' "$TMP/$name.psp.s") - $(grep -c 'f13' "$TMP/$name.s"))) != 2 ]; then
            echo "rows.c: the second float arguments are not the two expected" >&2
            exit 1
        fi
    else
        cp "$TMP/$name.s" "$TMP/$name.psp.s"
    fi
    "${compiler[@]}" -c "$TMP/$name.psp.s" -o "$TMP/$name.o"
    "${compiler[@]}" -c rows_data.c -o "$TMP/${name}_data.o"
    ld.lld -m elf32ltsmip -static --entry=0 -T "$TMP/$cc.ld" "${SYMS[@]}" "$TMP/${name}_data.o" "$TMP/$name.o" -o "$TMP/$name.elf"
    for s in "${sections[@]}"; do
        llvm-objcopy -O binary --only-section=.$s "$TMP/$name.elf" "$TMP/$name.$s.bin"
    done
    llvm-nm "$TMP/$name.elf" >"$TMP/$name.nm"
    llvm-objdump -h "$TMP/$name.elf" >"$TMP/$name.sections"
    llvm-objdump -d --no-show-raw-insn "$TMP/$name.elf" >&2
done
# rows_data.c's objects stay where they were in every build (they are linked first).
for name in variant second; do
    if ! cmp -s <(llvm-nm "$TMP/rows_data.o" | awk '$2 ~ /[DdBbRrGgSs]/ { print $3 }' | while read -r o; do grep " $o\$" "$TMP/rows.nm"; done) \
                <(llvm-nm "$TMP/rows_data.o" | awk '$2 ~ /[DdBbRrGgSs]/ { print $3 }' | while read -r o; do grep " $o\$" "$TMP/$name.nm"; done); then
        echo "rows_data.c: its objects moved in the $name build" >&2
        exit 1
    fi
done
python3 - "$TMP" "$cc" "${sections[@]}" >"$out" <<'PY'
import struct, sys
tmp, cc, sections = sys.argv[1], sys.argv[2], sys.argv[3:]
print(f'// Generated by make_bytes.sh from rows.c with rows_data.c, built by {"clang" if cc == "clang" else "GCC"}, as it is (rows), with ROWS_VARIANT')
print('// (variant) and with ROWS_SECOND_SLOT (second): do not edit. Each build: its sections (name,')
print('// address, little-endian words), then the addresses of its routines and objects.')
for build in ('rows', 'variant', 'second'):
    heads, sizes = {}, {}
    for line in open(f'{tmp}/{build}.sections'):
        f = line.split()
        if len(f) >= 5 and f[0].isdigit():
            heads[f[1]] = int(f[3], 16)
            sizes[f[1]] = int(f[2], 16)
    for s in sections:
        data = open(f'{tmp}/{build}.{s}.bin', 'rb').read()
        data += b'\0' * (sizes['.' + s] - len(data))  # a section without bytes in the file (.sbss) holds zeros
        data += b'\0' * (-len(data) % 4)
        words = struct.unpack(f'<{len(data) // 4}I', data)
        print(f'constexpr u32 {build}_{s.replace(".", "_")}[] = {{')
        for k in range(0, len(words), 6):
            print('    ' + ', '.join(f'0x{w:08X}u' for w in words[k:k + 6]) + ',')
        print('};')
    print(f'constexpr RowsSection {build}_sections[] = {{')
    for s in sections:
        v = f'{build}_{s.replace(".", "_")}'
        print(f'    {{".{s}", 0x{heads["." + s]:08X}u, {v}, (u32)std::size({v})}},')
    print('};')
    gp = 0
    for line in open(f'{tmp}/{build}.nm'):
        f = line.split()
        if len(f) == 3 and f[2] == '_gp':
            gp = int(f[0], 16)
        elif len(f) == 3 and f[1] in 'TtDdBbRrGgSs' and not f[2].startswith(('.', '$')):
            print(f'constexpr u32 {build}_at_{f[2]} = 0x{int(f[0], 16):08X}u;')
    # The small-data base the module gives: the linker's where the code reads small data through
    # gp (GCC's), else none.
    print(f'constexpr u32 {build}_gp = 0x{gp if cc == "gcc" else 0:08X}u;')
PY
echo "wrote $out" >&2
}
builds clang rows_bytes.inc
builds gcc rows_gcc_bytes.inc
