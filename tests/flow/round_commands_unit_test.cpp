// The round's console commands: ending the round for a side on the host only, the continue
// questions by round-over mode, the continue itself and the reset of every objective.
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/console/console.h"
#include "game/console/input/entries.h"
#include "game/platform/entries.h"
#include "game/flow/level/level.h"
#include "tests/engine/format_tables.h"
#include "tests/flow/level_objects.h"
#include "tests/support/console_ring.h"
#include "tests/support/stub_table.h"

namespace flow_round_commands_unit_test {
namespace {

using namespace level_test;

namespace {
class RoundCommandsTest : public LevelObjects {
protected:
    void SetUp() override {
        LevelObjects::SetUp();
        // The real console, as its start-up makes it on the game heap (the locks' kernel calls
        // served for one guest thread), prints into its ring of lines (the 8-bit formatter's
        // tables as the image holds them). The help lines and answers stand in for the image's
        // texts (each answer is one UTF-16 unit in its four bytes).
        use_real_heap();
        install_more_stubs("RoundCommandsTest", {"sceKernelCreateSema", "sceKernelDeleteSema", "sceKernelWaitSema",
                                                 "sceKernelSignalSema", "sceKernelGetThreadId"});
        hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 1; });
        hle_resolve_stubs();
        gcall<entry::console_preinit>(ctx);
        format_tables::put();
        put_string(entry::cmd_side0_wins_help, "side 0 wins: ends the round");
        put_string(entry::cmd_side1_wins_help, "side 1 wins: ends the round");
        put_string(entry::cmd_continue_wanted_help, "go on?");
        for (const auto& [at, text] : {std::pair<u32, std::string>{entry::answer_yes_text, "y"}, {entry::answer_no_text, "n"}})
            for (u32 k = 0; k <= text.size(); ++k) wr16(at + 2 * k, k < text.size() ? (u16)text[k] : 0);
        console_ring_take();
        entry::game_type.set(0);
        entry::global_mode_word.set(0);
    }
    // Opens the console as its key does: its bindings pushed, then the view shown.
    void open_console() {
        if (entry::console_open_flag.get() != 0) return;
        gcall<entry::binding_stack_push>(ctx, entry::console_binding_set);
        gcall<entry::console_open>(ctx);
        ASSERT_EQ(entry::console_open_flag.get(), 1);
    }
    u32 run(const GuestEntry& e, u32 help) {
        ctx.a0() = help;
        return gcall_addr(ctx, guest_entry_address(e), help);
    }
};

TEST_F(RoundCommandsTest, SideWinsEndsTheRoundOnTheHostOnly) {
    struct Case {
        u32 side, help, host, mode_word;
        i32 state;
        u32 winner;
        i32 pending;
    };
    for (const Case& c : {Case{0, 0, 1, 0, 2, 0, 4}, Case{1, 0, 1, 1, 3, 3, 4}, Case{0, 0, 1, 0, 1, 9, 1},
                          Case{0, 0, 0, 0, 2, 9, 2}, Case{1, 1, 1, 0, 2, 9, 2}}) {
        open_console();
        console_ring_take();
        entry::net_host_handler.set(c.host);
        entry::global_mode_word.set((i32)c.mode_word);
        entry::session_state.set(c.state);
        entry::session_state_pending.set(c.state);
        entry::round_winner.set(9);
        EXPECT_EQ(run(c.side == 0 ? entry::cmd_side0_wins : entry::cmd_side1_wins, c.help), 1u);
        SCOPED_TRACE(testing::Message() << c.side << c.help << c.host << c.state);
        EXPECT_EQ(entry::round_winner.get(), c.winner);
        EXPECT_EQ(entry::session_state_pending.get(), c.pending);
        // The host's real command closes the console it was typed into.
        EXPECT_EQ(entry::console_open_flag.get(), c.host && !c.help ? 0 : 1);
        const std::vector<std::string> help_line = {c.side == 0 ? "side 0 wins: ends the round" : "side 1 wins: ends the round"};
        EXPECT_EQ(console_ring_take(), c.help ? help_line : std::vector<std::string>{});
    }
}

TEST_F(RoundCommandsTest, ContinueQuestionsFollowTheRoundOverMode) {
    const char* yes = "y";
    const char* no = "n";
    struct Case {
        u8 networked;
        u32 host;
        i32 players;
        float countdown;
        u32 mask, player;
        const char *wanted, *confirmed;
    };
    const Case cases[] = {
        {1, 1, 1, -1.0f, 0, 0, no, no},     // networked host: its countdown goes on by itself
        {1, 0, 1, -1.0f, 0, 0, yes, no},    // client after its wait
        {1, 0, 1, 2.0f, 1, 0, no, yes},     // client still waiting
        {0, 1, 1, 2.0f, 0, 0, yes, no},     // one local player
        {0, 1, 2, 2.0f, 2, 1, no, yes},     // shared screen, this player agreed already
        {0, 1, 2, 2.0f, 2, 0, yes, no},     // shared screen, this player not yet
        {0, 1, 2, 2.0f, 1, 32, no, yes},    // the player index shifts by its low five bits
    };
    for (const Case& c : cases) {
        entry::net_session_networked.set(c.networked);
        entry::net_host_handler.set(c.host);
        entry::local_player_count.set(c.players);
        entry::session_game_type.set(0);
        entry::session_countdown.set(c.countdown);
        entry::continue_mask.set(c.mask);
        entry::ui_entry_index.set(c.player);  // the case's player asks, from its own UI entry
        console_ring_take();
        EXPECT_EQ(run(entry::cmd_continue_wanted, 0), 1u);
        EXPECT_EQ(run(entry::cmd_continue_confirmed, 0), 1u);
        EXPECT_EQ(console_ring_take(), (std::vector<std::string>{c.wanted, c.confirmed}))
            << int(c.networked) << c.host << c.players << c.mask << c.player;
    }
    // Asking for help prints the help line (or nothing) and answers nothing.
    console_ring_take();
    run(entry::cmd_continue_wanted, 1);
    run(entry::cmd_continue_confirmed, 1);
    EXPECT_EQ(console_ring_take(), std::vector<std::string>{"go on?"});
}

TEST_F(RoundCommandsTest, ContinueAndObjectiveResetSkipOnHelp) {
    // Both objectives count as objectives (their class's slot answers 1); their team words (+4)
    // start as 1 and 2, one per side.
    const u32 a = object(1, 0x20, {{0x3C, 1}}), b = object(2, 0x20, {{0x3C, 1}});
    table(entry::objective_table, {a, b});
    // The continue is real: after the post-round wait it finishes the session.
    entry::session_state.set((i32)level::STATE_POST_ROUND);
    entry::ui_entry_index.set(0);
    for (u32 help : {1u, 0u}) {
        SCOPED_TRACE(help);
        entry::session_state_pending.set(-5);
        EXPECT_EQ(run(entry::cmd_continue, help), 1u);
        EXPECT_EQ(entry::session_state_pending.get(), help ? -5 : (i32)level::STATE_FINISHED);
        // The real recount leaves its counts; a recount before the teams were cleared would
        // give each side one objective.
        for (u32 s = 0; s < 2; ++s) wr32(entry::side_counts + 4 * s, 77);
        entry::counted_total.set(77);
        EXPECT_EQ(run(entry::cmd_objectives_neutral, help), 1u);
        EXPECT_EQ(rd32(entry::side_counts), help ? 77u : 0u);
        EXPECT_EQ(rd32(entry::side_counts + 4), help ? 77u : 0u);
        EXPECT_EQ(entry::counted_total.get(), help ? 77u : 2u);
    }
    EXPECT_EQ(rd32(a + 4), 4u);
    EXPECT_EQ(rd32(b + 4), 4u);
    EXPECT_EQ(get(entry::objective_table, idtab::walks), 0u);
    // The recount with the teams as they were: one objective per side, no side dominates.
    wr32(a + 4, 1);
    wr32(b + 4, 2);
    gcall<entry::team_counts_update>(ctx);
    EXPECT_EQ(rd32(entry::side_counts), 1u);
    EXPECT_EQ(rd32(entry::side_counts + 4), 1u);
    EXPECT_EQ(entry::counted_total.get(), 2u);
}
}  // namespace

}  // namespace
}  // namespace flow_round_commands_unit_test
