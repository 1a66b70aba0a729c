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

// GPR numbers the analysis names.
constexpr u8 R_ZERO = 0, R_AT = 1, R_V0 = 2, R_V1 = 3, R_A0 = 4, R_A1 = 5, R_A2 = 6, R_A3 = 7;
constexpr u8 R_T0 = 8, R_S0 = 16, R_S7 = 23, R_GP = 28, R_SP = 29, R_FP = 30, R_RA = 31;

}  // namespace mips
