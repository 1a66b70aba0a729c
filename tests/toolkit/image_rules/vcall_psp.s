# The PSP compiler's own forms of calls through a class table, hand-written: the call the
# routine's last act as a jump through the table word (the frame already closed), and a call
# whose target register is a0's table word loaded in the delay slot of the branch before it.
        .set noreorder
        .set noat
        .text

# return w->table[4](w, ev): a tail jump through the table.
        .globl vcall_tail_psp
vcall_tail_psp:
        lw      $v0, 0($a0)
        lw      $t9, 16($v0)
        jr      $t9
        nop

# if (ev < 0) return 0; return w->table[6](w, ev) + 1, with the table word loaded in the slot.
        .globl vcall_guarded_psp
vcall_guarded_psp:
        addiu   $sp, $sp, -16
        sw      $ra, 12($sp)
        lw      $v0, 0($a0)
        bltz    $a1, 1f
        lw      $t9, 24($v0)
        jalr    $t9
        nop
        addiu   $v0, $v0, 1
        lw      $ra, 12($sp)
        jr      $ra
        addiu   $sp, $sp, 16
1:      move    $v0, $zero
        lw      $ra, 12($sp)
        jr      $ra
        addiu   $sp, $sp, 16
