// The end of a round: who must confirm before the round-over and post-round states move on,
// and the waits of a networked host and client.
#include <gtest/gtest.h>
#include <string>
#include <vector>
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
#include "tests/engine/format_tables.h"
#include "tests/support/image_table.h"
#include "tests/support/screen_slot_probe.h"
#include "tests/support/ui_entries.h"
#include "game/frontend/entries.h"

namespace flow_round_over_test {

namespace {

class RoundOverTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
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
    // In the game two local players have a UI entry each after the shared entry 0.
    use_real_heap();
    ui_entries_test::make(ctx, 3);
    entry::flow_mode.set(1);
    // The image's format that folds a key with an entry's number (a stand-in: its text is not known).
    format_tables::put();  // the formatter's case tables as the image holds them
    // Each player's entry holds its own post-round page (its key folded with the entry's number),
    // of a class whose opening runs for real.
    constexpr u32 POST_ROUND = 0xC0F153F6u;
    ui_probe::start_queue(ctx);
    screen_slot_probe::class_put([this](u32 at, GuestFn fn) { register_double(at, fn); });
    u32 pages[3] = {};
    for (u32 e = 1; e <= 2; ++e) {
        gcall<entry::ui_current_entry_set>(ctx, e);
        pages[e] = ui_probe::loaded_object(ctx, screen_slot_probe::SLOT_CLASS, gcall<entry::ui_entry_key>(ctx, POST_ROUND), 100 + e);
    }
    gcall<entry::ui_current_entry_set>(ctx, 0u);
    in_state(4);
    gcall<entry::ui_current_entry_set_adjusted>(ctx, 1u);  // the second player's entry
    ASSERT_EQ(entry::ui_entry_index.get(), 2u);
    gcall<entry::session_continue>(ctx);
    gcall<entry::session_continue>(ctx);  // the same player twice is still one
    EXPECT_EQ(entry::session_state_pending.get(), 4);
    gcall<entry::ui_current_entry_set_adjusted>(ctx, 0u);
    gcall<entry::session_continue>(ctx);
    EXPECT_EQ(entry::continue_mask.get(), 3u);
    EXPECT_EQ(entry::session_state_pending.get(), 6);

    // Entering state 6 clears the mask, waits by the post-round setting and opens one screen per player.
    entry::post_round_wait.set(4.0f);
    gcall<entry::session_post_round_enter>(ctx);
    EXPECT_EQ(entry::continue_mask.get(), 0u);
    EXPECT_FLOAT_EQ(entry::session_countdown.get(), 4.0f);
    // Each player's page opened and became its entry's screen.
    EXPECT_EQ(ui_probe::events(ctx), (std::vector<std::string>{"opened 101", "opened 102"}));
    for (u32 e = 1; e <= 2; ++e) {
        EXPECT_EQ(get(pages[e], ui_object::ui_state), ui_object::OPENING) << e;
        gcall<entry::ui_current_entry_set>(ctx, e);
        EXPECT_EQ(gcall<entry::screen_current_get>(ctx), pages[e]) << e;
    }

    // In the shared entry 0 the input goes on at once.
    in_state(6);
    gcall<entry::ui_current_entry_set>(ctx, 0u);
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
