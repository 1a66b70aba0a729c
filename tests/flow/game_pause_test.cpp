// Game pause: per-player requests, the clock scale and the ambience streams, the clock lock;
// and the flow's console variables, registered in the real console.
#include <gtest/gtest.h>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/session/entries.h"
#include "game/sound/ambience_deck.h"
#include "game/sound/device/device.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/music/entries.h"
#include "game/sound/music/music.h"
#include "tests/support/guest_fixture.h"

namespace flow_game_pause_test {

namespace {
constexpr u32 DECKS = 0x09100000u;  // the two music decks the sound start-up makes, idle

class GamePauseTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // Ambience deck 0 plays on named stream 0 (device stream slot 0); deck 1 has no stream.
        guest_fill(snd::slot_at(0), 0, snd::slot::size);
        set(snd::slot_at(0), snd::slot::channel, (i32)snd::NAMED_STREAM_BASE);
        set(snd::slot_at(0), snd::slot::atrac_id, -1);
        for (u32 d = 0; d < sdeck::COUNT; ++d) set(entry::sound_ambience_decks + sdeck::size * d, sdeck::stream, -1);
        set(entry::sound_ambience_decks, sdeck::stream, 0);
        for (u32 d = 0; d < 2; ++d) set(DECKS + mdeck::size * d, mdeck::stream, mdeck::NO_STREAM);
        entry::music_decks.set(DECKS);
        entry::time_scale.set(1.5f);
        entry::local_player_count.set(1);
    }
    void pause(u32 p, u32 slot, u32 hold = 0) { gcall<entry::game_pause_set>(ctx, p, slot, hold); }
    static bool ambience_paused() { return get(snd::slot_at(0), snd::slot::paused) != 0; }
};

TEST_F(GamePauseTest, PauseAndResumeOnceEach) {
    // A pause that holds the music takes one music pause level and pauses the decks at once.
    pause(1, 0, 1);
    pause(1, 0, 1);
    EXPECT_EQ(entry::game_paused.get(), 1u);
    EXPECT_EQ(entry::time_scale.get(), 0.0f);
    EXPECT_EQ(entry::music_pause_count.get(), 1);
    EXPECT_EQ(get(DECKS, mdeck::state), mdeck::PAUSED);
    EXPECT_TRUE(ambience_paused());
    pause(0, 0xFFFFFFFFu);
    pause(0, 0xFFFFFFFFu);
    EXPECT_EQ(entry::game_paused.get(), 0u);
    EXPECT_FLOAT_EQ(entry::time_scale.get(), 1.5f);
    EXPECT_FALSE(ambience_paused());
    EXPECT_EQ(entry::music_pause_count.get(), 0);
    EXPECT_EQ(entry::music_decks_paused.get(), 0);
    EXPECT_EQ(get(DECKS, mdeck::state), mdeck::FADING_IN);
    // A pause that does not hold the music still releases on resume: the count stays at 0.
    pause(1, 0);
    pause(0, 0xFFFFFFFFu);
    EXPECT_EQ(entry::music_pause_count.get(), 0);
}

TEST_F(GamePauseTest, SharedScreenPausesOnlyForPlayerZero) {
    entry::local_player_count.set(2);
    pause(1, 1);
    EXPECT_EQ(rd8(entry::pause_slots.addr + 1), 1u);
    EXPECT_EQ(entry::game_paused.get(), 0u);
    pause(1, 0);
    EXPECT_EQ(entry::game_paused.get(), 1u);
    pause(0, 0xFFFFFFFFu);  // clears player 0's request only
    EXPECT_EQ(rd8(entry::pause_slots.addr), 0u);
    EXPECT_EQ(rd8(entry::pause_slots.addr + 1), 1u);
    EXPECT_EQ(entry::game_paused.get(), 0u);
}

TEST_F(GamePauseTest, ClockLockRefusesPausesButNotResumes) {
    pause(1, 0);
    entry::paused.set(1);
    entry::time_scale.set(0.0f);
    pause(0, 0);
    EXPECT_EQ(entry::game_paused.get(), 0u);
    EXPECT_FLOAT_EQ(entry::time_scale.get(), 1.5f);
    pause(1, 0);
    EXPECT_EQ(entry::game_paused.get(), 0u);
    EXPECT_FALSE(ambience_paused());
}

TEST_F(GamePauseTest, FlowVariablesAreRegisteredWithTheirRanges) {
    use_real_heap();
    // The image's names (UTF-16) and help texts.
    const auto name16 = [](u32 at, const char* s) {
        for (u32 i = 0;; ++i) {
            wr16(at + 2 * i, (u8)s[i]);
            if (!s[i]) break;
        }
    };
    name16(entry::flow_var_state_name, "fstate");
    name16(entry::flow_var_message_name, "fmessage");
    name16(entry::flow_var_stats_name, "fstats");
    put_string(entry::flow_var_state_help, "h1");
    put_string(entry::flow_var_message_help, "h2");
    put_string(entry::flow_var_stats_help, "h3");
    entry::console_variables.set(0);
    gcall<entry::gameflow_register_variables>(ctx);
    struct Var {
        u32 value, minimum, maximum;
        bool help, locked;
        bool operator==(const Var&) const = default;
    };
    std::vector<Var> vars;  // in the console's name order
    for (u32 v = entry::console_variables.get(); v != 0; v = get(v, cvar::next))
        vars.push_back({get(v, cvar::value), get(v, cvar::minimum), get(v, cvar::maximum), get(v, cvar::help) != 0,
                        get(v, cvar::locked) != 0});
    ASSERT_EQ(vars.size(), 3u);
    EXPECT_EQ(vars[0], (Var{entry::flow_message_id.addr, 0x80000000u, 0x7FFFFFFFu, true, true}));
    EXPECT_EQ(vars[1], (Var{entry::flow_state.addr, 0u, 0x7FFFFFFFu, true, true}));
    EXPECT_EQ(vars[2].value, entry::flow_stats_visible.addr);
    EXPECT_TRUE(vars[2].help);
    EXPECT_FALSE(vars[2].locked);
}
}  // namespace

}  // namespace flow_game_pause_test
