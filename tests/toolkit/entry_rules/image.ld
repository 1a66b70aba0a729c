/* Where each routine of image.c sits in the test image. camera_update sits at its known entry;
 * everything else at addresses no function of the game holds. */
SECTIONS {
  .text.camera_update 0x089D67E8 : { *(.text.camera_update) }
  .text.owner_find 0x08A40000 : { *(.text.owner_find) }
  .text.view_select 0x08A40040 : { *(.text.view_select) }
  .text.camera_third_person 0x08A40100 : { *(.text.camera_third_person) }
  .text.camera_first_person 0x08A40300 : { *(.text.camera_first_person) }
  .text.camera_anchor 0x08A40500 : { *(.text.camera_anchor) }
  .text.camera_arm 0x08A40600 : { *(.text.camera_arm) }
  .text.camera_sweep 0x08A40700 : { *(.text.camera_sweep) }
  .text.camera_distance 0x08A40900 : { *(.text.camera_distance) }
  .text.caller_a 0x08A50000 : { *(.text.caller_a) }
  .text.caller_b 0x08A50100 : { *(.text.caller_b) }
  .text.caller_c 0x08A50200 : { *(.text.caller_c) }
  .text.caller_d 0x08A50300 : { *(.text.caller_d) }
  .text.helper_leaf 0x08A50700 : { *(.text.helper_leaf) }
  .text.target_t 0x08A50800 : { *(.text.target_t) }
  .text.target_u 0x08A50900 : { *(.text.target_u) }
  .text.calls_x_y 0x08A50A00 : { *(.text.calls_x_y) }
  .text.calls_y_x_a 0x08A50B00 : { *(.text.calls_y_x_a) }
  .text.calls_y_x_b 0x08A50B80 : { *(.text.calls_y_x_b) }
  .text.known_x 0x08A50C00 : { *(.text.known_x) }
  .text.known_y 0x08A50D00 : { *(.text.known_y) }
  .text.runs_on 0x08A50E00 : { *(.text.runs_on) }
  .text.never_returns 0x08A50F00 : { *(.text.never_returns) }
  .rodata 0x08A58100 : { *(.rodata*) }
  .sdata 0x08A58800 : { *(.sdata*) *(.lit4) *(.lit8) }
  _gp = 0x08A58800 + 0x7FF0;
  .bss 0x08A60000 : { *(.bss) *(.sbss*) *(.scommon) *(COMMON) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.mdebug*) }
}
