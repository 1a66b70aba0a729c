# A hand-written routine for the rule form that names no other operand: code built without
# optimisation may compare two constants, here 1.0 with 2.5, before comparing the argument with
# 2.5; such a compare gives no other operand to tell the constant by.
        .set noreorder
        .set noat
        .text

        .globl opany_two_constants_psp
opany_two_constants_psp:
        lui     $at, 0x3F80
        mtc1    $at, $f0
        lui     $at, 0x4020
        mtc1    $at, $f1
        c.lt.s  $f0, $f1
        nop
        bc1f    1f
        addiu   $v0, $zero, 0
        c.lt.s  $f12, $f1
        nop
        bc1f    1f
        nop
        addiu   $v0, $zero, 1
1:      jr      $ra
        nop
