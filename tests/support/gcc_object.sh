# Sourced by the make_bytes.sh scripts that build their C a second time with GCC, the compiler
# family a PSP game's toolchain is: MIPS II with likely branches, small data through gp (-G 8) and
# jump tables for switches.
GCC_MIPS=mipsel-linux-gnu-gcc
GCC_FLAGS=(-O2 -march=mips2 -mbranch-likely -G 8 -fno-pic -mno-abicalls -msingle-float)

# gcc_object SOURCE OBJECT [flags...]: compiles SOURCE to OBJECT with GCC_FLAGS and the flags
# given. The PSP's FPU has 32 single-precision registers and GCC's single-float code uses the odd
# ones; the assembler, taking MIPS II's FPU, warns on a compare of an odd one although it encodes
# it as written: that warning alone is dropped.
gcc_object() {
    local src=$1 obj=$2
    shift 2
    { "$GCC_MIPS" "${GCC_FLAGS[@]}" "$@" -c "$src" -o "$obj" 2>&1 1>&3 |
        grep -v -e '^{standard input}: Assembler messages:$' -e '^/tmp/.*: Assembler messages:$' \
            -e 'Warning: float register should be even, was ' >&2 || :; } 3>&1
    [[ -s $obj ]]
}
