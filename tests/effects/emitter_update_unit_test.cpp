// One frame of an effect emitter (clock, flight, viewer distance, ageing, burst and rate births,
// tint, hand-over to the motion step, releasing the store), the prewarm, the age setter and the
// lighting tint. Births and the motion step are the real ones, read off the particles they leave
// (a birth leaves the emitter along z, so where it stands tells how far back it was dated); the
// lighting sample of the tint and the per-span prewarm call of one test are doubles.
#include <algorithm>
#include <cmath>
#include <vector>
#include "game/console/entries.h"
#include "game/effects/effect_instance.h"
#include "game/effects/emitter_records.h"
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/simulation/entries.h"
#include "game/render/lighting/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace effects_emitter_update_unit_test {

namespace {
constexpr u32 S = 0x09A00000u;
constexpr u32 EM = S, EDEF = S + 0x100, PDEF = S + 0x300, INST = S + 0x500, FXDEF = S + 0x700, EMS = S + 0x740;
constexpr u32 RATE = S + 0xC00, TINT = S + 0xD00, EM2 = S + 0xE00;

u32 g_builds = 0;

constexpr float SPEED = 10.0f;  // every birth leaves along z at this speed

class EmitterUpdateTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        for (u32 a = S; a < S + 0x1000; a += 4) wr32(a, 0);
        g_builds = 0;
        entry::sim_vertical_accel.set(-10.0f);  // the image constant the real sim_get_const_float reads, as a plain value
        entry::emitter_unit.set(1.0f);
        entry::emitter_life_spread.set(1.0f);
        entry::game_delta.set(0.2f);
        // The birth's image constants, as plain values (a unit draw lies in [0, 1)).
        entry::emit_k_unit.set(1.0f / 2147483648.0f);
        entry::emit_k_one.set(1.0f);
        entry::emit_k_half.set(0.5f);
        entry::emit_k_hi.set(1.0f);
        entry::emit_k_lo.set(0.0f);
        wr32(entry::rng_main, 12345u);
        wr32(entry::rng_main + 4, 0x9E3779B9u);
        set(INST, fxbase::emit_scale, 1.0f);
        set(EM, emitter::owner, INST);
        set(EM, emitter::def, EDEF);
        set(EM, emitter::pdef, PDEF);
        set(EM, emitter::rate_factor, 1.0f);
        set(EM, emitter::flags, emitter::ACTIVE);
        set(EM, emitter::particles, gcall<entry::cxx_operator_new_array>(ctx, CAP * particle::size));
        for (u32 k = 0; k < 9; k += 4) wrf(EM + emitter::basis + 4 * k, 1.0f);
        set(EM + emitter::shape, emit_shape::kind, emit_shape::BOX);  // a box of no size: births at the emitter
        wrf(EDEF + 176, 1.0f);  // duration
        // Births: always by chance, at SPEED along the emitter's z, no source emitter, a cap of CAP.
        one_sample(EDEF + emitdef::chance, RATE + 0x10, 2.0f);
        one_sample(EDEF + emitdef::speed, RATE + 0x20, SPEED);
        set(EDEF, emitdef::source, -1);
        set(EDEF, emitdef::max_count, CAP);
        set(PDEF, pdef::life, 2.0f);
        rate(10.0f);
    }
    static constexpr u32 CAP = 16;
    static void one_sample(u32 table, u32 value, float v) {
        wrf(value, v);
        set(table, sampled::count, 1u);
        set(table, sampled::values, value);
        set(table, sampled::t1, 1.0f);
    }
    u32 parts() const { return get(EM, emitter::particles); }
    // How long before the frame's end each particle from index `from` on was born, read from where
    // it stands: it left the emitter (at z 0) at SPEED along z.
    std::vector<float> born(u32 from) const {
        std::vector<float> out;
        for (u32 i = from; i < get(EM, emitter::count); ++i) out.push_back(rdf(parts() + particle::size * i + 8) / SPEED);
        return out;
    }
    // How many particles from the front the motion step moved this frame: ages() puts each at x 0
    // with a speed of 1 along x.
    u32 stepped() const {
        u32 n = 0;
        while (n < get(EM, emitter::count) && rdf(parts() + particle::size * n) != 0.0f) ++n;
        return n;
    }
    void rate(float r) {
        wrf(RATE, r);
        wr32(EDEF + 84, 1);
        wr32(EDEF + 88, RATE);
        wrf(EDEF + 96, 1.0f);
    }
    void ages(std::initializer_list<float> a) {
        u32 i = 0;
        for (float v : a) {
            const u32 q = parts() + particle::size * i++;
            guest_fill(q, 0, particle::size);
            wrf(q + particle::velocity, 1.0f);
            set(q, particle::age, v);
        }
        set(EM, emitter::count, i);
    }
    float age(u32 i) { return get(parts() + particle::size * i, particle::age); }
    void update(bool seen = true, bool near = true) {
        gcall<entry::effect_emitter_update>(ctx, EM, seen ? 1u : 0u, near ? 1u : 0u, 0u);
    }
};

TEST_F(EmitterUpdateTest, RateBirthsAreSpreadOverTheFrame) {
    set(EM, emitter::spawn_owed, 0.5f);
    update();
    const std::vector<float> b = born(0);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_NEAR(b[0], 0.15f, 1e-6f);
    EXPECT_NEAR(b[1], 0.05f, 1e-6f);
    // Each birth's age is its head start over its life.
    EXPECT_NEAR(age(0), 0.075f, 1e-6f);
    EXPECT_NEAR(get(EM, emitter::spawn_owed), 0.5f, 1e-6f);
    EXPECT_NEAR(get(EM, emitter::progress), 0.2f, 1e-6f);
}

TEST_F(EmitterUpdateTest, RunawayRatesEndTheFrameWithNothingOwed) {
    for (float r : {INFINITY, 1e30f}) {
        rate(r);
        set(EM, emitter::spawn_owed, 0.0f);
        update();
        EXPECT_EQ(get(EM, emitter::count), 0u) << r;
        EXPECT_EQ(get(EM, emitter::spawn_owed), 0.0f) << r;
    }
    // A rate table without samples gives nothing.
    wr32(EDEF + 84, 0);
    update();
    EXPECT_EQ(get(EM, emitter::count), 0u);
}

TEST_F(EmitterUpdateTest, BurstFillsUpToItsSizeOnce) {
    wr32(EDEF + 228, 0x20);
    wr32(EDEF + 220, 3);
    const struct {
        u32 live, calls;
    } cases[] = {{1, 2}, {3, 0}, {5, 0}};
    for (const auto& c : cases) {
        set(EM, emitter::flags, emitter::ACTIVE);
        set(EM, emitter::progress, 0.0f);
        ages({0, 0, 0, 0, 0});
        set(EM, emitter::count, c.live);
        update(true, true);
        EXPECT_EQ(get(EM, emitter::count), c.live + c.calls) << c.live;
        EXPECT_EQ(born(c.live), std::vector<float>(c.calls, 0.2f)) << c.live;  // each born a whole frame back
        EXPECT_EQ(get(EM, emitter::flags), emitter::ACTIVE | emitter::BURST_DONE);
        update(true, true);
        EXPECT_EQ(get(EM, emitter::count), c.live + c.calls) << c.live;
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
        ages({0.0f});
        set(EM, emitter::progress, 0.0f);
        set(EM, emitter::spawn_owed, 0.0f);
        update(c.seen, c.near);
        EXPECT_FLOAT_EQ(age(0), c.age0) << c.what;
        EXPECT_EQ(get(EM, emitter::count) - 1, c.births) << c.what;
        EXPECT_EQ(stepped(), c.steps) << c.what;
        EXPECT_NEAR(get(EM, emitter::progress), 0.2f, 1e-6f) << c.what;
    }
}

TEST_F(EmitterUpdateTest, MotionGetsTheCountBeforeTheBirthsAndEmptyStoresAreFreed) {
    ages({0.0f});
    update();
    EXPECT_EQ(get(EM, emitter::count), 3u);
    // The one particle there before the births moved a frame on; the two new ones stand where
    // their birth put them (0.1 and 0 s on from the emitter).
    EXPECT_EQ(stepped(), 1u);
    EXPECT_FLOAT_EQ(rdf(parts()), 0.2f);
    const std::vector<float> b = born(1);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_NEAR(b[0], 0.1f, 1e-6f);
    EXPECT_EQ(b[1], 0.0f);
    // A store empty from start to end goes back to the heap.
    rate(0.0f);
    ages({});
    const u32 store = parts();
    const size_t blocks = heap_live_blocks().size();
    update();
    EXPECT_EQ(get(EM, emitter::particles), 0u);
    EXPECT_EQ(heap_live_blocks().size(), blocks - 1);
    const std::vector<u32> live = heap_live_blocks();
    EXPECT_EQ(std::find(live.begin(), live.end(), store), live.end());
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
    entry::spatial_cache_move_threshold.set(4.0f);
    // The level has no baked samples: the static lighting comes from the level's fallback hook,
    // which counts its samples.
    constexpr u32 HOOK = S + 0xF00;
    register_double(HOOK, [](CpuContext& c, u32) {
        ++g_builds;
        const float rows[12] = {0.5f, -0.25f, 0, 0, 0.1f, 0, 0, 0, -2, 0, 0, 1};
        for (u32 i = 0; i < 12; ++i) wrf(c.a0() + 4 * i, rows[i]);
        c.v0() = 1;
    });
    entry::lighting_fallback_hook.set(HOOK);  // stands in for the game flow's installer, not built
    // The tint's cache as the emitter makes it: the static part stored.
    const u32 cache = TINT + emitter_tint::cache;
    gcall<entry::spatial_cache_init>(ctx, cache, 1u, 0u);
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
    EXPECT_EQ(g_builds, 1u) << "sampled once at the emitter's place; the stored part serves the other factors";
    // With a valid sample and the same factor, nothing is rebuilt: the lighting result is not
    // written again.
    for (u32 i = 0; i < 12; ++i) wrf(entry::lighting_result + 4 * i, 99.0f);
    gcall<entry::effect_emitter_light_tint>(ctx, TINT, PDEF, EM + emitter::position);
    EXPECT_EQ(rdf(entry::lighting_result), 99.0f);
    EXPECT_FLOAT_EQ(rdf(TINT + 4), 0.875f);
    // Moved far enough, the emitter's lighting is sampled again.
    wrf(EM + emitter::position, rdf(EM + emitter::position) + 3.0f);
    wrf(PDEF + 104, 1.0f);
    gcall<entry::effect_emitter_light_tint>(ctx, TINT, PDEF, EM + emitter::position);
    EXPECT_EQ(g_builds, 2u);
    gcall<entry::spatial_cache_release>(ctx, cache);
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
    // At one birth a second, a prewarm of the span [offset, offset + span) over particles that
    // live at least that long owes `span` births, one each second back from offset + span - 1
    // down to the offset. So the births show each prewarm's offset and span; a span below 0
    // births nothing and leaves its negative debt owed.
    rate(1.0f);
    const struct {
        float D, T, life;
        std::vector<float> births;
        float owed;
    } cases[] = {{1.0f, 4.0f, 10.0f, {0, 4, 8}, 0.0f},                  // spans (0, 1), (4, 1), (8, 1)
                 {5.0f, 4.0f, 10.0f, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 0.0f},  // one span (0, 10): the life
                 {-1.0f, 0.0f, 10.0f, {}, -1.0f},                       // one span (0, -1)
                 {1.0f, 4.0f, 0.0f, {}, 0.5f}};                         // no life: no prewarm at all
    for (const auto& c : cases) {
        ages({});
        set(EM, emitter::spawn_owed, 0.5f);
        wrf(EDEF + 176, c.D);
        wrf(FXDEF + 52, c.T);
        set(PDEF, pdef::life, c.life);
        gcall<entry::effect_prewarm>(ctx, INST);
        const std::vector<float> b = born(0);
        ASSERT_EQ(b.size(), c.births.size()) << c.D << " " << c.T;
        for (size_t i = 0; i < b.size(); ++i) EXPECT_NEAR(b[i], c.births[i], 1e-5f) << c.D << " " << c.T << " " << i;
        EXPECT_EQ(get(EM, emitter::spawn_owed), c.owed) << c.D << " " << c.T;
    }
}

TEST_F(EffectAgeTest, EmitterPrewarmBirthsTheSteadyStateAtOnce) {
    set(PDEF, pdef::life, 0.35f);
    update();  // progress 0.2; the rate table is flat at 10
    const u32 before = get(EM, emitter::count);
    gcall<entry::effect_emitter_prewarm>(ctx, EM, 1.0f, 5.0f);
    // 10 per second over the 0.35 s life: 3.5 owed, three births a tenth of a second apart.
    const std::vector<float> b = born(before);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_NEAR(b[0], 1.25f, 1e-5f);
    EXPECT_NEAR(b[1], 1.15f, 1e-5f);
    EXPECT_NEAR(b[2], 1.05f, 1e-5f);
    EXPECT_NEAR(get(EM, emitter::spawn_owed), 0.5f, 1e-5f);
}
}  // namespace

}  // namespace effects_emitter_update_unit_test
