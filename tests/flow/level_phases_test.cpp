// The level-phase routines: level kind and its tests, event categories, the round's begin,
// finish and per-frame drive on the host and on a client, and the network silence test.
#include <gtest/gtest.h>
#include <functional>
#include <vector>
#include "game/events/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/flow/zones/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/platform/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/flow/catalogue/cfg_record.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/image_table.h"

namespace flow_level_phases_test {

namespace {
std::vector<u32> g_calls;  // what the doubles saw, in order
std::function<void(CpuContext&)> g_body;
// Test addresses: a record of the current configuration, an installed scope layer with its
// class table and routines, a link record and its channel.
constexpr u32 RECORD = 0x08A00000u;
constexpr u32 LAYER = 0x08A01000u, LAYER_TABLE = 0x08A01010u;
constexpr u32 LAYER_SELECT = 0x08910000u, LAYER_ANNOUNCE = 0x08910100u, LAYER_OTHER = 0x08910200u;
constexpr u32 LINK = 0x08A02000u, CHANNEL = 0x08A03000u, PLAYER = 0x08A04000u;

class LevelPhasesTest : public PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        g_calls.clear();
        put_word(entry::side_score, 0x0007FFFFu);  // side 0 at -1, side 1 at 7
    }
    // The special units as their set-up leaves them in a level of game type 0 (both sides offer
    // one, a period of one minute counting down) and one player in the session's player table, so
    // that each run of the host's special-unit step shows as side 0's countdown ticking by the
    // frame's step. The game type is then `game_type`.
    void special_units_counting(i32 game_type) {
        use_real_heap();
        put_word(entry::save_record + 540, 1);
        entry::hub_active.set(0);
        entry::game_type.set(0);
        gcall<entry::special_unit_init>(ctx);
        entry::game_type.set(game_type);
        gcall<entry::session_player_statics_ctor>(ctx);  // the session player file's start-up builds the table
        id_table_push(ctx, entry::player_table_e, PLAYER, 77u);
    }
    static float countdown0() { return rdf(entry::special_unit_countdown); }
    // Runs `body` on the game's main thread (a scope selection switches the id map's bank under its lock).
    void on_main(std::function<void(CpuContext&)> body) {
        g_body = std::move(body);
        run_main([](CpuContext& c, u32) { g_body(c); });
        EXPECT_EQ(fatal_message, "");
    }
};

TEST_F(LevelPhasesTest, LevelKindAndItsTableTests) {
    gcall<entry::level_kind_set>(ctx, 1u, 9u);
    EXPECT_EQ(entry::flow_scratch_state.get(), 1u);
    EXPECT_EQ(entry::flow_display_gate.get(), 9u);
    gcall<entry::level_kind_set>(ctx, 2u, 9u);
    EXPECT_EQ(entry::flow_display_gate.get(), 0u);

    image_table_put(entry::level_kind_table_a, {(u32)level_kind_test_a_label::at_089E6F0C, (u32)level_kind_test_a_label::at_089E6F10,
                                          entry::same_record_test, 0, 0});
    // Kind 2 asks whether the current record is the one whose level data is loaded.
    set(RECORD, cfg::key, 0x4B1u);
    entry::loaded_level_key.set(0x4B1u);
    struct Case {
        u32 kind, record, answer;
    };
    for (const Case& c : {Case{0, RECORD, 0}, Case{1, RECORD, 1}, Case{2, RECORD, 1}, Case{2, 0, 0}, Case{5, RECORD, 0},
                          Case{0xFFFFFFFF, RECORD, 0}}) {
        entry::flow_scratch_state.set(c.kind);
        entry::cfg_record_current.set(c.record);
        EXPECT_EQ(gcall<entry::level_kind_test_a>(ctx), c.answer) << c.kind;
    }
    entry::flow_scratch_state.set(2);
    entry::cfg_record_current.set(RECORD);
    entry::loaded_level_key.set(0x4B2u);
    EXPECT_EQ(gcall<entry::level_kind_test_a>(ctx), 0u) << "another level's data is loaded";
}

TEST_F(LevelPhasesTest, CategoryEventsCarryTheirCodes) {
    // An installed scope layer hears each selection (1, scope, code) and announcement (2, scope,
    // code, flag); the engine layer selects the code's id-map bank.
    for (u32 off = 0; off < 0x20; off += 4) put_word(LAYER_TABLE + off, LAYER_OTHER);
    put_word(LAYER_TABLE + 0xC, LAYER_SELECT);
    put_word(LAYER_TABLE + 0x1C, LAYER_ANNOUNCE);
    put_word(LAYER, LAYER_TABLE);
    put_words(entry::scope_layer_slots, {LAYER, 0, 0});
    register_double(LAYER_SELECT, [](CpuContext& c, u32) { g_calls.insert(g_calls.end(), {1, c.a1(), c.a2()}); });
    register_double(LAYER_ANNOUNCE, [](CpuContext& c, u32) { g_calls.insert(g_calls.end(), {2, c.a1(), c.a2(), c.a3()}); });
    register_double(LAYER_OTHER, [](CpuContext& c, u32) { c.v0() = 0; });
    static std::vector<i32> banks;
    banks.clear();
    on_main([](CpuContext& c) {
        gcall_fn(c, idmap_statics, 0, 1u, 0xFFFFu);
        gcall<entry::idmap_init>(c);
        for (u32 hash : {0x5C13D641u, 0xAF3F29EBu, 0x003923ACu, 0x12345678u}) {
            gcall<entry::category_event_post>(c, hash);
            banks.push_back(entry::idmap_current_bank.get());
            EXPECT_EQ(entry::scope_current_hash.get(), hash);
        }
    });
    // The third category is announced (flag 1) and then selected.
    EXPECT_EQ(g_calls, (std::vector<u32>{1, 0x5C13D641u, 3, 1, 0xAF3F29EBu, 2, 2, 0x003923ACu, 10, 1, 1, 0x003923ACu, 10,
                                         1, 0x12345678u, 0}));
    EXPECT_EQ(banks, (std::vector<i32>{3, 2, 10, 0}));
}

TEST_F(LevelPhasesTest, RoundFinishTakesScoresFromTheRightSource) {
    entry::round_winner.set(1);
    entry::local_team_won.set(1);
    put_word(entry::side_scores_local, 0x0003FFFEu);  // -2 and 3
    entry::net_host_handler.set(1);
    entry::session_game_type.set(4);
    struct Case {
        i32 players;
        i32 score_0, score_1;
    };
    for (const Case& c : {Case{1, -2, 3}, Case{0, -1, 7}}) {
        g_calls.clear();
        entry::local_player_count.set(c.players);
        entry::session_state.set(3);
        entry::session_state_pending.set(4);
        entry::side_class_lists_ready.set(1);  // the side class lists of the round are built
        gcall<entry::session_round_finish>(ctx);
        EXPECT_EQ(rd32(entry::round_result + 8), 1u);
        EXPECT_EQ((i32)rd32(entry::round_result + 12), c.score_0);
        EXPECT_EQ((i32)rd32(entry::round_result + 16), c.score_1);
        EXPECT_EQ(rd8(entry::round_result + 20), 1u);
        EXPECT_EQ(entry::session_state.get(), 0);
        EXPECT_EQ(entry::session_state_pending.get(), 0);
        EXPECT_EQ(entry::side_class_lists_ready.get(), 0u);  // class lists cleared in game type 4 on the host
        EXPECT_TRUE(g_calls.empty());
    }
    entry::pause_slot_level_stop.set(1);
    gcall<entry::round_end_now>(ctx);
    EXPECT_EQ(entry::pause_slot_level_stop.get(), 0u);
    EXPECT_EQ(entry::flow_scratch_state.get(), 4u);
    EXPECT_EQ(entry::result_stored_by_request.get(), 1u);
    EXPECT_EQ(entry::session_state.get(), 7);
}

TEST_F(LevelPhasesTest, HostFrameAppliesTheRequestAndRunsTheNewStatesStep) {
    // The networked host of a team game with no dominant team: every state's step leaves a mark
    // (a new request, or a countdown tick), except the running step's, which has nothing to do here.
    entry::net_host_handler.set(1);
    entry::net_session_networked.set(1);
    special_units_counting(3);
    // The tail stores whether the local team won: never in a team game.
    entry::local_team_won.set(1);
    entry::dominant_team.set(4);
    entry::frame_time.set(0.25f);
    entry::game_delta.set(0.5f);
    entry::sync_time.set(50.0f);
    entry::round_time_limit.set(1.0f);
    entry::k_round_frame_factor.set(60.0f);
    entry::wave_timer.set(10.0f);
    entry::session_state.set(2);
    entry::session_state_pending.set(3);
    entry::round_elapsed.set(4.0f);
    gcall<entry::session_state_frame>(ctx);
    EXPECT_FLOAT_EQ(entry::wave_timer.get(), 9.5f);
    EXPECT_FLOAT_EQ(entry::round_elapsed.get(), 4.5f);
    EXPECT_FLOAT_EQ(entry::round_end_time.get(), 50.0f + 60.0f - 4.5f);
    EXPECT_EQ(entry::session_state.get(), 3);
    // The final countdown's step ran: with no dominant team it asks for the running state.
    EXPECT_EQ(entry::session_state_pending.get(), 2);
    EXPECT_FLOAT_EQ(countdown0(), 60.0f - 0.5f) << "the special units' step ran once";
    EXPECT_EQ(entry::local_team_won.get(), 0u);

    // States without a step (5, 7, above 7) still run the tail; elapsed time grows only in 2 and 3.
    for (i32 s : {5, 7, 9}) {
        const float before = countdown0();
        entry::local_team_won.set(1);
        entry::session_state.set(s);
        entry::session_state_pending.set(s);
        entry::session_countdown.set(1.0f);
        gcall<entry::session_state_frame>(ctx);
        EXPECT_FLOAT_EQ(countdown0(), before - 0.5f) << s;
        EXPECT_EQ(entry::local_team_won.get(), 0u) << s;
        EXPECT_EQ(entry::session_state_pending.get(), s) << s << ": no step asked for a state";
        EXPECT_FLOAT_EQ(entry::session_countdown.get(), 1.0f) << s << ": no step ticked the countdown";
    }
    // The post-round state's step does tick it (the host's round-over countdown).
    entry::session_state.set(6);
    entry::session_state_pending.set(6);
    gcall<entry::session_state_frame>(ctx);
    EXPECT_FLOAT_EQ(entry::session_countdown.get(), 0.75f);
    EXPECT_FLOAT_EQ(entry::round_elapsed.get(), 4.5f);
}

TEST_F(LevelPhasesTest, ClientFinishesThePostRoundStateWhenItsCountdownEnds) {
    special_units_counting(3);
    entry::local_team_won.set(1);
    entry::net_host_handler.set(0);
    entry::frame_time.set(0.5f);
    entry::session_state.set(6);
    entry::session_countdown.set(0.75f);
    gcall<entry::session_state_frame>(ctx);
    EXPECT_FLOAT_EQ(entry::session_countdown.get(), 0.25f);
    EXPECT_EQ(entry::session_state.get(), 6);
    gcall<entry::session_state_frame>(ctx);
    EXPECT_FLOAT_EQ(entry::session_countdown.get(), 0.0f);
    EXPECT_EQ(entry::session_state.get(), 7);
    // A client runs no step and no tail.
    EXPECT_EQ(countdown0(), 60.0f);
    EXPECT_EQ(entry::local_team_won.get(), 1u);
}

TEST_F(LevelPhasesTest, SilenceCountsOnlyAbove5000MsInANetworkedPlayState) {
    struct Case {
        i32 flow_state;
        u8 networked;
        u32 host;
        i32 net_players;
        u32 silence, answer;
        bool table = true;  // the transport has its link records
    };
    // The host's link record (the first) and its channel: silence is the time since the last receive.
    set(LINK, netlink::channel, CHANNEL);
    entry::unit_count.set(100000u);
    for (const Case& c : {Case{3, 1, 0, 0, 5000, 0}, Case{3, 1, 0, 0, 5001, 1}, Case{2, 1, 0, 0, 9000, 0},
                          Case{3, 0, 0, 0, 9000, 0}, Case{3, 1, 1, 1, 9000, 0}, Case{3, 1, 1, 2, 9000, 1},
                          Case{3, 1, 0, 0, 9000, 0, false}}) {
        entry::flow_state.set(c.flow_state);
        entry::net_session_networked.set(c.networked);
        entry::net_host_handler.set(c.host);
        entry::net_local_players.set(c.net_players);
        entry::net_link_records_word.set(c.table ? LINK : 0u);
        set(CHANNEL, netchan::last_receive, 100000u - c.silence);
        EXPECT_EQ(gcall<entry::net_silence_exceeded>(ctx), c.answer) << c.flow_state << " " << c.silence;
    }
}

TEST_F(LevelPhasesTest, ColourConstantsOnlyOnConstruction) {
    put_float(entry::colours_b_factor, 0.5f);
    gcall<entry::colours_static_b>(ctx, 0u, 0xFFFFu);
    EXPECT_EQ(rdf(entry::colours_b_first), 0.0f);
    gcall<entry::colours_static_b_init>(ctx);
    EXPECT_FLOAT_EQ(rdf(entry::colours_b_first + 4), 54.0f);
    EXPECT_FLOAT_EQ(rdf(entry::colours_b_second), 89.5f);
    EXPECT_FLOAT_EQ(rdf(entry::colours_b_third + 12), 127.5f);
}
}  // namespace

}  // namespace flow_level_phases_test
