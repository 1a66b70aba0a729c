# The two extra queries as a test image holds them, in the form the PSP's compiler gives a switch
# of two outcomes: a bounds check, then a jump table whose words are either the label that checks
# the extra's id or the label that prints the no text (the one the bounds check goes to). clang
# makes no table of such a switch (it tests a bit mask instead), so the routines are written here
# in that form, 112 bytes each, and the tables beside them pick the cases the tests expect.
    .set noreorder
    .set noat

    .macro extra_query name, table, check
    .section .text.\name, "ax", @progbits
    .globl \name
\name:
    addiu   $sp, $sp, -8
    sltiu   $v0, $a0, 10
    sw      $ra, 4($sp)
    beqz    $v0, 2f
    sw      $s0, 0($sp)
    sll     $s0, $a0, 2
    lui     $v0, %hi(\table)
    addu    $v0, $v0, $s0
    lw      $v0, %lo(\table)($v0)
    jr      $v0
    nop
1:  lui     $v0, %hi(extra_ids)
    addu    $v0, $v0, $s0
    jal     \check
    lw      $a0, %lo(extra_ids)($v0)
    beqz    $v0, 2f
    lui     $a0, %hi(customize_yes_text)
    j       3f
    addiu   $a0, $a0, %lo(customize_yes_text)
2:  lui     $a0, %hi(customize_no_text)
    addiu   $a0, $a0, %lo(customize_no_text)
3:  jal     console_output
    nop
    lw      $ra, 4($sp)
    lw      $s0, 0($sp)
    addiu   $v0, $zero, 1
    jr      $ra
    addiu   $sp, $sp, 8
    .globl \name\()_check_case
    .set \name\()_check_case, 1b
    .globl \name\()_no_case
    .set \name\()_no_case, 2b
    .endm

    extra_query fe_extra_locked, extra_locked_cases, item_is_locked
    extra_query fe_extra_marked, extra_marked_cases, item_is_new

# The tables: fe_extra_locked checks the extras 0, 2, 3, 6 and 9; fe_extra_marked 1, 4, 5 and 8.
    .section .rodata.extra_locked_cases, "a", @progbits
    .globl extra_locked_cases
extra_locked_cases:
    .4byte fe_extra_locked_check_case, fe_extra_locked_no_case, fe_extra_locked_check_case, fe_extra_locked_check_case
    .4byte fe_extra_locked_no_case, fe_extra_locked_no_case, fe_extra_locked_check_case, fe_extra_locked_no_case
    .4byte fe_extra_locked_no_case, fe_extra_locked_check_case
    .section .rodata.extra_marked_cases, "a", @progbits
    .globl extra_marked_cases
extra_marked_cases:
    .4byte fe_extra_marked_no_case, fe_extra_marked_check_case, fe_extra_marked_no_case, fe_extra_marked_no_case
    .4byte fe_extra_marked_check_case, fe_extra_marked_check_case, fe_extra_marked_no_case, fe_extra_marked_no_case
    .4byte fe_extra_marked_check_case, fe_extra_marked_no_case
