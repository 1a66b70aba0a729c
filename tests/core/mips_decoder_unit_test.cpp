// The instruction decoder against encodings made by the LLVM MIPS assembler (llvm-mc -triple=mipsel
// -mcpu=mips32r2 -show-encoding) and, for the Allegrex-only forms, by the architecture's layout.
#include <gtest/gtest.h>
#include "runtime/core/mips_decoder.h"

namespace core_mips_decoder_unit_test {
namespace {
using mips::NONE;
using mips::Op;

// One encoding and the fields it must decode to. The register fields hold operand roles, not bit
// positions: ori $t0, $a1 encodes $t0 in the word's rt bits, yet its row expects 8 in rd and NONE
// in rt. NONE has to stay distinct from 0, because register 0 is a real operand, as in sb $zero,
// where rt is 0.
struct Case {
    const char* text;
    u32 word;
    Op op;
    u8 rd, rs, rt;
    // The immediate after extension: 0xFFF0 in addiu gives -16, ori keeps 0x8000 positive, and
    // lui's 0x3f80 arrives already shifted as 0x3F800000. It also carries the shift amount of sll
    // and the low four bits of a c.cond.s word (0x3C gives 0xC). Branch rows expect 0 here, since
    // their offset shows up only in target.
    i32 imm;
    // An absolute address. A branch counts words from its delay slot: offset 2 gives PC + 4 + 8 =
    // PC + 12, and offset 0xFFFF (-1) gives PC itself.
    u32 target;  // checked when non-zero
};
// Branch rows follow this value, but the j and jal rows hold fixed addresses that take their top
// four bits from it, so it must stay below 0x10000000.
constexpr u32 PC = 0x08900000u;

const Case CASES[] = {
    {"lui $at, 0x3f80", 0x3C013F80u, Op::lui, 1, NONE, NONE, 0x3F800000, 0},
    {"ori $t0, $a1, 0x1234", 0x34A81234u, Op::ori, 8, 5, NONE, 0x1234, 0},
    {"ori $t0, $t0, 0x8000 (zero-extended)", 0x35088000u, Op::ori, 8, 8, NONE, 0x8000, 0},
    {"addiu $a0, $sp, -16", 0x27A4FFF0u, Op::addiu, 4, 29, NONE, -16, 0},
    {"addu $v0, $a1, $a2", 0x00A61021u, Op::addu, 2, 5, 6, 0, 0},
    {"move $s0, $a0 (or)", 0x00808025u, Op::or_, 16, 4, 0, 0, 0},
    {"subu $t1, $t2, $t3", 0x014B4823u, Op::subu, 9, 10, 11, 0, 0},
    {"andi $t4, $t5, 0xff", 0x31AC00FFu, Op::andi, 12, 13, NONE, 0xFF, 0},
    {"sll $v1, $a2, 3", 0x000618C0u, Op::sll, 3, NONE, 6, 3, 0},
    {"slt $t0, $a0, $a1", 0x0085402Au, Op::slt, 8, 4, 5, 0, 0},
    {"lw $t0, 104($a0)", 0x8C880068u, Op::lw, 8, 4, NONE, 104, 0},
    {"sw $ra, -4($sp)", 0xAFBFFFFCu, Op::sw, NONE, 29, 31, -4, 0},
    {"lh $v0, 2($a1)", 0x84A20002u, Op::lh, 2, 5, NONE, 2, 0},
    {"lhu $v0, 2($a1)", 0x94A20002u, Op::lhu, 2, 5, NONE, 2, 0},
    {"sh $t0, 6($a2)", 0xA4C80006u, Op::sh, NONE, 6, 8, 6, 0},
    {"lb $t1, -1($a3)", 0x80E9FFFFu, Op::lb, 9, 7, NONE, -1, 0},
    {"lbu $t1, 1($a3)", 0x90E90001u, Op::lbu, 9, 7, NONE, 1, 0},
    {"sb $zero, 92($a0)", 0xA080005Cu, Op::sb, NONE, 4, 0, 92, 0},
    {"lwc1 $f12, -32000($gp)", 0xC78C8300u, Op::lwc1, 12, 28, NONE, -32000, 0},
    {"swc1 $f0, 132($s0)", 0xE6000084u, Op::swc1, NONE, 16, 0, 132, 0},
    {"mtc1 $at, $f2", 0x44811000u, Op::mtc1, 2, NONE, 1, 0, 0},
    {"mfc1 $v0, $f12", 0x44026000u, Op::mfc1, 2, 12, NONE, 0, 0},
    {"add.s $f0, $f12, $f13", 0x460D6000u, Op::add_s, 0, 12, 13, 0, 0},
    {"sub.s $f1, $f2, $f3", 0x46031041u, Op::sub_s, 1, 2, 3, 0, 0},
    {"mul.s $f4, $f5, $f6", 0x46062902u, Op::mul_s, 4, 5, 6, 0, 0},
    {"div.s $f7, $f8, $f9", 0x460941C3u, Op::div_s, 7, 8, 9, 0, 0},
    {"mov.s $f20, $f12", 0x46006506u, Op::mov_s, 20, 12, NONE, 0, 0},
    {"neg.s $f0, $f1", 0x46000807u, Op::neg_s, 0, 1, NONE, 0, 0},
    {"sqrt.s $f2, $f3", 0x46001884u, Op::sqrt_s, 2, 3, NONE, 0, 0},
    {"cvt.s.w $f0, $f1", 0x46800820u, Op::cvt_s_w, 0, 1, NONE, 0, 0},
    {"trunc.w.s $f0, $f1", 0x4600080Du, Op::trunc_w_s, 0, 1, NONE, 0, 0},
    {"c.lt.s $f12, $f0", 0x4600603Cu, Op::c_cond_s, NONE, 12, 0, 0xC, 0},
    {"c.eq.s $f1, $f2", 0x46020832u, Op::c_cond_s, NONE, 1, 2, 2, 0},
    {"mult $a0, $a1", 0x00850018u, Op::mult, NONE, 4, 5, 0, 0},
    {"mflo $v0", 0x00001012u, Op::mflo, 2, NONE, NONE, 0, 0},
    {"movz $v0, $a1, $a2", 0x00A6100Au, Op::movz, 2, 5, 6, 0, 0},
    {"jr $ra", 0x03E00008u, Op::jr, NONE, 31, NONE, 0, 0},
    {"jalr $t9", 0x0320F809u, Op::jalr, 31, 25, NONE, 0, 0},
    {"jal 0x089D60A8", 0x0E27582Au, Op::jal, 31, NONE, NONE, 0, 0x089D60A8u},
    {"j 0x08900040", 0x0A240010u, Op::j, NONE, NONE, NONE, 0, 0x08900040u},
    {"beq $a0, $zero, +8", 0x10800002u, Op::beq, NONE, 4, 0, 0, PC + 12},
    {"bne $a0, $a1, -4", 0x1485FFFFu, Op::bne, NONE, 4, 5, 0, PC},
    {"beql $a0, $zero, +8", 0x50800002u, Op::beql, NONE, 4, 0, 0, PC + 12},
    {"bgez $a0, +4", 0x04810001u, Op::bgez, NONE, 4, NONE, 0, PC + 8},
    {"bc1t +12", 0x45010003u, Op::bc1t, NONE, NONE, NONE, 0, PC + 16},
    {"bc1fl +4", 0x45020001u, Op::bc1fl, NONE, NONE, NONE, 0, PC + 8},
    {"nop (sll $zero)", 0x00000000u, Op::sll, 0, NONE, 0, 0, 0},
    // Allegrex and the VFPU.
    {"ext $v0, $a0, 0, 8", 0x7C823800u, Op::int_other, 2, 4, NONE, 0, 0},
    {"seb $v0, $a0", 0x7C041420u, Op::int_other, 2, NONE, 4, 0, 0},
    {"max $v0, $a0, $a1", 0x0085102Cu, Op::int_other, 2, 4, 5, 0, 0},
    {"movt $v0, $zero, $fcc0", 0x00011001u, Op::int_other, 2, 0, NONE, 0, 0},
    {"lv.s S000, 0($a0)", 0xC8800000u, Op::other, NONE, NONE, NONE, 0, 0},
    {"lv.q C000, 0($a0)", 0xD8800000u, Op::other, NONE, NONE, NONE, 0, 0},
    {"sv.q C000, 0($a0)", 0xF8800000u, Op::other, NONE, NONE, NONE, 0, 0},
    {"vadd.s", 0x60000000u, Op::other, NONE, NONE, NONE, 0, 0},
    {"mfv (COP2)", 0x48600000u, Op::other, NONE, NONE, NONE, 0, 0},
    {"cache", 0xBC800000u, Op::other, NONE, NONE, NONE, 0, 0},
};

TEST(MipsDecoder, KnownEncodingsDecodeToTheirFields) {
    for (const Case& c : CASES) {
        // The EXPECT checks below don't end the loop, so this names the row each failure belongs
        // to.
        SCOPED_TRACE(c.text);
        const mips::Insn i = mips::decode(c.word, PC);
        EXPECT_EQ(i.op, c.op) << mips::op_name(i.op);
        EXPECT_EQ(i.rd, c.rd);
        EXPECT_EQ(i.rs, c.rs);
        EXPECT_EQ(i.rt, c.rt);
        EXPECT_EQ(i.imm, c.imm);
        if (c.target) { EXPECT_EQ(i.target, c.target); }
        // For an other row the raw word is the one field that still carries the operands.
        EXPECT_EQ(i.word, c.word);
    }
}

// Each predicate is tried on ops that belong and on a close neighbour that doesn't.
TEST(MipsDecoder, ClassesOfOps) {
    EXPECT_TRUE(mips::is_store(Op::swc1) && mips::is_store(Op::sb) && !mips::is_store(Op::lwc1));
    EXPECT_TRUE(mips::is_load(Op::lwc1) && mips::is_load(Op::lbu) && !mips::is_load(Op::sw));
    EXPECT_TRUE(mips::has_delay_slot(Op::jr) && mips::has_delay_slot(Op::bc1tl) && !mips::has_delay_slot(Op::syscall));
    // A likely branch skips its delay slot when not taken, so bnel and bne must not be confused.
    EXPECT_TRUE(mips::is_likely(Op::bnel) && mips::is_likely(Op::bc1fl) && !mips::is_likely(Op::bne));
    EXPECT_TRUE(mips::is_call(Op::jal) && mips::is_call(Op::jalr) && !mips::is_call(Op::j));
    // This tells which register bank rd means: rd 2 is $f2 for mtc1 but $v0 for mfc1.
    EXPECT_TRUE(mips::writes_fpr(Op::mtc1) && mips::writes_fpr(Op::lwc1) && !mips::writes_fpr(Op::mfc1));
    // For swc1 this concerns the stored value in rt; its base in rs is still a general register.
    EXPECT_TRUE(mips::reads_fpr_sources(Op::swc1) && !mips::reads_fpr_sources(Op::sw));
    EXPECT_EQ(mips::access_size(Op::sh), 2u);
    EXPECT_EQ(mips::access_size(Op::lwc1), 4u);
    // Size 0 stands for an op that doesn't access memory.
    EXPECT_EQ(mips::access_size(Op::addu), 0u);
    EXPECT_STREQ(mips::op_name(Op::swc1), "swc1");
    EXPECT_STREQ(mips::op_name(Op::other), "other");
}
}  // namespace
}  // namespace core_mips_decoder_unit_test
