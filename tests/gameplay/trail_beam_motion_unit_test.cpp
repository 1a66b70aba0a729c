// The trail beam over time and in space: the update's fade, hold timer, keep-alive and flicker,
// the developer toggle, the draw's hiding, release and placement on the owner's or the attached
// object's model, the ring's steady head and trail steps (also for hostile moves and sizes), and
// the hit query with its team rule, list order, walk counter and hold cache.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/render/beam_registry.h"
#include "game/engine/input_state.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/controllable.h"
#include "game/gameplay/trail_beam.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/models/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/render/render_context.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_a_image_data.h"
#include "game/gameplay/entries.h"
#include "tests/support/assumed_c_image_data.h"

namespace gameplay_trail_beam_motion_unit_test {
namespace {
namespace tb = trail_beam;
constexpr u32 S = 0x09B00000u;
constexpr u32 NODE = S, COLOUR = S + 0x400, POSE = S + 0x500, ROT = S + 0x520, OUT = S + 0x560, OUT_ID = S + 0x570;
constexpr u32 INST = S + 0x1000, ROOT_INST = S + 0x1200, SEG = S + 0x1400;
// Objects of the hit query and the draw: one class for all, its bases at fixed offsets.
constexpr u32 OBJS = S + 0x2000, OBJ_STRIDE = 0x100, OVT = S + 0x1F00, RVT = S + 0x1E00, PVT = S + 0x1D00;
constexpr u32 ID_AT = 0x40, POS_AT = 0x80;               // the id base and the positioned base
constexpr u32 P_POSITION = 0x40, P_ROTATION = 0x50;      // inside the positioned base
constexpr u32 TEAM_WORD = 0x30, TAKES_WORD = ID_AT + 0x14;
constexpr u32 CLASS_REC = S + 0x1800, SHAPE = S + 0x1820;
constexpr u32 GROUP = S + 0x1900, ENTRIES = S + 0x1940, LINK_OBJ = S + 0x1A00;
// Code addresses this test hands out for the methods of the unbuilt object classes.
constexpr u32 FN_POS = 0x09F10100u, FN_ROT = 0x09F10200u, FN_TEAM = 0x09F10300u, FN_TAKES = 0x09F10400u;
constexpr u32 HOLDER_ID = 1234;

const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

void put_v3(u32 a, float x, float y, float z) {
    wrf(a, x);
    wrf(a + 4, y);
    wrf(a + 8, z);
}
void put_rot(u32 a, const float m[9]) {
    for (u32 i = 0; i < 9; ++i) wrf(a + 4 * i, m[i]);
}
u32 obj(u32 i) { return OBJS + OBJ_STRIDE * i; }
u32 serial(u32 node, u32 layer, u32 i) { return rd32(layer == 0 ? tb::serial_a(node, i) : tb::serial_b(node, i)); }
u32 live(CpuContext& ctx, u32 node, u32 layer, u32 i) { return gcall<entry::fxreg_find_index>(ctx, serial(node, layer, i)); }
}  // namespace

class TrailBeamMotion : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        assumed_a_image_data_stand_in();  // the image's float constants these paths read
        // The image's data these tests do not look at, stood in for (it reads as zeros here).
        image_data_stand_in(entry::sound_quiet_flag);
        use_real_heap();
        for (u32 off = 0; off < 0x4000; off += 4) put_word(S + off, 0);
        put_words(entry::quat_identity, {0, 0, 0, f2u(1.0f)});
        put_rot(entry::mat3_identity, IDENTITY);
        put_v3(entry::vec3_zero, 0, 0, 0);
        entry::quat_unit.set(1.0f);
        entry::quat_half.set(0.5f);
        // The image's two segment templates: widths 4 and a fade rate of 1.
        for (const ImageData* t : {&entry::trail_beam_template_a, &entry::trail_beam_template_b}) {
            std::vector<u32> words(fxdef::size / 4, 0u);
            for (const u32 off : {fxdef::width_live.offset, fxdef::width_dead.offset}) words[off / 4] = f2u(4.0f);
            words[fxdef::fade_rate.offset / 4] = f2u(1.0f);
            image_table_put(*t, words.data(), (u32)words.size());
        }
        entry::trail_beam_initial_rate.set(0.0f);
        entry::trail_beam_sample_z.set(1.0f);
        entry::trail_beam_switch_on_value.set(1.0f);
        entry::trail_beam_switch_off_rate.set(-1.0f);
        entry::trail_beam_switch_off_volume.set(1.0f);
        entry::trail_beam_fade_in_factor.set(0.5f);
        entry::trail_beam_level_max.set(1.0f);
        entry::trail_beam_flicker_period.set(0.25f);
        entry::trail_beam_flicker_low.set(0.5f);
        entry::trail_beam_flicker_high.set(1.5f);
        entry::trail_beam_visible_min.set(0.5f);
        entry::trail_beam_turn_tolerance.set(0.001f);
        entry::trail_beam_cosine_min.set(-1.0f);
        entry::trail_beam_steps_per_radian.set(4.0f);
        entry::trail_beam_slerp_threshold.set(0.999f);
        entry::trail_beam_least_life_start.set(2.0f);
        entry::trail_beam_segment_start.set(0.25f);
        entry::trail_beam_segment_end.set(0.75f);
        entry::fxreg_min_length_sq.set(0.0f);
        entry::fxreg_initial_factor.set(1.0f);
        entry::fxreg_initial_step.set(-1.0f);
        entry::view_current.set(render_ctx_record(0));
        gcall<entry::fxreg_reset>(ctx);
        for (u32 i = 0; i < 4; ++i) wrf(COLOUR + 4 * i, 1.0f);
        // Length 10, scale 1: record B's first size is 4.
        gcall<entry::trail_beam_ctor>(ctx, NODE, COLOUR, tb::NO_OBJECT, (u32)-1, 1.0f, 10.0f);
        set(NODE + tb::RECORD_A, fxdef::bank_index, 1);
        set(NODE + tb::RECORD_B, fxdef::bank_index, 1);
    }
    // The node on a model instance whose pose is current, at the instance's own position.
    void attach(float x, float y, float z) {
        set(NODE, anode::owner, INST);
        set(NODE, anode::stamp, 7);
        set(INST, minst::pose_evaluated, 7);
        wrf(NODE + anode::rotation + 12, 1.0f);
        put_v3(INST + minst::position, x, y, z);
        wrf(INST + minst::rotation + 12, 1.0f);
    }
    u32 add_segment() {
        put_v3(SEG, 0, 0, 0);
        put_v3(SEG + 12, 0, 0, 1);
        return gcall<entry::fxreg_add_segment>(ctx, SEG, SEG + 12, NODE + tb::RECORD_B);
    }
    // Entries for slot i of both layers.
    void fill_slot(u32 i) {
        wr32(tb::serial_a(NODE, i), get(add_segment(), fxent::serial));
        wr32(tb::serial_b(NODE, i), get(add_segment(), fxent::serial));
    }
    void ring(float x, float y, float z, const float m[9]) {
        put_v3(POSE, x, y, z);
        put_rot(ROT, m);
        gcall<entry::trail_beam_ring_update>(ctx, NODE, POSE, ROT);
    }
    u32 used_slots() {
        u32 n = 0;
        for (u32 i = 0; i < tb::RING; ++i) n += live(ctx, NODE, 0, i) != 0 ? 1 : 0;
        return n;
    }
    // The game clock's step is dt; the real frame time differs, as under a slowed or paused clock.
    void frame(float dt) {
        entry::game_delta.set(dt);
        entry::frame_time.set(0.75f);
    }
};

// ---- The update ---------------------------------------------------------------------------------

TEST_F(TrailBeamMotion, UpdateFadesAndClampsTheLevel) {
    struct Case { const char* what; float level, rate, dt; int frames; float level_after, rate_after; };
    const Case cases[] = {
        {"fade in at the fade-in factor", 0.0f, 2.0f, 0.25f, 1, 0.25f, 2.0f},
        {"fade in past the maximum", 0.9f, 1.0f, 0.5f, 1, 1.0f, 0.0f},
        {"fade out at twice the rate", 1.0f, -1.0f, 0.125f, 2, 0.5f, -1.0f},
        {"fade out reaching 0 keeps going one more frame", 1.0f, -1.0f, 0.125f, 4, 0.0f, -1.0f},
        {"fade out past 0", 1.0f, -1.0f, 0.125f, 5, 0.0f, 0.0f},
        {"overshooting delta", 0.4f, -1.0f, 0.3f, 1, 0.0f, 0.0f},
        {"paused game clock", 0.5f, 1.0f, 0.0f, 3, 0.5f, 1.0f},
        {"resting level", 0.7f, 0.0f, 0.5f, 3, 0.7f, 0.0f},
    };
    for (const Case& c : cases) {
        set(NODE, tb::level, c.level);
        set(NODE, tb::rate, c.rate);
        frame(c.dt);
        for (int i = 0; i < c.frames; ++i) gcall<entry::trail_beam_update>(ctx, NODE);
        EXPECT_FLOAT_EQ(get(NODE, tb::level), c.level_after) << c.what;
        EXPECT_FLOAT_EQ(get(NODE, tb::rate), c.rate_after) << c.what;
    }
    set(NODE, tb::hold_timer, 0.25f);
    frame(0.5f);
    gcall<entry::trail_beam_update>(ctx, NODE);
    EXPECT_FLOAT_EQ(get(NODE, tb::hold_timer), -0.25f);  // may go below 0 once
    gcall<entry::trail_beam_update>(ctx, NODE);
    EXPECT_FLOAT_EQ(get(NODE, tb::hold_timer), -0.25f);
    // At rest and without a live segment the beam never asks for its ceiling.
    guest_constant_mark_unknown(entry::trail_beam_level_max);
    const float level = get(NODE, tb::level);
    gcall<entry::trail_beam_update>(ctx, NODE);
    EXPECT_FLOAT_EQ(get(NODE, tb::level), level);
}

TEST_F(TrailBeamMotion, SteadyUpdateFlickersAndHoldsItsSegmentsTrailModeDoesNeither) {
    fill_slot(4);
    const u32 a = live(ctx, NODE, 0, 4), b = live(ctx, NODE, 1, 4);
    set(a, fxent::life, 0.3f);
    entry::trail_beam_level_max.set(0.8f);
    put_words(entry::rng_second, {0x12345678u, 0x9ABCDEFu});
    const u32 saved[2] = {rd32(entry::rng_second), rd32(entry::rng_second + 4)};
    set(NODE, tb::flicker_timer, 0.05f);
    frame(0.1f);

    set(NODE, tb::trail_mode, u8{1});
    gcall<entry::trail_beam_update>(ctx, NODE);
    EXPECT_FLOAT_EQ(get(NODE, tb::flicker_timer), 0.05f);
    EXPECT_EQ(get(a, fxent::flags) & fxent::HELD, 0u);
    EXPECT_FLOAT_EQ(get(a, fxent::life), 0.3f);
    EXPECT_EQ(rd32(entry::rng_second), saved[0]);

    set(NODE, tb::trail_mode, u8{0});
    gcall<entry::trail_beam_update>(ctx, NODE);
    // Two steps of the second generator; the width factor comes from the second one.
    put_words(SEG, {saved[0], saved[1]});
    game_rng_step(SEG);
    const float w = 0.5f + (float)(game_rng_step(SEG) >> 1) / 2147483648.0f * 1.0f;
    EXPECT_EQ(rd32(entry::rng_second), rd32(SEG));
    EXPECT_FLOAT_EQ(get(NODE, tb::flicker_timer), 0.25f);
    EXPECT_FLOAT_EQ(get(b, fxent::width_factor_a), w);
    EXPECT_FLOAT_EQ(get(b, fxent::width_factor_b), w);
    EXPECT_FLOAT_EQ(get(a, fxent::width_factor_a), 0.5f);
    for (u32 e : {a, b}) {
        EXPECT_NE(get(e, fxent::flags) & fxent::HELD, 0u);
        EXPECT_FLOAT_EQ(get(e, fxent::life), 0.8f);
    }
    // The timer not yet run out: no new width.
    set(b, fxent::width_factor_a, 9.0f);
    gcall<entry::trail_beam_update>(ctx, NODE);
    EXPECT_FLOAT_EQ(get(NODE, tb::flicker_timer), 0.15f);
    EXPECT_FLOAT_EQ(get(b, fxent::width_factor_a), 9.0f);
}

TEST_F(TrailBeamMotion, DeveloperToggleFiresOncePerPressWhileTheModifierIsHeld) {
    struct Case { const char* what; bool now, before, modifier; u32 latched; bool fires; };
    const Case cases[] = {
        {"press with the modifier", true, false, true, 0, true},
        {"key held from the last frame", true, true, true, 0, false},
        {"no modifier", true, false, false, 0, false},
        {"toggle key latched", true, false, true, 108, false},
        {"modifier latched", true, false, true, 274, false},
    };
    frame(0.0f);
    for (const Case& c : cases) {
        set(NODE, tb::level, 0.0f);
        set(NODE, tb::rate, 0.0f);
        wr8(key_state_addr(108), c.now ? KEY_DOWN : 0);
        wr8(key_state_prev_addr(108), c.before ? KEY_DOWN : 0);
        wr8(key_state_addr(274), c.modifier ? KEY_DOWN : 0);
        wr32(entry::suppressed_codes, c.latched);
        gcall<entry::trail_beam_update>(ctx, NODE);
        EXPECT_FLOAT_EQ(get(NODE, tb::rate), c.fires ? 1.0f : 0.0f) << c.what;
    }
    // A lit beam is switched off.
    wr32(entry::suppressed_codes, 0);
    wr8(key_state_prev_addr(108), 0);
    set(NODE, tb::level, 1.0f);
    gcall<entry::trail_beam_update>(ctx, NODE);
    EXPECT_FLOAT_EQ(get(NODE, tb::rate), -1.0f);
}

// ---- The draw -----------------------------------------------------------------------------------

TEST_F(TrailBeamMotion, HiddenDrawOnlyHidesAndADimBeamLetsItsSegmentsGo) {
    fill_slot(3);
    const u32 a = live(ctx, NODE, 0, 3);
    put_v3(a + fxent::ORIGIN, 5, 6, 7);
    set(NODE, tb::level, 1.0f);
    gcall<entry::trail_beam_draw>(ctx, NODE, 0u, 0u, 0x2000000u);
    EXPECT_NE(get(a, fxent::flags) & fxent::HIDDEN, 0u);
    EXPECT_FLOAT_EQ(rdf(a + fxent::ORIGIN), 5.0f);
    EXPECT_EQ(entry::fxreg_count.get(), 2u);
    // Level x length exactly at the visible minimum: released.
    set(NODE, tb::level, 0.05f);
    gcall<entry::trail_beam_draw>(ctx, NODE, 0u, 0u, 0u);
    EXPECT_EQ(entry::fxreg_count.get(), 0u);
}

TEST_F(TrailBeamMotion, SteadyDrawPlacesTheHeadPairAtTheRootModelsFrame) {
    // The owner hangs under a root model turned a quarter about y and moved along x.
    set(NODE, anode::owner, INST);
    set(INST, minst::parent, ROOT_INST);
    put_v3(ROOT_INST + minst::position, 10, 0, 0);
    const float h = std::sqrt(0.5f);
    put_words(ROOT_INST + minst::rotation, {0, f2u(h), 0, f2u(h)});
    set(NODE, tb::level, 1.0f);
    set(NODE, tb::view_byte, u8{3});
    gcall<entry::trail_beam_draw>(ctx, NODE, 0u, 0u, 0u);
    ASSERT_EQ(entry::fxreg_count.get(), 2u);
    for (u32 layer = 0; layer < 2; ++layer) {
        const u32 e = live(ctx, NODE, layer, 0);
        ASSERT_NE(e, 0u) << layer;
        EXPECT_EQ((get(e, fxent::flags) & fxent::VIEW_MASK) >> fxent::VIEW_SHIFT, 3u);
        EXPECT_FLOAT_EQ(rdf(e + fxent::ORIGIN), 10.0f);
        EXPECT_NEAR(rdf(e + fxent::DIRECTION), 1.0f, 1e-6f);
        EXPECT_NEAR(rdf(e + fxent::DIRECTION + 8), 0.0f, 1e-6f);
        EXPECT_FLOAT_EQ(get(e, fxent::length), 10.0f);
        EXPECT_EQ(get(e, fxent::def), NODE + (layer == 0 ? tb::RECORD_A : tb::RECORD_B));
    }
    // The next draw refreshes the pair instead of making another; one the registry dropped is
    // made again, and a hidden entry is shown again.
    const u32 a = live(ctx, NODE, 0, 0);
    set(a, fxent::life, 0.2f);
    set(a, fxent::flags, get(a, fxent::flags) | fxent::HIDDEN);
    gcall<entry::fxreg_remove>(ctx, serial(NODE, 1, 0));
    gcall<entry::trail_beam_draw>(ctx, NODE, 0u, 0u, 0u);
    EXPECT_EQ(entry::fxreg_count.get(), 2u);
    EXPECT_FLOAT_EQ(get(a, fxent::life), 1.0f);
    EXPECT_EQ(get(a, fxent::flags) & fxent::HIDDEN, 0u);
    EXPECT_NE(live(ctx, NODE, 1, 0), 0u);
}

TEST_F(TrailBeamMotion, DeadAttachedObjectFadesTheBeamOutAndCarriesIt) {
    const u32 o = obj(0);
    put_word(o, OVT);
    put_word(OVT - 16, ID_AT);
    put_word(OVT - 12, POS_AT);
    put_word(o + POS_AT, PVT);
    put_word(PVT + 28, FN_POS);
    put_word(PVT + 32, FN_ROT);
    register_double(FN_POS, [](CpuContext& c, u32) { c.v0() = c.a0() + P_POSITION; });
    register_double(FN_ROT, [](CpuContext& c, u32) { c.v0() = c.a0() + P_ROTATION; });
    set(o + ID_AT, oroot::id, 4321u);
    put_v3(o + POS_AT + P_POSITION, 0, 0, -3);
    put_rot(o + POS_AT + P_ROTATION, IDENTITY);
    assumed_c_image_data_stand_in();
    gcall<entry::world_object_statics_ctor>(ctx);
    id_table_insert(ctx, entry::object_id_table, o, Flavour::id_vbase);
    gcall<entry::trail_beam_dtor>(ctx, NODE);
    gcall<entry::trail_beam_ctor>(ctx, NODE, COLOUR, 4321u, (u32)-1, 1.0f, 10.0f);
    set(NODE + tb::RECORD_A, fxdef::bank_index, 1);
    set(NODE + tb::RECORD_B, fxdef::bank_index, 1);
    set(NODE, tb::level, 1.0f);
    gcall<entry::trail_beam_draw>(ctx, NODE, 0u, 0u, 0u);
    EXPECT_FLOAT_EQ(get(NODE, tb::rate), -1.0f);  // health 0 and resting: a switch-off fade
    const u32 e = live(ctx, NODE, 0, 0);
    ASSERT_NE(e, 0u);
    EXPECT_FLOAT_EQ(rdf(e + fxent::ORIGIN + 8), -3.0f);
    // Being removed: the owner's model (none here) and the defaults serve instead.
    set(o + ID_AT, oroot::flags, oroot::REMOVING);
    gcall<entry::trail_beam_draw>(ctx, NODE, 0u, 0u, 0u);
    EXPECT_FLOAT_EQ(rdf(e + fxent::ORIGIN + 8), 0.0f);
}

// ---- The ring -----------------------------------------------------------------------------------

TEST_F(TrailBeamMotion, TrailStepsFollowTheMoveAndAStillNodeFallsBackToTheHead) {
    set(NODE, tb::trail_mode, u8{1});
    ring(0, 0, 0, IDENTITY);  // no move, no turn: the steady head
    EXPECT_EQ(used_slots(), 1u);
    // A move of 8 with record B's size 4: two steps, the last at the new position.
    ring(8, 0, 0, IDENTITY);
    EXPECT_EQ(used_slots(), 3u);
    const i32 head = get(NODE, tb::head);
    EXPECT_FLOAT_EQ(rdf(tb::sample_position(NODE, (u32)head)), 8.0f);
    const u32 e = live(ctx, NODE, 1, (u32)head);
    EXPECT_FLOAT_EQ(get(e, fxent::width_factor_a), 0.25f);
    EXPECT_FLOAT_EQ(get(e, fxent::width_factor_b), 0.75f);
    EXPECT_FLOAT_EQ(rdf(NODE + tb::PREV_POSITION), 8.0f);
    // Standing still again: only the head keeps its serials; the others fade in the registry.
    ring(8, 0, 0, IDENTITY);
    EXPECT_EQ(used_slots(), 1u);
    EXPECT_EQ(entry::fxreg_count.get(), 6u);
}

TEST_F(TrailBeamMotion, AHalfTurnSpawnsOnlyTheLastSteps) {
    set(NODE, tb::trail_mode, u8{1});
    entry::trail_beam_steps_per_radian.set(8.0f);  // pi x 8 rounds to 25 steps, above 20
    const float half_turn[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    ring(0, 0, 0, half_turn);
    // t runs from 1 - 8/25 towards 1 in steps of 1/25: at most nine steps, the first of them
    // (in the first free slot) already turned by 0.68 of the half turn.
    const u32 n = used_slots();
    EXPECT_GE(n, 8u);
    EXPECT_LE(n, 9u);
    EXPECT_NEAR(rdf(tb::sample_direction(NODE, 0) + 8), std::cos(0.68f * 3.14159265f), 1e-4f);
    EXPECT_LT(rdf(tb::sample_direction(NODE, (u32)get(NODE, tb::head)) + 8), -0.99f);
}

TEST_F(TrailBeamMotion, HostileMovesAndSizesEndWithAtMostTwentyPairs) {
    struct Case { const char* what; float x; float size; float per_radian; };
    const Case cases[] = {
        {"teleported a million units", 1.0e6f, 4.0f, 4.0f},
        {"zero-sized record, no move", 0.0f, 0.0f, 4.0f},
        {"zero-sized record, a move", 5.0f, 0.0f, 4.0f},
        {"steps too small to advance", 1.0e6f, 1.0e-30f, 1000.0f},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), 4.0f, 4.0f},
    };
    for (const Case& c : cases) {
        gcall<entry::fxreg_reset>(ctx);
        for (u32 i = 0; i < tb::RING; ++i) wr32(tb::serial_a(NODE, i), 0), wr32(tb::serial_b(NODE, i), 0);
        put_v3(NODE + tb::PREV_POSITION, 0, 0, 0);
        set(NODE, tb::trail_mode, u8{1});
        set(NODE + tb::RECORD_B, fxdef::width_live, c.size);
        entry::trail_beam_steps_per_radian.set(c.per_radian);
        ring(c.x, 0, 0, IDENTITY);
        EXPECT_LE(entry::fxreg_count.get(), 2 * tb::RING) << c.what;
        EXPECT_GE(used_slots(), 1u) << c.what;
    }
}

TEST_F(TrailBeamMotion, WithEverySlotAliveTheLeastLivedIsReused) {
    for (u32 i = 0; i < tb::RING; ++i) {
        fill_slot(i);
        set(live(ctx, NODE, 0, i), fxent::life, i == 7 ? 0.2f : 0.5f + 0.01f * (float)i);
    }
    const u32 a7 = live(ctx, NODE, 0, 7), b7 = live(ctx, NODE, 1, 7);
    set(NODE, tb::trail_mode, u8{1});
    ring(4, 0, 0, IDENTITY);  // one step
    EXPECT_EQ(get(NODE, tb::head), 7);
    EXPECT_EQ(entry::fxreg_count.get(), 40u);
    EXPECT_EQ(live(ctx, NODE, 0, 7), a7);
    EXPECT_EQ(live(ctx, NODE, 1, 7), b7);
    EXPECT_FLOAT_EQ(get(a7, fxent::life), 0.2f);
    EXPECT_FLOAT_EQ(get(a7, fxent::width_factor_a), 0.25f);
    EXPECT_FLOAT_EQ(rdf(tb::sample_position(NODE, 7)), 4.0f);
    // An entry the registry dropped frees its slot for the next spawn.
    gcall<entry::fxreg_remove>(ctx, serial(NODE, 0, 12));
    ring(8, 0, 0, IDENTITY);
    EXPECT_EQ(get(NODE, tb::head), 12);
}

// ---- The hit query ------------------------------------------------------------------------------

class TrailBeamHits : public TrailBeamMotion {
protected:
    void SetUp() override {
        TrailBeamMotion::SetUp();
        // The image's data these tests do not look at, stood in for (it reads as zeros here).
        image_data_stand_in(entry::sound_quiet_flag);
        entry::trail_beam_hold_period.set(0.5f);
        entry::trail_beam_reach_factor.set(1.0f);
        entry::trail_beam_reach_min.set(0.0f);
        entry::trail_beam_thickness_factor.set(0.5f);
        put_word(OVT - 16, ID_AT);
        put_word(OVT - 12, POS_AT);
        put_word(OVT + 88, FN_TEAM);
        put_word(RVT + 56, FN_TAKES);
        put_word(PVT + 28, FN_POS);
        put_word(PVT + 32, FN_ROT);
        register_double(FN_POS, [](CpuContext& c, u32) { c.v0() = c.a0() + P_POSITION; });
        register_double(FN_ROT, [](CpuContext& c, u32) { c.v0() = c.a0() + P_ROTATION; });
        register_double(FN_TEAM, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + TEAM_WORD); });
        register_double(FN_TAKES, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + 0x14); });
        put_word(CLASS_REC + 16, SHAPE);
        for (u32 i = 0; i < 6; ++i) wrf(SHAPE + 4 * i, i % 2 == 0 ? -1.0f : 1.0f);
        wrf(SHAPE + 24, 1.8f);
        for (u32 t : {u32{entry::render_object_table}, u32{entry::controller_link_table}}) id_table_init(ctx, t, 3);
        // The beam at the origin looking along z; the last query left it 4 to the left, so the
        // sweep runs along x through the tip (0, 0, 5).
        attach(0, 0, 0);
        put_v3(NODE + tb::QUERY_POSITION, -4, 0, 0);
        put_v3(NODE + tb::QUERY_AXIS, 0, 0, 1);
    }
    // Object i, listed in that order, of a type with a team, at a position, alive and queryable.
    u32 object(u32 i, u32 id, u32 type, u32 team, float x, float z) {
        const u32 o = obj(i);
        put_word(o, OVT);
        put_word(o + ID_AT, RVT);
        put_word(o + POS_AT, PVT);
        set(o + ID_AT, oroot::id, id);
        set(o + ID_AT, oroot::flags, type);
        put_word(o + TAKES_WORD, 1);
        put_word(o + TEAM_WORD, team);
        wrf(o + POS_AT + 40, 100.0f);
        put_v3(o + POS_AT + P_POSITION, x, 0, z);
        put_word(o + 40, CLASS_REC);  // the world part's body word: the body whose shape the sweep measures
        put_rot(o + POS_AT + P_ROTATION, IDENTITY);
        return o;
    }
    void list(std::initializer_list<u32> objects) {
        const u32 lists = entry::object_keyed_lists;
        set(lists, klists::groups, GROUP);
        set(lists, klists::pending, 0u);
        set(GROUP, kgroup::key, 0x8001u);
        set(GROUP, kgroup::next, 0u);
        u32 link = kgroup::entries.at(GROUP), e = ENTRIES;
        for (u32 o : objects) {
            set(e, kentry::object, o);
            set(e, kentry::next, 0u);
            set(e, kentry::deleted, u8{0});
            wr32(link, e);
            link = kentry::next.at(e);
            e += 12;
        }
    }
    u32 query() {
        put_v3(OUT, 7, 7, 7);
        put_word(OUT_ID, 55);
        return gcall<entry::trail_beam_hit_query>(ctx, NODE, OUT, OUT_ID);
    }
};

TEST_F(TrailBeamHits, ReportsTheFirstOverlappingObjectInListOrder) {
    const u32 far = object(0, 10, 0x8001, 4, 30, 5), a = object(1, 11, 0x8001, 4, 1, 5), b = object(2, 12, 0x8001, 4, 0, 5);
    list({far, a, b});
    EXPECT_EQ(query(), 1u);
    EXPECT_EQ(rd32(OUT_ID), 11u);
    EXPECT_FLOAT_EQ(rdf(OUT + 8), 5.0f);  // the tip
    EXPECT_FLOAT_EQ(get(NODE, tb::hold_timer), 0.5f);
    EXPECT_FLOAT_EQ(rdf(NODE + tb::QUERY_POSITION), 0.0f);
    EXPECT_EQ(get(NODE, tb::target_id), tb::NO_OBJECT);  // the full query keeps the stored id
}

TEST_F(TrailBeamHits, SkipsWhatMayNotBeHitAndSparesTheHoldersTeam) {
    struct Case { const char* what; u32 type, team; float health; u32 takes, flags, id; bool hit; };
    const Case cases[] = {
        {"plain object", 0x8001, 1, 100, 1, 0, 20, true},
        {"takes no queries", 0x8001, 4, 100, 0, 0, 20, false},
        {"dead", 0x8001, 4, 0, 1, 0, 20, false},
        {"being removed", 0x8001, 4, 100, 1, oroot::REMOVING, 20, false},
        {"the holder itself", 0x8001, 4, 100, 1, 0, HOLDER_ID, false},
        {"team-bound, holder's team", 0x8005, 1, 100, 1, 0, 20, false},
        {"team-bound, other team", 0x8005, 2, 100, 1, 0, 20, true},
        {"team-bound, no team", 0x801E, 4, 100, 1, 0, 20, true},
    };
    // The holder is a controllable entity of team 1.
    const u32 holder = obj(8);
    object(8, HOLDER_ID, 0x8005, 1, 500, 500);
    id_table_insert(ctx, entry::render_object_table, holder, Flavour::id_vbase);
    set(NODE, tb::attach_id, HOLDER_ID);
    for (const Case& c : cases) {
        const u32 o = object(0, c.id, c.type, c.team, 0, 5);
        set(o + ID_AT, oroot::flags, c.type | c.flags);
        wrf(o + POS_AT + 40, c.health);
        put_word(o + TAKES_WORD, c.takes);
        list({o});
        set(NODE, tb::hold_timer, 0.0f);
        EXPECT_EQ(query(), c.hit ? 1u : 0u) << c.what;
    }
}

TEST_F(TrailBeamHits, AHolderFoundThroughItsControllerLinkSparesTheLinkedTeam) {
    const u32 linked = obj(8);
    object(8, 600, 0x8005, 3, 500, 500);
    id_table_insert(ctx, entry::render_object_table, linked, Flavour::id_vbase);
    put_word(LINK_OBJ, OVT);
    put_word(LINK_OBJ + ID_AT, RVT);
    set(LINK_OBJ + ID_AT, oroot::id, HOLDER_ID);
    put_word(LINK_OBJ + 72, 600);
    id_table_insert(ctx, entry::controller_link_table, LINK_OBJ, Flavour::id_vbase);
    set(NODE, tb::attach_id, HOLDER_ID);
    list({object(0, 20, 0x8014, 3, 0, 5)});
    EXPECT_EQ(query(), 0u);
    set(NODE, tb::hold_timer, 0.0f);
    list({object(0, 20, 0x8014, 2, 0, 5)});
    EXPECT_EQ(query(), 1u);
}

TEST_F(TrailBeamHits, MissesLeaveTheOutputsAndTheWalkCounterAsTheyWere) {
    const u32 a = object(0, 10, 0x8001, 4, 30, 5), b = object(1, 11, 0x8001, 4, 0, 5);
    list({a, b});
    set(ENTRIES + 12, kentry::deleted, u8{1});  // b's entry is marked: passed over
    set(entry::object_keyed_lists, klists::walks, 1u);  // an outer walk is running
    EXPECT_EQ(query(), 0u);
    EXPECT_EQ(get(entry::object_keyed_lists, klists::walks), 1u);
    EXPECT_EQ(rd32(OUT_ID), 55u);
    EXPECT_FLOAT_EQ(rdf(OUT), 7.0f);
}

TEST_F(TrailBeamHits, TheHoldTimerAnswersFromTheStoredTarget) {
    list({object(0, 10, 0x8001, 4, 0, 5)});
    set(NODE, tb::hold_timer, 0.25f);
    set(NODE, tb::target_id, 77u);
    put_v3(INST + minst::position, 2, 0, 0);
    EXPECT_EQ(query(), 1u);
    EXPECT_EQ(rd32(OUT_ID), 77u);
    EXPECT_FLOAT_EQ(rdf(OUT), 2.0f);      // the node's position, not the tip
    EXPECT_FLOAT_EQ(rdf(OUT + 8), 0.0f);
    set(NODE, tb::target_id, tb::NO_OBJECT);
    EXPECT_EQ(query(), 0u);
    EXPECT_EQ(rd32(OUT_ID), tb::NO_OBJECT);
    // No owner: nothing is written.
    set(NODE, anode::owner, 0u);
    EXPECT_EQ(query(), 0u);
    EXPECT_EQ(rd32(OUT_ID), 55u);
}
}  // namespace gameplay_trail_beam_motion_unit_test
