#!/usr/bin/env bash
# Remakes image_rules_bytes.inc from camera_init.c, cases.c, rows.c, fx_beam_ctor.c, tunables.c,
# psp_forms.s, forms.c, forms_psp.s, vcall.c, vcall_psp.s, handed.c, fresh.c, light_select.c,
# console_view.c, statics.c, beside.c, constant_operand.c, constant_operand_psp.s, stores.c,
# small_data.c with small_data_far.c, globals.c with globals_gp.c, console_start.c, ui_start.c, places.c,
# descriptors.c, untraced.c, camera_follow.c, unsure.c, beam_places.c (twice), session_names.c (four times),
# level_start.c, small_data_forms.c (its readers with each of four writers), small_data_large.c
# (built with -G 16, and its writer of another file with -G 0), node_moving.c, small_data_indexed.c
# with small_data_indexed_gcc.s (a store in GCC's order, assembled by clang's assembler), download_done.c,
# registrations.c (as it is and with each of REG_SUPPLY_TWICE, REG_SIDE_LOADED and REG_HOME_APART), fills.c
# with fills_data.c (with a list of constructors), budget.c: each
# compiled for the PSP's CPU (clang for little-endian MIPS with a single-precision FPU, as the
# Allegrex has: MIPS32r2 for the first six, MIPS II for the others),
# linked by ld.lld at the addresses the tests use, and dumped by llvm-objcopy as raw bytes. The
# build only reads the .inc; run this after changing a source.
set -euo pipefail
cd "$(dirname "$0")"
OUT=image_rules_bytes.inc
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
CFLAGS=(-target mipsel-unknown-linux-gnu -march=mips32r2 -O2 -fno-pic -mno-abicalls -msingle-float)
MIPS2_CFLAGS=(-target mipsel-unknown-linux-gnu -march=mips2 -msingle-float -O2 -fno-pic -mno-abicalls -G 0 -ffreestanding
              -fno-builtin -mno-check-zero-division -ffp-contract=off -fno-math-errno)
# Addresses of what the routines call or read, outside the bytes checked in.
SYMS=(--defsym=quat_identity=0x08C30000 --defsym=vec3_zero=0x08C30010 --defsym=mat3_identity=0x08C30020
      --defsym=memset=0x08B80000 --defsym=camera_read_properties=0x089D6400 --defsym=camera_set_viewer=0x089D6500
      --defsym=rules_helper=0x08A01000 --defsym=rules_global_value=0x08C2B000
      --defsym=flag_set=0x08A0A000 --defsym=fog_toggle=0x08A0A100 --defsym=draw_rigid=0x08A0A200
      --defsym=param_float=0x08A0A300 --defsym=sphere_visible=0x08A0A400 --defsym=view_select=0x08A0A500
      --defsym=draw_text=0x08A0A600 --defsym=curve_assign=0x08A0A700 --defsym=world_transform=0x08A0A800
      --defsym=view_count=0x08C2E000 --defsym=line_count=0x08C2E004 --defsym=view_eyes=0x08C30100 --defsym=lines=0x08C30200
      --defsym=owner_bound_node_ctor=0x089D0000 --defsym=registry_find=0x08B90000 --defsym=param_get_float=0x089D5514
      --defsym=rules_fill=0x08A01100 --defsym=text_out=0x08A0A900 --defsym=event_base=0x08A0AA00
      --defsym=console_float=0x08A0AB00 --defsym=tune_unloaded=0x08C2F000
      --defsym=console_add_bool=0x088C87C4 --defsym=console_add_float=0x088C8884 --defsym=tune_names=0x08C33000
      --defsym=tune_on=0x08C33100 --defsym=forms_helper=0x08A0AC00 --defsym=register_handler=0x08A0AD00
      --defsym=find_by_hash=0x08A0AE00 --defsym=bbox_tree_query=0x08846DD4 --defsym=libc_qsort=0x08B82A10
      --defsym=light_offer_dynamic=0x08A0AF00 --defsym=light_candidates=0x08C745A0 --defsym=light_candidate_count=0x08C7459C
      --defsym=light_darkening=0x08C746C0 --defsym=light_element_count=0x08C36000 --defsym=light_skip_static_only=0x08C36004
      --defsym=light_query_box=0x08C36008 --defsym=light_query_point=0x08C3600C --defsym=light_tree=0x08C36010
      --defsym=operator_new=0x08A0B000 --defsym=operator_delete=0x08A0B200 --defsym=idmap_acquire_by_name=0x08854F88 --defsym=idmap_flush_dirty=0x088552E0
      --defsym=console_lines_reset=0x08A0B100 --defsym=screen_height=0x08CAB224
      --defsym=console_background_sprite=0x08C36E00 --defsym=console_edit_text=0x08C36E80 --defsym=font_line_height=0x08A0C200
      --defsym=sprite2d_set_uv_rect=0x08903BDC --defsym=text_draw_printf_wide=0x088FFDD0 --defsym=idmap_current_bank=0x08C6FB28 --defsym=console_view_kept=0x08C36014
      --defsym=vcall_focus=0x08C36018 --defsym=fresh_delta=0x08C3601C --defsym=fresh_other_delta=0x08C36020
      --defsym=handed_records=0x08C36100 --defsym=handed_descs=0x08C36200 --defsym=handed_not_code=0x08C36300
      --defsym=statics_register=0x08A0B300 --defsym=statics_unregister=0x08A0B400 --defsym=statics_records=0x08C36400
      --defsym=statics_rate=0x08C36500 --defsym=console_add_int=0x088C87FC --defsym=settings_float=0x08A0B500
      --defsym=beside_global=0x08C36600 --defsym=opany_points=0x08C36700 --defsym=memcpy=0x08B80100
      --defsym=stores_control_base=0x08A0B600 --defsym=stores_button_table=0x08C36800
      --defsym=render_console_register=0x0882EED8 --defsym=objects_b_console_register=0x08A0B700
      --defsym=text_zone_register_console=0x08A0B800 --defsym=objects_c_console_register_b=0x08A0B900
      --defsym=glob_node_free=0x08A0BA00 --defsym=glob_pair_query=0x08A0BB00
      --defsym=ui_start_group_find=0x08A0BC00 --defsym=ui_start_file_load=0x08A0BD00 --defsym=text_printf=0x08851E70
      --defsym=places_known_word=0x08C01D74 --defsym=places_actions=0x08BFED68
      --defsym=places_relro=0x08C4A100 --defsym=places_plain=0x08C4A000
      --defsym=type_id_register4=0x08AD95F4 --defsym=desc_records=0x08C36900
      --defsym=param_get_ref=0x08A0BE00 --defsym=param_get_word=0x08A0BE40 --defsym=param_get_int=0x08A0BE80
      --defsym=controllable_lookup=0x08A0BEC0 --defsym=camera_owner_find=0x08A0BF00 --defsym=camera_ease=0x08A0BF40
      --defsym=camera_anchor_point=0x08A0BF80 --defsym=camera_arm_point=0x08A0BFC0 --defsym=owner_velocity=0x08A0C000
      --defsym=camera_sweep=0x08A0C040 --defsym=frame_time=0x08C36A00 --defsym=follow_threshold=0x08C36A04
      --defsym=deceleration=0x08C36A08 --defsym=speed_factor_min=0x08C36A0C --defsym=effect_create=0x0891E27C
      --defsym=console_add_int_1=0x088C87FC --defsym=console_add_int_2=0x088C8840 --defsym=console_add_string=0x088C88C4
      --defsym=console_add_command_kind2=0x088C8698 --defsym=console_set_help=0x088C8958 --defsym=session_command=0x08A0C080
      --defsym=session_values=0x08C36C00
      --defsym=lvl_idset32_step=0x08A0C080 --defsym=lvl_idset32_full_pass=0x08A0C0C0 --defsym=lvl_set_state_bit=0x08A0C100
      --defsym=lvl_game_objects=0x08C36B00 --defsym=lvl_shared_objects=0x08C36B10 --defsym=lvl_sync_objects=0x08C36B20
      --defsym=lvl_sweep_request=0x08C36B40 --defsym=lvl_schedule=0x08C36B80
      --defsym=placed_touch=0x08A0C140 --defsym=placed_notify=0x08A0C180
      --defsym=download_progress=0x08CA4A4C --defsym=download_busy=0x08CA4A49 --defsym=download_result=0x08CA4A50
      --defsym=download_data=0x08CA4A54 --defsym=download_size=0x08CA4A58 --defsym=net_free_through_hook=0x08A0C1C0
      --defsym=type_id_register3=0x08AD9550 --defsym=reg_records_a=0x08C6C000 --defsym=reg_records_b=0x08C6C800
      --defsym=reg_tables=0x08C6D000 --defsym=reg_table_init=0x08A0C240
      --defsym=box_build=0x08A0C300 --defsym=shared_call=0x08A0C340 --defsym=self_call=0x08A0C380
      --defsym=glob_fire_id=0x08A0C400 --defsym=glob_fire_base=0x08A0C440
      --defsym=vcall_read_word=0x08A0C480 --defsym=vcall_make_plain=0x08A0C4C0 --defsym=vcall_made_hook=0x08C36024
      --defsym=fills_colours=0x08C36F00 --defsym=fills_other_colours=0x08C36F40 --defsym=fills_table=0x08C36F80
      --defsym=fills_cleared=0x08C36FC0
      --defsym=fills_boxes=0x08C36D00 --defsym=fills_default_box=0x08C36D80)

source ../../support/gcc_object.sh
# GCC takes gcc_object.sh's flags and these, each for the sources named (without any one of them
# the script or some of the GCC cases fail):
# -msingle-float: their float code, for the PSP's single-precision FPU as in the clang build;
# -ffreestanding: camera_init.c's copies and fills.c's calls to memset stay as written (GCC,
#   taking the C library's routines as known, would rewrite them and the fills' factors be lost);
# -fno-math-errno: camera_follow.c's square roots stay the FPU's instruction (else GCC adds a call
#   to sqrtf for the error case, which the link cannot place);
# -fno-toplevel-reorder: the routines and data in the source's order, as clang keeps them, so
#   that each lies at the entry the tests give it.
GCC_CFLAGS=(-msingle-float -ffreestanding -fno-math-errno -fno-toplevel-reorder)
ASFLAGS=(-target mipsel-unknown-linux-gnu -march=mips2 -msingle-float -mno-abicalls)

# cc COMPILER OBJECT SOURCE [FLAG...]: SOURCE compiled by clang or by GCC (gcc_mips with GCC_CFLAGS:
# MIPS II with likely branches and jump tables, as the PSP's compiler makes its code). A FLAG is r2 (clang for
# MIPS32r2 with its own small-data limit), gp8 or gp16 (small data reached through gp, up to 8 or 16
# bytes), far (no small data: every variable through its address), noshrink (clang opens each routine's
# frame at its entry; GCC's frames stay as it makes them), extern_far (GCC reaches the variables of other files through their addresses:
# those the source reads lie at the game's addresses, out of gp's reach), abi_calls (GCC takes every call as the calling
# convention has it, a callee of the same file too, as the PSP's older GCC did: no -fipa-ra, which keeps a value in a
# register the callee is known to leave alone) or a -D definition. Without
# gp8, gp16 or far, clang has no small data and GCC its usual limit of 8 bytes.
cc() {
    local compiler=$1 out=$2 src=$3
    shift 3
    local g="" r2="" noshrink="" extern_far="" abi_calls="" defs=() f
    for f in "$@"; do
        case $f in
            gp8) g=8 ;;
            gp16) g=16 ;;
            far) g=0 ;;
            r2) r2=1 ;;
            noshrink) noshrink=1 ;;
            extern_far) extern_far=1 ;;
            abi_calls) abi_calls=1 ;;
            *) defs+=("$f") ;;
        esac
    done
    if [ "$compiler" = clang ]; then
        local flags=("${MIPS2_CFLAGS[@]}")
        [ -n "$r2" ] && flags=("${CFLAGS[@]}")
        [ -n "$g" ] && [ "$g" != 0 ] && flags+=(-G "$g" -mgpopt)
        [ -n "$noshrink" ] && flags+=(-mllvm -enable-shrink-wrap=false)
        clang "${flags[@]}" "${defs[@]}" -c "$src" -o "$out"
    else
        local flags=("${GCC_CFLAGS[@]}" -G "${g:-8}")
        [ -n "$extern_far" ] && flags+=(-mno-extern-sdata)
        [ -n "$abi_calls" ] && flags+=(-fno-ipa-ra)
        gcc_mips "${flags[@]}" "${defs[@]}" -c "$src" -o "$out"
    fi
}

# link NAME OBJECT TEXT RODATA SDATA GP [INIT [CTORS]]: with INIT, a second code section .init there;
# with CTORS, the list of constructors .ctors there
link() {
    cat >"$TMP/$1.ld" <<LD
SECTIONS {
  .text $3 : SUBALIGN(4) { *(.text*) }
  .rodata $4 : SUBALIGN(4) { *(.rodata*) *(.rdata*) }
  .sdata $5 : SUBALIGN(4) { *(.lit4) *(.sdata*) *(.data*) *(.sbss*) *(.bss*) *(.scommon*) *(COMMON) }
  ${7:+.init $7 : SUBALIGN(4) { *(.init) \}}
  ${8:+.ctors $8 : SUBALIGN(4) { KEEP(*(.ctors)) \}}
  _gp = $6;
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.mdebug*) *(.gnu.attributes) *(.note*) }
}
LD
    ld.lld -m elf32ltsmip -static --entry=0 -T "$TMP/$1.ld" "${SYMS[@]}" "$2" -o "$TMP/$1.elf"
    for s in text rodata sdata init ctors; do
        llvm-objcopy -O binary --only-section=.$s "$TMP/$1.elf" "$TMP/$1.$s.bin" || : >"$TMP/$1.$s.bin"
    done
    llvm-nm "$TMP/$1.elf" >"$TMP/$1.nm"
    echo "$1 $3 $4 $5 $6 ${7:--} ${8:--}" >>"$TMP/blobs"
}
: >"$TMP/blobs"

for c in clang gcc; do
    T="$TMP/$c"
    mkdir -p "$T"
    cc $c "$T/camera.o" camera_init.c r2
    cc $c "$T/cases.o" cases.c r2
    cc $c "$T/rows_main.o" rows.c r2
    cc $c "$T/rows_tunables.o" rows.c r2 -DROWS_TUNABLES
    ld.lld -m elf32ltsmip -r "$T/rows_main.o" "$T/rows_tunables.o" -o "$T/rows.o"
    cc $c "$T/fx_beam.o" fx_beam_ctor.c r2
    cc $c "$T/tunables.o" tunables.c r2
    link camera_$c "$T/camera.o" 0x089D60A8 0x08C20000 0x08C20800 0x08C28800
    link cases_$c "$T/cases.o" 0x08A00000 0x08C22000 0x08C22800 0x08C2A800
    link rows_$c "$T/rows.o" 0x08A08000 0x08C26000 0x08C26800 0x08C2E800
    link fx_beam_$c "$T/fx_beam.o" 0x089D42B4 0x08C27000 0x08C27800 0x08C2F800
    link tunables_$c "$T/tunables.o" 0x08A5D1D4 0x08C32000 0x08C32800 0x08C3A800
    if [ $c = clang ]; then
        clang -target mipsel-unknown-linux-gnu -march=mips32r2 -mno-abicalls -msingle-float -c psp_forms.s -o "$TMP/psp.o"
        link psp_forms "$TMP/psp.o" 0x089D60A8 0x08C24000 0x08C24800 0x08C2C7F0
        clang "${ASFLAGS[@]}" -c forms_psp.s -o "$TMP/forms_psp.o"
        clang "${ASFLAGS[@]}" -c vcall_psp.s -o "$TMP/vcall_psp.o"
        clang "${ASFLAGS[@]}" -c constant_operand_psp.s -o "$TMP/constant_operand_psp.o"
        clang "${ASFLAGS[@]}" -c small_data_indexed_gcc.s -o "$TMP/small_data_indexed_gcc.o"
    else
        # GCC's objects say their FPU is single-precision; the assembler's objects say nothing the
        # linker can match, so their flags go.
        for o in forms_psp vcall_psp constant_operand_psp small_data_indexed_gcc; do
            llvm-objcopy -R .MIPS.abiflags "$TMP/$o.o"
        done
    fi
    cc $c "$T/forms.o" forms.c
    cc $c "$T/vcall.o" vcall.c
    cc $c "$T/handed.o" handed.c
    ld.lld -m elf32ltsmip -r "$T/forms.o" "$TMP/forms_psp.o" "$T/vcall.o" "$TMP/vcall_psp.o" "$T/handed.o" -o "$T/forms_all.o"
    link forms_$c "$T/forms_all.o" 0x08A10000 0x08C34000 0x08C34800 0x08C3C800
    cc $c "$T/light.o" light_select.c extern_far
    link light_select_$c "$T/light.o" 0x088CEF6C 0x08C35000 0x08C35800 0x08C3D800
    cc $c "$T/console.o" console_view.c extern_far
    link console_view_$c "$T/console.o" 0x088C8A9C 0x08C37000 0x08C37800 0x08C3F800
    cc $c "$T/fresh.o" fresh.c extern_far
    link fresh_$c "$T/fresh.o" 0x08A18000 0x08C38000 0x08C38800 0x08C40800
    cc $c "$T/statics.o" statics.c extern_far
    link statics_$c "$T/statics.o" 0x08A20000 0x08C39000 0x08C39800 0x08C41800
    cc $c "$T/beside.o" beside.c extern_far
    link beside_$c "$T/beside.o" 0x08A28000 0x08C3A000 0x08C3A800 0x08C42800
    cc $c "$T/constant_operand.o" constant_operand.c extern_far
    ld.lld -m elf32ltsmip -r "$T/constant_operand.o" "$TMP/constant_operand_psp.o" -o "$T/constant_operand_all.o"
    link constant_operand_$c "$T/constant_operand_all.o" 0x08A30000 0x08C3B000 0x08C3B800 0x08C43800
    cc $c "$T/stores.o" stores.c
    link stores_$c "$T/stores.o" 0x08A38000 0x08C3C000 0x08C3C800 0x08C44800
    # small_data.c reaches its variables through gp (-G 8); small_data_far.c through their addresses.
    cc $c "$T/small_data.o" small_data.c gp8
    cc $c "$T/small_data_far.o" small_data_far.c far
    ld.lld -m elf32ltsmip -r "$T/small_data.o" "$T/small_data_far.o" -o "$T/small_data_all.o"
    link small_data_$c "$T/small_data_all.o" 0x08A40000 0x08C3D000 0x08C3D800 0x08C45800
    cc $c "$T/globals.o" globals.c
    cc $c "$T/globals_gp.o" globals_gp.c gp8
    ld.lld -m elf32ltsmip -r "$T/globals.o" "$T/globals_gp.o" -o "$T/globals_all.o"
    link globals_$c "$T/globals_all.o" 0x08A48000 0x08C3E000 0x08C3E800 0x08C46800
    cc $c "$T/console_start.o" console_start.c
    link console_start_$c "$T/console_start.o" 0x088CC298 0x08C3F000 0x08C3F800 0x08C47800
    cc $c "$T/ui_start.o" ui_start.c
    link ui_start_$c "$T/ui_start.o" 0x088B428C 0x08C48000 0x08C48800 0x08C50800
    cc $c "$T/places.o" places.c extern_far
    link places_$c "$T/places.o" 0x08A50000 0x08C49000 0x08C49800 0x08C51800
    cc $c "$T/descriptors.o" descriptors.c
    link descriptors_$c "$T/descriptors.o" 0x08A58000 0x08C49000 0x08C49800 0x08C51800
    cc $c "$T/untraced.o" untraced.c
    link untraced_$c "$T/untraced.o" 0x08A68000 0x08C4B000 0x08C4B800 0x08C53800
    cc $c "$T/camera_follow.o" camera_follow.c extern_far
    link camera_follow_$c "$T/camera_follow.o" 0x08A68000 0x08C52000 0x08C52800 0x08C5A800
    cc $c "$T/unsure.o" unsure.c abi_calls
    link unsure_$c "$T/unsure.o" 0x08A70000 0x08C53000 0x08C53800 0x08C5B800 0x08A78000
    cc $c "$T/beam_apart.o" beam_places.c -DBEAM_APART
    link beam_apart_$c "$T/beam_apart.o" 0x089D31B4 0x08C54000 0x08C54800 0x08C5C800
    cc $c "$T/beam_overlap.o" beam_places.c
    link beam_overlap_$c "$T/beam_overlap.o" 0x089D31B4 0x08C54000 0x08C54800 0x08C5C800
    for v in "session:" "session_extra:-DEXTRA_CALL" "session_fewer:-DONE_CALL_FEWER" "session_shared:-DSHARED_NAME"; do
        cc $c "$T/${v%%:*}.o" session_names.c ${v#*:}
        link "${v%%:*}_$c" "$T/${v%%:*}.o" 0x089EFD98 0x08C55000 0x08C55800 0x08C5D800
    done
    cc $c "$T/level_start.o" level_start.c extern_far
    link level_start_$c "$T/level_start.o" 0x08A70000 0x08C54000 0x08C54800 0x08C5C800
    # The readers through gp (-G 8); each writer with no small data, linked first so that its code
    # starts the text.
    cc $c "$T/sdf_reader.o" small_data_forms.c gp8 -DSDF_READER
    for v in "sdf_ori:-DSDF_ORI:0x08C5C000:0x08C5D7FC" "sdf_chain:-DSDF_CHAIN:0x08C46000:0x08C47FFC" \
             "sdf_data:-DSDF_DATA:0x08C5C000:0x08C5D800" "sdf_gp:-DSDF_GP:0x08C5C000:0x08C5D800"; do
        IFS=: read -r name flag rodata sdata <<<"$v"
        cc $c "$T/$name.o" small_data_forms.c far "$flag"
        extra=()
        if [ "$flag" = -DSDF_DATA ]; then
            cc $c "$T/sdf_table.o" small_data_forms.c far -DSDF_DATA_TABLE
            extra=("$T/sdf_table.o")
        fi
        ld.lld -m elf32ltsmip -r "$T/$name.o" "$T/sdf_reader.o" "${extra[@]}" -o "$T/${name}_all.o"
        link "${name}_$c" "$T/${name}_all.o" 0x08A80000 "$rodata" "$sdata" "$(printf '0x%08X' $((sdata + 0x8000)))"
    done
    # Objects larger than 8 bytes in .sdata: the file built with a small-data limit of 16 bytes, its
    # second writer (SDL_FAR) with none.
    cc $c "$T/small_data_large.o" small_data_large.c gp16
    cc $c "$T/small_data_large_far.o" small_data_large.c far -DSDL_FAR
    ld.lld -m elf32ltsmip -r "$T/small_data_large.o" "$T/small_data_large_far.o" -o "$T/small_data_large_all.o"
    link small_data_large_$c "$T/small_data_large_all.o" 0x08A88000 0x08C60000 0x08C60800 0x08C68800
    cc $c "$T/node_moving.o" node_moving.c
    link node_moving_$c "$T/node_moving.o" 0x0889C714 0x08C61000 0x08C61800 0x08C69800
    cc $c "$T/download_done.o" download_done.c extern_far
    link download_done_$c "$T/download_done.o" 0x088D4AC0 0x08C63000 0x08C63800 0x08C6B800
    # Tables in .sdata written at indexes from gp (-G 16), and small_data_indexed_gcc.s (a store in
    # GCC's order, written by hand) linked after them.
    cc $c "$T/small_data_indexed.o" small_data_indexed.c gp16
    ld.lld -m elf32ltsmip -r "$T/small_data_indexed.o" "$TMP/small_data_indexed_gcc.o" -o "$T/small_data_indexed_all.o"
    link small_data_indexed_$c "$T/small_data_indexed_all.o" 0x08A90000 0x08C62000 0x08C62800 0x08C6A800
    # clang's without shrink-wrapping: each static initialiser opens its frame before it tests its
    # arguments; GCC's open theirs where it puts them.
    for v in "registrations:" "registrations_twice:-DREG_SUPPLY_TWICE" "registrations_loaded:-DREG_SIDE_LOADED" \
             "registrations_apart:-DREG_HOME_APART"; do
        cc $c "$T/${v%%:*}.o" registrations.c noshrink ${v#*:}
        link "${v%%:*}_$c" "$T/${v%%:*}.o" 0x08A98000 0x08C4C000 0x08C4C800 0x08C54800
    done
    # Colour fills and a list of constructors: fills.c with its constants in fills_data.c, each
    # routine's frame opened at its entry as the PSP's compiler lays it out (no shrink-wrapping).
    # clang keeps the scales in .rodata and reaches them through their addresses; GCC keeps them
    # in its small data and reaches them through gp, the ranges (too large for it) in .rodata. GCC's
    # small data lies around gp, past the read-only data, where the image has its own.
    cc $c "$T/fills.o" fills.c noshrink
    cc $c "$T/fills_data.o" fills_data.c
    ld.lld -m elf32ltsmip -r "$T/fills.o" "$T/fills_data.o" -o "$T/fills_all.o"
    if [ "$c" = gcc ]; then
        link fills_$c "$T/fills_all.o" 0x08A98000 0x08C64000 0x08CA9000 0x08CA8000 "" 0x08C65000
    else
        link fills_$c "$T/fills_all.o" 0x08A98000 0x08C64000 0x08C64800 0x08C6C800 "" 0x08C65000
    fi
    # A routine whose trace runs out of the tracer's budget, at camera_init's entry.
    cc $c "$T/budget.o" budget.c
    link budget_$c "$T/budget.o" 0x089D60A8 0x08C66000 0x08C66800 0x08C6E800
done

python3 - "$TMP" >"$OUT" <<'PY'
import struct, sys
tmp = sys.argv[1]
print('// Generated by make_bytes.sh from camera_init.c, cases.c, rows.c, fx_beam_ctor.c, tunables.c, psp_forms.s, forms.c,')
print('// forms_psp.s, vcall.c, vcall_psp.s, handed.c, fresh.c, light_select.c, console_view.c, statics.c, beside.c')
print('// constant_operand.c with constant_operand_psp.s, stores.c, small_data.c with small_data_far.c, globals.c with')
print('// globals_gp.c, console_start.c, ui_start.c, places.c, descriptors.c, untraced.c, camera_follow.c, unsure.c,')
print('// beam_places.c (with and without BEAM_APART), session_names.c (as it is, with EXTRA_CALL, ONE_CALL_FEWER and')
print('// SHARED_NAME), level_start.c, small_data_forms.c (its readers with each writer), small_data_large.c,')
print('// node_moving.c, small_data_indexed.c with small_data_indexed_gcc.s, download_done.c, registrations.c (as it is,')
print('// with REG_SUPPLY_TWICE, REG_SIDE_LOADED and REG_HOME_APART), fills.c with fills_data.c, budget.c, each C source built by')
print('// clang (names ending _clang) and by GCC (_gcc): do not edit.')
print('// Each blob: its sections as (address, little-endian words), its gp and its routines.')
# The blobs whose data symbols the tests read, by their names without the compiler.
DATA = ('rows', 'forms', 'globals', 'console_start', 'ui_start', 'descriptors', 'unsure', 'beam_apart', 'session', 'sdf_ori', 'sdf_chain',
        'sdf_data', 'sdf_gp', 'registrations', 'registrations_apart', 'fills')
def words_of(path):
    data = open(path, 'rb').read()
    data += b'\0' * (-len(data) % 4)
    return struct.unpack(f'<{len(data) // 4}I', data)
def array(name, at, words, wrap=True):
    print(f'constexpr u32 {name}_at = 0x{at:08X}u;')
    if wrap:
        print(f'constexpr u32 {name}[] = {{' + ('' if words else '0u'))
        for k in range(0, len(words), 6):
            print('    ' + ', '.join(f'0x{w:08X}u' for w in words[k:k + 6]) + ',')
        print('};')
    else:
        print(f'constexpr u32 {name}[] = {{' + ', '.join(f'0x{w:08X}u' for w in words) + '};')
    print(f'constexpr u32 {name}_words = {len(words)}u;')
for line in open(f'{tmp}/blobs'):
    blob, text, rodata, sdata, gp, init, ctors = line.split()
    for sec, at in (('text', text), ('rodata', rodata), ('sdata', sdata)):
        array(f'{blob}_{sec}', int(at, 16), words_of(f'{tmp}/{blob}.{sec}.bin'))
    if init != '-':  # a second code section
        array(f'{blob}_init', int(init, 16), words_of(f'{tmp}/{blob}.init.bin'))
    if ctors != '-':  # a list of constructors
        array(f'{blob}_ctors', int(ctors, 16), words_of(f'{tmp}/{blob}.ctors.bin'), wrap=False)
    print(f'constexpr u32 {blob}_gp = 0x{int(gp, 16):08X}u;')
    family = blob.rsplit('_', 1)[0] if blob.endswith(('_clang', '_gcc')) else blob
    for sym in open(f'{tmp}/{blob}.nm'):
        addr, kind, name = sym.split()
        if name.startswith('.') or name.startswith('$'):
            continue
        ident = name.replace('.', '_')
        if kind in 'Tt':
            print(f'constexpr u32 {blob}_fn_{ident} = 0x{int(addr, 16):08X}u;')
        elif family in DATA and kind in 'DdBbGgSsRr':
            print(f'constexpr u32 {blob}_at_{ident} = 0x{int(addr, 16):08X}u;')
PY
echo "wrote $OUT"
