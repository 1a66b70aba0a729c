// A decoder for the part of the Allegrex (PSP MIPS) instruction set that code analysis needs:
// the integer ALU and its immediates, loads and stores (integer and FPU), moves to and from the
// FPU, FPU arithmetic and compares, jumps and branches. Everything else (VFPU, system control,
// traps, the few Allegrex extensions that write state nothing here follows) decodes as
// Op::other, which a caller treats as "effect unknown".
//
// The decoder is pure: one word (and the address it sits at, for branch and jump targets) in,
// one Insn out. It knows nothing of any program.
#pragma once
#include "runtime/core/types.h"

namespace mips {

enum class Op : u8 {
    other,
    // Integer, immediate forms. imm: lui holds the value << 16; ori/andi/xori zero-extended;
    // addiu/slti/sltiu sign-extended.
    lui, ori, andi, xori, addiu, slti, sltiu,
    // Integer, register forms (rd = rs op rt; shifts: rd = rt op imm or rt op rs).
    addu, subu, or_, and_, xor_, nor, slt, sltu, sll, srl, sra, sllv, srlv, srav,
    movz, movn, mfhi, mflo,
    mult, multu, div, divu,  // write hi/lo only (rd = NONE)
    int_other,               // an integer op writing rd from rs/rt (ext, ins, seb, seh, min, max, clz, movf/movt, ...)
    // Loads (rd = loaded register, rs = base, imm = signed offset) and stores (rt = stored
    // register, rs = base, imm = signed offset). lwc1/swc1 name an FPU register.
    lb, lbu, lh, lhu, lw, lwl, lwr, lwc1,
    sb, sh, sw, swl, swr, swc1,
    // Moves between the files: mtc1 fd(rd) <- gpr rt; mfc1 gpr rd <- fs(rs).
    mtc1, mfc1, cfc1, ctc1,
    // FPU single precision: rd = fd, rs = fs, rt = ft.
    add_s, sub_s, mul_s, div_s, sqrt_s, abs_s, mov_s, neg_s,
    cvt_s_w, cvt_w_s, round_w_s, trunc_w_s, ceil_w_s, floor_w_s,
    c_cond_s,  // compare fs with ft; imm = the condition (0..15); rd = NONE
    // Control. target: the jump or branch destination.
    j, jal, jr, jalr,                           // jr: rs; jalr: rd = link register, rs = target
    beq, bne, blez, bgtz, bltz, bgez, bltzal, bgezal,
    beql, bnel, blezl, bgtzl, bltzl, bgezl,     // likely: the delay slot runs only when taken
    bc1f, bc1t, bc1fl, bc1tl,
    syscall, break_, sync,
};

constexpr u8 NONE = 0xFF;

// One decoded instruction. Register fields hold register numbers (0..31); which file each names
// depends on the op (see Op). A field that the op does not use holds NONE.
struct Insn {
    Op op = Op::other;
    u8 rd = NONE;  // the register written (GPR or FPR, see writes_fpr)
    u8 rs = NONE;  // first source; the base of a load or store; the jump register
    u8 rt = NONE;  // second source; the register a store writes to memory
    i32 imm = 0;   // immediate, shift amount, FPU compare condition
    u32 target = 0;
    u32 word = 0;
};

// Decodes `word`, found at address `pc`.
Insn decode(u32 word, u32 pc);

// The op's assembler name ("addiu", "swc1", "c.cond.s", "other", ...).
const char* op_name(Op op);

// Classification.
bool is_load(Op op);
bool is_store(Op op);
bool is_branch(Op op);         // conditional branches (beq .. bc1tl)
bool is_likely(Op op);         // the branch-likely forms
bool has_delay_slot(Op op);    // every jump and branch
bool is_call(Op op);           // jal, jalr, bltzal, bgezal
bool writes_fpr(Op op);        // rd names an FPU register (FPU ops, lwc1, mtc1)
bool reads_fpr_sources(Op op); // rs/rt name FPU registers (FPU ops, swc1's rt, mfc1's rs)
// The access width in bytes of a load or store (0 for anything else).
u32 access_size(Op op);

// What a word of the vector unit (COP2's moves, lv/sv, the vector groups) does outside the unit's
// own registers, for analysis that follows the general registers and memory. `inside`: nothing
// (its arithmetic, immediates, prefixes and constants, mtv's read of a general register);
// `to_gpr`: writes general register `reg` (mfv, mfvc); `load`, `store`: reads or writes `size`
// bytes at general register `reg` plus `off` (lv.s, lv.q; sv.s, sv.q); `other`: an effect left
// to the caller (its branches, the unaligned quadword halves, words the unit does not define).
enum class VfpuAccess : u8 { not_vfpu, inside, to_gpr, load, store, other };
struct VfpuWord {
    VfpuAccess access = VfpuAccess::not_vfpu;
    u8 reg = NONE;
    i32 off = 0;
    u32 size = 0;
};
VfpuWord vfpu_word(u32 word);

// ---- The whole instruction set, for running the image's code ---------------------------------
// Every instruction word the PSP's CPU executes, named by one XOp: the MIPS II integer set, the
// Allegrex's own integer additions, the single-precision FPU, and the VFPU (its branches by name,
// every other VFPU word as `vfpu`). Words the CPU does not define are `undefined`. The operands
// stay in the word (the standard fields: rs 21-25, rt 16-20, rd 11-15, sa 6-10, immediate 0-15).
#define MIPS_EXEC_OPS(X)                                                                          \
    X(undefined)                                                                                  \
    X(sll) X(srl) X(rotr) X(sra) X(sllv) X(srlv) X(rotrv) X(srav) X(jr) X(jalr) X(movz) X(movn)  \
    X(syscall) X(break_) X(sync) X(mfhi) X(mthi) X(mflo) X(mtlo) X(clz) X(clo)                    \
    X(mult) X(multu) X(div) X(divu) X(madd) X(maddu) X(msub) X(msubu)                             \
    X(add) X(addu) X(sub) X(subu) X(and_) X(or_) X(xor_) X(nor) X(slt) X(sltu) X(max) X(min)      \
    X(tge) X(tgeu) X(tlt) X(tltu) X(teq) X(tne)                                                   \
    X(bltz) X(bgez) X(bltzl) X(bgezl) X(bltzal) X(bgezal) X(bltzall) X(bgezall)                   \
    X(tgei) X(tgeiu) X(tlti) X(tltiu) X(teqi) X(tnei)                                             \
    X(j) X(jal) X(beq) X(bne) X(blez) X(bgtz) X(beql) X(bnel) X(blezl) X(bgtzl)                   \
    X(addi) X(addiu) X(slti) X(sltiu) X(andi) X(ori) X(xori) X(lui)                               \
    X(ext) X(ins) X(seb) X(seh) X(wsbh) X(wsbw) X(bitrev)                                         \
    X(lb) X(lh) X(lwl) X(lw) X(lbu) X(lhu) X(lwr) X(sb) X(sh) X(swl) X(sw) X(swr)                 \
    X(cache) X(ll) X(sc) X(lwc1) X(swc1)                                                          \
    X(mfc1) X(cfc1) X(mtc1) X(ctc1) X(bc1f) X(bc1t) X(bc1fl) X(bc1tl)                             \
    X(add_s) X(sub_s) X(mul_s) X(div_s) X(sqrt_s) X(abs_s) X(mov_s) X(neg_s)                      \
    X(round_w_s) X(trunc_w_s) X(ceil_w_s) X(floor_w_s) X(cvt_s_w) X(cvt_w_s) X(c_cond_s)          \
    X(bvf) X(bvt) X(bvfl) X(bvtl) X(vfpu)
#define MIPS_EXEC_OP_ENUM(n) n,
enum class XOp : u8 { MIPS_EXEC_OPS(MIPS_EXEC_OP_ENUM) count };
#undef MIPS_EXEC_OP_ENUM
// The instruction `word` is (its fields are read from the word itself).
XOp exec_op(u32 word);

// GPR numbers the analysis names.
constexpr u8 R_ZERO = 0, R_AT = 1, R_V0 = 2, R_V1 = 3, R_A0 = 4, R_A1 = 5, R_A2 = 6, R_A3 = 7;
constexpr u8 R_T0 = 8, R_S0 = 16, R_S7 = 23, R_GP = 28, R_SP = 29, R_FP = 30, R_RA = 31;

}  // namespace mips
