// Game pause: per-player requests, the clock scale and sound calls, the clock lock; and the
// flow's console variables.
#include <gtest/gtest.h>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/session/entries.h"
#include "game/sound/entries.h"
#include "game/sound/music/entries.h"
#include "game/sound/music/music.h"
#include "tests/support/guest_fixture.h"

namespace flow_game_pause_test {

namespace {
std::vector<u32> g_sound;  // 1 pause, 3 resume
constexpr u32 DECKS = 0x09100000u;  // the two music decks the sound start-up makes, idle

class GamePauseTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        g_sound.clear();
        register_double(entry::sound_pause_all, [](CpuContext&, u32) { g_sound.push_back(1); });
        register_double(entry::sound_resume_all, [](CpuContext&, u32) { g_sound.push_back(3); });
        for (u32 d = 0; d < 2; ++d) set(DECKS + mdeck::size * d, mdeck::stream, mdeck::NO_STREAM);
        entry::music_decks.set(DECKS);
        entry::time_scale.set(1.5f);
        entry::local_player_count.set(1);
    }
    void pause(u32 p, u32 slot, u32 hold = 0) { gcall<entry::game_pause_set>(ctx, p, slot, hold); }
};

TEST_F(GamePauseTest, PauseAndResumeOnceEach) {
    // A pause that holds the music takes one music pause level and pauses the decks at once.
    pause(1, 0, 1);
    pause(1, 0, 1);
    EXPECT_EQ(entry::game_paused.get(), 1u);
    EXPECT_EQ(entry::time_scale.get(), 0.0f);
    EXPECT_EQ(entry::music_pause_count.get(), 1);
    EXPECT_EQ(get(DECKS, mdeck::state), mdeck::PAUSED);
    pause(0, 0xFFFFFFFFu);
    pause(0, 0xFFFFFFFFu);
    EXPECT_EQ(entry::game_paused.get(), 0u);
    EXPECT_FLOAT_EQ(entry::time_scale.get(), 1.5f);
    EXPECT_EQ(g_sound, (std::vector<u32>{1, 3}));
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
    g_sound.clear();
    pause(1, 0);
    EXPECT_EQ(entry::game_paused.get(), 0u);
    EXPECT_TRUE(g_sound.empty());
}

TEST_F(GamePauseTest, FlowVariablesAreRegisteredWithTheirRanges) {
    struct Reg {
        u32 name, addr, lo, hi;
    };
    static std::vector<Reg> regs;
    static u32 helps = 0, flags = 0;
    regs.clear();
    helps = flags = 0;
    register_double(entry::console_add_int, [](CpuContext& c, u32) { regs.push_back({c.a0(), c.a1(), c.a2(), c.a3()}); });
    register_double(entry::console_add_bool, [](CpuContext& c, u32) { regs.push_back({c.a0(), c.a1(), 0, 0}); });
    register_double(entry::console_set_help, [](CpuContext&, u32) { ++helps; });
    register_double(entry::console_set_flag, [](CpuContext&, u32) { ++flags; });
    gcall<entry::gameflow_register_variables>(ctx);
    ASSERT_EQ(regs.size(), 3u);
    EXPECT_EQ(regs[0].name, entry::flow_var_state_name);
    EXPECT_EQ(regs[0].addr, entry::flow_state.addr);
    EXPECT_EQ(regs[0].hi, 0x7FFFFFFFu);
    EXPECT_EQ(regs[1].lo, 0x80000000u);
    EXPECT_EQ(regs[2].addr, entry::flow_stats_visible.addr);
    EXPECT_EQ(helps, 3u);
    EXPECT_EQ(flags, 2u);
}
}  // namespace

}  // namespace flow_game_pause_test
