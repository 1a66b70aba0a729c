/* Where each routine of image.c sits in the test image: addresses no function of the game holds. */
SECTIONS {
  .text.x_copy_a 0x08A40000 : { *(.text.x_copy_a) }
  .text.x_copy_b 0x08A40100 : { *(.text.x_copy_b) }
  .text.y 0x08A40200 : { *(.text.y) }
  .text.z 0x08A40300 : { *(.text.z) }
  .text.only_a 0x08A40400 : { *(.text.only_a) }
  .text.only_b 0x08A40500 : { *(.text.only_b) }
  .text.y_then_b 0x08A40600 : { *(.text.y_then_b) }
  .text.caller 0x08A40700 : { *(.text.caller) }
  .text.only_z 0x08A40800 : { *(.text.only_z) }
  .bss 0x08A60000 : { *(.bss) *(.sbss*) *(.scommon) *(COMMON) }
  _gp = 0x08A60000 + 0x7FF0;
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.rodata*) *(.mdebug*) }
}
