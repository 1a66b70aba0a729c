# The PSP compiler's own forms of the handing-over routines of forms.c, hand-written: a tail
# jump to the registration call with the handler's address made in its delay slot, a lookup
# whose call of the word is a tail jump with the frame closed in its delay slot, and a store made only in the
# delay slot of a branch-likely (the slot runs on the taken path alone).
        .set noreorder
        .set noat
        .text

# register_handler(12, forms_handler_b), the routine's last act.
        .globl forms_register_psp
forms_register_psp:
        lui     $a1, %hi(forms_handler_b)
        addiu   $a0, $zero, 12
        j       register_handler
        addiu   $a1, $a1, %lo(forms_handler_b)

# forms_helper(o, 4); return find_by_hash(0x0BADF00D): the frame closes in the tail jump's slot.
        .globl forms_lookup_psp
forms_lookup_psp:
        addiu   $sp, $sp, -16
        sw      $ra, 12($sp)
        jal     forms_helper
        addiu   $a1, $zero, 4
        lw      $ra, 12($sp)
        lui     $a0, 0x0BAD
        ori     $a0, $a0, 0xF00D
        j       find_by_hash
        addiu   $sp, $sp, 16

# if (mode == 1) o->rate = 0.625; o->n = 3;
        .globl forms_some_paths_psp
forms_some_paths_psp:
        lui     $at, 0x3F20                # 0.625
        addiu   $v0, $zero, 1
        beql    $a1, $v0, 1f
        sw      $at, 4($a0)                # runs only when the branch is taken
1:      addiu   $v0, $zero, 3
        jr      $ra
        sw      $v0, 8($a0)
