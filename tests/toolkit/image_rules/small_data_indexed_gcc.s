# sdi_gcc[i] = v (small_data_indexed.c's third table), written by hand in the order GCC gives
# such a store: the table's address from gp first, then the index shifted into a byte offset and
# added as the first operand, then the store. Assembled by clang's mipsel assembler
# (make_bytes.sh).
        .set noreorder
        .set noat
        .text

        .globl sdi_gcc_set
sdi_gcc_set:
        addiu   $2, $gp, %gp_rel(sdi_gcc)
        sll     $4, $4, 2
        addu    $4, $4, $2
        jr      $ra
        swc1    $f12, 0($4)
