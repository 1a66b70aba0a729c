// The states' entry, exit and timer actions on the image's three switch tables, with a test
// carrier, the real sound engine (a default bank whose sounds always play) and a host that
// records the events that reach the carrier. The release behaviours are kinds that enter
// state 12 with a signal of their own, so the signal word tells which one ran.
#include <gtest/gtest.h>
#include <cstring>
#include <map>
#include <vector>
#include "game/entities/controllable/controllable_base.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/objects/objects.h"
#include "game/sound/entries.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/object_message_log.h"
#include "tests/support/played_sounds.h"
#include "tests/weapons/weapon_image.h"

namespace weapons_weapon_state_actions_unit_test {
namespace {
using namespace weapon;
namespace log = object_message_log;

constexpr u32 S = 0x09700000u;
constexpr u32 W = S, CARRIER = S + 0x400, VT = S + 0x1000, ID_AT = 0x340, FN = S + 0x2000;
constexpr u32 CARRIER_AT = S + 0x2F00, BANK = S + 0x3000, DEFS = S + 0x3100;
constexpr u32 CARRIER_ID = 42;
constexpr u32 START = 0x71, END = 0x72, LOOP = 0x73, USE = 0x77;
// Kinds whose behaviour enters state 12 with signal 1, 2 and 3.
constexpr u32 SIGNAL1 = 0x0674326A, SIGNAL2 = 0xB39C40A8, SIGNAL3 = 0x8EE8D26F;

std::map<u32, u32> g_ret;  // carrier slot -> answer
void slot(CpuContext& c, u32 e) {
    c.v0() = g_ret.count(e - FN) != 0 ? g_ret[e - FN] : 0u;
    c.setf(0, 0.0f);
}
using weapon_test::image_f;

class StateActions : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        guest_fill(S, 0, 0x3000);
        g_ret.clear();
        weapon_test::constants_put();
        weapon_test::entry_table_put();
        weapon_test::exit_and_tick_tables_put();
        played_sounds::start(ctx, BANK, DEFS, {START, END, LOOP, USE});
        image_table_put(entry::weapon_voice_reserve_local.addr, {0u, 0u});
        log::host_open(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); }, 32);
        log::listen(ctx, CARRIER_ID);
        weapon_test::carrier_put(CARRIER, VT, FN, ID_AT, slot, [this](u32 at, GuestFn fn) { register_double(at, fn); });
        set(CARRIER + ID_AT, oroot::id, CARRIER_ID);
        wrf(CARRIER + ID_AT + 84, 1.0f);  // alive
        vec3_put(CARRIER_AT, Vec3{3.0f, 4.0f, 5.0f});
        g_ret[316] = CARRIER_AT;
        weapon_test::ready_weapon(W, CARRIER, SIGNAL1);
        set(W, use_sound, 0u);
        set(W, loop_voice, -1);
        set(W, carried_voice, -1);
        set(W, pending_state, -1);
        set(W, state12_signal, -1);
        set(W, start_sound, START);
        set(W, end_sound, END);
        // The radii and times of the state actions, each its own value.
        const GuestVar<float>* consts[] = {&entry::state3_start_radius, &entry::state3_end_radius, &entry::state5_time_long,
                                           &entry::state5_time_short, &entry::full_hold_heat, &entry::hold_limit_reset,
                                           &entry::state1_heat_limit, &entry::state12_anim_time};
        for (u32 i = 0; i < std::size(consts); ++i) image_f(*consts[i], 10.0f + (float)i);
        played_sounds::take(ctx);
    }
    u32 enter(u32 s) { return gcall<entry::weapon_enter_state>(ctx, W, s); }
    void leave() { gcall<entry::weapon_leave_state>(ctx, W); }
    u32 tick(float delta) {
        entry::game_delta.set(delta);
        return gcall<entry::weapon_state_tick>(ctx, W);
    }
    std::vector<u32> sounds() {
        std::vector<u32> out;
        for (const played_sounds::Played& p : played_sounds::take(ctx)) out.push_back(p.id);
        return out;
    }
    void flag(u32 bit, bool on) { set(W, flags, on ? get(W, flags) | bit : get(W, flags) & ~bit); }
};

// ---- Entries ----------------------------------------------------------------------------------
TEST_F(StateActions, EntriesRefuseKeepAndStoreAsEachStateSays) {
    struct Case {
        i32 from;
        float timer;
        u32 to;
        u32 answer;
        i32 state;
        float timer_after;
    };
    const Case cases[] = {
        {2, 0.5f, 1, 0, 2, 0.5f},   // state 1 is refused during a reload
        {3, 0.5f, 14, 0, 3, 0.5f},  // 14 only from idle
        {0, 0.7f, 14, 1, 14, 0.7f}, // and then the timer is left as it was
        {0, 0.7f, 1, 1, 1, 0.7f},   // state 1 leaves the timer too
        {9, 0.25f, 5, 1, 5, 12.0f}, // the draw waits its long time (the key is not the short one)
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.to);
        set(W, state, k.from);
        set(W, timer, k.timer);
        set(W, pending_state, -1);
        EXPECT_EQ(enter(k.to), k.answer);
        EXPECT_EQ(get(W, state), k.state);
        EXPECT_EQ(get(W, timer), k.timer_after);
    }
    // The draw keeps what it interrupted as the pending pair.
    EXPECT_EQ(get(W, pending_state), 9);
    EXPECT_EQ(get(W, pending_timer), 0.25f);
    // State 12 without an effect makes none, keeps the old id and takes the duration of +100.
    set(W, state, 0);
    set(W, state12_effect_id, 0x55u);
    set(W, state2_time, 0.75f);
    EXPECT_EQ(enter(12), 1u);
    EXPECT_EQ(get(W, state12_effect_id), 0x55u);
    EXPECT_EQ(get(W, timer), 0.75f);
    // State 3 starts its sound and the hold from 0.
    set(W, hold_time, 2.0f);
    EXPECT_EQ(enter(3), 1u);
    EXPECT_EQ(sounds(), std::vector<u32>{START});
    EXPECT_EQ(get(W, hold_time), 0.0f);
    EXPECT_EQ(get(W, timer), 0.0f);
}

// ---- Exits --------------------------------------------------------------------------------------
TEST_F(StateActions, LeavingAHoldReleasesTheShotOfItsLevel) {
    set(W, kind, SIGNAL1);
    set(W, level2_kind, SIGNAL2);
    set(W, level3_kind, SIGNAL3);
    set(W, hold_level0, 1.0f);
    set(W, hold_level1, 2.0f);
    set(W, hold_level2, 3.0f);
    set(W, hold_level3, 4.0f);
    struct Case {
        float hold;
        i32 signal;
        bool full;
    };
    const Case cases[] = {{0.5f, -1, false}, {1.5f, 1, false}, {2.5f, 2, false}, {3.5f, 3, true}, {4.5f, -1, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.hold);
        set(W, state, 4);
        set(W, state12_signal, -1);
        set(W, flags, FLAGS_START | LOCAL | HOLD_LEVELS);
        set(W, heat, 0.5f);
        set(W, hold_time, k.hold);
        set(W, loaded, 0);  // below one use: each release asks for a reload
        set(W, magazine_size, 0);
        leave();
        EXPECT_EQ(get(W, state12_signal), k.signal);
        EXPECT_EQ((get(W, flags) & HEATED) != 0, k.full);
        EXPECT_EQ(get(W, heat), k.full ? 14.0f : 0.5f);
        EXPECT_NE(get(W, flags_b) & RELOAD_DUE, 0u);
        EXPECT_EQ(get(W, hold_time), 0.0f);
        EXPECT_EQ(get(W, hold_limit), 15.0f);
        set(W, flags_b, 0u);
    }
}

TEST_F(StateActions, AHoldTheMagazineCannotPayFiresNothing) {
    set(W, magazine_size, 1);
    set(W, per_use, 3);
    set(W, full_hold, 1.0f);
    for (const i32 magazines_left : {5, -1}) {
        SCOPED_TRACE(magazines_left);
        set(W, state, 4);
        set(W, state12_signal, -1);
        set(W, loaded, 2);
        set(W, magazines, magazines_left);
        set(W, flags_b, 0u);
        set(W, hold_time, 0.5f);
        leave();
        const bool fired = magazines_left == -1;  // unlimited magazines pay whatever is loaded
        EXPECT_EQ(get(W, state12_signal), fired ? 1 : -1);
        EXPECT_EQ(get(W, loaded), fired ? -1 : 2);
        EXPECT_EQ((get(W, flags_b) & RELOAD_DUE) != 0, !fired);
    }
    // No reload is asked for a weapon that never reloads.
    set(W, state, 4);
    set(W, magazines, 5);
    set(W, flags_b, 0u);
    flag(IGNORE_COOLDOWN, true);
    leave();
    EXPECT_EQ(get(W, flags_b) & RELOAD_DUE, 0u);
}

TEST_F(StateActions, LeavingState12SignalsBySelector) {
    const std::pair<i32, i32> cases[] = {{2, 0x8089}, {0, 0x8087}, {7, 0x8087}, {1, 0x8088}, {3, 0x808A}, {-1, 0}};
    for (const auto& [sel, kind] : cases) {
        SCOPED_TRACE(sel);
        log::clear();
        set(W, state, 12);
        set(W, state12_signal, sel);
        set(W, counter, 2);
        leave();
        ASSERT_EQ(log::g_sent.size(), kind != 0 ? 1u : 0u);
        if (kind == 0) continue;
        EXPECT_EQ(log::g_sent[0].kind, kind);
        EXPECT_EQ(log::g_sent[0].route, CARRIER_ID);
        EXPECT_EQ(log::g_sent[0].id, CARRIER_ID);
        EXPECT_EQ(get(W, counter), 1);
    }
    // A carrier that is not alive does nothing, not even the counter step.
    wrf(CARRIER + ID_AT + 84, 0.0f);
    log::clear();
    set(W, state, 12);
    set(W, state12_signal, 1);
    leave();
    EXPECT_TRUE(log::g_sent.empty());
    EXPECT_EQ(get(W, counter), 2);
    // Without a carrier the signal has no one to come from; the counter still steps.
    set(W, weapon::carrier, 0u);
    set(W, state, 12);
    leave();
    EXPECT_TRUE(log::g_sent.empty());
    EXPECT_EQ(get(W, counter), 1);
}

TEST_F(StateActions, LeavingState10PostsTheReleasedKindFromACarrierSteeredHere) {
    set(W, state, 10);
    set(W, counter, 1);
    leave();
    EXPECT_TRUE(log::of_kind(0x8082).empty()) << "the carrier is not steered here";
    EXPECT_EQ(get(W, counter), 0);
    set(CARRIER, carrier_view::control_flags, controllable::LOCAL_CONTROL);
    set(W, state, 10);
    leave();
    const auto sent = log::of_kind(0x8082);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].words.at(0), SIGNAL1);
    EXPECT_EQ(sent[0].words.at(1), CARRIER_ID);
    // Without a carrier only the counter steps.
    set(W, weapon::carrier, 0u);
    set(W, state, 10);
    set(W, counter, 1);
    leave();
    EXPECT_EQ(log::of_kind(0x8082).size(), 1u);
    EXPECT_EQ(get(W, counter), 0);
}

TEST_F(StateActions, LeavingStates9And3) {
    set(W, use_sound, USE);
    // An aborted wait uses nothing, not even the counter.
    set(W, state, 9);
    set(W, counter, 2);
    flag(NO_MODEL_END, true);
    flag(LOCAL, false);
    leave();
    EXPECT_EQ(sounds(), std::vector<u32>{});
    EXPECT_EQ(get(W, counter), 2);
    // Without the abort, on a machine that does not steer the carrier: the sound and the counter.
    flag(NO_MODEL_END, false);
    leave();
    EXPECT_EQ(sounds(), std::vector<u32>{USE});
    EXPECT_EQ(get(W, counter), 1);
    // A minimum hold let go early plays the end sound; one held to its time does not.
    set(W, min_hold, 0.25f);
    for (const float h : {0.25f, 0.125f}) {
        set(W, state, 3);
        set(W, hold_time, h);
        leave();
        EXPECT_EQ(sounds(), h < 0.25f ? std::vector<u32>{END} : std::vector<u32>{}) << h;
        EXPECT_EQ(get(W, hold_time), 0.0f);
    }
}

// ---- Timers -------------------------------------------------------------------------------------
TEST_F(StateActions, TheMinimumHoldWaitsForItsTime) {
    set(W, min_hold, 0.25f);
    set(W, state, 3);
    flag(USE_HELD, true);
    EXPECT_EQ(tick(0.0625f), 3u);
    EXPECT_EQ(tick(0.0625f), 3u);
    EXPECT_EQ(tick(0.0625f), 3u);
    EXPECT_EQ(tick(0.0625f), 1u);
    set(W, hold_time, 0.0f);
    EXPECT_EQ(tick(0.0625f), 3u);
    flag(USE_HELD, false);
    EXPECT_EQ(tick(0.0625f), 0u) << "let go early";
}

TEST_F(StateActions, TheHoldsLoopRisesWithTheHoldAndALimitLetsGo) {
    image_f(entry::hold_loop_radius_and_bound, 1.0f);
    image_f(entry::hold_level_base, 0.5f);
    image_f(entry::hold_level_factor, 0.25f);
    set(W, loop_sound, LOOP);
    set(W, full_hold, 2.0f);
    set(W, state, 4);
    flag(USE_HELD, true);
    EXPECT_EQ(tick(0.5f), 4u);
    const i32 v = get(W, loop_voice);
    ASSERT_NE(v, -1) << "the loop started into its voice word";
    EXPECT_EQ(gcall_f<entry::sound_voice_get_f20>(ctx, (u32)v), 0.5f + 0.25f * 0.25f);
    EXPECT_EQ(tick(2.5f), 4u);
    EXPECT_EQ(get(W, loop_voice), v) << "the playing loop is moved, not started again";
    EXPECT_EQ(gcall_f<entry::sound_voice_get_f20>(ctx, (u32)v), 0.5f + 0.25f);
    // Without a full hold the bound is the fraction from the first frame.
    set(W, full_hold, 0.0f);
    set(W, hold_time, 0.0f);
    EXPECT_EQ(tick(0.125f), 4u);
    EXPECT_EQ(gcall_f<entry::sound_voice_get_f20>(ctx, (u32)v), 0.75f);
    // A hold limit lets go once the hold reaches it.
    set(W, hold_time, 0.0f);
    set(W, hold_limit, 1.5f);
    EXPECT_EQ(tick(1.0f), 4u);
    EXPECT_EQ(tick(0.5f), 1u);
    EXPECT_EQ(get(W, flags) & USE_HELD, 0u);
    // A carrier whose hold lasts as long as its input keeps holding past the limit.
    set(CARRIER, carrier_view::control_flags, 0x10u);
    flag(USE_HELD, true);
    EXPECT_EQ(tick(1.0f), 4u);
}

TEST_F(StateActions, LoopingUseEndsInOverheatOrIdle) {
    set(W, state, 1);
    set(W, tracked, -1);
    struct Case {
        float heat;
        bool held, repeat;
        u32 next;
    };
    const Case cases[] = {{17.0f, false, false, 6}, {16.0f, false, false, 0}, {17.0f, true, false, 1}};  // the limit is 16
    for (const Case& k : cases) {
        set(W, heat, k.heat);
        flag(USE_HELD, k.held);
        EXPECT_EQ(tick(0.1f), k.next) << k.heat << " " << k.held;
    }
}

// The carrier's model with one running track of the weapon's animation: the track is a test
// item whose class answers the bits it reports (0x20 once the use moment has come).
constexpr u32 MODEL = S + 0x3400, ROOT_LAYER = S + 0x3800, TRACK = S + 0x3840, TRACK_VT = S + 0x3880,
              TRACK_FN = S + 0x38C0, NODE = S + 0x3900, ANIM = 0x4021;
u32 g_track_bits = 0;

TEST_F(StateActions, TheAnimationWaitsUseOnceAtTheEventOrGiveUp) {
    g_ret[328] = S + 0x3A00;  // the carrier has an animation table
    set(CARRIER + ID_AT + mobj::model, mcomp::instance, MODEL);
    guest_fill(MODEL, 0, minst::size);
    guest_fill(NODE, 0, 16);
    guest_fill(ROOT_LAYER, 0, aitem::size);
    guest_fill(TRACK, 0, aitem::size);
    set(MODEL, minst::root_layer, ROOT_LAYER);
    set(ROOT_LAYER, aitem::flags, aitem::FLAG_ACTIVE);
    set(TRACK, aitem::vtable, TRACK_VT);
    set(TRACK, aitem::flags, aitem::FLAG_ACTIVE);
    wr32(TRACK_VT + 0x10, TRACK_FN);
    register_double(TRACK_FN, [](CpuContext& c, u32) { c.v0() = g_track_bits; });
    wr32(NODE, ANIM);
    wr32(NODE + 4, TRACK);
    wr32(MODEL + minst::tracks, NODE);
    set(W, anim_key, ANIM);
    set(W, use_sound, USE);
    set(W, counter, 3);
    flag(LOCAL, false);  // not steered here: the use is only counted
    // State 8: waits, uses once at the event, then keeps waiting without a second use.
    EXPECT_EQ(enter(8), 1u);
    g_track_bits = 0;
    EXPECT_EQ(tick(0.1f), 8u);
    EXPECT_EQ(sounds(), std::vector<u32>{});
    g_track_bits = 0x20;
    for (u32 frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(tick(0.1f), 8u) << frame;
        EXPECT_EQ(sounds(), frame == 0 ? std::vector<u32>{USE} : std::vector<u32>{}) << frame;
        EXPECT_EQ(get(W, counter), 2) << frame;
    }
    // State 9 waits for the event, then ends.
    set(W, state, 0);
    EXPECT_EQ(enter(9), 1u);
    g_track_bits = 0;
    EXPECT_EQ(tick(0.1f), 9u);
    g_track_bits = 0x20;
    EXPECT_EQ(tick(0.1f), 0u);
    EXPECT_EQ(get(W, flags) & NO_MODEL_END, 0u);
    // The animation gone from the model: both give up, marked aborted.
    wr32(MODEL + minst::tracks, 0u);
    for (const i32 s : {8, 9}) {
        set(W, state, s);
        flag(NO_MODEL_END, false);
        EXPECT_EQ(tick(0.1f), 0u) << s;
        EXPECT_NE(get(W, flags) & NO_MODEL_END, 0u) << s;
    }
}

// ---- The machine end to end ---------------------------------------------------------------------
TEST_F(StateActions, AUseAndAHoldRunThroughTheMachine) {
    auto frame = [&](float delta) {
        entry::game_delta.set(delta);
        gcall<entry::weapon_state_update>(ctx, W);
    };
    // A use whose behaviour enters state 12; its end posts the signal and the weapon is idle.
    set(W, state2_time, 0.5f);
    EXPECT_EQ(gcall<entry::weapon_update>(ctx, W), 1u);
    EXPECT_EQ(get(W, state), 12);
    frame(0.25f);
    EXPECT_EQ(get(W, state), 12);
    EXPECT_TRUE(log::g_sent.empty());
    frame(0.25f);
    EXPECT_EQ(get(W, state), 0);
    ASSERT_EQ(log::g_sent.size(), 1u);
    EXPECT_EQ(log::g_sent[0].kind, 0x8088);
    // A hold: the start sound loops while the input is held; letting go releases the shot of the
    // second kind (held longer than the full hold) and the end sound plays.
    log::clear();
    set(W, kind, SIGNAL2);
    set(W, full_hold, 0.25f);
    set(W, state12_signal, -1);
    set(W, cooldown, 0.0f);
    EXPECT_EQ(gcall<entry::weapon_update>(ctx, W), 1u);
    EXPECT_EQ(get(W, state), 4);
    EXPECT_EQ(sounds(), std::vector<u32>{START});
    frame(0.25f);
    frame(0.25f);
    EXPECT_EQ(get(W, state), 4);
    gcall<entry::weapon_release_use>(ctx, W);
    frame(0.25f);
    EXPECT_EQ(get(W, state12_signal), 2);
    EXPECT_EQ(sounds(), std::vector<u32>{END});
    EXPECT_EQ(get(W, loop_voice), -1) << "the loop stopped";
}

TEST_F(StateActions, ADrawDuringAReloadGivesTheReloadItsTimeBack) {
    auto frame = [&](float delta) {
        entry::game_delta.set(delta);
        gcall<entry::weapon_state_update>(ctx, W);
    };
    image_f(entry::state5_time_long, 0.5f);
    g_ret[392] = 7;  // the carrier draws with an animation
    set(W, state2_time, 1.0f);
    set(W, loaded, 5);
    gcall<entry::weapon_reload>(ctx, W, 0u);
    ASSERT_EQ(get(W, state), 2);
    EXPECT_EQ(get(W, timer), 1.0f);
    frame(0.25f);
    gcall<entry::weapon_draw>(ctx, W, 0u);
    EXPECT_EQ(get(W, state), 5);
    EXPECT_EQ(get(W, pending_state), 2);
    EXPECT_EQ(get(W, pending_timer), 0.75f);
    frame(0.25f);
    EXPECT_EQ(get(W, state), 5);
    frame(0.25f);
    EXPECT_EQ(get(W, state), 2) << "the draw is over: the reload goes on";
    EXPECT_EQ(get(W, timer), 0.75f);
    EXPECT_EQ(get(W, pending_state), -1);
    EXPECT_NE(get(W, flags) & DRAWN, 0u);
    frame(0.25f);
    frame(0.25f);
    EXPECT_EQ(get(W, state), 2);
    frame(0.25f);
    EXPECT_EQ(get(W, state), 0);
}
}  // namespace
}  // namespace weapons_weapon_state_actions_unit_test
