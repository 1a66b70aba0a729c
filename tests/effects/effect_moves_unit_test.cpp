// Effect bounds and moves: the first bounds box from a path or from the emitters' reach, turning
// one group of emitters, and moving an effect with its emitters, particles and bounds.
#include <array>
#include <cmath>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/effects/effect_frame.h"
#include "game/effects/emitter_records.h"
#include "game/models/entries.h"
#include "game/simulation/entries.h"
#include "tests/effects/effects_fixture.h"

namespace effects_effect_moves_unit_test {

namespace {
using namespace fxframe;
constexpr u32 S = 0x09B00000u;
constexpr u32 INST = S, DEF = S + 0x200, ELEMS = S + 0x300, ARR = S + 0x600, EM0 = S + 0x700, EM1 = S + 0x800;
constexpr u32 EDEF = S + 0x900, PDEF = S + 0xA00, PATH = S + 0xB00, POINTS = S + 0xB40, PARTS = S + 0xC00;
constexpr u32 VALUES = S + 0xE00, ARGS = S + 0x1000, END = S + 0x1100;
constexpr float BIG = 1.0e30f;
constexpr Mat3 IDENTITY{1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr Mat3 QUARTER_Z{0, -1, 0, 1, 0, 0, 0, 0, 1};  // x -> y, y -> -x

class EffectMovesTest : public EffectsFixture {
protected:
    void SetUp() override {
        EffectsFixture::SetUp();
        entry::sim_vertical_accel.set(-10.0f);  // the image constant the real sim_get_const_float reads, as a plain value
        entry::effect_box_empty_min.set(BIG);
        entry::effect_box_empty_max.set(-BIG);
        entry::effect_cone_max.set(1.0f);
        entry::effect_reach_half.set(0.5f);
        entry::effect_cone_scale.set(1.0f);
        entry::math_half.set(0.5f);
        build();
    }
    void build() {
        for (u32 a = S; a < END; a += 4) wr32(a, 0);
        next_values = VALUES;
        set(INST, fxinst::def, DEF);
        set(INST, fxinst::emitters, ARR);
        set(DEF, fxdef::element_count, 2u);
        set(DEF, fxdef::elements, ELEMS);
        vec3_put(INST + fxinst::position, {1, 2, 3});
        mat3_put(INST + fxinst::basis, IDENTITY);
        for (u32 i = 0; i < 2; ++i) {
            const u32 em = i == 0 ? EM0 : EM1;
            wr32(ARR + 4 * i, em);
            mat3_put(em + emitter::basis, IDENTITY);
            mat3_put(ELEMS + fxelem::size * i + fxelem::basis, IDENTITY);
        }
    }
    u32 next_values = VALUES;
    void table(u32 at, std::vector<float> vals, u32 width = 1) {
        set(at, sampled::count, (u32)vals.size() / width);
        set(at, sampled::values, next_values);
        for (float v : vals) wrf(next_values, v), next_values += 4;
    }
    // Emitter 0 with both definitions at the origin, an empty shape and particles of life 1.
    void reaching_emitter() {
        set(EM0, emitter::def, EDEF);
        set(EM0, emitter::pdef, PDEF);
        set(PDEF, pdef::life, 1.0f);
        set(DEF, fxdef::element_count, 1u);
    }
    Box6 grown(Box6 start = {BIG, -BIG, BIG, -BIG, BIG, -BIG}) {
        box6_put(ARGS, start);
        gcall<entry::effect_emitter_bounds>(ctx, EM0, ARGS);
        return box6_at(ARGS);
    }
    static void expect_box(const Box6& got, const Box6& want) {
        for (u32 i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << "side " << i;
    }
};

TEST_F(EffectMovesTest, PathBoundsAddOnlyTheInnerPointsAndSurviveShortCounts) {
    set(PDEF, pdef::mode, 0);
    set(EM0, emitter::pdef, PDEF);
    table(PDEF + 20, {0.25f, 0.5f});  // particle size: m = 0.5
    set(INST, fxinst::path, PATH);
    wr32(PATH + 8, POINTS);
    const std::vector<Vec3> pts{{-100, 0, 0}, {1, 2, 3}, {4, -1, 5}, {2, 6, 4}, {100, 100, 100}};
    for (u32 i = 0; i < pts.size(); ++i) vec3_put(POINTS + 12 * i, pts[i]);
    struct Case {
        u32 count;
        Box6 want;  // before the position is taken off
    };
    const Case cases[] = {
        {5, {0.5f, 4.5f, -1.5f, 6.5f, 2.5f, 5.5f}},
        {2, {BIG - 0.5f, -BIG + 0.5f, BIG - 0.5f, -BIG + 0.5f, BIG - 0.5f, -BIG + 0.5f}},
        {1, {BIG, -BIG, BIG, -BIG, BIG, -BIG}},
        {0, {BIG, -BIG, BIG, -BIG, BIG, -BIG}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        wr32(PATH + 4, c.count);
        gcall<entry::effect_bounds_init>(ctx, INST);
        const Box6 rel = box6_at(INST + fxinst::bounds);
        const Vec3 pos{1, 2, 3};
        for (u32 i = 0; i < 6; ++i) {
            if (std::fabs(c.want[i]) > 1.0e29f) EXPECT_NEAR(rel[i] / c.want[i], 1.0f, 1e-6f);
            else EXPECT_FLOAT_EQ(rel[i], c.want[i] - pos[i / 2]);
        }
        if (c.count == 5) expect_box(box6_at(INST + fxbase::box), c.want);
    }
}

TEST_F(EffectMovesTest, EmitterReachCoversTheConeAndClampsItsAngle) {
    reaching_emitter();
    table(EDEF + emitdef::speed, {1.0f, 2.0f});  // S = 2, L = 1: D = 2
    table(PDEF + 20, {0.5f});
    struct Case {
        float angle_x, spread_y, cone;
    };
    // The extreme reads x and y only: a z component never counts.
    const Case cases[] = {{3.0f, 2.0f, 1.0f}, {0.1f, 0.15f, 0.25f}, {0.0f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cone);
        next_values = VALUES + 0x40;
        table(EDEF + emitdef::base_angles, {c.angle_x, 0.0f, 9.0f}, 3);
        table(EDEF + emitdef::spread, {0.0f, c.spread_y, 9.0f}, 3);
        const float side = 2.0f * std::sin(c.cone);
        const float z0 = c.cone > 0.5f ? 2.0f * std::cos(c.cone) : 0.0f;
        expect_box(grown(), {-side - 0.5f, side + 0.5f, -side - 0.5f, side + 0.5f, z0 - 0.5f, 2.5f});
    }
}

// The cone's sine and cosine are the vector unit's, taken on the angle in quarter turns, to the
// bit: at these angles the host library's sinf and cosf of the radians round the other way.
TEST_F(EffectMovesTest, EmitterReachTakesTheVfpuSineAndCosine) {
    reaching_emitter();
    table(EDEF + emitdef::speed, {1.0f});  // D = 1
    table(PDEF + 20, {0.0f});
    struct Case {
        float cone, side, z0;
    };
    const Case cases[] = {{0x1.98f1d4p-12f, 0x1.98f1d2p-12f, 0.0f}, {0x1.018698p-1f, 0x1.ed9b86p-2f, 0x1.c096bcp-1f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cone);
        next_values = VALUES + 0x40;
        table(EDEF + emitdef::base_angles, {c.cone, 0.0f, 0.0f}, 3);
        table(EDEF + emitdef::spread, {0.0f, 0.0f, 0.0f}, 3);
        const Box6 got = grown();
        EXPECT_EQ(got[0], -c.side);
        EXPECT_EQ(got[1], c.side);
        EXPECT_EQ(got[4], c.z0);
    }
}

TEST_F(EffectMovesTest, EmitterReachTermsFollowTheirFlags) {
    reaching_emitter();
    table(EDEF + emitdef::speed, {2.0f});
    table(PDEF + 20, {0.25f});
    table(EDEF + 120, {-1.0f, 2.0f});  // acceleration scales: lo -1, hi 2; k = 0.5
    vec3_put(EDEF + emitdef::accel, {0, 1, 0});
    vec3_put(EM0 + emitter::position, {10, 20, 30});
    vec3_put(EM0 + emitter::velocity, {3, 0, 4});
    set(EDEF, emitdef::duration, 2.0f);
    struct Case {
        const char* what;
        u32 eflags, pflags;
        Box6 want;
    };
    const float s = 0.25f;
    const Case cases[] = {
        // Looping particles: the position and the size only.
        {"looping", 0, 0x4000000, {10 - s, 10 + s, 20 - s, 20 + s, 30 - s, 30 + s}},
        // No travel, even with acceleration flags.
        {"no travel", 0x80000 | 0x800, 0, {10 - s, 10 + s, 20 - s, 20 + s, 30 - s, 30 + s}},
        // Straight travel along z up to 2, then acceleration of 0.5 × 2 on every side.
        {"all directions", 0x800, 0, {9 - s, 11 + s, 19 - s, 21 + s, 29 - s, 33 + s}},
        // Directed: swept by (0, -0.5, 0) and (0, 1, 0).
        {"directed", 0x400, 0, {10 - s, 10 + s, 19.5f - s, 21 + s, 30 - s, 32 + s}},
        // Ballistic with no travel: duration × |v| = 10 on every side, then 0.5 × g × 4 on max y.
        {"ballistic", 0x4 | 0x80000, 0, {0 - s, 20 + s, 10 - s, 30 - 20 + s, 20 - s, 40 + s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(EDEF, emitdef::flags, c.eflags);
        set(PDEF, pdef::flags, c.pflags);
        expect_box(grown(), c.want);
    }
    // The result is added to what the box held.
    set(EDEF, emitdef::flags, 0x80000u);
    expect_box(grown({0, 1, 0, 1, 0, 1}), {0, 10 + s, 0, 20 + s, 0, 30 + s});
    // A missing particle definition adds nothing.
    set(EM0, emitter::pdef, 0u);
    expect_box(grown({0, 1, 0, 1, 0, 1}), {0, 1, 0, 1, 0, 1});
}

TEST_F(EffectMovesTest, EmitterShapesSetTheStartBox) {
    reaching_emitter();
    set(EDEF, emitdef::flags, 0x80000u);
    const u32 sh = EM0 + emitter::shape;
    vec3_put(EM0 + emitter::position, {1, 1, 1});
    mat3_put(EM0 + emitter::basis, QUARTER_Z);
    struct Case {
        i32 kind;
        u32 flags;
        Box6 want;
    };
    const Case cases[] = {
        {emit_shape::BOX, 0, {0, 3, -1, 5, 1, 7}},
        {emit_shape::BOX, emit_shape::IN_EMITTER_FRAME, {-3, 3, 0, 3, 1, 7}},
        {emit_shape::SPHERE, 0, {-1, 3, -1, 3, -1, 3}},
        {emit_shape::ELLIPSOID, emit_shape::IN_EMITTER_FRAME, {-3, 5, -1, 3, -4, 6}},
        {7, 0, {1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        set(sh, emit_shape::kind, c.kind);
        set(sh, emit_shape::flags, c.flags);
        box6_put(sh + 4, c.kind == emit_shape::BOX ? Box6{-1, 2, -2, 4, 0, 6} : Box6{2, 4, 5, 0, 0, 0});
        expect_box(grown(), c.want);
    }
}

TEST_F(EffectMovesTest, GroupBasisTurnsOnlyThatGroup) {
    vec3_put(ELEMS + fxelem::offset, {1, 0, 0});
    wr32(ELEMS + 100, 1u);
    wr32(ELEMS + fxelem::size + 100, 2u);
    vec3_put(EM1 + emitter::position, {7, 7, 7});
    mat3_put(ARGS, QUARTER_Z);
    gcall<entry::effect_set_group_basis>(ctx, INST, ARGS, 1u);
    const Vec3 p = vec3_at(EM0 + emitter::position);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 3.0f);
    EXPECT_EQ(p.z, 3.0f);
    EXPECT_EQ(mat3_at(EM0 + emitter::basis), QUARTER_Z);
    EXPECT_EQ(mat3_at(EM1 + emitter::basis), IDENTITY);
    EXPECT_EQ(vec3_at(EM1 + emitter::position).x, 7.0f);
    EXPECT_EQ(mat3_at(INST + fxinst::basis), IDENTITY);

    // Group 0 matches no element here but turns the instance; with its own place the emitters
    // only take the basis.
    set(INST, fxinst::inst_flags, fxinst::SHAPE_OVERRIDE);
    wr32(ELEMS + fxelem::size + 100, 0u);
    gcall<entry::effect_set_group_basis>(ctx, INST, ARGS, 0u);
    EXPECT_EQ(mat3_at(INST + fxinst::basis), QUARTER_Z);
    EXPECT_EQ(mat3_at(EM1 + emitter::basis), QUARTER_Z);
    EXPECT_EQ(vec3_at(EM1 + emitter::position).x, 7.0f);
}

// The pose update moves and turns the instance without recording a displacement (its flag's low
// byte); the bounds update only moves it, recording the displacement, and keeps the basis.
TEST_F(EffectMovesTest, PoseAndBoundsUpdatePassTheirArgumentsOn) {
    const auto xyz = [](u32 at) { const Vec3 v = vec3_at(at); return std::array<float, 3>{v.x, v.y, v.z}; };
    vec3_put(ARGS, {4, 2, 3});
    mat3_put(ARGS + 12, QUARTER_Z);
    vec3_put(INST + fxbase::moved_x.offset, {9, 9, 9});
    gcall<entry::effect_set_pose>(ctx, INST, ARGS, ARGS + 12, 0x301u);
    EXPECT_EQ(xyz(INST + fxinst::position), (std::array<float, 3>{4, 2, 3}));
    EXPECT_EQ(mat3_at(INST + fxinst::basis), QUARTER_Z);
    EXPECT_EQ(xyz(INST + fxbase::moved_x.offset), (std::array<float, 3>{0, 0, 0})) << "no displacement recorded";
    vec3_put(ARGS, {4, 5, 7});
    gcall<entry::effect_bounds_update>(ctx, INST, ARGS, 0x200u);
    EXPECT_EQ(xyz(INST + fxinst::position), (std::array<float, 3>{4, 5, 7}));
    EXPECT_EQ(mat3_at(INST + fxinst::basis), QUARTER_Z) << "no basis given: the basis is kept";
    EXPECT_EQ(xyz(INST + fxbase::moved_x.offset), (std::array<float, 3>{0, 3, 4})) << "the displacement recorded";
}

// Moving an effect.
class EffectTransformTest : public EffectMovesTest {
protected:
    void SetUp() override {
        EffectMovesTest::SetUp();
        build_move();
    }
    void build_move() {
        build();
        set(DEF, fxdef::element_count, 1u);
        set(EM0, emitter::def, EDEF);
        set(EM0, emitter::particles, PARTS);
        set(EM0, emitter::count, 2u);
        vec3_put(ELEMS + fxelem::offset, {1, 0, 0});
        vec3_put(ELEMS + fxelem::velocity, {0, 0, 5});
        vec3_put(PARTS + particle::position, {2, 2, 3});
        vec3_put(PARTS + particle::velocity, {1, 0, 0});
        vec3_put(PARTS + particle::size + particle::position, {1, 3, 3});
        box6_put(INST + fxinst::bounds, {-1, 1, -1, 1, -1, 1});
        box6_put(INST + fxbase::box, {-9, -9, -9, -9, -9, -9});
        vec3_put(INST + fxbase::moved_x.offset, {7, 7, 7});
    }
    void move(Vec3 p, const Mat3* r, u32 nodisp) {
        vec3_put(ARGS, p);
        if (r) mat3_put(ARGS + 12, *r);
        gcall<entry::effect_set_transform>(ctx, INST, ARGS, r ? ARGS + 12 : 0u, nodisp);
    }
    Vec3 moved() { return vec3_at(INST + fxbase::moved_x.offset); }
    static void expect_vec(Vec3 got, Vec3 want) {
        for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << "component " << i;
    }
};

TEST_F(EffectTransformTest, SamePositionPlacesEmittersButKeepsBounds) {
    set(EDEF, emitdef::flags, 0x10u);  // particles follow
    move({1, 2, 3}, &QUARTER_Z, 0);
    expect_box(box6_at(INST + fxbase::box), {-9, -9, -9, -9, -9, -9});
    expect_vec(vec3_at(EM0 + emitter::position), {1, 3, 3});
    EXPECT_EQ(mat3_at(EM0 + emitter::basis), QUARTER_Z);
    expect_vec(moved(), {0, 0, 0});
    // A following, non-turning emitter's particles stay where they are.
    expect_vec(vec3_at(PARTS + particle::position), {2, 2, 3});
    EXPECT_EQ(mat3_at(INST + fxinst::basis), QUARTER_Z);
}

TEST_F(EffectTransformTest, DisplacementAndBoundsFollowTheFlags) {
    struct Case {
        const char* what;
        u16 creator;
        u32 def_flags, nodisp;
        Vec3 want_moved, want_particle;
    };
    const Case cases[] = {
        // Plain move: displacement recorded, particles of a non-following emitter stay.
        {"plain", 0, 0, 0, {1, 0, 0}, {2, 2, 3}},
        {"nodisp", 0, 0, 1, {0, 0, 0}, {2, 2, 3}},
        // Carried by the creator flag: particles move, displacement keeps its value.
        {"creator 0x80", 0x80, 0, 0, {7, 7, 7}, {3, 2, 3}},
        {"definition 0x8", 0, 0x8, 0, {7, 7, 7}, {3, 2, 3}},
        {"carried nodisp", 0x80, 0, 1, {0, 0, 0}, {3, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build_move();
        set(INST, fxbase::flags, c.creator);
        set(DEF, fxdef::flags, c.def_flags);
        move({2, 2, 3}, nullptr, c.nodisp);
        expect_vec(moved(), c.want_moved);
        expect_vec(vec3_at(PARTS + particle::position), c.want_particle);
        expect_vec(vec3_at(EM0 + emitter::position), {3, 2, 3});
        expect_vec(vec3_at(INST + fxinst::position), {2, 2, 3});
        // Age 0: the bounds are the margin box at the new place.
        expect_box(box6_at(INST + fxbase::box), {1, 3, 1, 3, 2, 4});
    }
}

TEST_F(EffectTransformTest, AgedEffectsSweepTheirBoundsUnlessCarried) {
    set(INST, fxinst::age, 0.5f);
    move({4, 2, 3}, nullptr, 0);
    EXPECT_NE(get(INST, fxinst::inst_flags) & fxinst::SWEEPING, 0u);
    expect_box(box6_at(INST + fxinst::last_sweep), {1, 1, 2, 2, 3, 3});
    expect_box(box6_at(INST + fxinst::sweep), {1, 4, 2, 2, 3, 3});
    expect_box(box6_at(INST + fxbase::box), {0, 5, 1, 3, 2, 4});
    // While sweeping, later moves only grow the running box.
    move({4, 0, 3}, nullptr, 0);
    expect_box(box6_at(INST + fxinst::sweep), {1, 4, 0, 2, 3, 3});
    expect_box(box6_at(INST + fxinst::last_sweep), {1, 1, 2, 2, 3, 3});

    set(INST, fxbase::flags, (u16)0x80);
    move({9, 0, 3}, nullptr, 0);
    expect_box(box6_at(INST + fxbase::box), {8, 10, -1, 1, 2, 4});
}

TEST_F(EffectTransformTest, TurningEmittersRotateTheirParticlesAboutTheOldPlace) {
    const Mat3 r_old{0, 0, 1, 0, 1, 0, -1, 0, 0};  // a quarter turn about y
    mat3_put(INST + fxinst::basis, r_old);
    mat3_put(EM0 + emitter::basis, r_old);
    set(EDEF, emitdef::flags, 0x10u | 0x20000u);
    const Vec3 p_old{1, 2, 3}, p{5, 5, 5};
    const Vec3 x0 = vec3_at(PARTS + particle::position), x1 = vec3_at(PARTS + particle::size + particle::position);
    const Vec3 v0 = vec3_at(PARTS + particle::velocity);
    move(p, &QUARTER_Z, 0);
    for (const auto& [at, x] : {std::pair{PARTS, x0}, std::pair{PARTS + particle::size, x1}}) {
        const Vec3 want = p + apply(QUARTER_Z, apply_transposed(r_old, x - p_old));
        expect_vec(vec3_at(at + particle::position), want);
    }
    const Mat3 m_new = product(QUARTER_Z, IDENTITY);
    expect_vec(vec3_at(PARTS + particle::velocity), apply(m_new, apply_transposed(r_old, v0)));
    expect_vec(vec3_at(EM0 + emitter::position), {5, 6, 5});

    // A velocity-taking emitter that does not follow gets its element's velocity turned.
    set(EDEF, emitdef::flags, 0x4u);
    move({5, 5, 5}, &IDENTITY, 0);
    expect_vec(vec3_at(EM0 + emitter::velocity), {0, 0, 5});
    move({5, 5, 5}, &QUARTER_Z, 0);
    expect_vec(vec3_at(EM0 + emitter::velocity), {0, 0, 5});
    vec3_put(ELEMS + fxelem::velocity, {1, 0, 0});
    move({5, 5, 5}, &QUARTER_Z, 0);
    expect_vec(vec3_at(EM0 + emitter::velocity), {0, 1, 0});
}

TEST_F(EffectTransformTest, NoDefinitionOrNoEmittersLimitTheMove) {
    set(INST, fxinst::def, 0u);
    move({9, 9, 9}, nullptr, 0);
    expect_vec(vec3_at(INST + fxinst::position), {1, 2, 3});
    set(INST, fxinst::def, DEF);
    set(INST, fxinst::emitters, 0u);
    move({9, 9, 9}, nullptr, 0);
    expect_vec(vec3_at(INST + fxinst::position), {9, 9, 9});
    expect_vec(moved(), {8, 7, 6});
    expect_vec(vec3_at(EM0 + emitter::position), {0, 0, 0});
}
}  // namespace

}  // namespace effects_effect_moves_unit_test
