/*
 * Turns 32-bit Allegrex instruction words into a form that other code can reason about. decode
 * switches on the top six bits, passes the SPECIAL, REGIMM, COP1 and SPECIAL3 groups to helpers,
 * and returns the operation with its operands; fields a helper does not set stay as a fresh Insn
 * has them. exec_op names the operation alone but tells more of them apart, and vfpu_word says how
 * a vector word touches general registers and memory. The predicates at the end compare positions
 * in Op, so they rely on its declaration order.
 */
#include "runtime/core/mips_decoder.h"

namespace mips {
namespace {
// Takes one five-bit field: shift 21 is rs, 16 is rt, 11 is rd (or fs) and 6 is the shift amount
// (or fd). For 0x00851021, addu v0, a0, a1, these give 4, 5, 2 and 0.
constexpr u8 field(u32 w, int shift) { return (u8)((w >> shift) & 31u); }

Insn make(Op op, u32 w) {
    Insn i;
    i.op = op;
    i.word = w;
    return i;
}
// rd = rs op rt.
Insn r3(Op op, u32 w) {
    Insn i = make(op, w);
    i.rd = field(w, 11), i.rs = field(w, 21), i.rt = field(w, 16);
    return i;
}
// rt = rs op imm.
Insn imm_form(Op op, u32 w, i32 imm) {
    Insn i = make(op, w);
    // An immediate form encodes its destination in the rt bits; it is stored in rd, so that a
    // reader finds the written register there as with the three-register forms.
    i.rd = field(w, 16), i.rs = field(w, 21), i.imm = imm;
    return i;
}
// The offset counts words from the delay slot at pc + 4 and is sign-extended before the shift: at
// pc 0x1000, offset 0xFFFF gives 0x1004 - 4 = 0x1000, a branch to itself. Pass two_regs as false
// where the rt bits are not a source register, as in REGIMM, where they select the operation.
Insn branch(Op op, u32 w, u32 pc, bool two_regs) {
    Insn i = make(op, w);
    i.rs = field(w, 21);
    if (two_regs) i.rt = field(w, 16);
    i.target = pc + 4u + ((u32)(i32)(i16)(w & 0xFFFFu) << 2);
    return i;
}
// Arithmetic, compare and address immediates are sign-extended, logical ones zero-extended: 0xFFFF
// is -1 from simm but 65535 from zimm.
i32 simm(u32 w) { return (i32)(i16)(w & 0xFFFFu); }
i32 zimm(u32 w) { return (i32)(w & 0xFFFFu); }

Insn special(u32 w) {
    const u32 funct = w & 63u;
    switch (funct) {
    case 0x00: case 0x02: case 0x03: {
        // srl with rs = 1 is the Allegrex rotate.
        if (funct == 0x02 && field(w, 21) == 1) {
            Insn i = make(Op::int_other, w);
            // The rotate amount is not put in imm; a reader that needs it must take it from word.
            i.rd = field(w, 11), i.rt = field(w, 16);
            return i;
        }
        // The all-zero word, the MIPS nop, comes out here as sll with register 0 as destination.
        Insn i = make(funct == 0 ? Op::sll : funct == 2 ? Op::srl : Op::sra, w);
        i.rd = field(w, 11), i.rt = field(w, 16), i.imm = field(w, 6);
        return i;
    }
    case 0x01: {  // movf, movt: rd from rs on an FPU condition (what clang makes of a compare's result)
        Insn i = make(Op::int_other, w);
        i.rd = field(w, 11), i.rs = field(w, 21);
        return i;
    }
    // In the variable shifts rs holds the amount and rt the value being shifted, so the operands
    // are not in the order that r3 suggests.
    case 0x04: return r3(Op::sllv, w);
    // Bit 6 set, with the rest of the shift-amount field clear, marks the rotate form rotrv.
    case 0x06: return r3(field(w, 6) == 1 ? Op::int_other : Op::srlv, w);
    case 0x07: return r3(Op::srav, w);
    case 0x08: {
        Insn i = make(Op::jr, w);
        i.rs = field(w, 21);
        return i;
    }
    case 0x09: {
        // The link register comes from the word, since jalr can name one other than ra; jal and
        // the linking branches have it fixed, so R_RA is filled in for them.
        Insn i = make(Op::jalr, w);
        i.rd = field(w, 11), i.rs = field(w, 21);
        return i;
    }
    // For movz and movn rt is the register tested against zero. When the test fails rd keeps its
    // old value, so the old rd is an input too, although no source field says so.
    case 0x0A: return r3(Op::movz, w);
    case 0x0B: return r3(Op::movn, w);
    case 0x0C: return make(Op::syscall, w);
    case 0x0D: return make(Op::break_, w);
    case 0x0F: return make(Op::sync, w);
    case 0x10: case 0x12: {
        Insn i = make(funct == 0x10 ? Op::mfhi : Op::mflo, w);
        i.rd = field(w, 11);
        return i;
    }
    case 0x16: case 0x17: {  // clz, clo
        Insn i = make(Op::int_other, w);
        i.rd = field(w, 11), i.rs = field(w, 21);
        return i;
    }
    case 0x18: case 0x19: case 0x1A: case 0x1B: case 0x1C: case 0x1D: case 0x2E: case 0x2F: {
        static constexpr Op hilo[] = {Op::mult, Op::multu, Op::div, Op::divu, Op::mult, Op::multu};
        // The result goes to HI and LO, so no rd is set. The multiply-accumulate forms share an Op
        // with the plain products, and that Op does not show that they also read the old HI and
        // LO; exec_op keeps them apart.
        Insn i = make(funct >= 0x2E ? Op::mult : hilo[funct - 0x18], w);
        i.rs = field(w, 21), i.rt = field(w, 16);
        return i;
    }
    // add and addu become one Op, as do sub and subu below: they compute the same bits and differ
    // only in the overflow trap. exec_op has separate names for them.
    case 0x20: case 0x21: return r3(Op::addu, w);
    case 0x22: case 0x23: return r3(Op::subu, w);
    case 0x24: return r3(Op::and_, w);
    case 0x25: return r3(Op::or_, w);
    case 0x26: return r3(Op::xor_, w);
    case 0x27: return r3(Op::nor, w);
    case 0x2A: return r3(Op::slt, w);
    case 0x2B: return r3(Op::sltu, w);
    case 0x2C: case 0x2D: return r3(Op::int_other, w);  // max, min
    default: return make(Op::other, w);
    }
}

Insn regimm(u32 w, u32 pc) {
    switch (field(w, 16)) {
    case 0x00: return branch(Op::bltz, w, pc, false);
    case 0x01: return branch(Op::bgez, w, pc, false);
    case 0x02: return branch(Op::bltzl, w, pc, false);
    case 0x03: return branch(Op::bgezl, w, pc, false);
    case 0x10: case 0x11: {
        Insn i = branch(field(w, 16) == 0x10 ? Op::bltzal : Op::bgezal, w, pc, false);
        // These write the return address whether or not the branch is taken, so rd is set
        // unconditionally.
        i.rd = R_RA;
        return i;
    }
    default: return make(Op::other, w);
    }
}

// Register numbers from here can belong to either file: mfc1 has a general rd and an FPU rs, mtc1
// a general rt and an FPU rd. Ask writes_fpr and reads_fpr_sources before treating a number as a
// general register. For cfc1 and ctc1 the control register is not reported.
Insn cop1(u32 w, u32 pc) {
    const u8 fmt = field(w, 21);
    switch (fmt) {
    case 0x00: case 0x02: {  // mfc1, cfc1: gpr rt <- fs
        Insn i = make(fmt == 0 ? Op::mfc1 : Op::cfc1, w);
        i.rd = field(w, 16);
        if (fmt == 0) i.rs = field(w, 11);
        return i;
    }
    case 0x04: case 0x06: {  // mtc1, ctc1: fs <- gpr rt
        Insn i = make(fmt == 4 ? Op::mtc1 : Op::ctc1, w);
        i.rt = field(w, 16);
        if (fmt == 4) i.rd = field(w, 11);
        return i;
    }
    case 0x08: {
        static constexpr Op bc[] = {Op::bc1f, Op::bc1t, Op::bc1fl, Op::bc1tl};
        // Bit 0 of the rt field is the condition value to branch on and bit 1 marks the likely
        // form, so 3 picks bc1tl; the table must keep that order.
        Insn i = make(bc[field(w, 16) & 3u], w);
        i.target = pc + 4u + ((u32)simm(w) << 2);
        return i;
    }
    case 0x10: {
        const u32 funct = w & 63u;
        // Starts with all three register fields filled; the cases below set op and clear what the
        // operation lacks. The fallback builds a new Insn, so an unknown word does not carry these
        // numbers.
        Insn i = make(Op::other, w);
        i.rd = field(w, 6), i.rs = field(w, 11), i.rt = field(w, 16);
        if (funct >= 0x30) {
            i.op = Op::c_cond_s;
            // A compare sets the FPU condition flag and no register. The low four bits of funct
            // say which comparison: 0x3C, c.lt.s, leaves 12 in imm.
            i.rd = NONE;
            i.imm = (i32)(funct & 15u);
            return i;
        }
        static constexpr Op two[] = {Op::add_s, Op::sub_s, Op::mul_s, Op::div_s};
        static constexpr Op one[] = {Op::sqrt_s, Op::abs_s, Op::mov_s, Op::neg_s};
        static constexpr Op to_word[] = {Op::round_w_s, Op::trunc_w_s, Op::ceil_w_s, Op::floor_w_s};
        if (funct < 4) {
            i.op = two[funct];
        } else if (funct < 8) {
            i.op = one[funct - 4], i.rt = NONE;
        } else if (funct >= 0x0C && funct <= 0x0F) {
            i.op = to_word[funct - 0x0C], i.rt = NONE;
        } else if (funct == 0x24) {
            i.op = Op::cvt_w_s, i.rt = NONE;
        } else {
            return make(Op::other, w);
        }
        return i;
    }
    case 0x14:
        if ((w & 63u) == 0x20) {
            Insn i = make(Op::cvt_s_w, w);
            i.rd = field(w, 6), i.rs = field(w, 11);
            return i;
        }
        return make(Op::other, w);
    default: return make(Op::other, w);
    }
}

Insn special3(u32 w) {
    const u32 funct = w & 63u;
    if (funct == 0x00 || funct == 0x04) {  // ext, ins: rt from rs (ins keeps rt's other bits)
        Insn i = make(Op::int_other, w);
        i.rd = field(w, 16), i.rs = field(w, 21);
        if (funct == 0x04) i.rt = field(w, 16);
        return i;
    }
    // The shift-amount field, which selects among these, is not looked at here, so other values
    // also give int_other; exec_op checks it.
    if (funct == 0x20) {  // seb, seh, wsbh, bitrev: rd from rt
        Insn i = make(Op::int_other, w);
        i.rd = field(w, 11), i.rt = field(w, 16);
        return i;
    }
    return make(Op::other, w);
}

// The address is rs + imm. The rt bits name the destination of a load, kept in rd, but the value
// read by a store, kept in rt; for lwc1 and swc1 that number is an FPU register.
Insn mem(Op op, u32 w) {
    Insn i = make(op, w);
    i.rs = field(w, 21), i.imm = simm(w);
    if (is_store(op))
        i.rt = field(w, 16);
    else
        i.rd = field(w, 16);
    if (op == Op::lwl || op == Op::lwr) i.rt = field(w, 16);  // merges into the old value
    return i;
}
}  // namespace

Insn decode(u32 w, u32 pc) {
    switch (w >> 26) {
    case 0x00: return special(w);
    case 0x01: return regimm(w, pc);
    case 0x02: case 0x03: {
        Insn i = make((w >> 26) == 2 ? Op::j : Op::jal, w);
        // The 26-bit word index replaces the low 28 bits of the delay slot's address, whose top
        // four bits stay. At pc 0x08804000 the word 0x0E201010 is a jal to 0x08804040.
        i.target = ((pc + 4u) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
        if (i.op == Op::jal) i.rd = R_RA;
        return i;
    }
    case 0x04: return branch(Op::beq, w, pc, true);
    case 0x05: return branch(Op::bne, w, pc, true);
    case 0x06: return branch(Op::blez, w, pc, false);
    case 0x07: return branch(Op::bgtz, w, pc, false);
    case 0x08: case 0x09: return imm_form(Op::addiu, w, simm(w));
    case 0x0A: return imm_form(Op::slti, w, simm(w));
    case 0x0B: return imm_form(Op::sltiu, w, simm(w));
    case 0x0C: return imm_form(Op::andi, w, zimm(w));
    case 0x0D: return imm_form(Op::ori, w, zimm(w));
    case 0x0E: return imm_form(Op::xori, w, zimm(w));
    case 0x0F: {
        Insn i = make(Op::lui, w);
        // imm holds the finished register value, already shifted: an operand of 0x0880 gives
        // 0x08800000.
        i.rd = field(w, 16), i.imm = (i32)((w & 0xFFFFu) << 16);
        return i;
    }
    case 0x11: return cop1(w, pc);
    case 0x14: return branch(Op::beql, w, pc, true);
    case 0x15: return branch(Op::bnel, w, pc, true);
    case 0x16: return branch(Op::blezl, w, pc, false);
    case 0x17: return branch(Op::bgtzl, w, pc, false);
    case 0x1F: return special3(w);
    case 0x20: return mem(Op::lb, w);
    case 0x21: return mem(Op::lh, w);
    case 0x22: return mem(Op::lwl, w);
    case 0x23: return mem(Op::lw, w);
    case 0x24: return mem(Op::lbu, w);
    case 0x25: return mem(Op::lhu, w);
    case 0x26: return mem(Op::lwr, w);
    case 0x28: return mem(Op::sb, w);
    case 0x29: return mem(Op::sh, w);
    case 0x2A: return mem(Op::swl, w);
    case 0x2B: return mem(Op::sw, w);
    case 0x2E: return mem(Op::swr, w);
    case 0x31: return mem(Op::lwc1, w);
    case 0x39: return mem(Op::swc1, w);
    default: return make(Op::other, w);  // COP0, VFPU (COP2, lv/sv, vector ops), cache, ll/sc, ...
    }
}

// Names the exact operation and gives no operands. Operations that decode merges or reports as
// int_other or other can have a value of their own here: 0x00851020 is addu to decode but XOp::add
// here. A word that matches no case is XOp::undefined.
XOp exec_op(u32 w) {
    const u32 rs = (w >> 21) & 31u, rt = (w >> 16) & 31u, sa = (w >> 6) & 31u, funct = w & 63u;
    switch (w >> 26) {
    case 0x00:
        switch (funct) {
        case 0x00: return XOp::sll;
        // The rs bits are not a source register here but select between shift and rotate; values
        // from 2 up are undefined.
        case 0x02: return rs == 0 ? XOp::srl : rs == 1 ? XOp::rotr : XOp::undefined;
        case 0x03: return XOp::sra;
        case 0x04: return XOp::sllv;
        case 0x06: return sa == 0 ? XOp::srlv : sa == 1 ? XOp::rotrv : XOp::undefined;
        case 0x07: return XOp::srav;
        case 0x08: return XOp::jr;
        case 0x09: return XOp::jalr;
        case 0x0A: return XOp::movz;
        case 0x0B: return XOp::movn;
        case 0x0C: return XOp::syscall;
        case 0x0D: return XOp::break_;
        case 0x0F: return XOp::sync;
        case 0x10: return XOp::mfhi;
        case 0x11: return XOp::mthi;
        case 0x12: return XOp::mflo;
        case 0x13: return XOp::mtlo;
        case 0x16: return XOp::clz;
        case 0x17: return XOp::clo;
        case 0x18: return XOp::mult;
        case 0x19: return XOp::multu;
        case 0x1A: return XOp::div;
        case 0x1B: return XOp::divu;
        case 0x1C: return XOp::madd;
        case 0x1D: return XOp::maddu;
        case 0x20: return XOp::add;
        case 0x21: return XOp::addu;
        case 0x22: return XOp::sub;
        case 0x23: return XOp::subu;
        case 0x24: return XOp::and_;
        case 0x25: return XOp::or_;
        case 0x26: return XOp::xor_;
        case 0x27: return XOp::nor;
        case 0x2A: return XOp::slt;
        case 0x2B: return XOp::sltu;
        case 0x2C: return XOp::max;
        case 0x2D: return XOp::min;
        case 0x2E: return XOp::msub;
        case 0x2F: return XOp::msubu;
        case 0x30: return XOp::tge;
        case 0x31: return XOp::tgeu;
        case 0x32: return XOp::tlt;
        case 0x33: return XOp::tltu;
        case 0x34: return XOp::teq;
        case 0x36: return XOp::tne;
        default: return XOp::undefined;
        }
    case 0x01:
        switch (rt) {
        case 0x00: return XOp::bltz;
        case 0x01: return XOp::bgez;
        case 0x02: return XOp::bltzl;
        case 0x03: return XOp::bgezl;
        case 0x08: return XOp::tgei;
        case 0x09: return XOp::tgeiu;
        case 0x0A: return XOp::tlti;
        case 0x0B: return XOp::tltiu;
        case 0x0C: return XOp::teqi;
        case 0x0E: return XOp::tnei;
        case 0x10: return XOp::bltzal;
        case 0x11: return XOp::bgezal;
        case 0x12: return XOp::bltzall;
        case 0x13: return XOp::bgezall;
        default: return XOp::undefined;
        }
    case 0x02: return XOp::j;
    case 0x03: return XOp::jal;
    case 0x04: return XOp::beq;
    case 0x05: return XOp::bne;
    case 0x06: return XOp::blez;
    case 0x07: return XOp::bgtz;
    case 0x08: return XOp::addi;
    case 0x09: return XOp::addiu;
    case 0x0A: return XOp::slti;
    case 0x0B: return XOp::sltiu;
    case 0x0C: return XOp::andi;
    case 0x0D: return XOp::ori;
    case 0x0E: return XOp::xori;
    case 0x0F: return XOp::lui;
    case 0x11:
        switch (rs) {
        case 0x00: return XOp::mfc1;
        case 0x02: return XOp::cfc1;
        case 0x04: return XOp::mtc1;
        case 0x06: return XOp::ctc1;
        case 0x08: {
            static constexpr XOp bc[] = {XOp::bc1f, XOp::bc1t, XOp::bc1fl, XOp::bc1tl};
            return bc[rt & 3u];
        }
        case 0x10:
            // Must come before the inner switch, which has no cases for compares: the sixteen
            // functs from 0x30 to 0x3F share one XOp, and the low four bits of the word tell them
            // apart.
            if (funct >= 0x30) return XOp::c_cond_s;
            switch (funct) {
            case 0x00: return XOp::add_s;
            case 0x01: return XOp::sub_s;
            case 0x02: return XOp::mul_s;
            case 0x03: return XOp::div_s;
            case 0x04: return XOp::sqrt_s;
            case 0x05: return XOp::abs_s;
            case 0x06: return XOp::mov_s;
            case 0x07: return XOp::neg_s;
            case 0x0C: return XOp::round_w_s;
            case 0x0D: return XOp::trunc_w_s;
            case 0x0E: return XOp::ceil_w_s;
            case 0x0F: return XOp::floor_w_s;
            case 0x24: return XOp::cvt_w_s;
            default: return XOp::undefined;
            }
        case 0x14: return funct == 0x20 ? XOp::cvt_s_w : XOp::undefined;
        default: return XOp::undefined;
        }
    case 0x12:
        // The VFPU condition branches are singled out because they can transfer control; the other
        // COP2 words need vfpu_word to learn whether they write a general register.
        if (rs == 0x08) {
            static constexpr XOp bv[] = {XOp::bvf, XOp::bvt, XOp::bvfl, XOp::bvtl};
            return bv[rt & 3u];
        }
        return XOp::vfpu;
    case 0x14: return XOp::beql;
    case 0x15: return XOp::bnel;
    case 0x16: return XOp::blezl;
    case 0x17: return XOp::bgtzl;
    // The same major opcodes have cases in vfpu_word. Keep the two lists in step, or a word called
    // vfpu here would get only the default VfpuWord there.
    case 0x18: case 0x19: case 0x1B: case 0x32: case 0x34: case 0x35: case 0x36: case 0x37:
    case 0x3A: case 0x3C: case 0x3D: case 0x3E: case 0x3F:
        return XOp::vfpu;
    case 0x1F:
        if (funct == 0x00) return XOp::ext;
        if (funct == 0x04) return XOp::ins;
        if (funct == 0x20) {
            switch (sa) {
            case 0x02: return XOp::wsbh;
            case 0x03: return XOp::wsbw;
            case 0x10: return XOp::seb;
            case 0x14: return XOp::bitrev;
            case 0x18: return XOp::seh;
            default: return XOp::undefined;
            }
        }
        return XOp::undefined;
    case 0x20: return XOp::lb;
    case 0x21: return XOp::lh;
    case 0x22: return XOp::lwl;
    case 0x23: return XOp::lw;
    case 0x24: return XOp::lbu;
    case 0x25: return XOp::lhu;
    case 0x26: return XOp::lwr;
    case 0x28: return XOp::sb;
    case 0x29: return XOp::sh;
    case 0x2A: return XOp::swl;
    case 0x2B: return XOp::sw;
    case 0x2E: return XOp::swr;
    case 0x2F: return XOp::cache;
    case 0x30: return XOp::ll;
    case 0x31: return XOp::lwc1;
    case 0x38: return XOp::sc;
    case 0x39: return XOp::swc1;
    default: return XOp::undefined;  // COP0, SPECIAL2 and the unused major opcodes
    }
}

// Describes a vector word by its effect outside the vector unit. reg depends on access: the
// general register written for to_gpr, the base address register for load and store. A word that
// is not a VFPU one returns a VfpuWord as constructed.
VfpuWord vfpu_word(u32 w) {
    VfpuWord v;
    const u8 rs = field(w, 21);
    switch (w >> 26) {
    case 0x12:  // COP2: mfv/mfvc (rs 3) write rt, mtv/mtvc (rs 7) only read it; rs 8 is a branch
        v.access = rs == 3 ? VfpuAccess::to_gpr : rs == 7 ? VfpuAccess::inside : VfpuAccess::other;
        if (rs == 3) v.reg = field(w, 16);
        return v;
    case 0x18: case 0x19: case 0x1B: case 0x34: case 0x37: case 0x3C: case 0x3F:
        v.access = VfpuAccess::inside;
        return v;
    case 0x32: case 0x36: case 0x3A: case 0x3E:  // lv.s, lv.q, sv.s, sv.q: the offset's low two bits are register bits
        v.access = (w >> 26) >= 0x3A ? VfpuAccess::store : VfpuAccess::load;
        // Masking the two register bits turns a low half of 0x0013 into offset 16. Bit 2 of the
        // major opcode separates quadwords from single words: 0x32 has it clear and gives 4 bytes,
        // 0x36 has it set and gives 16.
        v.reg = rs, v.off = simm(w) & ~3, v.size = ((w >> 26) & 4u) ? 16u : 4u;
        return v;
    case 0x35: case 0x3D:  // lvl.q/lvr.q, svl.q/svr.q: a part of a quadword, as the address falls
        v.access = VfpuAccess::other;
        return v;
    default: return v;
    }
}

const char* op_name(Op op) {
    static const char* const names[] = {
        "other", "lui", "ori", "andi", "xori", "addiu", "slti", "sltiu",
        "addu", "subu", "or", "and", "xor", "nor", "slt", "sltu", "sll", "srl", "sra", "sllv", "srlv", "srav",
        "movz", "movn", "mfhi", "mflo", "mult", "multu", "div", "divu", "int-other",
        "lb", "lbu", "lh", "lhu", "lw", "lwl", "lwr", "lwc1", "sb", "sh", "sw", "swl", "swr", "swc1",
        "mtc1", "mfc1", "cfc1", "ctc1",
        "add.s", "sub.s", "mul.s", "div.s", "sqrt.s", "abs.s", "mov.s", "neg.s",
        "cvt.s.w", "cvt.w.s", "round.w.s", "trunc.w.s", "ceil.w.s", "floor.w.s", "c.cond.s",
        "j", "jal", "jr", "jalr", "beq", "bne", "blez", "bgtz", "bltz", "bgez", "bltzal", "bgezal",
        "beql", "bnel", "blezl", "bgtzl", "bltzl", "bgezl", "bc1f", "bc1t", "bc1fl", "bc1tl",
        "syscall", "break", "sync",
    };
    // Catches a missing or surplus name but not two in the wrong order, so a new Op needs its name
    // at the same position in the table. sync has to stay the last enumerator.
    static_assert(sizeof names / sizeof names[0] == (unsigned)Op::sync + 1, "one name per op");
    return names[(unsigned)op];
}

// This and the next tests are inclusive ranges over Op, so an enumerator placed inside a range
// joins it without any change here. mem relies on is_store to decide whether the rt bits are a
// source or a destination.
bool is_load(Op op) { return op >= Op::lb && op <= Op::lwc1; }
bool is_store(Op op) { return op >= Op::sb && op <= Op::swc1; }
bool is_branch(Op op) { return op >= Op::beq && op <= Op::bc1tl; }
// Two parts are needed because bc1f and bc1t, which are not likely forms, stand between bgezl and
// bc1fl. A likely branch runs its delay slot only when taken.
bool is_likely(Op op) { return (op >= Op::beql && op <= Op::bgezl) || op == Op::bc1fl || op == Op::bc1tl; }
// Starts at j, ahead of the first branch, so it takes in the four jumps that is_branch leaves out.
bool has_delay_slot(Op op) { return op >= Op::j && op <= Op::bc1tl; }
bool is_call(Op op) { return op == Op::jal || op == Op::jalr || op == Op::bltzal || op == Op::bgezal; }
// True when rd is an FPU register. The range stops before c_cond_s, which sets only the flag;
// conversions to a word count, since their integer result stays in an FPU register.
bool writes_fpr(Op op) { return (op >= Op::add_s && op <= Op::floor_w_s) || op == Op::lwc1 || op == Op::mtc1; }
// For swc1 only rt is an FPU register; rs is still the general base register.
bool reads_fpr_sources(Op op) { return (op >= Op::add_s && op <= Op::c_cond_s) || op == Op::swc1 || op == Op::mfc1; }
u32 access_size(Op op) {
    switch (op) {
    case Op::lb: case Op::lbu: case Op::sb: return 1;
    case Op::lh: case Op::lhu: case Op::sh: return 2;
    // lwl, lwr, swl and swr count as a whole word, though depending on the address they touch one
    // to four bytes of it.
    case Op::lw: case Op::lwl: case Op::lwr: case Op::lwc1: case Op::sw: case Op::swl: case Op::swr: case Op::swc1: return 4;
    default: return 0;
    }
}

}  // namespace mips
