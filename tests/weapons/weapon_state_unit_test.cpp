// A weapon's per-frame step on the image's switch tables: the timer and the change of state with
// its pending pair, the empty state, cooldown, heat, the linked weapon's phase, the carrier's
// poll, the kinds' own work, the carried loop and the reload that comes due. Everything it calls
// runs for real and shows through the weapon's fields or the test carrier's slots it asks.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/entries.h"
#include "game/objects/objects.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/support/guest_fixture.h"
#include "game/sound/cues/entries.h"
#include "game/sound/manager/manager.h"
#include "tests/support/image_table.h"
#include "tests/support/played_sounds.h"
#include "tests/weapons/weapon_image.h"

namespace weapons_weapon_state_unit_test {
namespace {
using namespace weapon;

constexpr u32 S = 0x09740000u;
constexpr u32 W = S, LINKED = S + 0x400, CARRIER = S + 0x800, VT = S + 0x1000, FN = S + 0x2000, ID_AT = 0x340;
constexpr u32 LINK_KIND = 0x29893637;

std::vector<std::string> g_log;
std::map<u32, u32> g_ret;  // carrier slot -> answer

void slot(CpuContext& c, u32 e) {
    g_log.push_back("slot " + std::to_string(e - FN) + (e - FN == 500 ? " " + std::to_string(c.a1()) : ""));
    c.v0() = g_ret.count(e - FN) != 0 ? g_ret[e - FN] : 0u;
}

class WeaponState : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        guest_fill(S, 0, 0x3000);
        g_log.clear();
        g_ret.clear();
        weapon_test::constants_put();
        weapon_test::entry_table_put();
        weapon_test::exit_and_tick_tables_put();
        weapon_test::carrier_put(CARRIER, VT, FN, ID_AT, slot, [this](u32 at, GuestFn fn) { register_double(at, fn); });
        entry::game_delta.set(0.25f);
        set(W, pending_state, -1);
        set(W, carried_voice, -1);
        set(W, loop_voice, -1);
        set(W, model_child, -1);
        set(W, state12_signal, -1);
        set(W, tracked, -1);
    }
    std::vector<std::string> step() {
        g_log.clear();
        gcall<entry::weapon_state_update>(ctx, W);
        return g_log;
    }
    using Log = std::vector<std::string>;
};

// ---- The timer and the change of state -----------------------------------------------------
TEST_F(WeaponState, TheTimerRunsOutAtZeroAndStaysThere) {
    // A minimum hold held on: its timer action adds the frame time to the hold and keeps state 3,
    // so the hold shows whether the action ran.
    struct Case {
        float timer, delta;
        bool out;
    };
    const Case cases[] = {{0.0f, 0.25f, true}, {0.01f, 0.0625f, true}, {0.5f, 0.25f, false}, {-3.0f, 0.0f, true}};
    for (const Case& k : cases) {
        set(W, state, 3);
        set(W, flags, USE_HELD);
        set(W, min_hold, 100.0f);
        set(W, hold_time, 0.0f);
        set(W, timer, k.timer);
        entry::game_delta.set(k.delta);
        EXPECT_EQ(step(), Log{}) << k.timer;
        EXPECT_EQ(get(W, timer), k.out ? 0.0f : k.timer - k.delta) << k.timer;
        EXPECT_EQ(get(W, hold_time), k.out ? k.delta : 0.0f) << k.timer;
        EXPECT_EQ(get(W, state), 3);
    }
}

TEST_F(WeaponState, EachStatesTimerAndExitRunThroughTheImageTables) {
    // Each state with its timer out and nothing held: what its timer and exit actions leave (the
    // carrier slots they ask, a field they set) and the state it ends in.
    set(W, weapon::carrier, CARRIER);
    g_ret[264] = 1;  // the carrier cannot use a weapon now: a hold lets no shot go
    struct Case {
        i32 state;
        void (*arrange)();
        Log log;
        i32 after;
        bool (*left)();
    };
    const Case cases[] = {
        {1, [] { set(W, min_hold, 0.5f); }, {"slot 316", "slot 316"}, 0, [] { return true; }},  // the loop's and end sound's place
        {2, [] { set(W, flags, RELOAD_CALLED); }, {"slot 496"}, 0, [] { return (get(W, flags) & RELOAD_CALLED) == 0; }},
        {3, [] { set(W, min_hold, 1.0f); set(W, hold_time, 0.5f); }, {"slot 316"}, 0, [] { return get(W, hold_time) == 0.0f; }},
        {4, [] { set(W, hold_limit, 7.0f); }, {"slot 316", "slot 264"}, 1, [] { return get(W, hold_limit) == 0.0f; }},
        {6, [] {}, {}, 0, [] { return true; }},
        {7, [] {}, {}, 0, [] { return true; }},
        {8, [] {}, {}, 0, [] { return (get(W, flags) & NO_MODEL_END) != 0; }},  // no animation: aborted
        {9, [] {}, {}, 0, [] { return get(W, counter) == 2; }},  // aborted: no use at the exit
        {10, [] {}, {}, 0, [] { return get(W, counter) == 1; }},
        {11, [] {}, {"slot 316"}, 0, [] { return true; }},  // the stream's frame, then its end sound's place
        {12, [] {}, {}, 0, [] { return true; }},
        {13, [] {}, {}, 0, [] { return get(W, loaded) == 1; }},
        {14, [] {}, {}, 0, [] { return true; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.state);
        set(W, state, k.state);
        set(W, timer, 0.0f);
        set(W, flags, 0u);
        set(W, counter, 2);
        set(W, loaded, 5);
        set(W, hold_time, 0.0f);
        k.arrange();
        EXPECT_EQ(step(), k.log);
        EXPECT_TRUE(k.left());
        EXPECT_EQ(get(W, state), k.after);
    }
    // A state past the last ends in state 0 without any action.
    set(W, state, 15);
    EXPECT_EQ(step(), Log{});
    EXPECT_EQ(get(W, state), 0);
    // The timer switch's spare label answers the word at a0.
    put_word(S + 0x2F00, 0x1234u);
    ctx.a0() = S + 0x2F00;
    call_addr(ctx, 0x08ADFA44u);
    EXPECT_EQ(ctx.v0(), 0x1234u);
}

TEST_F(WeaponState, AnExpiringDrawGivesBackTheStateAndTimeItInterrupted) {
    set(W, state, 5);
    set(W, timer, 0.1f);
    set(W, pending_state, 3);
    set(W, pending_timer, 0.75f);
    EXPECT_EQ(step(), Log{});
    EXPECT_EQ(get(W, state), 3);
    EXPECT_EQ(get(W, timer), 0.75f);
    EXPECT_EQ(get(W, pending_state), -1);
    // Without a change the pending pair is not looked at: a minimum hold held on stays.
    set(W, pending_state, 2);
    set(W, flags, USE_HELD);
    set(W, min_hold, 100.0f);
    EXPECT_EQ(step(), Log{});
    EXPECT_EQ(get(W, state), 3);
    EXPECT_EQ(get(W, pending_state), 2);
}

TEST_F(WeaponState, AnEmptyWeaponThatCannotReloadGoesEmptyOnceItsTimerIsOut) {
    set(W, flags, IGNORE_COOLDOWN);
    set(W, loaded, 0);
    set(W, state, 2);
    set(W, timer, 1.0f);
    EXPECT_EQ(step(), Log{}) << "a running state waits";
    set(W, state, 0);
    set(W, timer, 0.0f);
    EXPECT_EQ(step(), Log{});
    EXPECT_EQ(get(W, state), 13);
    // A draw that interrupted the empty state gives it back with its time out: not entered again.
    set(W, state, 5);
    set(W, timer, 0.0f);
    set(W, pending_state, 13);
    set(W, pending_timer, 0.0f);
    EXPECT_EQ(step(), Log{}) << "already empty";
    EXPECT_EQ(get(W, state), 13);
    set(W, state, 0);
    set(W, flags, 0u);
    EXPECT_EQ(step(), Log{}) << "a weapon that reloads";
}

// ---- Cooldown, heat, the linked weapon -------------------------------------------------------
TEST_F(WeaponState, CooldownAndUseCountdownRunOnlyWithTheirBits) {
    set(W, cooldown, 0.1f);
    set(W, held_countdown, 0.5f);
    step();
    EXPECT_EQ(get(W, cooldown), 0.1f);
    EXPECT_EQ(get(W, held_countdown), 0.5f);
    set(W, flags, COOLDOWN_RUNS | USE_HELD);
    step();
    EXPECT_FLOAT_EQ(get(W, cooldown), 0.1f - 0.25f) << "it may go below 0";
    EXPECT_EQ(get(W, held_countdown), 0.25f);
}

TEST_F(WeaponState, HeatCoolsWithinZeroAndTheCeilingOutsideStatesFiveAndSix) {
    const float rate = entry::weapon_heat_decay_default.get(), ceiling = entry::weapon_heat_ceiling.get();
    struct Case {
        const char* what;
        i32 state;
        u32 flags;
        float heat, want;
    };
    const Case cases[] = {
        {"the default rate", 0, 0, ceiling - 1.0f, ceiling - 1.0f - 0.25f * rate},
        {"its own rate", 0, HEATED, 4.0f, 4.0f - 0.25f * 2.0f},
        {"above the ceiling comes down to it", 0, HEATED, 1000.0f, ceiling},
        {"below 0 comes up to 0", 0, 0, 0.01f, 0.0f},
        {"state 5 keeps it", 5, 0, 1000.0f, 1000.0f},
        {"state 6 keeps it", 6, 0, 1000.0f, 1000.0f},
    };
    for (const Case& k : cases) {
        set(W, state, k.state);
        set(W, timer, 9.0f);
        set(W, flags, k.flags);
        set(W, heat_decay, 2.0f);
        set(W, heat, k.heat);
        step();
        EXPECT_FLOAT_EQ(get(W, heat), k.want) << k.what;
    }
}

TEST_F(WeaponState, ALinkedWeaponTakesTheHeatAndAPhaseWithinOnePeriod) {
    const float offset = entry::weapon_link_phase_offset.get(), period = entry::weapon_link_phase_period.get();
    ASSERT_GT(offset, period);  // the image's values put the phase one period on
    set(W, weapon::companion, LINKED);
    set(W, heat, 3.0f);
    set(W, timer, 9.0f);
    set(W, state, 5);  // the heat stays as it is
    set(LINKED, interval, 2.0f);
    for (const float iv : {0.0f, -0.0f}) {
        set(W, interval, iv);
        step();
        EXPECT_FLOAT_EQ(get(LINKED, cooldown), 2.0f * (offset - period)) << iv;
        EXPECT_EQ(get(LINKED, heat), 3.0f);
    }
    set(W, interval, 4.0f);
    set(W, cooldown, 1.0f);
    step();
    EXPECT_FLOAT_EQ(get(LINKED, cooldown), 2.0f * (offset + 0.25f - period));

    // A period of 0 or less, or an endless phase, is left as it is; a tiny period still ends,
    // with the phase inside it.
    struct Case {
        float period, cooldown;
        bool kept;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {{0.0f, 1.0f, true}, {-1.0f, 1.0f, true}, {1.0f, inf, true}, {1e-6f, 1.0f, false}};
    for (const Case& k : cases) {
        entry::weapon_link_phase_period.set(k.period);
        set(W, cooldown, k.cooldown);
        step();
        const float p = get(LINKED, cooldown) / 2.0f;
        if (k.kept)
            EXPECT_EQ(p, offset + k.cooldown / 4.0f) << k.period;
        else
            EXPECT_TRUE(p > 0.0f && p <= k.period) << p;
    }
}

// ---- The carrier, the kinds' work, the sound, the reload --------------------------------------
TEST_F(WeaponState, ADrawnWeaponPollsItsCarrierAndTellsItWhenTheAnswerIsNo) {
    set(W, timer, 9.0f);
    set(W, flags, DRAWN | DRAWN_POLL);
    EXPECT_EQ(step(), Log{}) << "no carrier";
    set(W, weapon::carrier, CARRIER);
    EXPECT_EQ(step(), (Log{"slot 260", "slot 500 1"}));
    g_ret[260] = 1;
    EXPECT_EQ(step(), (Log{"slot 260"}));
    set(W, flags, DRAWN);
    EXPECT_EQ(step(), Log{});
}

// The link's frame shows in its linked id (a weapon without a carrier lets its link go, which
// leaves 999), the zapper's in its countdown.
TEST_F(WeaponState, TheSpecialKindsRunTheirOwnWork) {
    set(W, timer, 9.0f);
    struct Case {
        u32 kind;
        bool link, zapper;
    };
    const Case cases[] = {{LINK_KIND, true, false}, {0xF4A2AC2Bu, false, true}, {0x56A85C24u, false, true}, {0x12345678u, false, false}};
    for (const Case& k : cases) {
        set(W, kind, k.kind);
        set(W, progress_owner, 5u);
        set(W, zap_countdown, 1.0f);
        EXPECT_EQ(step(), Log{}) << std::hex << k.kind;
        EXPECT_EQ(get(W, progress_owner), k.link ? NO_OBJECT : 5u) << std::hex << k.kind;
        EXPECT_EQ(get(W, zap_countdown), k.zapper ? 0.75f : 1.0f) << std::hex << k.kind;
    }
}

// The loop plays from the real default bank while the weapon is drawn and a listener hears it.
TEST_F(WeaponState, TheCarriedLoopStartsOrStopsAsTheWeaponWantsIt) {
    use_real_heap();
    constexpr u32 LOOP = 0x99u, BANK = S + 0x2800, DEFS = S + 0x2900;
    played_sounds::start(ctx, BANK, DEFS, {LOOP});
    set(DEFS, sdef::far_distance, 10.0f);
    set(DEFS, sdef::audible, 100.0f);
    entry::sound_listener_count.set(1);
    guest_fill(entry::sound_listener_positions, 0, 12);
    image_table_put(entry::weapon_carried_sound_level.addr, {f2u(1.0f)});
    set(W, timer, 9.0f);
    EXPECT_EQ(step(), Log{}) << "no carried loop";
    wr32(W + sounds + 12, LOOP);
    step();
    EXPECT_EQ(get(W, carried_voice), -1) << "holstered: not wanted";
    set(W, flags, DRAWN);
    wrf(entry::sound_listener_positions, 10.0f);
    step();
    EXPECT_EQ(get(W, carried_voice), -1) << "drawn, but the listener is at its radius";
    wrf(entry::sound_listener_positions, 9.0f);
    step();
    EXPECT_NE(get(W, carried_voice), -1) << "drawn and heard: started";
    EXPECT_EQ(played_sounds::take(ctx).size(), 1u);
}

TEST_F(WeaponState, ADueReloadWaitsWhileTheCarriersModelKnowsItsUseAnimation) {
    set(W, timer, 9.0f);
    set(W, weapon::carrier, CARRIER);
    set(W, flags_b, RELOAD_DUE);
    g_ret[388] = 21;  // the carrier's current use action
    // The carrier's animation table names key 0x4021 for action 21 (indexes 0, 0), and its model
    // has a running track of that key: the model knows the animation.
    constexpr u32 TABLE = S + 0x3000, ROW = S + 0x3100, KEYS = S + 0x3200, MODEL = S + 0x3400, NODE = S + 0x3800;
    weapon_test::anim_table_put(TABLE, ROW, KEYS, 22);
    guest_fill(MODEL, 0, minst::size);
    guest_fill(NODE, 0, 16);
    wr32(KEYS + 4 * 21, 0x4021u);
    g_ret[328] = TABLE;
    set(CARRIER + ID_AT + 92, mcomp::instance, MODEL);
    wr32(NODE, 0x4021u);
    wr32(NODE + 4, 0x4444u);  // the track
    wr32(MODEL + minst::tracks, NODE);
    // A magazine of 20 with 5 left and 40 in the reserve: a reload shows as state 2 with a full
    // magazine and the reserve down by 15.
    set(W, magazine_size, 20);
    set(W, loaded, 5);
    set(W, reserve, 40);
    set(W, magazines, 4);
    set(W, state2_time, 1.5f);
    const auto reloaded = [](i32 reserve_after) {
        EXPECT_EQ(get(W, state), 2);
        EXPECT_EQ(get(W, timer), 1.5f);
        EXPECT_EQ(get(W, loaded), 20);
        EXPECT_EQ(get(W, reserve), reserve_after);
    };
    const Log asked{"slot 388", "slot 328", "slot 328", "slot 376", "slot 380", "slot 328"};
    EXPECT_EQ(step(), asked);
    EXPECT_EQ(get(W, flags_b) & RELOAD_DUE, RELOAD_DUE) << "tried again next frame";
    EXPECT_EQ(get(W, state), 0) << "no reload yet";
    EXPECT_EQ(get(W, loaded), 5);
    wr32(MODEL + minst::tracks, 0u);
    const Log then = step();
    ASSERT_GE(then.size(), asked.size());
    EXPECT_EQ(Log(then.begin(), then.begin() + asked.size()), asked) << "the wait's test comes first";
    EXPECT_EQ(get(W, flags_b) & RELOAD_DUE, 0u);
    reloaded(25);
    // Without a carrier there is no animation to wait for.
    set(W, state, 0);
    set(W, weapon::carrier, 0u);
    set(W, loaded, 5);
    set(W, flags_b, RELOAD_DUE);
    EXPECT_EQ(step(), Log{});
    reloaded(10);
    // The due reload is not forced: a full magazine is left as it is.
    set(W, state, 0);
    set(W, timer, 9.0f);
    set(W, flags_b, RELOAD_DUE);
    step();
    EXPECT_EQ(get(W, state), 0);
    EXPECT_EQ(get(W, reserve), 10);
    EXPECT_EQ(get(W, flags_b) & RELOAD_DUE, 0u);
}

TEST_F(WeaponState, TheIdleTimerAsksForAReloadOnlyWhenTheMagazineCanBeRefilled) {
    struct Case {
        const char* what;
        i32 size, per_use, loaded, magazines;
        u32 flags;
        bool due;
    };
    const Case cases[] = {
        {"less than one use left", 20, 2, 1, 3, 0, true},
        {"enough for a use", 20, 2, 2, 3, 0, false},
        {"unlimited magazines", 20, 2, 1, -1, 0, false},
        {"cannot be reloaded", 20, 2, 1, 3, IGNORE_COOLDOWN, false},
        {"no counting", 0, 2, 1, 3, 0, false},
    };
    for (const Case& k : cases) {
        set(W, state, 0);
        set(W, timer, 0.0f);
        set(W, flags_b, 0u);
        set(W, magazine_size, k.size);
        set(W, per_use, k.per_use);
        set(W, loaded, k.loaded);
        set(W, magazines, k.magazines);
        set(W, flags, k.flags);
        EXPECT_EQ(gcall<entry::weapon_state_tick>(ctx, W), 0u) << k.what;
        EXPECT_EQ((get(W, flags_b) & RELOAD_DUE) != 0, k.due) << k.what;
    }
}

TEST_F(WeaponState, ReleasingTheUseClearsOnlyItsBitAndAnswersTheFlags) {
    set(W, flags, USE_HELD | DRAWN | COOLDOWN_RUNS);
    EXPECT_EQ(gcall<entry::weapon_release_use>(ctx, W), DRAWN | COOLDOWN_RUNS);
    EXPECT_EQ(get(W, flags), DRAWN | COOLDOWN_RUNS);
}

TEST_F(WeaponState, StateZerosOwnEntryForgetsTheCloseTargetKindsTarget) {
    set(W, state, 4);
    set(W, kind, 0xDA0CAE3Bu);
    set(W, target_id, 7u);
    set(W, flags, PROGRESS | DRAWN);
    EXPECT_EQ(gcall<entry::weapon_state0_enter>(ctx, W), 1u);
    EXPECT_EQ(get(W, state), 0);
    EXPECT_EQ(get(W, target_id), NO_OBJECT);
    EXPECT_EQ(get(W, flags), DRAWN);
}

}  // namespace
}  // namespace weapons_weapon_state_unit_test
