# Sourced by every script that builds a fixture's C a second time with GCC, the compiler family a
# PSP game's toolchain is: MIPS II with likely branches, small data through gp (-G 8), no
# position-independent code, and jump tables for switches. GCC_FLAGS is the one set every such
# build takes; a script adds to it only what its fixture needs, saying why beside the flag.
GCC_MIPS=mipsel-linux-gnu-gcc
GCC_FLAGS=(-O2 -march=mips2 -mbranch-likely -G 8 -fno-pic -mno-abicalls)

# gcc_mips [flags...]: runs GCC with GCC_FLAGS and the arguments given. The PSP's FPU has 32
# single-precision registers and GCC's single-float code uses the odd ones; the assembler, taking
# MIPS II's FPU, warns on a compare of an odd one although it encodes it as written: that warning
# alone is dropped, every other message is kept.
gcc_mips() {
    local log rc=0
    log=$(mktemp)
    "$GCC_MIPS" "${GCC_FLAGS[@]}" "$@" 2>"$log" || rc=$?
    grep -v -e '^{standard input}: Assembler messages:$' -e '^/tmp/.*: Assembler messages:$' \
        -e 'Warning: float register should be even, was ' "$log" >&2 || :
    rm -f "$log"
    return $rc
}

# gcc_object SOURCE OBJECT [flags...]: compiles SOURCE to OBJECT with gcc_mips and the flags given.
gcc_object() {
    local src=$1 obj=$2
    shift 2
    gcc_mips "$@" -c "$src" -o "$obj"
    [[ -s $obj ]]
}
