// Effect emitters and particle births: construction from the two definitions, stopping and
// clearing, the birth's placement, cap, source emitter, draw order and launch direction.
#include <algorithm>
#include <cmath>
#include "game/console/entries.h"
#include "game/effects/effect_instance.h"
#include "game/effects/emitter_records.h"
#include "game/effects/render/entries.h"
#include "game/math/geometry.h"
#include "game/resources/util/entries.h"
#include "game/render/lighting/entries.h"
#include "game/engine/entries.h"
#include "game/models/entries.h"
#include "game/render/lighting/lighting.h"
#include "tests/effects/effects_fixture.h"
#include "tests/sound/sound_image.h"

namespace effects_particle_emission_unit_test {

namespace {
// The test's own blocks sit at fixed offsets from this base. SetUp zeroes the words from here up
// to SCRATCH, so fields a test doesn't set start as 0; SCRATCH and beyond are not cleared there.
// The gap after EMIT matters too: the tests put a second emitter at EMIT + 0x100, below SRC.
constexpr u32 S = 0x09A00000u;
constexpr u32 EDEF = S, PDEF = S + 0x400, INST = S + 0x800, EMIT = S + 0xA00, SRC = S + 0xC00;
constexpr u32 VT = S + 0xE00, SLOT28 = S + 0xF00, SHAPE = S + 0x1000, VALUES = S + 0x1100, SCRATCH = S + 0x1800;
// The first two keys are registered in SetUp. K_UNKNOWN is never registered, so a definition
// naming it makes the particle lookup fail.
constexpr u32 K_EDEF = 0x51u, K_PDEF = 0x61u, K_UNKNOWN = 0x71u;
constexpr u32 CONTEXT = 0xC0u;  // the level context the definitions belong to
constexpr float HALF_PI = 1.57079632679f;

u32 g_source = 0;  // what the instance's slot +28 answers
// Whether the game heap has `block` out.
bool given_out(u32 block) {
    const auto blocks = heap_live_blocks();
    return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
}

class ParticleEmissionTest : public EffectsFixture {
protected:
    // The order matters: the registries and the level context must exist before the definitions
    // are added, the memory is zeroed before any table is written into it, and the emitter comes
    // last because its construction looks both definitions up by key.
    void SetUp() override {
        EffectsFixture::SetUp();
        // This is a file-level variable that outlives a test, so a source set by an earlier test
        // has to be dropped here.
        g_source = 0;
        // The effects file's statics (the effect table and the three resource registries, whose
        // image words are put in place first) and one level context in the bank registry, which
        // the two definitions are registered under below.
        effect_registry_words_put();
        gcall<entry::effect_statics_ctor>(ctx);
        sound_image::lock_calls_install();
        gcall<entry::keyed_registry_statics_ctor>(ctx);
        ASSERT_EQ(gcall<entry::keyed_registry_insert>(ctx, CONTEXT, 0u, (u32)entry::idmap_current_bank.get()), 1u);
        // A host function stands at the guest address SLOT28, so a call through the instance's
        // vtable reaches it. It reads g_source at call time, which lets a test change the answer
        // between two births.
        register_double(SLOT28, [](CpuContext& c, u32) { c.v0() = g_source; });
        // The construction test expects this -1 back as the light_factor of a new tint.
        entry::emitter_tint_factor_start.set(-1.0f);
        entry::emitter_one.set(1.0f);
        // This is 1 / 2^31, the scale that turns a 31-bit draw into a unit float. The helper
        // upcoming() divides by the same number, so its predictions can be compared exactly with
        // what a birth stores.
        entry::emit_k_unit.set(1.0f / 2147483648.0f);
        entry::emit_k_one.set(1.0f);
        entry::emit_k_half.set(0.5f);
        entry::emit_k_hi.set(1.0f);
        entry::emit_k_lo.set(0.0f);
        entry::emit_k_life.set(8.0f);
        entry::emit_k_vol.set(4.0f);
        entry::table_blend_one3.set(1.0f);
        entry::emitter_unit_scale.set(1.0f / 2147483648.0f);
        entry::game_delta.set(0.5f);
        for (u32 a = S; a < SCRATCH; a += 4) wr32(a, 0);
        // Entries are four bytes each, so index 7 is the slot at byte 28. The other slots are 0.
        put_vtable(VT, {0, 0, 0, 0, 0, 0, 0, SLOT28});
        wr32(INST, VT);
        set(INST, fxbase::speed_scale, 1.0f);
        // Definition: chance 1, speed 10, no variation, no angles, cap 4, no source, life 2 s.
        table(EDEF + emitdef::chance, {1.0f});
        table(EDEF + emitdef::speed, {10.0f});
        set(EDEF, emitdef::duration, 1.0f);
        set(EDEF, emitdef::max_count, 4u);
        set(EDEF, emitdef::source, -1);
        set(EDEF, emitdef::particle_key, K_PDEF);
        set(PDEF, pdef::life, 2.0f);
        set(PDEF, pdef::texture, -1);
        ASSERT_EQ(gcall<entry::fxst_registry_add>(ctx, K_EDEF, EDEF), 1u);
        ASSERT_EQ(gcall<entry::fxpt_registry_add>(ctx, K_PDEF, PDEF), 1u);
        // Each axis is a low and high pair, at +4 and +8 and then 8 bytes further per axis. With
        // every pair 0 the box is a single point, so births land exactly on the emitter whatever
        // the shape draws give.
        for (u32 r = 0; r < 3; ++r) wrf(SHAPE + 4 + 8 * r, 0.0f), wrf(SHAPE + 8 + 8 * r, 0.0f);
        set(SHAPE, emit_shape::kind, emit_shape::BOX);
        make_emitter(EMIT);
    }
    // A sampled table at `at` holding `vals` (floats), over [0, 1].
    u32 next_values = VALUES;
    // Values are appended at next_values, which is never moved back within a test. Setting the
    // same table twice leaves the old values in place and points the table at the new ones. The
    // space runs from VALUES to SCRATCH, 0x700 bytes or 448 floats, and nothing here checks that
    // limit.
    void table(u32 at, std::initializer_list<float> vals) {
        set(at, sampled::count, (u32)vals.size());
        set(at, sampled::values, next_values);
        set(at, sampled::t0, 0.0f);
        set(at, sampled::t1, 1.0f);
        for (float v : vals) wrf(next_values, v), next_values += 4;
    }
    // The table has a single vector entry of 12 bytes. t0 is not written, so it relies on the
    // zeroing in SetUp.
    void vec_table(u32 at, Vec3 v) {
        set(at, sampled::count, 1u);
        set(at, sampled::values, next_values);
        set(at, sampled::t1, 1.0f);
        vec3_put(next_values, v);
        next_values += 12;
    }
    // Builds the emitter at (5, 6, 7) with an identity basis, passing both through the first 0x30
    // bytes of SCRATCH. The emitter's own memory is not cleared first, so a rebuild shows which
    // fields construction writes and which it leaves.
    void make_emitter(u32 em, u32 key = K_EDEF) {
        const float pos[3] = {5.0f, 6.0f, 7.0f};
        const float basis[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (u32 i = 0; i < 3; ++i) wrf(SCRATCH + 4 * i, pos[i]);
        for (u32 i = 0; i < 9; ++i) wrf(SCRATCH + 12 + 4 * i, basis[i]);
        gcall<entry::effect_emitter_init>(ctx, em, INST, SCRATCH, SCRATCH + 12, key, SHAPE);
    }
    void emit(float back = 0.0f, u32 em = EMIT) { gcall<entry::emitter_emit_particle>(ctx, em, back); }
    u32 count(u32 em = EMIT) { return get(em, emitter::count); }
    u32 particle_at(u32 i, u32 em = EMIT) { return get(em, emitter::particles) + particle::size * i; }
    // The state is two words, the one at the lower address being the high half. stepped() splits
    // and joins it the same way, so the two results compare directly.
    u64 rng() { return (u64)rd32(entry::rng_main) << 32 | rd32(entry::rng_main + 4); }
    // The next k unit draws of the generator, without moving it.
    std::vector<float> upcoming(u32 k) {
        // The steps are made on a copy in SCRATCH, so looking ahead leaves the game's generator
        // where it was.
        wr32(SCRATCH + 0x100, rd32(entry::rng_main));
        wr32(SCRATCH + 0x104, rd32(entry::rng_main + 4));
        std::vector<float> u;
        for (u32 i = 0; i < k; ++i) u.push_back((float)(game_rng_step(SCRATCH + 0x100) >> 1) / 2147483648.0f);
        return u;
    }
    // A generator state k steps on.
    u64 stepped(u64 state, u32 k) {
        // Uses its own place in SCRATCH, apart from the copy upcoming() makes, and never touches
        // the game's generator.
        wr32(SCRATCH + 0x300, (u32)(state >> 32));
        wr32(SCRATCH + 0x304, (u32)state);
        for (u32 i = 0; i < k; ++i) game_rng_step(SCRATCH + 0x300);
        return (u64)rd32(SCRATCH + 0x300) << 32 | rd32(SCRATCH + 0x304);
    }
};

// The emitter at `inert` is built three times in the same memory: with no emitter definition, with
// no particle definition, and with a lit one. The 42 written first is a marker that survives the
// first build and turns to 1 in the second.
TEST_F(ParticleEmissionTest, ConstructionFollowsTheDefinitionsFound) {
    EXPECT_EQ(get(EMIT, emitter::def), EDEF);
    EXPECT_EQ(get(EMIT, emitter::pdef), PDEF);
    EXPECT_EQ(get(EMIT, emitter::flags), emitter::ACTIVE);
    EXPECT_EQ(get(EMIT, emitter::tint), 0u);
    EXPECT_EQ(get(EMIT, emitter::rate_factor), 1.0f);
    EXPECT_EQ(rdf(EMIT + emitter::position + 8), 7.0f);

    // Missing emitter definition: inert, no tint, the rate factor left as it was.
    const u32 inert = EMIT + 0x100;
    set(inert, emitter::rate_factor, 42.0f);
    make_emitter(inert, 0x999u);
    EXPECT_EQ(get(inert, emitter::def), 0u);
    EXPECT_EQ(get(inert, emitter::flags), 0u);
    EXPECT_EQ(get(inert, emitter::tint), 0u);
    EXPECT_EQ(get(inert, emitter::rate_factor), 42.0f);

    // Missing particle definition (its key is not registered): still active with its rate factor.
    set(EDEF, emitdef::particle_key, K_UNKNOWN);
    make_emitter(inert);
    EXPECT_EQ(get(inert, emitter::pdef), 0u);
    EXPECT_EQ(get(inert, emitter::flags), emitter::ACTIVE);
    EXPECT_EQ(get(inert, emitter::rate_factor), 1.0f);

    // A lit particle definition gives a tint with its cache, which keeps a static part of its
    // own on the heap and no dynamic one; destroying releases it.
    set(EDEF, emitdef::particle_key, K_PDEF);
    set(PDEF, pdef::flags, pdef::LIT);
    make_emitter(inert);
    const u32 tint = get(inert, emitter::tint);
    ASSERT_NE(tint, 0u);
    EXPECT_EQ(get(inert, emitter::pdef), PDEF);
    EXPECT_EQ(get(tint, emitter_tint::light_factor), -1.0f);
    for (u32 c = 0; c < 4; ++c) EXPECT_EQ(rdf(tint + emitter_tint::colour + 4 * c), 1.0f);
    // The cache lies inside the tint record, so its address is an offset from the tint, while its
    // static part is a heap block of its own. The address is kept here because the emitter is
    // destroyed before the block is looked for again.
    const u32 cache = tint + emitter_tint::cache, part = get(cache, scache::static_part);
    EXPECT_TRUE(given_out(part));
    EXPECT_EQ(get(cache, scache::dynamic_part), 0u);
    EXPECT_EQ(get(cache, scache::flags) & (scache::STORE_STATIC | scache::STORE_DYNAMIC), scache::STORE_STATIC);
    emit(0.0f, inert);
    emit(0.0f, inert);
    ASSERT_EQ(count(inert), 2u);
    gcall<entry::effect_emitter_destroy>(ctx, inert);
    EXPECT_EQ(count(inert), 0u);
    EXPECT_FALSE(given_out(part)) << "the cache's static part went back to the heap";
}

// The cases cover a plain stop, which keeps both particles, the argument asking for a clear, and
// the definition's flag asking for it. Either request is enough by itself.
TEST_F(ParticleEmissionTest, StopClearsOnlyWhenAskedOrFlagged) {
    struct Case {
        u8 at_once;
        u32 def_flags;
        u32 left;
    } cases[] = {{0, 0, 2}, {1, 0, 0}, {0, emitdef::DIE_ON_STOP, 0}};
    for (const auto& c : cases) {
        set(EDEF, emitdef::flags, c.def_flags);
        set(EMIT, emitter::count, 0u);
        emit();
        emit();
        gcall<entry::effect_emitter_stop>(ctx, EMIT, (u32)c.at_once);
        EXPECT_EQ(count(), c.left) << (int)c.at_once << " " << c.def_flags;
    }
}

TEST_F(ParticleEmissionTest, EmitterAtStopsAtTheElementCount) {
    const u32 def = SCRATCH + 0x200, arr = SCRATCH + 0x240;
    set(def, fxdef::element_count, 2u);
    wr32(arr, 0x111u);
    wr32(arr + 4, 0x222u);
    // A third word lies in the array beyond the count of 2, so the 0 expected for index 2 comes
    // from the bound and not from an empty slot. Index 0xFFFFFFFF covers a -1 passed as an index.
    wr32(arr + 8, 0x333u);
    set(INST, fxinst::def, def);
    set(INST, fxinst::emitters, arr);
    EXPECT_EQ(gcall<entry::effect_emitter_at>(ctx, INST, 1u), 0x222u);
    EXPECT_EQ(gcall<entry::effect_emitter_at>(ctx, INST, 2u), 0u);
    EXPECT_EQ(gcall<entry::effect_emitter_at>(ctx, INST, 0xFFFFFFFFu), 0u);
}

TEST_F(ParticleEmissionTest, BirthAtRestStartsAtEmitterPlusShapeOffset) {
    // Low and high are equal on each axis, which fixes the offset at (1, 2, 3) whatever is drawn.
    // Added to (5, 6, 7) it gives (6, 8, 10).
    for (u32 r = 0; r < 3; ++r) wrf(SHAPE + 4 + 8 * r, 1.0f + (float)r), wrf(SHAPE + 8 + 8 * r, 1.0f + (float)r);
    // The emitter holds its own copy of the shape, so changing SHAPE has no effect on it until it
    // is built again.
    make_emitter(EMIT);
    emit();
    ASSERT_EQ(count(), 1u);
    const u32 p = particle_at(0);
    EXPECT_EQ(vec3_at(p + particle::position).x, 6.0f);
    EXPECT_EQ(vec3_at(p + particle::position).y, 8.0f);
    EXPECT_EQ(vec3_at(p + particle::position).z, 10.0f);
    EXPECT_EQ(get(p, particle::age), 0.0f);
    // With no angles set the launch runs along +z, so the whole speed of 10 shows in this
    // component.
    EXPECT_EQ(vec3_at(p + particle::velocity).z, 10.0f);
}

TEST_F(ParticleEmissionTest, StoppedInstanceOrFailedChanceBirthsNothing) {
    set(INST, fxbase::state, 1);
    const u64 before = rng();
    emit();
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(rng(), before);  // stopped before any draw
    set(INST, fxbase::state, 0);
    // Unit draws are not negative, so a chance of -1 fails for each of them. The draw is still
    // made, which is why the state ends one step on.
    wrf(get(EDEF + emitdef::chance, sampled::values), -1.0f);
    emit();
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(rng(), stepped(before, 1));
}

// The cap is 4, so the fifth call is refused. It still costs one draw: a full emitter keeps moving
// the shared generator, and moving the cap test ahead of the chance would change later random
// values.
TEST_F(ParticleEmissionTest, CapRefusesAfterItsChanceDraw) {
    for (int i = 0; i < 4; ++i) emit();
    ASSERT_EQ(count(), 4u);
    const u64 before = rng();
    emit();
    EXPECT_EQ(count(), 4u);
    EXPECT_EQ(rng(), stepped(before, 1));
}

TEST_F(ParticleEmissionTest, CapOfZeroOrBelowNeitherBirthsNorAllocates) {
    set(EDEF, emitdef::flags, emitdef::CAP_BY_VOLUME);
    struct Case {
        float lo, hi;
    } boxes[] = {{0.0f, 0.0f}, {1.0f, -1.0f}};
    // The other two axes span 0 to 1, so the volumes are 0·1·1 = 0 and (-1 - 1)·1·1 = -2. Neither
    // may lead to a particle array, hence the check that the pointer is still 0.
    for (const auto& b : boxes) {
        wrf(EMIT + emitter::shape + 4, b.lo);
        wrf(EMIT + emitter::shape + 8, b.hi);
        for (u32 r = 1; r < 3; ++r) wrf(EMIT + emitter::shape + 4 + 8 * r, 0.0f), wrf(EMIT + emitter::shape + 8 + 8 * r, 1.0f);
        emit();
        EXPECT_EQ(count(), 0u);
        EXPECT_EQ(get(EMIT, emitter::particles), 0u);
    }
    // A huge cap refuses instead of sizing an enormous array.
    set(EDEF, emitdef::flags, 0u);
    set(EDEF, emitdef::max_count, 0xFFFFFFFFu);
    emit();
    EXPECT_EQ(get(EMIT, emitter::particles), 0u);
}

// Both emitters share one definition, so its source field is switched during the test. It must be
// -1 while SRC makes its own particle; otherwise SRC would be given itself as the source, find it
// empty and birth nothing.
TEST_F(ParticleEmissionTest, SourceEmitterDecidesWhereParticlesStart) {
    make_emitter(SRC);
    set(EDEF, emitdef::source, 3);
    // A source id naming no emitter: the birth happens at the emitter.
    g_source = 0;
    emit();
    ASSERT_EQ(count(), 1u);
    EXPECT_EQ(vec3_at(particle_at(0)).x, 5.0f);
    // An empty source emitter: no birth, no draw for the pick.
    g_source = SRC;
    emit();
    EXPECT_EQ(count(), 1u);
    // A live source particle: the new one starts at it, back-dated along its velocity.
    set(EDEF, emitdef::source, -1);
    emit(0.0f, SRC);
    set(EDEF, emitdef::source, 3);
    vec3_put(particle_at(0, SRC), Vec3{100.0f, 0.0f, 0.0f});
    vec3_put(particle_at(0, SRC) + particle::velocity, Vec3{2.0f, 0.0f, 0.0f});
    emit(0.5f);
    ASSERT_EQ(count(), 2u);
    // 100 - 0.5·2 for the start, then 0.5·vel.x (0) forward.
    EXPECT_EQ(vec3_at(particle_at(1)).x, 99.0f);
    // No emitter was built at this address. Its zeroed memory reads as one with no particles.
    EXPECT_EQ(gcall<entry::emitter_random_particle>(ctx, EMIT + 0x100), 0u);
}

TEST_F(ParticleEmissionTest, RandomParticleOnEmptyEmitterDrawsNothing) {
    const u64 before = rng();
    EXPECT_EQ(gcall<entry::emitter_random_particle>(ctx, EMIT), 0u);
    EXPECT_EQ(rng(), before);
}

// Chance, shape (none here), speed variation, three spreads, random value: one birth takes six
// draws, and each spread axis reads its own.
TEST_F(ParticleEmissionTest, DrawOrderOfOneBirth) {
    set(SHAPE, emit_shape::kind, 0);
    // Rebuilt so that the emitter takes over shape kind 0, which uses no draws for the offset.
    // With the box the later draws would have other indexes.
    make_emitter(EMIT);
    table(EDEF + emitdef::speed_var, {0.5f});
    struct Case {
        Vec3 base, spread;
        u32 draw;  // which draw drives the observed angle
    } cases[] = {{{0, 0, 0}, {1, 0, 0}, 2}, {{0, 0, 0}, {0, 1, 0}, 3}, {{HALF_PI, 0, 0}, {0, 0, 1}, 4}};
    // The draws map as u[0] chance, u[1] speed variation, u[2] to u[4] the spreads about x, y and
    // z, and u[5] the random value. Two spreads are 0 in each case yet still use up their draws,
    // so the indexes stay the same.
    for (const auto& c : cases) {
        set(EMIT, emitter::count, 0u);
        vec_table(EDEF + emitdef::base_angles, c.base);
        vec_table(EDEF + emitdef::spread, c.spread);
        const std::vector<float> u = upcoming(7);
        emit();
        ASSERT_EQ(count(), 1u);
        const u32 p = particle_at(0);
        // The variation of 0.5 takes up to half the speed away: a draw of 0.4 gives 10·(1 - 0.2) =
        // 8.
        const float s = 10.0f * (1.0f - 0.5f * u[1]);
        const double a = u[c.draw];
        const Vec3 v = vec3_at(p + particle::velocity);
        // One row per spread axis. Turning about z leaves a launch along +z unchanged, so the
        // third case first tips it by a quarter turn about x to (0, -s, 0); turning that by a
        // gives (s·sin a, -s·cos a, 0).
        const double expect[3][3] = {{0, -s * std::sin(a), s * std::cos(a)},
                                     {s * std::sin(a), 0, s * std::cos(a)},
                                     {s * std::sin(a), -s * std::cos(a), 0}};
        const double* e = expect[c.draw - 2];
        EXPECT_NEAR(v.x, e[0], 1e-4);
        EXPECT_NEAR(v.y, e[1], 1e-4);
        EXPECT_NEAR(v.z, e[2], 1e-4);
        EXPECT_EQ(get(p, particle::random), u[5]);
        // Seven draws were foreseen and six belong to the birth, so the generator's next one must
        // be u[6]. A draw added to or dropped from the birth fails here.
        const std::vector<float> next = upcoming(1);
        EXPECT_EQ(next[0], u[6]);
    }
}

// Launch directions against rotation matrices: Rz(az)·Ry(ay)·Rx(ax) applied to (0, 0, s).
TEST_F(ParticleEmissionTest, LaunchDirectionMatchesRotationMatrices) {
    set(SHAPE, emit_shape::kind, 0);
    make_emitter(EMIT);
    // The first angle set turns about x alone and gives (0, -10, 0). The sets with several nonzero
    // angles tell the order of the rotations apart, since another order gives another direction.
    const Vec3 angles[] = {{HALF_PI, 0, 0}, {0.3f, 0.7f, 0}, {0.4f, -1.1f, 2.0f}, {-2.5f, 0.2f, -0.6f}};
    for (const Vec3& g : angles) {
        set(EMIT, emitter::count, 0u);
        vec_table(EDEF + emitdef::base_angles, g);
        emit();
        const Vec3 v = vec3_at(particle_at(0) + particle::velocity);
        const double s = 10.0;
        // Rx then Ry then Rz.
        double x = 0, y = -s * std::sin((double)g.x), z = s * std::cos((double)g.x);
        // Both results are computed from the old x and z before either is overwritten. The last
        // rotation, about z, leaves z as it is here.
        const double x1 = x * std::cos((double)g.y) + z * std::sin((double)g.y), z1 = -x * std::sin((double)g.y) + z * std::cos((double)g.y);
        x = x1;
        z = z1;
        const double x2 = x * std::cos((double)g.z) - y * std::sin((double)g.z), y2 = x * std::sin((double)g.z) + y * std::cos((double)g.z);
        EXPECT_NEAR(v.x, x2, 1e-4) << g.x << " " << g.y << " " << g.z;
        EXPECT_NEAR(v.y, y2, 1e-4);
        EXPECT_NEAR(v.z, z, 1e-4);
    }
}

TEST_F(ParticleEmissionTest, StoreOperations) {
    struct Vol {
        i32 kind;
        float p[6];
        float volume;
    } vols[] = {{0, {1, 2, 3, 4, 5, 6}, 0.0f},
                {1, {0, 2, 1, 4, -1, 0}, 6.0f},
                {2, {2, 0, 0, 0, 0, 0}, 32.0f},
                {3, {1, 2, 3, 0, 0, 0}, 24.0f},
                {4, {1, 2, 3, 4, 5, 6}, 0.0f}};
    for (const auto& v : vols) {
        set(SHAPE, emit_shape::kind, v.kind);
        for (u32 i = 0; i < 6; ++i) wrf(SHAPE + 4 + 4 * i, v.p[i]);
        EXPECT_EQ(gcall_f<entry::emit_shape_volume>(ctx, SHAPE), v.volume) << v.kind;
    }
    for (int i = 0; i < 3; ++i) emit();
    // Ages 0, 1 and 2 serve as labels that show which particle ends up in which slot.
    for (u32 i = 0; i < 3; ++i) set(particle_at(i), particle::age, (float)i);
    // Removal fills the hole with the last particle, so slot 0 now holds age 2 and the order is 2,
    // 1. Indexes are not stable across a removal: code that removes while walking upward must look
    // at the same slot again.
    gcall<entry::emitter_remove_particle>(ctx, EMIT, 0u);
    EXPECT_EQ(count(), 2u);
    EXPECT_EQ(get(particle_at(0), particle::age), 2.0f);
    gcall<entry::emitter_remove_particle>(ctx, EMIT, 1u);  // the last slot onto itself
    EXPECT_EQ(count(), 1u);
    EXPECT_EQ(get(particle_at(0), particle::age), 2.0f);
    gcall<entry::emitter_remove_particle>(ctx, EMIT, 5u);  // past the live count: nothing
    EXPECT_EQ(count(), 1u);
}

TEST_F(ParticleEmissionTest, ModeElevenEmittersAreAlwaysDeferred) {
    EXPECT_EQ(gcall<entry::emitter_has_mode11>(ctx, EMIT), 0u);
    set(PDEF, pdef::mode, pdef::DEFERRED_MODE);
    EXPECT_EQ(gcall<entry::emitter_has_mode11>(ctx, EMIT), 1u);
    set(EMIT, emitter::pdef, 0u);
    EXPECT_EQ(gcall<entry::emitter_has_mode11>(ctx, EMIT), 0u);
    EXPECT_EQ(gcall<entry::emitter_defer_draw>(ctx, EMIT), 1u);
}
}  // namespace

}  // namespace effects_particle_emission_unit_test
