// The match music: the mood from the scores against the limit (a table, the limit 0 included),
// the hold time a change adds and the mood kept while it runs, the game type without music, the
// end-of-round request made once however long the round stays over, and each mood's track of
// the two sets and the round's end tracks as the music director receives them.
#include <gtest/gtest.h>
#include <utility>
#include "game/objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/campaign/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/players/entries.h"
#include "game/session/host/entries.h"
#include "game/sound/entries.h"
#include "game/sound/music/entries.h"
#include "game/sound/music/music.h"
#include "game/players/local_controller.h"
#include "game/players/player_replica.h"
#include "game/objects/objects.h"
#include "game/session/snapshot/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/image_table.h"
#include "game/toolkit/image_cases.h"
#include "game/toolkit/image_routines.h"
#include "runtime/core/loader.h"
#include <cstring>
#include <iterator>
#include <string>

namespace players_controller_music_unit_test {
namespace {
constexpr u32 C = 0x09000000u;

// The track choice as each compiler built it (image/music.c): mode word 0 plays the second set,
// mode word 1 the first.
struct MusicBuild {
    const char* compiler;
    u32 gp, text_at;
    const u32* text;
    u32 text_words, cases_at;
    const u32* cases;
    u32 cases_words;
};
#define MUSIC_BUILD(name, ns) \
    MusicBuild { name, ns::music_gp, ns::music_text_at, ns::music_text, (u32)std::size(ns::music_text), ns::music_cases_at, ns::music_cases, (u32)std::size(ns::music_cases) }
namespace clang_music {
#include "tests/players/image/music_bytes.inc"
}
namespace gcc_music {
#include "tests/players/image/music_gcc_bytes.inc"
}
const MusicBuild MUSIC_BUILDS[] = {MUSIC_BUILD("Clang", clang_music), MUSIC_BUILD("Gcc", gcc_music)};
#undef MUSIC_BUILD

class ControllerMusic : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        fatal_throw_install();
        guest_fill(C, 0, lpc::size);
        set(C, lpc::id, 999u);  // no player replica: its flag is never set
        set(C, lpc::team, 1u);
        // The image's thresholds: both below 0.3 is mood 0, a lead within (-0.1, 0.1) is a close
        // race, 0.7 is the high mark; a change holds for 2 seconds.
        entry::music_even_fraction.set(0.5f);
        entry::music_low.set(0.3f);
        entry::music_close_low.set(-0.1f);
        entry::music_close_high.set(0.1f);
        entry::music_lead.set(0.7f);
        entry::music_hold.set(2.0f);
        entry::game_delta.set(0.5f);
        entry::local_player_count.set(1);  // scores come from the local halfwords
        entry::global_mode_word.set(2);    // no track set: the mood alone is tested
        entry::session_state.set(2);
    }
    static void scores(i16 s0, i16 s1, i16 limit) {
        wr16(entry::side_scores_local, (u16)s0);
        wr16(entry::side_scores_local + 2, (u16)s1);
        entry::game_type_limit_shared.set(limit);
    }
    void step() { gcall<entry::controller_music_step>(ctx, C); }
    // Every track a set of the music table (built director), so the set last asked for names the
    // track: the sets are numbered as in `kTracks`.
    static constexpr u32 kTracks[] = {0x25DC810Cu, 0x24DB2FB8u, 0x254C601Fu, 0x24DB2D60u, 0x254C5DC7u, 0x32C4E113u,  // set A
                                      0xA9B12BE5u, 0xA99C3B89u, 0xA8CAAC76u, 0xA99C3931u, 0xA8CAAA1Eu, 0xECB2F71Au,  // set B
                                      0x1AF5AA12u, 0x002FD71Eu,                                                // won, lost
                                      0x24DB2E3Bu, 0x254C5EA2u, 0xA99C3A0Cu, 0xA8CAAAF9u};                    // mood 6
    // The table is the music file's (its statics run), its records from the table's own allocation.
    void music_table() {
        constexpr u32 N = sizeof kTracks / sizeof kTracks[0];
        use_real_heap();
        gcall<entry::music_static_init_ctor>(ctx);
        gcall<entry::music_set_table_alloc>(ctx, u32{entry::music_set_table}, N);
        const u32 records = get(entry::music_set_table, msettable::records);
        for (u32 i = 0; i < N; ++i) {
            const u32 r = records + mset::size * i;
            guest_fill(r + 12, 0, mset::size - 12);
            set(r, mset::id, kTracks[i]);
            set(r, mset::initial_state, 4);
        }
        entry::music_current_set.set(-1);
    }
};

TEST_F(ControllerMusic, ScoresGiveTheMood) {
    entry::hub_active.set(1);
    struct Case {
        i16 s0, s1, limit;
        u32 mood;
    };
    const Case cases[] = {
        {1, 2, 10, 0},   // both below the low mark
        {5, 5, 10, 5},   // level: a close race
        {6, 2, 10, 1},   // team 0 ahead, below the lead mark
        {8, 2, 10, 3},   // team 0 ahead at or above it
        {2, 6, 10, 2},   // team 1 ahead
        {2, 8, 10, 4},
        {8, 8, 10, 5},   // level and high: still the close race band
        {0, 0, 0, 5},    // no limit: both fractions the image's constant (0.5), a close race
    };
    for (const Case& c : cases) {
        scores(c.s0, c.s1, c.limit);
        set(C, lpc::mood_hold, 0.0f);
        set(C, lpc::mood, 9u);
        step();
        EXPECT_EQ(get(C, lpc::mood), c.mood) << c.s0 << ":" << c.s1 << "/" << c.limit;
    }
    // Level and high, with a band that excludes a lead of 0: mood 4, never 1 or 3.
    entry::music_close_low.set(0.05f);
    scores(8, 8, 10);
    set(C, lpc::mood_hold, 0.0f);
    step();
    EXPECT_EQ(get(C, lpc::mood), 4u);
    // No limit with an image constant below the low mark: mood 0.
    entry::music_even_fraction.set(0.1f);
    scores(9, 0, 0);
    set(C, lpc::mood_hold, 0.0f);
    step();
    EXPECT_EQ(get(C, lpc::mood), 0u);
}

TEST_F(ControllerMusic, AChangeHoldsTheMood) {
    entry::hub_active.set(1);
    scores(8, 2, 10);
    step();
    EXPECT_EQ(get(C, lpc::mood), 3u);
    EXPECT_EQ(get(C, lpc::mood_hold), 1.5f) << "the hold added once, then one frame off";
    scores(2, 8, 10);
    for (const float left : {1.0f, 0.5f, 0.0f}) {
        step();
        EXPECT_EQ(get(C, lpc::mood), 3u) << "kept while the hold runs";
        EXPECT_EQ(get(C, lpc::mood_hold), left);
    }
    step();  // the hold is 0: the scores are read again
    EXPECT_EQ(get(C, lpc::mood), 4u);
    EXPECT_EQ(get(C, lpc::mood_hold), 1.5f);
    // Game type 5 plays no match music: nothing moves.
    entry::game_type.set(5);
    scores(8, 2, 10);
    set(C, lpc::mood_hold, 0.0f);
    step();
    EXPECT_EQ(get(C, lpc::mood), 4u);
    EXPECT_EQ(get(C, lpc::mood_hold), 0.0f);
}

TEST_F(ControllerMusic, TheRoundEndIsAskedForOnce) {
    entry::session_state.set(4);
    entry::round_winner.set(1);
    for (int i = 0; i < 3; ++i) {
        step();
        EXPECT_EQ(entry::round_end_music_sent.get(), 1) << i;
    }
    EXPECT_EQ(get(C, lpc::mood), 0u) << "no mood while the round is over";
    // Any step of a running round clears the byte for the next round's end.
    entry::session_state.set(2);
    step();
    EXPECT_EQ(entry::round_end_music_sent.get(), 0);
}

// The round's end and a mode word of no set, seen through the music director: neither reads the
// image's cases.
TEST_F(ControllerMusic, TheRoundsEndAndAModeWordOfNoSetNeedNoImage) {
    music_table();
    entry::hub_active.set(1);
    entry::global_mode_word.set(2);
    scores(8, 2, 10);
    entry::music_requested_set.set(-1);
    step();
    EXPECT_EQ(entry::music_requested_set.get(), -1) << "any other mode word: no track";
    // The round's end: the winning team's slot hears the victory track, the other the defeat.
    entry::session_state.set(4);
    for (const auto& [winner, track] : {std::pair{1u, 12}, std::pair{0u, 13}}) {
        entry::round_winner.set(winner);
        entry::round_end_music_sent.set(0);
        entry::music_requested_set.set(-1);
        step();
        EXPECT_EQ(entry::music_requested_set.get(), track) << winner;
    }
}

// A mode word's track set without the image's cases to read stops, naming the table and why.
TEST_F(ControllerMusic, AModeWordsSetWithoutTheImageStops) {
    music_table();
    entry::global_mode_word.set(0);
    scores(1, 2, 10);
    EXPECT_EQ(fatal_message_of([&] { step(); }),
              image_case_fatal(entry::music_mood_cases_0, "music_mood_cases_0", 0, "controller_music_step"));
    EXPECT_TRUE(log_contains("controller_music_step: the track set of mode word 0 is not read from the image's code: word 0 of the "
                             "table at 0x08C07F00: no image was accepted"))
        << testing::PrintToString(log_lines());
}

// The tests over the image's track choice run on clang's build and on GCC's.
class MusicImage : public ControllerMusic, public testing::WithParamInterface<const MusicBuild*> {
protected:
    const MusicBuild& build_ = *GetParam();
    TempDir image_dir_;
    // A test image the loader accepts: the routine at its entry and, with `tables`, both tables;
    // with `crossed`, the second word of each table holds the other's.
    void load_image(bool tables, bool crossed = false) {
        EbootBuilder b;
        b.gp = build_.gp;
        const auto add = [&](const char* section, u32 at, const u32* words, u32 count) {
            b.add_words_section(section, at, at + 4 * count, {{at, words, count}});
        };
        add(".text", build_.text_at, build_.text, build_.text_words);
        std::vector<u32> cases(build_.cases, build_.cases + build_.cases_words);
        if (crossed) std::swap(cases[1], cases[8]);
        if (tables) add(".rodata", build_.cases_at, cases.data(), (u32)cases.size());
        const std::string path = image_dir_.file("EBOOT.BIN");
        b.write(path);
        ASSERT_EQ(load_eboot(path.c_str()), 0) << load_eboot_problem();
        game_case_tables_mark();  // as the start-up does
    }
};
INSTANTIATE_TEST_SUITE_P(Compilers, MusicImage, testing::Values(&MUSIC_BUILDS[0], &MUSIC_BUILDS[1]),
                         [](const testing::TestParamInfo<const MusicBuild*>& i) { return std::string(i.param->compiler); });

// Each mood's track of the set the image's table gives the mode word: this image's mode word 0
// plays the second set and mode word 1 the first.
TEST_P(MusicImage, EachMoodAsksForTheTrackOfTheSetTheImagesTableGives) {
    load_image(true);
    music_table();
    entry::hub_active.set(1);
    struct Case {
        i32 mode;
        i16 s0, s1;
        i32 track;  // index into kTracks
    };
    const Case cases[] = {
        {1, 1, 2, 0}, {1, 6, 2, 1}, {1, 2, 6, 2}, {1, 8, 2, 3}, {1, 2, 8, 4}, {1, 5, 5, 5},
        {0, 1, 2, 6}, {0, 6, 2, 7}, {0, 2, 6, 8}, {0, 8, 2, 9}, {0, 2, 8, 10}, {0, 5, 5, 11},
    };
    for (const Case& c : cases) {
        entry::global_mode_word.set(c.mode);
        scores(c.s0, c.s1, 10);
        set(C, lpc::mood_hold, 0.0f);
        entry::music_requested_set.set(-1);
        const std::string m = fatal_message_of([&] { step(); });
        EXPECT_EQ(m, "") << testing::PrintToString(log_lines());
        EXPECT_EQ(entry::music_requested_set.get(), c.track) << c.mode << " " << c.s0 << ":" << c.s1;
    }
}

// An image whose routine holds no tables at their places: the set is not read, and the step stops.
TEST_P(MusicImage, NoTableWhereTheImageKeepsItStops) {
    load_image(false);
    music_table();
    entry::global_mode_word.set(1);
    scores(1, 2, 10);
    EXPECT_EQ(fatal_message_of([&] { step(); }),
              image_case_fatal(entry::music_mood_cases_1, "music_mood_cases_1", 0, "controller_music_step"));
    EXPECT_TRUE(log_contains("controller_music_step: the track set of mode word 1 is not read from the image's code: word 0 of the "
                             "table at 0x08C07EE4: the image holds no table at 0x08C07EE4"))
        << testing::PrintToString(log_lines());
}

// Tables whose cases request tracks of both sets settle no set: the step stops, naming why. A
// reader that wants every way of a case refuses a routine whose other switch's ways it cannot keep.
TEST_P(MusicImage, CasesOfBothSetsOrWaysNotKeptSettleNothing) {
    load_image(true, true);
    music_table();
    entry::global_mode_word.set(1);
    scores(1, 2, 10);
    EXPECT_EQ(fatal_message_of([&] { step(); }),
              image_case_fatal(entry::music_mood_cases_1, "music_mood_cases_1", 1, "controller_music_step"));
    EXPECT_TRUE(log_contains("controller_music_step: the track set of mode word 1 is not read from the image's code: the table at "
                             "0x08C07EE4 requests tracks of both sets"))
        << testing::PrintToString(log_lines());
    load_image(true);
    ImageCaseCalls calls;
    std::string why;
    EXPECT_FALSE(image_case_calls(build_.text_at, image_routine_end(build_.text_at), entry::music_mood_cases_0,
                                  rd32(entry::music_mood_cases_0), &calls, &why));
    EXPECT_NE(why.find("(another switch's) are not kept"), std::string::npos) << why;
}

// The player replica's flag gives mood 6 (not in game type 4), whose track follows the slot's side
// in the first set and its team code in the second.
TEST_P(MusicImage, TheReplicaFlagGivesMoodSix) {
    load_image(true);
    music_table();
    gcall<entry::engine_pools_init>(ctx);
    gcall<entry::player_replica_statics_ctor>(ctx);
    constexpr u32 R = 0x09200000u;  // a replica as the table holds it: its id and state flags
    put_word(entry::player_replica_vtable - 12, prep::VBASE);
    guest_fill(R, 0, prep::VBASE + 20);
    set(R, prep::vtable, u32{entry::player_replica_vtable});
    set(R + prep::VBASE, oroot::id, 300u);
    set(R, prep::state_flags, prep::S_ENTITY_FLAG);
    gcall<entry::id_table_add_vbase12_p>(ctx, u32{entry::player_replica_table}, R);
    set(C, lpc::id, 300u);
    entry::hub_active.set(1);
    scores(1, 2, 10);  // mood 0 by the scores
    struct Case {
        i32 mode, game_type;
        u32 team;
        u32 mood;
        i32 track;
    };
    const Case cases[] = {
        {1, 0, 0, 6, 14}, {1, 0, 1, 6, 15}, {1, 0, 3, 6, 15}, {1, 0, 4, 6, -1},  // by side; team 4 has none
        {0, 0, 0, 6, 16}, {0, 0, 1, 6, 17}, {0, 0, 2, 6, -1},                    // by team code
        {1, 4, 1, 0, 0},                                                        // game type 4: the scores
    };
    for (const Case& c : cases) {
        entry::global_mode_word.set(c.mode);
        entry::game_type.set(c.game_type);
        set(C, lpc::team, c.team);
        set(C, lpc::mood_hold, 0.0f);
        entry::music_requested_set.set(-1);
        step();
        EXPECT_EQ(get(C, lpc::mood), c.mood) << c.mode << " " << c.game_type << " " << c.team;
        EXPECT_EQ(entry::music_requested_set.get(), c.track) << c.mode << " " << c.game_type << " " << c.team;
    }
    gcall<entry::player_replica_statics_dtor>(ctx);
}

}  // namespace
}  // namespace players_controller_music_unit_test
