# The forms the PSP's own compiler writes, hand-written: a float made by lui $at + mtc1 and stored
# by swc1, the last store in a call's delay slot, literals loaded from the small-data area
# through $gp (the image's gp, from its module info), and a VFPU load.
        .set noreorder
        .set noat
        .text

# camera_init (a0 camera, a1 owner, a2 view, a3 definition name), as the PSP compiler lays it out.
        .globl camera_init_psp
camera_init_psp:
        addiu   $sp, $sp, -16
        sw      $s0, 0($sp)
        sw      $ra, 4($sp)
        move    $s0, $a0
        sw      $a3, 0($a0)
        sw      $a1, 4($a0)
        sw      $zero, 8($a0)
        sw      $a2, 96($a0)
        lui     $at, 0x3F80               # 1.0
        mtc1    $at, $f0
        swc1    $f0, 104($s0)             # zoom
        swc1    $f0, 108($s0)
        swc1    $f0, 144($s0)             # rate_out
        lwc1    $f1, %gp_rel(lit_distance)($gp)
        swc1    $f1, 128($s0)             # rest distance
        swc1    $f1, 156($s0)
        swc1    $f1, 160($s0)
        lui     $at, 0x4144               # 12.25
        mtc1    $at, $f2
        swc1    $f2, 124($s0)             # full speed
        lwc1    $f3, %gp_rel(lit_fade_start)($gp)
        swc1    $f3, 132($s0)
        lwc1    $f4, %gp_rel(lit_fade_end)($gp)
        swc1    $f4, 136($s0)
        lui     $at, %hi(pool_rate_in)
        lwc1    $f5, %lo(pool_rate_in)($at)
        jal     camera_read_properties
        swc1    $f5, 140($s0)             # rate_in, in the delay slot
        move    $a0, $s0
        jal     camera_set_viewer
        move    $a1, $zero
        lw      $ra, 4($sp)
        lw      $s0, 0($sp)
        jr      $ra
        addiu   $sp, $sp, 16

# A store in the delay slot of a conditional branch runs on both ways.
        .globl psp_delay_store
psp_delay_store:
        lui     $at, 0x4020               # 2.5
        mtc1    $at, $f0
        beq     $a1, $zero, 1f
        swc1    $f0, 20($a0)
        sw      $zero, 24($a0)
1:      jr      $ra
        nop

# A store after a VFPU load, which writes no general or FPU register the store reads.
        .globl psp_vfpu
psp_vfpu:
        lui     $at, 0x4000               # 2.0
        mtc1    $at, $f0
        .word   0xD8A00000                # lv.q C000, 0($a1)
        swc1    $f0, 8($a0)
        jr      $ra
        nop

# The PSP compiler's form of a call's result scaled: a0 kept in s0 by the call's delay slot, the
# factor made by lui + mtc1 after the call (the callee may change $at), the product stored through
# the saved copy of a0.
        .globl psp_call_product
psp_call_product:
        addiu   $sp, $sp, -16
        sw      $ra, 4($sp)
        sw      $s0, 0($sp)
        jal     param_float
        move    $s0, $a0
        lui     $at, 0x3F40               # 0.75
        mtc1    $at, $f1
        mul.s   $f0, $f0, $f1
        swc1    $f0, 28($s0)
        lw      $ra, 4($sp)
        lw      $s0, 0($sp)
        jr      $ra
        addiu   $sp, $sp, 16

        .section .lit4, "aw"
lit_distance:   .float 3.5
lit_fade_start: .float 0.7
lit_fade_end:   .float 1.3
        .section .rodata
pool_rate_in:   .float 0.1
