// One frame of an effect emitter (clock, flight, viewer distance, ageing, burst and rate births,
// tint, hand-over to the motion step, releasing the store), the prewarm, the age setter and the
// lighting tint. The birth, the motion step and the simulation and lighting calls are doubles.
#include <cmath>
#include <vector>
#include "game/console/entries.h"
#include "game/effects/effect_instance.h"
#include "game/effects/emitter_records.h"
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/simulation/entries.h"
#include "game/render/lighting/entries.h"
#include "tests/support/guest_fixture.h"

namespace effects_emitter_update_unit_test {

namespace {
constexpr u32 S = 0x09A00000u;
constexpr u32 EM = S, EDEF = S + 0x100, PDEF = S + 0x300, INST = S + 0x500, FXDEF = S + 0x700, EMS = S + 0x740;
constexpr u32 PARTS = S + 0x800, RATE = S + 0xC00, TINT = S + 0xD00, EM2 = S + 0xE00;

std::vector<float> g_births;       // back-dating of each birth call
std::vector<u32> g_steps;          // live count handed to each motion step
std::vector<float> g_prewarms;     // offset, span pairs
u32 g_deleted = 0, g_builds = 0;
bool g_births_add = false;

class EmitterUpdateTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        for (u32 a = S; a < S + 0x1000; a += 4) wr32(a, 0);
        g_births.clear();
        g_steps.clear();
        g_prewarms.clear();
        g_deleted = g_builds = 0;
        g_births_add = false;
        register_double(entry::emitter_emit_particle.addr, [](CpuContext& c, u32) {
            g_births.push_back(c.getf(12));
            if (g_births_add) set(c.a0(), emitter::count, get(c.a0(), emitter::count) + 1);
        });
        register_double(entry::particle_step.addr, [](CpuContext& c, u32) { g_steps.push_back(c.a2()); });
        stand_in(entry::cxx_operator_delete_array, [](CpuContext&, u32) { ++g_deleted; });
        entry::sim_vertical_accel.set(-10.0f);  // the image constant the real sim_get_const_float reads, as a plain value
        entry::emitter_unit.set(1.0f);
        entry::emitter_life_spread.set(1.0f);
        entry::game_delta.set(0.2f);
        set(INST, fxbase::emit_scale, 1.0f);
        set(EM, emitter::owner, INST);
        set(EM, emitter::def, EDEF);
        set(EM, emitter::pdef, PDEF);
        set(EM, emitter::rate_factor, 1.0f);
        set(EM, emitter::flags, emitter::ACTIVE);
        set(EM, emitter::particles, PARTS);
        wrf(EDEF + 176, 1.0f);  // duration
        set(PDEF, pdef::life, 2.0f);
        rate(10.0f);
    }
    void rate(float r) {
        wrf(RATE, r);
        wr32(EDEF + 84, 1);
        wr32(EDEF + 88, RATE);
        wrf(EDEF + 96, 1.0f);
    }
    void ages(std::initializer_list<float> a) {
        u32 i = 0;
        for (float v : a) set(PARTS + particle::size * i++, particle::age, v);
        set(EM, emitter::count, i);
    }
    float age(u32 i) { return get(PARTS + particle::size * i, particle::age); }
    void update(bool seen = true, bool near = true) {
        gcall<entry::effect_emitter_update>(ctx, EM, seen ? 1u : 0u, near ? 1u : 0u, 0u);
    }
};

TEST_F(EmitterUpdateTest, RateBirthsAreSpreadOverTheFrame) {
    set(EM, emitter::spawn_owed, 0.5f);
    update();
    ASSERT_EQ(g_births.size(), 2u);
    EXPECT_NEAR(g_births[0], 0.15f, 1e-6f);
    EXPECT_NEAR(g_births[1], 0.05f, 1e-6f);
    EXPECT_NEAR(get(EM, emitter::spawn_owed), 0.5f, 1e-6f);
    EXPECT_NEAR(get(EM, emitter::progress), 0.2f, 1e-6f);
}

TEST_F(EmitterUpdateTest, RunawayRatesEndTheFrameWithNothingOwed) {
    for (float r : {INFINITY, 1e30f}) {
        g_births.clear();
        rate(r);
        set(EM, emitter::spawn_owed, 0.0f);
        update();
        EXPECT_TRUE(g_births.empty()) << r;
        EXPECT_EQ(get(EM, emitter::spawn_owed), 0.0f) << r;
    }
    // A rate table without samples gives nothing.
    wr32(EDEF + 84, 0);
    update();
    EXPECT_TRUE(g_births.empty());
}

TEST_F(EmitterUpdateTest, BurstFillsUpToItsSizeOnce) {
    wr32(EDEF + 228, 0x20);
    wr32(EDEF + 220, 3);
    const struct {
        u32 live, calls;
    } cases[] = {{1, 2}, {3, 0}, {5, 0}};
    for (const auto& c : cases) {
        g_births.clear();
        set(EM, emitter::flags, emitter::ACTIVE);
        set(EM, emitter::progress, 0.0f);
        ages({});
        set(EM, emitter::count, c.live);
        update(true, true);
        EXPECT_EQ(g_births.size(), c.calls) << c.live;
        EXPECT_EQ(get(EM, emitter::flags), emitter::ACTIVE | emitter::BURST_DONE);
        g_births.clear();
        update(true, true);
        EXPECT_TRUE(g_births.empty());
    }
}

TEST_F(EmitterUpdateTest, AgeingRemovesExpiredParticlesAndLoopsTheRest) {
    rate(0.0f);
    entry::game_delta.set(0.5f);  // a quarter of the two-second life
    const struct {
        const char* what;
        u32 pflags;
        i32 owner_state;
        u32 left;
        float first;
    } cases[] = {{"fixed life", 0, 0, 1, 0.75f},
                 {"looping while running", 0x4000000, 0, 3, 0.0f},
                 {"looping while finishing", 0x4000000, 1, 1, 0.75f},
                 {"random life loops while finishing", 0x4000000 | 0x20000, 1, 3, 0.0f}};
    for (const auto& c : cases) {
        set(PDEF, pdef::flags, c.pflags);
        set(INST, fxbase::state, c.owner_state);
        ages({0.9f, 0.5f, 0.95f});
        update(false, false);
        EXPECT_EQ(get(EM, emitter::count), c.left) << c.what;
        EXPECT_FLOAT_EQ(age(0), c.first) << c.what;
    }
}

TEST_F(EmitterUpdateTest, VisibilityDecidesWhatHappens) {
    const struct {
        const char* what;
        bool seen, near;
        float age0;
        size_t births, steps;
    } cases[] = {{"seen and near", true, true, 0.1f, 2, 1},
                 {"seen but not near", true, false, 0.0f, 0, 0},
                 {"not seen", false, false, 0.1f, 0, 0}};
    for (const auto& c : cases) {
        g_births.clear();
        g_steps.clear();
        ages({0.0f});
        set(EM, emitter::progress, 0.0f);
        set(EM, emitter::spawn_owed, 0.0f);
        update(c.seen, c.near);
        EXPECT_FLOAT_EQ(age(0), c.age0) << c.what;
        EXPECT_EQ(g_births.size(), c.births) << c.what;
        EXPECT_EQ(g_steps.size(), c.steps) << c.what;
        EXPECT_NEAR(get(EM, emitter::progress), 0.2f, 1e-6f) << c.what;
    }
}

TEST_F(EmitterUpdateTest, MotionGetsTheCountBeforeTheBirthsAndEmptyStoresAreFreed) {
    g_births_add = true;
    ages({0.0f});
    update();
    ASSERT_EQ(g_steps.size(), 1u);
    EXPECT_EQ(g_steps[0], 1u);
    EXPECT_EQ(get(EM, emitter::count), 3u);
    // A store empty from start to end goes back to the heap.
    rate(0.0f);
    ages({});
    update();
    EXPECT_EQ(g_deleted, 1u);
    EXPECT_EQ(get(EM, emitter::particles), 0u);
}

TEST_F(EmitterUpdateTest, BallisticEmitterFliesAndFalls) {
    wr32(EDEF + 228, 0x4);
    wrf(EDEF + 188, 0.25f);
    vec3_put(EM + emitter::velocity, Vec3{0, 3, 0});
    // The world's point move through a world without parts: the whole step of velocity × 0.2.
    entry::sim_point_one.set(1.0f);
    entry::sim_point_done.set(0.75f);
    entry::sim_point_empty_min.set(1e30f);
    entry::sim_point_empty_max.set(-1e30f);
    entry::sim_proxy_reset_min.set(1e30f);
    entry::sim_proxy_reset_max.set(-1e30f);
    update();
    EXPECT_FLOAT_EQ(rdf(EM + emitter::position + 4), 0.6f);
    EXPECT_FLOAT_EQ(rdf(EM + emitter::velocity + 4), 1.0f);
}

TEST_F(EmitterUpdateTest, ViewerDistanceSwitchesTheEmitterWithATimer) {
    rate(0.0f);
    wr32(EDEF + 228, 0x2000);
    wrf(EDEF + 208, 1.0f);
    wrf(EDEF + 212, 10.0f);
    wrf(EDEF + 216, 0.3f);
    set(EM, emitter::flags, 0u);
    entry::view_count.set(2);
    entry::view_index.set(1);
    const u32 v0 = render_ctx_record(0);
    set(v0, rctx::draw_world, (u8)1);
    vec3_put(v0, Vec3{5, 0, 0});
    const struct {
        float x;  // the emitter's place
        float timer;
        u32 active;
    } frames[] = {{0, 0.2f, 0}, {0, 0.3f, 1}, {20, 0.1f, 1}, {20, 0.0f, 0}, {0, 0.2f, 0}, {0, 0.3f, 1}};
    for (const auto& f : frames) {
        wrf(EM + emitter::position, f.x);
        update();
        EXPECT_NEAR(get(EM, emitter::activation), f.timer, 1e-6f) << f.x;
        EXPECT_EQ(get(EM, emitter::flags) & emitter::ACTIVE, f.active) << f.x;
        // The scan stops at the view that qualifies; otherwise it ends on the last view.
        EXPECT_EQ(entry::view_current.get(), render_ctx_record(f.x == 0 ? 0 : 1)) << f.x;
        EXPECT_EQ(entry::view_index.get(), f.x == 0 ? 0u : 1u);
    }
}

TEST_F(EmitterUpdateTest, TintBlendsTheLightingSumsByTheFactor) {
    entry::emitter_tint_full.set(1.0f);
    register_double(entry::spatial_cache_set_position.addr, [](CpuContext&, u32) {});
    register_double(entry::spatial_cache_build.addr, [](CpuContext&, u32) {
        ++g_builds;
        const float rows[12] = {0.5f, -0.25f, 0, 0, 0.1f, 0, 0, 0, -2, 0, 0, 1};
        for (u32 i = 0; i < 12; ++i) wrf(entry::lighting_result + 4 * i, rows[i]);
    });
    const struct {
        float f, r, g, b;
    } cases[] = {{1.0f, 0.75f, 0.1f, 3.0f}, {2.0f, 0.75f, 0.1f, 3.0f}, {0.0f, 1, 1, 1}, {-1.0f, 1, 1, 1},
                 {0.5f, 0.875f, 0.55f, 2.0f}};
    for (const auto& c : cases) {
        wrf(PDEF + 104, c.f);
        gcall<entry::effect_emitter_light_tint>(ctx, TINT, PDEF, EM + emitter::position);
        EXPECT_FLOAT_EQ(rdf(TINT + 4), c.r) << c.f;
        EXPECT_FLOAT_EQ(rdf(TINT + 8), c.g) << c.f;
        EXPECT_FLOAT_EQ(rdf(TINT + 12), c.b) << c.f;
        EXPECT_FLOAT_EQ(rdf(TINT + 16), 1.0f);
        EXPECT_EQ(rdf(TINT), c.f);
    }
    // With a valid sample and the same factor, nothing is rebuilt.
    const u32 builds = g_builds;
    wr32(TINT + emitter_tint::cache + 20, 0x4);
    gcall<entry::effect_emitter_light_tint>(ctx, TINT, PDEF, EM + emitter::position);
    EXPECT_EQ(g_builds, builds);
}

class EffectAgeTest : public EmitterUpdateTest {
protected:
    void SetUp() override {
        EmitterUpdateTest::SetUp();
        set(INST, fxinst::def, FXDEF);
        set(FXDEF, fxdef::element_count, 2u);
        set(INST, fxinst::emitters, EMS);
        wr32(EMS, EM);
        wr32(EMS + 4, EM2);
        set(EM2, emitter::progress, 0.125f);  // no definitions: left alone
        entry::effect_age_progress.set(1.0f);
        entry::prewarm_quantum.set(1.0f);
        wrf(FXDEF + 52, 4.0f);
    }
};

TEST_F(EffectAgeTest, SetAgeMovesEachEmittersProgress) {
    // The effect lasts 4 s, so an age of 0.25 is one second in.
    const struct {
        float duration, progress;
    } cases[] = {{2.0f, 0.5f}, {8.0f, 0.125f}, {0.0f, 1.0f}, {-0.0f, 1.0f}};
    for (const auto& c : cases) {
        wrf(EDEF + 176, c.duration);
        gcall<entry::effect_set_age>(ctx, INST, 0.25f);
        EXPECT_EQ(get(INST, fxinst::age), 0.25f);
        EXPECT_FLOAT_EQ(get(EM, emitter::progress), c.progress) << c.duration;
        EXPECT_EQ(get(EM2, emitter::progress), 0.125f);
    }
}

TEST_F(EffectAgeTest, PrewarmRepeatsEverySpanAndStopsOnAStillOffset) {
    register_double(entry::effect_emitter_prewarm.addr, [](CpuContext& c, u32) {
        g_prewarms.push_back(c.getf(12));
        g_prewarms.push_back(c.getf(13));
    });
    const struct {
        float D, T, life;
        std::vector<float> calls;
    } cases[] = {{1.0f, 4.0f, 10.0f, {0, 1, 4, 1, 8, 1}},
                 {5.0f, 4.0f, 10.0f, {0, 10}},
                 {-1.0f, 0.0f, 10.0f, {0, -1}},
                 {1.0f, 4.0f, 0.0f, {}}};
    for (const auto& c : cases) {
        g_prewarms.clear();
        wrf(EDEF + 176, c.D);
        wrf(FXDEF + 52, c.T);
        set(PDEF, pdef::life, c.life);
        gcall<entry::effect_prewarm>(ctx, INST);
        EXPECT_EQ(g_prewarms, c.calls) << c.D << " " << c.T;
    }
}

TEST_F(EffectAgeTest, EmitterPrewarmBirthsTheSteadyStateAtOnce) {
    set(PDEF, pdef::life, 0.35f);
    update();  // progress 0.2; the rate table is flat at 10
    g_births.clear();
    gcall<entry::effect_emitter_prewarm>(ctx, EM, 1.0f, 5.0f);
    // 10 per second over the 0.35 s life: 3.5 owed, three births a tenth of a second apart.
    ASSERT_EQ(g_births.size(), 3u);
    EXPECT_NEAR(g_births[0], 1.25f, 1e-5f);
    EXPECT_NEAR(g_births[2], 1.05f, 1e-5f);
    EXPECT_NEAR(get(EM, emitter::spawn_owed), 0.5f, 1e-5f);
}
}  // namespace

}  // namespace effects_emitter_update_unit_test
