// Arc effects between soldiers: starting targeted and directed arcs, the table of 32, finding an
// arc by serial, its life scale and cut, and the bolt walk laid into the real beam registry (a
// one-step bolt is straight, forks by chance into the real cone draw, a walk that cannot advance
// stops at its cap). The soldiers are test objects in the real soldier table.
#include <gtest/gtest.h>
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/effects/render/beam_registry.h"
#include "game/effects/render/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/effects/arc_effects.h"
#include "game/entities/effects/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/objects/objects.h"
#include "game/render/render_context.h"
#include "tests/platform/services_fixture.h"
#include "tests/support/kernel_harness.h"

namespace late_arc_effects_unit_test {
namespace {
constexpr u32 S = 0x09300000u;
constexpr u32 SOURCE = S, TARGET = S + 0x800, CLASS = S + 0x1000;  // two soldiers sharing one class table
constexpr u32 DEF = S + 0x1800, STYLES = S + 0x1900, AT = S + 0x1C00, AIM = S + 0x1C20;
constexpr u32 POSITION_FN = test_entry(1), AIM_FN = test_entry(2);
constexpr u32 SOURCE_ID = 10, TARGET_ID = 20;
constexpr float DT = 0.1f;
const Vec3 SOURCE_AT{0.0f, 0.0f, -8.0f};  // the target has no model: its arcs end at the origin

class ArcEffects : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        set(entry::rng_main, game_rng::a, 0x12345678u);
        set(entry::rng_main, game_rng::b, 0x0BADF00Du);
        set(entry::rng_second, game_rng::a, 0x87654321u);
        set(entry::rng_second, game_rng::b, 0x00C0FFEEu);
        // The image's values, at plain numbers.
        entry::arc_fraction_scale.set(1.0f / 2147483648.0f);
        entry::arc_one.set(1.0f);
        entry::arc_bend_angle.set(3.14159265f);
        entry::arc_bend_gain.set(1.0f);
        entry::arc_light_fraction.set(0.5f);
        entry::arc_light_fraction_frame.set(0.5f);
        entry::arc_forward.set(1.0f);
        entry::arc_fork_length_scale.set(0.5f);
        entry::arc_fork_cone_a.set(0.5f);
        entry::arc_fork_cone_b.set(0.25f);
        entry::arc_end_life.set(-1.0f);
        entry::arc_light_word_a.set(0u);
        entry::arc_light_word_b.set(0u);
        entry::fxreg_min_length_sq.set(1.0e-4f);
        entry::fxreg_initial_factor.set(1.0f);
        entry::fxreg_initial_step.set(-1.0f);
        entry::fxreg_used_step.set(-1.0f);
        entry::view_current.set(render_ctx_record(0));
        entry::game_delta.set(DT);
        gcall<entry::fxreg_reset>(ctx);

        guest_fill(S, 0, 0x2000);
        for (u32 i = 0; i < arc::STYLES; ++i) set(STYLES + fxdef::size * i, fxdef::fade_rate, 1.0f);
        // A definition of four 2-unit steps over the 8 units between the soldiers, no jitter,
        // no forks, a 5 s life fading over its last second, the first bolt at once.
        set(DEF, arcdef::bolt_life, 0.2f);
        set(DEF, arcdef::segment_length, 2.0f);
        set(DEF, arcdef::most_segments, 16.0f);
        set(DEF, arcdef::lifetime, 5.0f);
        set(DEF, arcdef::fade_time, 1.0f);
        set(DEF, arcdef::fade_intensity, 1.0f);

        id_table_init(ctx, entry::lod_entity_table, 3);
        wr32(CLASS - 12, soldier::MODEL_AT);
        wr32(CLASS - 16, soldier::REPLICATED_AT);
        wr32(CLASS + 312, AIM_FN);
        wr32(CLASS + 316, POSITION_FN);
        vec3_put(AT, SOURCE_AT);
        for (u32 k = 0; k < 9; ++k) wrf(AIM + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);  // aim along +z
        register_double(POSITION_FN, [](CpuContext& c, u32) { c.v0() = AT; });
        register_double(AIM_FN, [](CpuContext& c, u32) { c.v0() = AIM; });
        for (const auto& [e, id] : {std::pair{SOURCE, SOURCE_ID}, std::pair{TARGET, TARGET_ID}}) {
            wr32(e, CLASS);
            set(e, soldier::object_id, id);
            id_table_insert(ctx, entry::lod_entity_table, e, LOD_ENTITY_FLAVOUR);
        }
        // The cone draw's values of the image, at plain numbers.
        entry::cone_low.set(-1.0f);
        entry::cone_high.set(1.0f);
        entry::cone_rng_scale.set(1.0f / 2147483648.0f);
        entry::cone_disc_min.set(1.0e-6f);
        entry::cone_length_scale.set(1.0f / 2147483648.0f);
        gcall<entry::fx_banks_resolve>(ctx);
    }
    void TearDown() override {
        gcall<entry::fx_banks_release>(ctx);
        ServicesFixture::TearDown();
    }
    i32 targeted() {
        return (i32)gcall<entry::tracked_fx_spawn_a>(ctx, SOURCE_ID, TARGET_ID, 0u, arc::STYLES, STYLES, DEF);
    }
    i32 directed(float length) {
        return (i32)gcall<entry::tracked_fx_spawn_b>(ctx, SOURCE_ID, 0u, arc::STYLES, STYLES, DEF, length);
    }
    u32 find(i32 serial) { return gcall<entry::tracked_object_find>(ctx, (u32)serial); }
    void frame() { gcall<entry::late_lists_frame>(ctx); }
    u32 segments() const { return entry::fxreg_count.get(); }
    u32 taken_slots(u32 a) const {
        u32 n = 0;
        for (u32 i = 0; i < arc::SLOTS; ++i) n += (i32)rd32(arc::slot_at(a, i)) != arc::FREE;
        return n;
    }
};

void expect_near(Vec3 got, Vec3 want) {
    EXPECT_NEAR(got.x, want.x, 1e-4f);
    EXPECT_NEAR(got.y, want.y, 1e-4f);
    EXPECT_NEAR(got.z, want.z, 1e-4f);
}

TEST_F(ArcEffects, StartsFollowsFindsAndScales) {
    const i32 t = targeted();
    ASSERT_EQ(t, 1);
    const u32 a = find(t);
    ASSERT_NE(a, 0u);
    expect_near(vec3_at(a + arc::SOURCE), SOURCE_AT);
    expect_near(vec3_at(a + arc::END), Vec3{0.0f, 0.0f, 0.0f});
    EXPECT_EQ(get(a, arc::light_handle), -1);

    // Directed, with no spread: straight along the aim, `length` ahead; length 0 ends on the source.
    for (const float length : {4.0f, 0.0f}) {
        SCOPED_TRACE(length);
        const u32 d = find(directed(length));
        ASSERT_NE(d, 0u);
        EXPECT_EQ(get(d, arc::target_id), arc::NO_OBJECT);
        expect_near(vec3_at(d + arc::END), SOURCE_AT + Vec3{0.0f, 0.0f, length});
    }
    EXPECT_EQ(find(99), 0u);

    gcall<entry::tracked_object_scale>(ctx, a, 3.0f);
    EXPECT_FLOAT_EQ(get(a, arc::bolt_life), 0.6f);

    // The source moves: the arc follows it and carries its segments along.
    frame();
    const u32 laid = taken_slots(a);
    ASSERT_EQ(laid, 4u);
    vec3_put(AT, SOURCE_AT + Vec3{1.0f, 0.0f, 0.0f});
    const u32 first = gcall<entry::fxreg_find_index>(ctx, rd32(arc::slot_at(a, 0)));
    const Vec3 before = vec3_at(first + fxent::ORIGIN);
    frame();
    expect_near(vec3_at(first + fxent::ORIGIN), before + Vec3{1.0f, 0.0f, 0.0f});
}

TEST_F(ArcEffects, CutShortWithAndWithoutTheFade) {
    const u32 a = find(targeted());
    ASSERT_NE(a, 0u);
    gcall<entry::arc_effect_cut_short>(ctx, a, 1u);
    EXPECT_FLOAT_EQ(get(a, arc::life), 1.0f) << "the fade starts now";
    frame();
    ASSERT_FLOAT_EQ(get(a, arc::life), 1.0f - DT);
    // Fading, the segments carried along with a moving source take the arc's intensity.
    set(DEF, arcdef::fade_intensity, 0.5f);
    vec3_put(AT, SOURCE_AT + Vec3{0.0f, 1.0f, 0.0f});
    frame();
    const u32 e = gcall<entry::fxreg_find_index>(ctx, rd32(arc::slot_at(a, 0)));
    ASSERT_NE(e, 0u);
    EXPECT_FLOAT_EQ(get(e, fxent::alpha_factor_a), (1.0f - DT) * 0.5f);
    EXPECT_FLOAT_EQ(get(e, fxent::alpha_factor_b), (1.0f - DT) * 0.5f);
    const i32 serial = (i32)get(a, arc::serial);
    gcall<entry::arc_effect_cut_short>(ctx, a, 0u);
    frame();
    EXPECT_EQ(find(serial), 0u);
    EXPECT_EQ(entry::arc_effect_count.get(), 0u);
}

TEST_F(ArcEffects, ThirtyTwoAtMostAndTheLastTakesAFinishedOnesPlace) {
    EXPECT_EQ(gcall<entry::tracked_fx_spawn_a>(ctx, SOURCE_ID, TARGET_ID, 0u, arc::STYLES, 0u, DEF), (u32)-1);
    EXPECT_EQ(gcall<entry::tracked_fx_spawn_a>(ctx, SOURCE_ID, TARGET_ID, 0u, arc::STYLES, STYLES, 0u), (u32)-1);
    i32 first = -1, last = -1;
    for (u32 i = 0; i < arc::MOST_ARCS; ++i) {
        last = targeted();
        ASSERT_NE(last, -1);
        if (i == 0) first = last;
    }
    EXPECT_EQ(targeted(), -1) << "the 33rd";
    const u32 moved = find(last);
    gcall<entry::arc_effect_cut_short>(ctx, find(first), 0u);
    frame();
    EXPECT_EQ(entry::arc_effect_count.get(), arc::MOST_ARCS - 1);
    EXPECT_EQ(rd32(entry::arc_effect_table.get()), moved);
    EXPECT_FLOAT_EQ(get(moved, arc::life), 5.0f - DT) << "the moved arc is updated in the same frame";
    const i32 next = targeted();
    EXPECT_GT(next, last) << "serials keep growing";
}

TEST_F(ArcEffects, AOneStepBoltIsStraight) {
    set(DEF, arcdef::most_segments, 1.0f);
    set(DEF, arcdef::segment_length, 100.0f);
    set(DEF, arcdef::jitter, 1.0f);
    ASSERT_EQ(targeted(), 1);
    frame();
    ASSERT_EQ(segments(), 1u);
    const u32 e = gcall<entry::fxreg_find_index>(ctx, rd32(arc::slot_at(find(1), 0)));
    ASSERT_NE(e, 0u);
    expect_near(vec3_at(e + fxent::ORIGIN), SOURCE_AT);
    expect_near(vec3_at(e + fxent::DIRECTION) * get(e, fxent::length), Vec3{0.0f, 0.0f, 8.0f});
}

TEST_F(ArcEffects, ForksByChance) {
    struct Case {
        float chance;
        u32 segments;
    } cases[] = {{0.0f, 4}, {1.0f, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chance);
        gcall<entry::fxreg_reset>(ctx);
        set(DEF, arcdef::fork_chance, c.chance);
        const i32 serial = targeted();
        frame();
        EXPECT_EQ(segments(), c.segments);
        EXPECT_EQ(taken_slots(find(serial)), c.segments);
        // The walk runs along +z in 2-unit steps (m = 1); every fork leaves the end of a step
        // at between 0.25 and 0.5 radians from the walk, between 0.5 and 1 unit long.
        const u32 a = find(serial);
        for (u32 i = 0; i < c.segments; ++i) {
            const u32 e = gcall<entry::fxreg_find_index>(ctx, rd32(arc::slot_at(a, i)));
            ASSERT_NE(e, 0u);
            const Vec3 d = vec3_at(e + fxent::DIRECTION);
            const float len = get(e, fxent::length);
            if (std::fabs(d.z - 1.0f) < 1e-5f) {
                EXPECT_NEAR(len, 2.0f, 1e-4f) << i;
                continue;
            }
            const float angle = std::acos(d.z);
            EXPECT_GE(angle, 0.25f - 1e-3f) << i;
            EXPECT_LE(angle, 0.5f + 1e-3f) << i;
            EXPECT_GE(len, 0.5f - 1e-4f) << i;
            EXPECT_LT(len, 1.0f) << i;
        }
        gcall<entry::arc_effect_cut_short>(ctx, find(serial), 0u);
        frame();
    }
}

// With every fraction 0 a step change equal to the step cancels it: the walk stands on its
// first point, the registry refuses the empty segments, and the cap ends the walk.
TEST_F(ArcEffects, AWalkThatCannotAdvanceStopsAtItsCap) {
    entry::arc_fraction_scale.set(0.0f);
    set(DEF, arcdef::most_segments, 4.0f);
    set(DEF, arcdef::step_change, 0.25f);
    const u32 a = find(targeted());
    ASSERT_NE(a, 0u);
    frame();
    EXPECT_EQ(segments(), 1u);
    EXPECT_FLOAT_EQ(get(a, arc::bolt_timer), 0.2f) << "the update went on past the walk";
    EXPECT_FLOAT_EQ(get(a, arc::life), 5.0f - DT);
}
}  // namespace
}  // namespace late_arc_effects_unit_test
