#include "runtime/core/mips_decoder.h"

namespace mips {
namespace {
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
    i.rd = field(w, 16), i.rs = field(w, 21), i.imm = imm;
    return i;
}
Insn branch(Op op, u32 w, u32 pc, bool two_regs) {
    Insn i = make(op, w);
    i.rs = field(w, 21);
    if (two_regs) i.rt = field(w, 16);
    i.target = pc + 4u + ((u32)(i32)(i16)(w & 0xFFFFu) << 2);
    return i;
}
i32 simm(u32 w) { return (i32)(i16)(w & 0xFFFFu); }
i32 zimm(u32 w) { return (i32)(w & 0xFFFFu); }

Insn special(u32 w) {
    const u32 funct = w & 63u;
    switch (funct) {
    case 0x00: case 0x02: case 0x03: {
        // srl with rs = 1 is the Allegrex rotate.
        if (funct == 0x02 && field(w, 21) == 1) {
            Insn i = make(Op::int_other, w);
            i.rd = field(w, 11), i.rt = field(w, 16);
            return i;
        }
        Insn i = make(funct == 0 ? Op::sll : funct == 2 ? Op::srl : Op::sra, w);
        i.rd = field(w, 11), i.rt = field(w, 16), i.imm = field(w, 6);
        return i;
    }
    case 0x01: {  // movf, movt: rd from rs on an FPU condition (what clang makes of a compare's result)
        Insn i = make(Op::int_other, w);
        i.rd = field(w, 11), i.rs = field(w, 21);
        return i;
    }
    case 0x04: return r3(Op::sllv, w);
    case 0x06: return r3(field(w, 6) == 1 ? Op::int_other : Op::srlv, w);
    case 0x07: return r3(Op::srav, w);
    case 0x08: {
        Insn i = make(Op::jr, w);
        i.rs = field(w, 21);
        return i;
    }
    case 0x09: {
        Insn i = make(Op::jalr, w);
        i.rd = field(w, 11), i.rs = field(w, 21);
        return i;
    }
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
        Insn i = make(funct >= 0x2E ? Op::mult : hilo[funct - 0x18], w);
        i.rs = field(w, 21), i.rt = field(w, 16);
        return i;
    }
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
        i.rd = R_RA;
        return i;
    }
    default: return make(Op::other, w);
    }
}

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
        Insn i = make(bc[field(w, 16) & 3u], w);
        i.target = pc + 4u + ((u32)simm(w) << 2);
        return i;
    }
    case 0x10: {
        const u32 funct = w & 63u;
        Insn i = make(Op::other, w);
        i.rd = field(w, 6), i.rs = field(w, 11), i.rt = field(w, 16);
        if (funct >= 0x30) {
            i.op = Op::c_cond_s;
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
    if (funct == 0x20) {  // seb, seh, wsbh, bitrev: rd from rt
        Insn i = make(Op::int_other, w);
        i.rd = field(w, 11), i.rt = field(w, 16);
        return i;
    }
    return make(Op::other, w);
}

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
    static_assert(sizeof names / sizeof names[0] == (unsigned)Op::sync + 1, "one name per op");
    return names[(unsigned)op];
}

bool is_load(Op op) { return op >= Op::lb && op <= Op::lwc1; }
bool is_store(Op op) { return op >= Op::sb && op <= Op::swc1; }
bool is_branch(Op op) { return op >= Op::beq && op <= Op::bc1tl; }
bool is_likely(Op op) { return (op >= Op::beql && op <= Op::bgezl) || op == Op::bc1fl || op == Op::bc1tl; }
bool has_delay_slot(Op op) { return op >= Op::j && op <= Op::bc1tl; }
bool is_call(Op op) { return op == Op::jal || op == Op::jalr || op == Op::bltzal || op == Op::bgezal; }
bool writes_fpr(Op op) { return (op >= Op::add_s && op <= Op::floor_w_s) || op == Op::lwc1 || op == Op::mtc1; }
bool reads_fpr_sources(Op op) { return (op >= Op::add_s && op <= Op::c_cond_s) || op == Op::swc1 || op == Op::mfc1; }
u32 access_size(Op op) {
    switch (op) {
    case Op::lb: case Op::lbu: case Op::sb: return 1;
    case Op::lh: case Op::lhu: case Op::sh: return 2;
    case Op::lw: case Op::lwl: case Op::lwr: case Op::lwc1: case Op::sw: case Op::swl: case Op::swr: case Op::swc1: return 4;
    default: return 0;
    }
}

}  // namespace mips
