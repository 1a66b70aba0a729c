// The round state machine: the start paths, countdowns, the final countdown's pace, the time
// limit and the winner, and the wave timer.
#include <gtest/gtest.h>
#include <vector>
#include "game/entities/companion/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/registry/entries.h"
#include "game/campaign/entries.h"
#include "game/players/entries.h"
#include "game/ui/entries.h"
#include "game/objects/objects.h"
#include "tests/support/guest_fixture.h"

namespace flow_session_state_test {

namespace {
constexpr u32 OBJECTS = 0x09000000;  // entity objects, vtables and the table's buckets

class SessionStateTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // Two UI entries, as the UI core (not built yet) makes them.
        entry::ui_entry_count.set(2);
        entry::net_host_handler.set(1);
        entry::frame_time.set(0.25f);
        entry::sync_time.set(100.0f);
        entry::k_round_clock_factor.set(60.0f);
        entry::k_time_limit_factor.set(60.0f);
        entry::k_final_rate.set(3.0f);
        entry::dominant_team.set(4);
        entry::round_winner.set(4);
        put_word(entry::entity_id_table, 0);  // no buckets yet
    }
    void frame_dispatch() {
        gcall<entry::session_state_apply>(ctx);
        switch (entry::session_state.get()) {
        case 0: gcall<entry::session_state_begin>(ctx); break;
        case 1: gcall<entry::session_state_countdown_step>(ctx); break;
        case 2: gcall<entry::session_state_running_step>(ctx); break;
        case 3: gcall<entry::session_state_final_step>(ctx); break;
        default: break;
        }
    }
    // One entity of `team` in a one-bucket table, with `id` in its id word.
    void place_entity(u32 team, u32 id) {
        const u32 vtable = OBJECTS + 0x100, obj = OBJECTS + 0x200, node = OBJECTS + 0x300, buckets = OBJECTS + 0x400;
        put_word(vtable - 16, 0);  // the virtual base is the object itself
        put_words(obj, {vtable, team});
        put_word(obj + 8, 0);      // flags: not switched off
        put_word(obj + 32, id);
        put_words(node, {obj, 0, 0});
        put_word(buckets, node);
        put_words(entry::entity_id_table, {buckets, 1, 0, 1});
    }
};

TEST_F(SessionStateTest, LocalGameStartsAtOnceNetworkedWaitsForTheCountdown) {
    entry::round_time_limit.set(2.0f);
    entry::wave_period.set(7.0f);
    frame_dispatch();
    EXPECT_EQ(entry::session_state.get(), 0);
    EXPECT_EQ(entry::session_state_pending.get(), 2);
    EXPECT_FLOAT_EQ(entry::round_end_time.get(), 100.0f + 120.0f);
    EXPECT_FLOAT_EQ(entry::round_start_time.get(), 100.0f);
    EXPECT_FLOAT_EQ(entry::wave_timer.get(), 7.0f);
    frame_dispatch();
    EXPECT_EQ(entry::session_state.get(), 2);

    // Networked: state 1 with the session's start countdown, then 2 once it runs out.
    entry::session_state.set(0);
    entry::session_state_pending.set(0);
    entry::networked_switch.set(1);
    entry::session_start_countdown.set(0.6f);
    frame_dispatch();
    frame_dispatch();
    EXPECT_EQ(entry::session_state.get(), 1);
    EXPECT_FLOAT_EQ(entry::session_countdown.get(), 0.6f - 0.25f);
    frame_dispatch();
    EXPECT_EQ(entry::session_state_pending.get(), 1);  // 0.1 left: still waiting
    frame_dispatch();
    EXPECT_EQ(entry::session_state_pending.get(), 2);
    frame_dispatch();
    EXPECT_EQ(entry::session_state.get(), 2);
}

TEST_F(SessionStateTest, CountdownStopsAtItsFirstNegativeValue) {
    entry::session_countdown.set(0.1f);
    EXPECT_EQ(gcall<entry::session_countdown_tick>(ctx), 1u);
    const float first = entry::session_countdown.get();
    EXPECT_LT(first, 0.0f);
    EXPECT_EQ(gcall<entry::session_countdown_tick>(ctx), 1u);
    EXPECT_EQ(entry::session_countdown.get(), first);
    EXPECT_EQ(gcall<entry::session_countdown_expired>(ctx), 1u);
}

TEST_F(SessionStateTest, ApplyRunsEnterActionsOnlyOnAChange) {
    entry::session_final_countdown.set(9.0f);
    entry::session_state_pending.set(3);
    gcall<entry::session_state_apply>(ctx);
    EXPECT_FLOAT_EQ(entry::session_countdown.get(), 9.0f);
    entry::session_countdown.set(1.0f);
    gcall<entry::session_state_apply>(ctx);  // same state: no second enter
    EXPECT_FLOAT_EQ(entry::session_countdown.get(), 1.0f);
    // The round-over (4) and post-round (6) states' enters run for real: each puts its own wait
    // in the countdown (a shared screen's, no local player here) and asks for no continue yet;
    // the round-over enter also pauses the game for every player (the time stands still).
    entry::round_over_wait.set(3.25f);
    entry::post_round_wait.set(4.5f);
    for (i32 s : {4, 5, 6, 7, 9}) {
        entry::continue_mask.set(0xF);
        entry::session_countdown.set(1.0f);
        entry::game_paused.set(0);
        entry::time_scale.set(1.0f);
        wr8(entry::pause_slots.addr, 1);
        entry::ui_entry_index.set(1);
        entry::session_state_pending.set(s);
        gcall<entry::session_state_apply>(ctx);
        EXPECT_EQ(entry::session_state.get(), s);
        EXPECT_EQ(entry::continue_mask.get(), s == 4 || s == 6 ? 0u : 0xFu) << s;
        EXPECT_FLOAT_EQ(entry::session_countdown.get(), s == 4 ? 3.25f : s == 6 ? 4.5f : 1.0f) << s;
        EXPECT_EQ(entry::game_paused.get(), s == 4 ? 1 : 0) << s;
        EXPECT_FLOAT_EQ(entry::time_scale.get(), s == 4 ? 0.0f : 1.0f) << s;
        EXPECT_EQ(rd8(entry::pause_slots.addr), s == 4 ? 0 : 1) << s;
        // The round's end opens its UI objects from entry 0.
        EXPECT_EQ(entry::ui_entry_index.get(), s == 4 ? 0u : 1u) << s;
    }
}

TEST_F(SessionStateTest, DominationStartsTheFinalCountdownWhoseRateDependsOnOpponents) {
    entry::session_state.set(2);
    entry::session_state_pending.set(2);
    entry::dominant_team.set(1);
    put_words(entry::side_status, {2, 0});  // side 0 (the opposing side of team 1) is held
    gcall<entry::session_state_running_step>(ctx);
    EXPECT_EQ(entry::session_state_pending.get(), 3);

    struct Case {
        u32 team, id;
        float expected;
    };
    // The opponent without an id (999), of the dominant team or of no team speeds the countdown up.
    for (const Case& c : {Case{0, 5, 9.0f - 0.25f}, Case{0, 999, 9.0f - 0.25f - 0.75f},
                          Case{1, 5, 9.0f - 0.25f - 0.75f}, Case{4, 5, 9.0f - 0.25f - 0.75f}}) {
        place_entity(c.team, c.id);
        entry::session_state.set(3);
        entry::session_countdown.set(9.0f);
        gcall<entry::session_state_final_step>(ctx);
        EXPECT_FLOAT_EQ(entry::session_countdown.get(), c.expected) << c.team << " " << c.id;
        EXPECT_EQ(get(entry::entity_id_table, idtab::walks), 0u);
    }
    // Expiry declares the dominant team; losing the domination goes back to running.
    entry::session_countdown.set(0.1f);
    gcall<entry::session_state_final_step>(ctx);
    EXPECT_EQ(entry::round_winner.get(), 1u);
    EXPECT_EQ(entry::session_state_pending.get(), 4);
    entry::dominant_team.set(4);
    gcall<entry::session_state_final_step>(ctx);
    EXPECT_EQ(entry::session_state_pending.get(), 2);
}

TEST_F(SessionStateTest, TimeLimitDecidesByScore) {
    struct Case {
        float limit, elapsed;
        i16 a, b;
        i32 mode_word;
        u8 hub;
        i32 request;
        u32 winner;
    };
    for (const Case& c : {Case{0.0f, 1e6f, 1, 2, 0, 0, 2, 4},   // no limit
                          Case{1.0f, 59.0f, 1, 2, 0, 0, 2, 4},  // not reached
                          Case{1.0f, 60.0f, 3, 3, 0, 0, 4, 4},  // draw
                          Case{1.0f, 60.0f, 1, 2, 0, 0, 4, 1},
                          Case{1.0f, 60.0f, 1, 2, 1, 0, 4, 3},  // team codes of the second pair
                          Case{1.0f, 60.0f, 5, -2, 0, 0, 4, 0},
                          Case{1.0f, 60.0f, 1, 2, 0, 1, 2, 4}}) {  // the hub owns the session
        entry::session_state.set(2);
        entry::session_state_pending.set(2);
        entry::round_winner.set(4);
        entry::round_time_limit.set(c.limit);
        entry::round_elapsed.set(c.elapsed);
        // The scores as the real query reads them in a game with local players.
        entry::local_player_count.set(1);
        wr16(entry::side_scores_local, (u16)c.a);
        wr16(entry::side_scores_local + 2, (u16)c.b);
        entry::global_mode_word.set(c.mode_word);  // the word the team codes read
        entry::hub_active.set(c.hub);
        gcall<entry::session_state_running_step>(ctx);
        EXPECT_EQ(entry::session_state_pending.get(), c.request) << c.limit << " " << c.a << " " << c.b;
        EXPECT_EQ(entry::round_winner.get(), c.winner);
    }
}

TEST_F(SessionStateTest, WinnerIsDeclaredOnlyDuringARound) {
    // Whether the local players are all down is the real query over the controllers in the
    // global table (none here): none down against one local player is "no", against none "yes".
    struct Case {
        i32 state, game_type;
        u32 all_down, team;
        i32 request;
        u32 winner;
    };
    for (const Case& c : {Case{2, 0, 1, 1, 4, 1}, Case{3, 5, 0, 1, 4, 1}, Case{3, 5, 1, 1, 4, 4},
                          Case{4, 0, 0, 1, 4, 9}, Case{1, 0, 0, 1, 0, 9}}) {
        entry::session_state.set(c.state);
        entry::session_state_pending.set(c.state == 4 ? 4 : 0);
        entry::game_type.set(c.game_type);
        entry::round_winner.set(9);
        entry::local_player_count.set(c.all_down != 0 ? 0 : 1);
        gcall<entry::round_winner_declare>(ctx, c.team);
        EXPECT_EQ(entry::session_state_pending.get(), c.request) << c.state;
        EXPECT_EQ(entry::round_winner.get(), c.winner) << c.state;
    }
    // Game type 5 never starts a final countdown.
    entry::game_type.set(5);
    entry::dominant_team.set(0);
    put_words(entry::side_status, {2, 2});
    entry::session_state_pending.set(2);
    gcall<entry::session_state_running_step>(ctx);
    EXPECT_EQ(entry::session_state_pending.get(), 2);
}

TEST_F(SessionStateTest, WaveTimerCountsToTheNextPeriod) {
    entry::wave_period.set(10.0f);
    entry::round_start_time.set(100.0f);
    struct Case {
        float now, expected;
    };
    for (const Case& c : {Case{105.0f, 0.0f}, Case{110.0f, 10.0f}, Case{113.0f, 7.0f}, Case{129.5f, 0.5f}}) {
        entry::sync_time.set(c.now);
        EXPECT_FLOAT_EQ(gcall_f<entry::wave_timer_resync>(ctx), c.expected) << c.now;
    }
    entry::wave_timer.set(4.0f);
    EXPECT_FLOAT_EQ(gcall_f<entry::wave_timer_get>(ctx), 4.0f);
    entry::net_host_handler.set(0);
    EXPECT_FLOAT_EQ(gcall_f<entry::wave_timer_get>(ctx), 0.5f);
    entry::session_state.set(3);
    EXPECT_EQ(gcall<entry::session_state_is_2_or_3>(ctx), 1u);
    entry::session_state.set(6);
    EXPECT_EQ(gcall<entry::session_state_is_2_or_3>(ctx), 0u);
}
}  // namespace

}  // namespace flow_session_state_test
