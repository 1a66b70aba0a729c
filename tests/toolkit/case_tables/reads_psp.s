# The PSP compiler's sibling call through a routine's address an object holds, hand-written (clang
# makes a call and a return of it): no switch, and its one jump through a register goes wherever
# the object's word says, so no address in it is a case of a table.
#   void reads_tail_psp(struct ops* o, int k) { if (k > 2) { first(k); return; } o->fn[k & 3](k); }
        .set noreorder
        .set noat
        .text
        .globl reads_tail_psp
reads_tail_psp:
        slti    $at, $a1, 3
        bnez    $at, 1f
        andi    $v0, $a1, 3
        j       first
        move    $a0, $a1
1:      sll     $v0, $v0, 2
        addu    $v0, $a0, $v0
        lw      $t9, 0($v0)
        jr      $t9
        move    $a0, $a1
