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
# with fills_data.c (with a list of constructors): each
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
      --defsym=fills_boxes=0x08C36D00 --defsym=fills_default_box=0x08C36D80)

# link NAME OBJECT TEXT RODATA SDATA GP [INIT [CTORS]]: with INIT, a second code section .init there;
# with CTORS, the list of constructors .ctors there
link() {
    cat >"$TMP/$1.ld" <<LD
SECTIONS {
  .text $3 : SUBALIGN(4) { *(.text*) }
  .rodata $4 : SUBALIGN(4) { *(.rodata*) }
  .sdata $5 : SUBALIGN(4) { *(.lit4) *(.sdata*) *(.data*) *(.sbss*) *(.bss*) }
  ${7:+.init $7 : SUBALIGN(4) { *(.init) \}}
  ${8:+.ctors $8 : SUBALIGN(4) { KEEP(*(.ctors)) \}}
  _gp = $6;
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.mdebug*) }
}
LD
    ld.lld -m elf32ltsmip -static --entry=0 -T "$TMP/$1.ld" "${SYMS[@]}" "$2" -o "$TMP/$1.elf"
    for s in text rodata sdata init ctors; do
        llvm-objcopy -O binary --only-section=.$s "$TMP/$1.elf" "$TMP/$1.$s.bin" || : >"$TMP/$1.$s.bin"
    done
    llvm-nm "$TMP/$1.elf" >"$TMP/$1.nm"
}

clang "${CFLAGS[@]}" -c camera_init.c -o "$TMP/camera.o"
clang "${CFLAGS[@]}" -c cases.c -o "$TMP/cases.o"
clang "${CFLAGS[@]}" -c rows.c -o "$TMP/rows.o"
clang "${CFLAGS[@]}" -c fx_beam_ctor.c -o "$TMP/fx_beam.o"
clang "${CFLAGS[@]}" -c tunables.c -o "$TMP/tunables.o"
clang -target mipsel-unknown-linux-gnu -march=mips32r2 -mno-abicalls -msingle-float -c psp_forms.s -o "$TMP/psp.o"
link camera_clang "$TMP/camera.o" 0x089D60A8 0x08C20000 0x08C20800 0x08C28800
link cases_clang "$TMP/cases.o" 0x08A00000 0x08C22000 0x08C22800 0x08C2A800
link rows_clang "$TMP/rows.o" 0x08A08000 0x08C26000 0x08C26800 0x08C2E800
link fx_beam_clang "$TMP/fx_beam.o" 0x089D42B4 0x08C27000 0x08C27800 0x08C2F800
link tunables_clang "$TMP/tunables.o" 0x08A5D1D4 0x08C32000 0x08C32800 0x08C3A800
link psp_forms "$TMP/psp.o" 0x089D60A8 0x08C24000 0x08C24800 0x08C2C7F0
clang "${MIPS2_CFLAGS[@]}" -c forms.c -o "$TMP/forms.o"
clang -target mipsel-unknown-linux-gnu -march=mips2 -msingle-float -mno-abicalls -c forms_psp.s -o "$TMP/forms_psp.o"
clang "${MIPS2_CFLAGS[@]}" -c vcall.c -o "$TMP/vcall.o"
clang -target mipsel-unknown-linux-gnu -march=mips2 -msingle-float -mno-abicalls -c vcall_psp.s -o "$TMP/vcall_psp.o"
clang "${MIPS2_CFLAGS[@]}" -c handed.c -o "$TMP/handed.o"
ld.lld -m elf32ltsmip -r "$TMP/forms.o" "$TMP/forms_psp.o" "$TMP/vcall.o" "$TMP/vcall_psp.o" "$TMP/handed.o" -o "$TMP/forms_all.o"
link forms "$TMP/forms_all.o" 0x08A10000 0x08C34000 0x08C34800 0x08C3C800
clang "${MIPS2_CFLAGS[@]}" -c light_select.c -o "$TMP/light.o"
link light_select_clang "$TMP/light.o" 0x088CEF6C 0x08C35000 0x08C35800 0x08C3D800
clang "${MIPS2_CFLAGS[@]}" -c console_view.c -o "$TMP/console.o"
link console_view_clang "$TMP/console.o" 0x088C8A9C 0x08C37000 0x08C37800 0x08C3F800
clang "${MIPS2_CFLAGS[@]}" -c fresh.c -o "$TMP/fresh.o"
link fresh_clang "$TMP/fresh.o" 0x08A18000 0x08C38000 0x08C38800 0x08C40800
clang "${MIPS2_CFLAGS[@]}" -c statics.c -o "$TMP/statics.o"
link statics_clang "$TMP/statics.o" 0x08A20000 0x08C39000 0x08C39800 0x08C41800
clang "${MIPS2_CFLAGS[@]}" -c beside.c -o "$TMP/beside.o"
link beside_clang "$TMP/beside.o" 0x08A28000 0x08C3A000 0x08C3A800 0x08C42800
clang "${MIPS2_CFLAGS[@]}" -c constant_operand.c -o "$TMP/constant_operand.o"
clang -target mipsel-unknown-linux-gnu -march=mips2 -msingle-float -mno-abicalls -c constant_operand_psp.s -o "$TMP/constant_operand_psp.o"
ld.lld -m elf32ltsmip -r "$TMP/constant_operand.o" "$TMP/constant_operand_psp.o" -o "$TMP/constant_operand_all.o"
link constant_operand_clang "$TMP/constant_operand_all.o" 0x08A30000 0x08C3B000 0x08C3B800 0x08C43800
clang "${MIPS2_CFLAGS[@]}" -c stores.c -o "$TMP/stores.o"
link stores_clang "$TMP/stores.o" 0x08A38000 0x08C3C000 0x08C3C800 0x08C44800
# small_data.c reaches its variables through gp (-G 8); small_data_far.c through their addresses.
clang "${MIPS2_CFLAGS[@]}" -G 8 -mgpopt -c small_data.c -o "$TMP/small_data.o"
clang "${MIPS2_CFLAGS[@]}" -c small_data_far.c -o "$TMP/small_data_far.o"
ld.lld -m elf32ltsmip -r "$TMP/small_data.o" "$TMP/small_data_far.o" -o "$TMP/small_data_all.o"
link small_data_clang "$TMP/small_data_all.o" 0x08A40000 0x08C3D000 0x08C3D800 0x08C45800
clang "${MIPS2_CFLAGS[@]}" -c globals.c -o "$TMP/globals.o"
clang "${MIPS2_CFLAGS[@]}" -G 8 -mgpopt -c globals_gp.c -o "$TMP/globals_gp.o"
ld.lld -m elf32ltsmip -r "$TMP/globals.o" "$TMP/globals_gp.o" -o "$TMP/globals_all.o"
link globals_clang "$TMP/globals_all.o" 0x08A48000 0x08C3E000 0x08C3E800 0x08C46800
clang "${MIPS2_CFLAGS[@]}" -c console_start.c -o "$TMP/console_start.o"
link console_start_clang "$TMP/console_start.o" 0x088CC298 0x08C3F000 0x08C3F800 0x08C47800
clang "${MIPS2_CFLAGS[@]}" -c ui_start.c -o "$TMP/ui_start.o"
link ui_start_clang "$TMP/ui_start.o" 0x088B428C 0x08C48000 0x08C48800 0x08C50800
clang "${MIPS2_CFLAGS[@]}" -c places.c -o "$TMP/places.o"
link places_clang "$TMP/places.o" 0x08A50000 0x08C49000 0x08C49800 0x08C51800
clang "${MIPS2_CFLAGS[@]}" -c descriptors.c -o "$TMP/descriptors.o"
link descriptors_clang "$TMP/descriptors.o" 0x08A58000 0x08C49000 0x08C49800 0x08C51800
clang "${MIPS2_CFLAGS[@]}" -c untraced.c -o "$TMP/untraced.o"
link untraced_clang "$TMP/untraced.o" 0x08A68000 0x08C4B000 0x08C4B800 0x08C53800
clang "${MIPS2_CFLAGS[@]}" -c camera_follow.c -o "$TMP/camera_follow.o"
link camera_follow_clang "$TMP/camera_follow.o" 0x08A68000 0x08C52000 0x08C52800 0x08C5A800
clang "${MIPS2_CFLAGS[@]}" -c unsure.c -o "$TMP/unsure.o"
link unsure_clang "$TMP/unsure.o" 0x08A70000 0x08C53000 0x08C53800 0x08C5B800 0x08A78000
clang "${MIPS2_CFLAGS[@]}" -DBEAM_APART -c beam_places.c -o "$TMP/beam_apart.o"
link beam_apart_clang "$TMP/beam_apart.o" 0x089D31B4 0x08C54000 0x08C54800 0x08C5C800
clang "${MIPS2_CFLAGS[@]}" -c beam_places.c -o "$TMP/beam_overlap.o"
link beam_overlap_clang "$TMP/beam_overlap.o" 0x089D31B4 0x08C54000 0x08C54800 0x08C5C800
for v in "session_clang:" "session_extra_clang:-DEXTRA_CALL" "session_fewer_clang:-DONE_CALL_FEWER" "session_shared_clang:-DSHARED_NAME"; do
    clang "${MIPS2_CFLAGS[@]}" ${v#*:} -c session_names.c -o "$TMP/${v%%:*}.o"
    link "${v%%:*}" "$TMP/${v%%:*}.o" 0x089EFD98 0x08C55000 0x08C55800 0x08C5D800
done
clang "${MIPS2_CFLAGS[@]}" -c level_start.c -o "$TMP/level_start.o"
link level_start_clang "$TMP/level_start.o" 0x08A70000 0x08C54000 0x08C54800 0x08C5C800
# The readers through gp (-G 8); each writer (-G 0) linked first, so that its code starts the text.
clang "${MIPS2_CFLAGS[@]}" -G 8 -mgpopt -DSDF_READER -c small_data_forms.c -o "$TMP/sdf_reader.o"
for v in "sdf_ori_clang:-DSDF_ORI:0x08C5C000:0x08C5D7FC" "sdf_chain_clang:-DSDF_CHAIN:0x08C46000:0x08C47FFC" \
         "sdf_data_clang:-DSDF_DATA:0x08C5C000:0x08C5D800" "sdf_gp_clang:-DSDF_GP:0x08C5C000:0x08C5D800"; do
    IFS=: read -r name flag rodata sdata <<<"$v"
    clang "${MIPS2_CFLAGS[@]}" "$flag" -c small_data_forms.c -o "$TMP/$name.o"
    extra=()
    if [ "$flag" = -DSDF_DATA ]; then
        clang "${MIPS2_CFLAGS[@]}" -DSDF_DATA_TABLE -c small_data_forms.c -o "$TMP/sdf_table.o"
        extra=("$TMP/sdf_table.o")
    fi
    ld.lld -m elf32ltsmip -r "$TMP/$name.o" "$TMP/sdf_reader.o" "${extra[@]}" -o "$TMP/${name}_all.o"
    link "$name" "$TMP/${name}_all.o" 0x08A80000 "$rodata" "$sdata" "$(printf '0x%08X' $((sdata + 0x8000)))"
done

# Objects larger than 8 bytes in .sdata: the file built with a small-data limit of 16 bytes, its
# second writer (SDL_FAR) with none.
clang "${MIPS2_CFLAGS[@]}" -G 16 -mgpopt -c small_data_large.c -o "$TMP/small_data_large.o"
clang "${MIPS2_CFLAGS[@]}" -DSDL_FAR -c small_data_large.c -o "$TMP/small_data_large_far.o"
ld.lld -m elf32ltsmip -r "$TMP/small_data_large.o" "$TMP/small_data_large_far.o" -o "$TMP/small_data_large_all.o"
link small_data_large_clang "$TMP/small_data_large_all.o" 0x08A88000 0x08C60000 0x08C60800 0x08C68800
clang "${MIPS2_CFLAGS[@]}" -c node_moving.c -o "$TMP/node_moving.o"
link node_moving_clang "$TMP/node_moving.o" 0x0889C714 0x08C61000 0x08C61800 0x08C69800
clang "${MIPS2_CFLAGS[@]}" -c download_done.c -o "$TMP/download_done.o"
link download_done_clang "$TMP/download_done.o" 0x088D4AC0 0x08C63000 0x08C63800 0x08C6B800
# Tables in .sdata written at indexes from gp: clang's code (-G 16), and small_data_indexed_gcc.s
# (a store in GCC's order, assembled by clang's assembler) linked after it.
clang "${MIPS2_CFLAGS[@]}" -G 16 -mgpopt -c small_data_indexed.c -o "$TMP/small_data_indexed.o"
clang -target mipsel-unknown-linux-gnu -march=mips2 -msingle-float -mno-abicalls -c small_data_indexed_gcc.s -o "$TMP/small_data_indexed_gcc.o"
ld.lld -m elf32ltsmip -r "$TMP/small_data_indexed.o" "$TMP/small_data_indexed_gcc.o" -o "$TMP/small_data_indexed_all.o"
link small_data_indexed_clang "$TMP/small_data_indexed_all.o" 0x08A90000 0x08C62000 0x08C62800 0x08C6A800
# Without shrink-wrapping: each static initialiser opens its frame before it tests its arguments,
# so that the listing of the image's routines starts one there.
for v in "registrations_clang:" "registrations_twice_clang:-DREG_SUPPLY_TWICE" "registrations_loaded_clang:-DREG_SIDE_LOADED" \
         "registrations_apart_clang:-DREG_HOME_APART"; do
    clang "${MIPS2_CFLAGS[@]}" -mllvm -enable-shrink-wrap=false ${v#*:} -c registrations.c -o "$TMP/${v%%:*}.o"
    link "${v%%:*}" "$TMP/${v%%:*}.o" 0x08A98000 0x08C4C000 0x08C4C800 0x08C54800
done

# Colour fills and a list of constructors: fills.c with its constants in fills_data.c, each routine's
# frame opened at its entry as the PSP's compiler lays it out (no shrink-wrapping).
clang "${MIPS2_CFLAGS[@]}" -mllvm -enable-shrink-wrap=false -c fills.c -o "$TMP/fills.o"
clang "${MIPS2_CFLAGS[@]}" -c fills_data.c -o "$TMP/fills_data.o"
ld.lld -m elf32ltsmip -r "$TMP/fills.o" "$TMP/fills_data.o" -o "$TMP/fills_all.o"
link fills_clang "$TMP/fills_all.o" 0x08A98000 0x08C64000 0x08C64800 0x08C6C800 "" 0x08C65000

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
print('// with REG_SUPPLY_TWICE, REG_SIDE_LOADED and REG_HOME_APART), fills.c with fills_data.c: do not edit.')
print('// Each blob: its sections as (address, little-endian words), its gp and its routines.')
for blob, text, rodata, sdata, gp in (('camera_clang', 0x089D60A8, 0x08C20000, 0x08C20800, 0x08C28800),
                                     ('cases_clang', 0x08A00000, 0x08C22000, 0x08C22800, 0x08C2A800),
                                     ('rows_clang', 0x08A08000, 0x08C26000, 0x08C26800, 0x08C2E800),
                                     ('fx_beam_clang', 0x089D42B4, 0x08C27000, 0x08C27800, 0x08C2F800),
                                     ('tunables_clang', 0x08A5D1D4, 0x08C32000, 0x08C32800, 0x08C3A800),
                                     ('psp_forms', 0x089D60A8, 0x08C24000, 0x08C24800, 0x08C2C7F0),
                                     ('forms', 0x08A10000, 0x08C34000, 0x08C34800, 0x08C3C800),
                                     ('light_select_clang', 0x088CEF6C, 0x08C35000, 0x08C35800, 0x08C3D800),
                                     ('console_view_clang', 0x088C8A9C, 0x08C37000, 0x08C37800, 0x08C3F800),
                                     ('fresh_clang', 0x08A18000, 0x08C38000, 0x08C38800, 0x08C40800),
                                     ('statics_clang', 0x08A20000, 0x08C39000, 0x08C39800, 0x08C41800),
                                     ('beside_clang', 0x08A28000, 0x08C3A000, 0x08C3A800, 0x08C42800),
                                     ('constant_operand_clang', 0x08A30000, 0x08C3B000, 0x08C3B800, 0x08C43800),
                                     ('stores_clang', 0x08A38000, 0x08C3C000, 0x08C3C800, 0x08C44800),
                                     ('small_data_clang', 0x08A40000, 0x08C3D000, 0x08C3D800, 0x08C45800),
                                     ('globals_clang', 0x08A48000, 0x08C3E000, 0x08C3E800, 0x08C46800),
                                     ('console_start_clang', 0x088CC298, 0x08C3F000, 0x08C3F800, 0x08C47800),
                                     ('ui_start_clang', 0x088B428C, 0x08C48000, 0x08C48800, 0x08C50800),
                                     ('places_clang', 0x08A50000, 0x08C49000, 0x08C49800, 0x08C51800),
                                     ('descriptors_clang', 0x08A58000, 0x08C49000, 0x08C49800, 0x08C51800),
                                     ('untraced_clang', 0x08A68000, 0x08C4B000, 0x08C4B800, 0x08C53800),
                                     ('camera_follow_clang', 0x08A68000, 0x08C52000, 0x08C52800, 0x08C5A800),
                                     ('unsure_clang', 0x08A70000, 0x08C53000, 0x08C53800, 0x08C5B800),
                                     ('beam_apart_clang', 0x089D31B4, 0x08C54000, 0x08C54800, 0x08C5C800),
                                     ('beam_overlap_clang', 0x089D31B4, 0x08C54000, 0x08C54800, 0x08C5C800),
                                     ('session_clang', 0x089EFD98, 0x08C55000, 0x08C55800, 0x08C5D800),
                                     ('session_extra_clang', 0x089EFD98, 0x08C55000, 0x08C55800, 0x08C5D800),
                                     ('session_fewer_clang', 0x089EFD98, 0x08C55000, 0x08C55800, 0x08C5D800),
                                     ('session_shared_clang', 0x089EFD98, 0x08C55000, 0x08C55800, 0x08C5D800),
                                     ('level_start_clang', 0x08A70000, 0x08C54000, 0x08C54800, 0x08C5C800),
                                     ('sdf_ori_clang', 0x08A80000, 0x08C5C000, 0x08C5D7FC, 0x08C657FC),
                                     ('sdf_chain_clang', 0x08A80000, 0x08C46000, 0x08C47FFC, 0x08C4FFFC),
                                     ('sdf_data_clang', 0x08A80000, 0x08C5C000, 0x08C5D800, 0x08C65800),
                                     ('sdf_gp_clang', 0x08A80000, 0x08C5C000, 0x08C5D800, 0x08C65800),
                                     ('small_data_large_clang', 0x08A88000, 0x08C60000, 0x08C60800, 0x08C68800),
                                     ('node_moving_clang', 0x0889C714, 0x08C61000, 0x08C61800, 0x08C69800),
                                     ('download_done_clang', 0x088D4AC0, 0x08C63000, 0x08C63800, 0x08C6B800),
                                     ('small_data_indexed_clang', 0x08A90000, 0x08C62000, 0x08C62800, 0x08C6A800),
                                     ('registrations_clang', 0x08A98000, 0x08C4C000, 0x08C4C800, 0x08C54800),
                                     ('registrations_twice_clang', 0x08A98000, 0x08C4C000, 0x08C4C800, 0x08C54800),
                                     ('registrations_loaded_clang', 0x08A98000, 0x08C4C000, 0x08C4C800, 0x08C54800),
                                     ('registrations_apart_clang', 0x08A98000, 0x08C4C000, 0x08C4C800, 0x08C54800),
                                     ('fills_clang', 0x08A98000, 0x08C64000, 0x08C64800, 0x08C6C800)):
    for sec, at in (('text', text), ('rodata', rodata), ('sdata', sdata)):
        data = open(f'{tmp}/{blob}.{sec}.bin', 'rb').read()
        data += b'\0' * (-len(data) % 4)
        words = struct.unpack(f'<{len(data) // 4}I', data)
        print(f'constexpr u32 {blob}_{sec}_at = 0x{at:08X}u;')
        print(f'constexpr u32 {blob}_{sec}[] = {{' + ('' if words else '0u'))
        for k in range(0, len(words), 6):
            print('    ' + ', '.join(f'0x{w:08X}u' for w in words[k:k + 6]) + ',')
        print('};')
        print(f'constexpr u32 {blob}_{sec}_words = {len(words)}u;')
    if blob == 'unsure_clang':  # and its .init section
        data = open(f'{tmp}/{blob}.init.bin', 'rb').read()
        words = struct.unpack(f'<{len(data) // 4}I', data)
        print(f'constexpr u32 {blob}_init_at = 0x08A78000u;')
        print(f'constexpr u32 {blob}_init[] = {{')
        for k in range(0, len(words), 6):
            print('    ' + ', '.join(f'0x{w:08X}u' for w in words[k:k + 6]) + ',')
        print('};')
        print(f'constexpr u32 {blob}_init_words = {len(words)}u;')
    if blob == 'fills_clang':  # and its list of constructors
        data = open(f'{tmp}/{blob}.ctors.bin', 'rb').read()
        words = struct.unpack(f'<{len(data) // 4}I', data)
        print(f'constexpr u32 {blob}_ctors_at = 0x08C65000u;')
        print(f'constexpr u32 {blob}_ctors[] = {{' + ', '.join(f'0x{w:08X}u' for w in words) + '};')
        print(f'constexpr u32 {blob}_ctors_words = {len(words)}u;')
    print(f'constexpr u32 {blob}_gp = 0x{gp:08X}u;')
    for line in open(f'{tmp}/{blob}.nm'):
        addr, kind, name = line.split()
        if kind in 'Tt' and not name.startswith('.') and not name.startswith('$'):
            print(f'constexpr u32 {blob}_fn_{name} = 0x{int(addr, 16):08X}u;')
        elif blob in ('globals_clang', 'console_start_clang', 'ui_start_clang', 'descriptors_clang', 'unsure_clang', 'beam_apart_clang', 'session_clang',
                      'sdf_ori_clang', 'sdf_chain_clang', 'sdf_data_clang', 'sdf_gp_clang', 'registrations_clang',
                      'registrations_apart_clang', 'fills_clang') and kind in 'DdBbGgSsRr' and not name.startswith('.') and not name.startswith('$'):
            print(f'constexpr u32 {blob}_at_{name} = 0x{int(addr, 16):08X}u;')
PY
echo "wrote $OUT"
