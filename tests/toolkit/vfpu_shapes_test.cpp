// The rules that find a constant in the image's code, over float code with the vector unit's words
// among it (tests/toolkit/vfpu_shapes/vfpu_shapes.c, built by clang and by GCC, remade by
// make_bytes.sh): each rule answers as it would without those words where none of them can change
// what it reads, and refuses with the reason where one may (a move out of the unit into the
// register that holds the value, a vector store over the place).
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "game/toolkit/image_rules.h"
#include "game/toolkit/image_texts.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/loader.h"
#include "runtime/core/mips_decoder.h"
#include "runtime/core/vfpu.h"
#include "tests/support/build_sections.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/rule_outcome.h"

#define IMAGE_RULES_VALUES_ONLY
#include "tests/toolkit/vfpu_shapes/vfpu_shapes.c"

namespace toolkit_vfpu_shapes_test {
namespace {
#include "tests/toolkit/vfpu_shapes/vfpu_shapes_bytes.inc"

using Section = BuildSection;
struct Build {
    const char* what;
    bool mfv;  // built with VS_MFV
    Section text, rodata, lit4, sdata;
    u32 gp;
    u32 body_init, body_table, damp, kick, table;
};
#define VS_BUILD(p, mfv)                                                                                                  \
    Build{#p, mfv, {".text", p##_text_at, p##_text, p##_text_words}, {".rodata", p##_rodata_at, p##_rodata, p##_rodata_words},  \
          {".lit4", p##_lit4_at, p##_lit4, p##_lit4_words},                                                         \
          {".sdata", p##_sdata_at, p##_sdata, p##_sdata_words}, p##_gp, p##_at_vs_body_init, p##_at_vs_body_table,          \
          p##_at_vs_damp, p##_at_vs_kick, p##_at_vs_table}
const Build BUILDS[] = {VS_BUILD(clang, false), VS_BUILD(clang_mfv, true), VS_BUILD(gcc, false), VS_BUILD(gcc_mfv, true)};
#undef VS_BUILD

class VfpuShapes : public GuestFixture {
protected:
    TempDir dir;
    // The build's layout loaded as a user's image, then its bytes put in at their addresses.
    int load(const Build& b) {
        const Section sections[] = {b.text, b.rodata, b.lit4, b.sdata};
        return load_build_sections(dir.file("EBOOT.BIN"), b.gp, sections);
    }
};

// The words the shapes use, each with what the decoder says it does outside the vector unit and
// what our interpreter does when it runs it: the general registers it writes, the bytes it stores.
TEST_F(VfpuShapes, EachWordsEffectIsTheOneTheInterpreterHas) {
    using A = mips::VfpuAccess;
    const struct {
        u32 word;
        A access;
        u8 reg;
        i32 off;
        u32 size;
    } words[] = {
        {LV_Q_C100_0_A0, A::load, 4, 0, 16}, {SV_Q_C100_16_A0, A::store, 4, 16, 16}, {LV_S_S000_36_A0, A::load, 4, 36, 4},
        {SV_S_S000_48_A0, A::store, 4, 48, 4}, {VZERO_Q_C000, A::inside, mips::NONE, 0, 0}, {VMUL_Q_C100, A::inside, mips::NONE, 0, 0},
        {VADD_Q_C100, A::inside, mips::NONE, 0, 0}, {VDOT_Q_S000, A::inside, mips::NONE, 0, 0}, {VMOV_Q_C010, A::inside, mips::NONE, 0, 0},
        {VFIM_S010_HALF, A::inside, mips::NONE, 0, 0}, {VIIM_S020_3, A::inside, mips::NONE, 0, 0},
        {VCST_S030_PI, A::inside, mips::NONE, 0, 0}, {MTV_A1_S000, A::inside, mips::NONE, 0, 0}, {MFV_A1_S000, A::to_gpr, 5, 0, 0},
        {MFV_V0_S000, A::to_gpr, 2, 0, 0},
        {0x49000004u, A::other, mips::NONE, 0, 0},  // bvf 0, +4: a branch
        {0x2402000Cu, A::not_vfpu, mips::NONE, 0, 0},  // li v0, 12
    };
    constexpr u32 BASE = 0x08C60000u;
    for (const auto& c : words) {
        SCOPED_TRACE(image_hex(c.word));
        const mips::VfpuWord v = mips::vfpu_word(c.word);
        EXPECT_EQ(v.access, c.access);
        EXPECT_EQ(v.reg, c.reg);
        EXPECT_EQ(v.off, c.off);
        EXPECT_EQ(v.size, c.size);
        if (c.access == A::other || c.access == A::not_vfpu) continue;
        CpuContext ctx{};
        for (u32 r = 1; r < 32; ++r) ctx.r[r] = 0x100u * r;
        ctx.r[4] = BASE;
        for (u32 k = 0; k < 128; ++k) ctx.v[k] = 0x3F800000u + k;  // 1.0 and a little more, all distinct
        for (u32 k = 0; k < 32; ++k) wr32(BASE + 4 * k, 0xA5A5A5A5u);
        const CpuContext before = ctx;
        ASSERT_TRUE(vfpu_exec_known(ctx, c.word));
        for (u8 r = 0; r < 32; ++r) {
            if (c.access == A::to_gpr && r == c.reg) continue;
            EXPECT_EQ(ctx.r[r], before.r[r]) << "r" << (int)r;
        }
        for (u32 k = 0; k < 32; ++k) {
            const bool stored = c.access == A::store && (i32)(4 * k) >= c.off && (i32)(4 * k) < c.off + (i32)c.size;
            EXPECT_EQ(rd32(BASE + 4 * k) != 0xA5A5A5A5u, stored) << "byte " << 4 * k;
        }
    }
}

ImageConstantRule rule(ImageRuleKind kind, const char* fn, u32 fn_addr, u8 reg, i32 off, ImageValueType type) {
    return ImageConstantRule{"test_constant", 0u, type, false, "test", kind, fn, fn_addr, reg, off, nullptr, 0u, 0, 0};
}

// Each rule form over each build: the value it finds where no vector word can change it, the
// reason it gives where one may, by clang's code and by GCC's.
TEST_F(VfpuShapes, RulesReadThroughVectorWordsThatCannotChangeTheirValue) {
    constexpr u8 A0 = 4, A1 = 5, F12 = IMAGE_RULE_FPR + 12;
    using T = ImageValueType;
    for (const Build& b : BUILDS) {
        SCOPED_TRACE(b.what);
        SetUp();
        ASSERT_EQ(load(b), 0) << load_eboot_problem();
        struct Case {
            const char* what;
            ImageConstantRule rule;
            u32 expect;       // the value found
            const char* why;  // or a part of the reason
        };
        ImageConstantRule table = rule(ImageRuleKind::store, "vs_body_table", b.body_table, A0, 40, T::u32_);
        table.address = true;
        ImageConstantRule damp = rule(ImageRuleKind::operand, "vs_damp", b.damp, A0, 36, T::f32_);
        damp.op = (u8)mips::Op::mul_s;
        ImageConstantRule count = rule(ImageRuleKind::arg, "vs_kick", b.kick, A1, 0, T::u32_);
        count.callee = "vs_emit", count.callee_addr = 0x08A0C000u, count.nth = 1;  // make_bytes.sh's address
        ImageConstantRule rate = rule(ImageRuleKind::arg, "vs_kick", b.kick, F12, 0, T::f32_);
        rate.callee = "vs_spin", rate.callee_addr = 0x08A0C040u, rate.nth = 1;
        const Case cases[] = {
            {"a float stored between vector loads and products", rule(ImageRuleKind::store, "vs_body_init", b.body_init, A0, 32, T::f32_),
             f2u(VS_SCALE), nullptr},
            {"a float stored after a vector store", rule(ImageRuleKind::store, "vs_body_init", b.body_init, A0, 36, T::f32_),
             f2u(VS_SPEED), nullptr},
            {"a place a vector store writes", rule(ImageRuleKind::store, "vs_body_init", b.body_init, A0, 16, T::f32_), 0,
             "a store of 16 bytes at a0+16 at "},
            {"a count moved into the vector unit", rule(ImageRuleKind::store, "vs_body_init", b.body_init, A0, 44, T::u32_), VS_COUNT,
             b.mfv ? "is not a constant: computed by" : nullptr},
            {"an address made by a lui and an addiu with a vector word between", table, b.table,
             b.mfv ? "is not a constant: computed by" : nullptr},
            {"a constant factor beside vector loads and stores", damp, f2u(VS_FACTOR), nullptr},
            {"a float a vector store leaves", rule(ImageRuleKind::store, "vs_damp", b.damp, A0, 48, T::f32_), 0,
             "is not a constant: computed by"},
            {"a count handed to a call through the vector unit", count, VS_EMIT_COUNT, b.mfv ? "is not a constant: computed by" : nullptr},
            {"a float handed to a call after vector products", rate, f2u(VS_ARG), nullptr},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            u32 value = 0;
            std::string why;
            const bool found = image_rule_find(c.rule, &value, &why);
            expect_rule_outcome(found, value, why, c.expect, c.why);
        }
    }
}
}  // namespace
}  // namespace toolkit_vfpu_shapes_test
