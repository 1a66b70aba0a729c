// The end of a round: who must confirm before the round-over and post-round states move on,
// and the waits of a networked host and client.
#include <gtest/gtest.h>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/platform/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "tests/support/guest_fixture.h"
#include "game/frontend/entries.h"

namespace flow_round_over_test {

namespace {
u32 g_player = 0;
u32 g_opened = 0;

class RoundOverTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_player = 0;
        g_opened = 0;
        register_double(entry::ui_current_entry_get, [](CpuContext& c, u32) { c.v0() = g_player; });
        register_double(entry::ui_object_open_by_key, [](CpuContext& c, u32) { g_opened += c.a0() == 0xC0F153F6u ? 1u : 0u; });
        entry::frame_time.set(0.5f);
    }
    void local(i32 players) {
        entry::net_session_networked.set(0);
        entry::local_player_count.set(players);
    }
    void in_state(i32 s) {
        entry::session_state.set(s);
        entry::session_state_pending.set(s);
    }
};

TEST_F(RoundOverTest, SinglePlayerGoesOnAtItsFirstInput) {
    local(1);
    struct Case {
        i32 game_type, state, next;
    };
    for (const Case& c : {Case{0, 4, 6}, Case{0, 6, 7}, Case{5, 4, 8}, Case{0, 2, 2}, Case{0, 7, 7}}) {
        entry::game_type.set(c.game_type);
        in_state(c.state);
        gcall<entry::session_continue>(ctx);
        EXPECT_EQ(entry::session_state_pending.get(), c.next) << c.game_type << " " << c.state;
    }
}

TEST_F(RoundOverTest, SharedScreenWaitsForEveryLocalPlayer) {
    local(2);
    entry::ui_entry_index.set(1);
    in_state(4);
    g_player = 1;
    gcall<entry::session_continue>(ctx);
    gcall<entry::session_continue>(ctx);  // the same player twice is still one
    EXPECT_EQ(entry::session_state_pending.get(), 4);
    g_player = 0;
    gcall<entry::session_continue>(ctx);
    EXPECT_EQ(entry::continue_mask.get(), 3u);
    EXPECT_EQ(entry::session_state_pending.get(), 6);

    // Entering state 6 clears the mask, waits by the post-round setting and opens one screen per player.
    entry::post_round_wait.set(4.0f);
    gcall<entry::session_post_round_enter>(ctx);
    EXPECT_EQ(entry::continue_mask.get(), 0u);
    EXPECT_FLOAT_EQ(entry::session_countdown.get(), 4.0f);
    EXPECT_EQ(g_opened, 2u);

    // With the raw entry index 0 the input goes on at once.
    in_state(6);
    entry::ui_entry_index.set(0);
    gcall<entry::session_continue>(ctx);
    EXPECT_EQ(entry::session_state_pending.get(), 7);
}

TEST_F(RoundOverTest, NetworkedWaitsEndByTheCountdownOnTheHostOnly) {
    entry::net_session_networked.set(1);
    for (u32 host : {1u, 0u}) {
        entry::net_host_handler.set(host);
        in_state(4);
        entry::session_countdown.set(0.75f);
        gcall<entry::session_result_step_a>(ctx);
        EXPECT_EQ(entry::session_state_pending.get(), 4);
        gcall<entry::session_result_step_b>(ctx);
        EXPECT_LT(entry::session_countdown.get(), 0.0f);
        EXPECT_EQ(entry::session_state_pending.get(), host ? 6 : 4) << host;
    }
    // A local game never runs its countdown from the step.
    local(1);
    entry::session_countdown.set(0.75f);
    gcall<entry::session_result_step>(ctx);
    EXPECT_FLOAT_EQ(entry::session_countdown.get(), 0.75f);
}
}  // namespace

}  // namespace flow_round_over_test
