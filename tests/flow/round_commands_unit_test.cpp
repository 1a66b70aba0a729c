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
#include "tests/engine/format_tables.h"
#include "tests/flow/level_objects.h"
#include "tests/support/console_ring.h"

namespace flow_round_commands_unit_test {
namespace {

using namespace level_test;

namespace {
u32 g_closes = 0, g_continues = 0, g_player = 0, g_walks_seen = 0;

class RoundCommandsTest : public LevelObjects {
protected:
    void SetUp() override {
        LevelObjects::SetUp();
        g_closes = g_continues = g_player = 0;
        g_walks_seen = 0xFFFFFFFFu;
        // The real console prints into its ring of lines (the 8-bit formatter's tables as the
        // image holds them). The help lines and answers stand in for the image's texts (each
        // answer is one UTF-16 unit in its four bytes).
        format_tables::put();
        for (u32 i = 0; i < CONSOLE_RING_LINES; ++i) wr32(RING + 4 * i, RING + 0x100 + 2 * CONSOLE_RING_UNITS * i);
        entry::console_line_table.set(RING);
        put_string(entry::cmd_side0_wins_help, "side 0 wins: ends the round");
        put_string(entry::cmd_side1_wins_help, "side 1 wins: ends the round");
        put_string(entry::cmd_continue_wanted_help, "go on?");
        for (const auto& [at, text] : {std::pair<u32, std::string>{entry::answer_yes_text, "y"}, {entry::answer_no_text, "n"}})
            for (u32 k = 0; k <= text.size(); ++k) wr16(at + 2 * k, k < text.size() ? (u16)text[k] : 0);
        console_ring_take();
        register_double(entry::console_close, [](CpuContext&, u32) { ++g_closes; });
        register_double(entry::ui_current_entry_get, [](CpuContext& c, u32) { c.v0() = g_player; });
        register_double(entry::session_continue, [](CpuContext&, u32) { ++g_continues; });
        register_double(entry::team_counts_update, [](CpuContext&, u32) {
            g_walks_seen = get(entry::objective_table, idtab::walks);
        });
        entry::game_type.set(0);
        entry::global_mode_word.set(0);
    }
    static constexpr u32 RING = 0x09600000u;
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
        console_ring_take();
        g_closes = 0;
        entry::net_host_handler.set(c.host);
        entry::global_mode_word.set((i32)c.mode_word);
        entry::session_state.set(c.state);
        entry::session_state_pending.set(c.state);
        entry::round_winner.set(9);
        EXPECT_EQ(run(c.side == 0 ? entry::cmd_side0_wins : entry::cmd_side1_wins, c.help), 1u);
        SCOPED_TRACE(testing::Message() << c.side << c.help << c.host << c.state);
        EXPECT_EQ(entry::round_winner.get(), c.winner);
        EXPECT_EQ(entry::session_state_pending.get(), c.pending);
        EXPECT_EQ(g_closes, c.host && !c.help ? 1u : 0u);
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
        g_player = c.player;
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
    const u32 a = object(1, 0x20, {}), b = object(2, 0x20, {});
    table(entry::objective_table, {a, b});  // their team words (+4) start as 1 and 2
    for (u32 help : {1u, 0u}) {
        EXPECT_EQ(run(entry::cmd_continue, help), 1u);
        EXPECT_EQ(g_continues, help ? 0u : 1u);
        EXPECT_EQ(run(entry::cmd_objectives_neutral, help), 1u);
        EXPECT_EQ(g_walks_seen, help ? 0xFFFFFFFFu : 1u);  // the recount runs inside the walk
    }
    EXPECT_EQ(rd32(a + 4), 4u);
    EXPECT_EQ(rd32(b + 4), 4u);
    EXPECT_EQ(get(entry::objective_table, idtab::walks), 0u);
}
}  // namespace

}  // namespace
}  // namespace flow_round_commands_unit_test
