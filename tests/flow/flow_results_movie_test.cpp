// The movie interlude (movie_show) around the real player and a real movie made by ffmpeg, served
// from the disc tree with or without its resource file: what the player is handed, read in the
// player record at its stream registration. The interlude's own checks (hub gate, time scale,
// blank frames, sound holds, disc questions, the story step's movie) are in
// flow_results_unit_test.cpp, over a player that finds no movie in its file.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/campaign/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/platform/entries.h"
#include "game/resources/entries.h"
#include "game/sound/ambience_deck.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/music/entries.h"
#include "game/sound/music/music.h"
#include "game/text/entries.h"
#include "tests/platform/movie_playback.h"
#include "tests/render/mode_case_tables.h"
#include "tests/resources/idle_loader.h"
#include "tests/support/guest_fixture.h"

namespace flow_flow_results_movie_test {
namespace {
using movie_playback::AtPlay;
using movie_playback::g;
using movie_playback::Registration;
constexpr u32 SUFFIX = 0x08A10000u, BASES = 0x08A10100u;  // the language suffix text, the base names
constexpr u32 DECKS = 0x08A11000u;                         // the two music decks, idle
constexpr u32 HANDLE_FN = 0x08910800u;                     // the stream classes' handle accessor (slot 7)
constexpr int kFrames = 3;

class ResultsMovieTest : public FileLayerFixture {
protected:
    void SetUp() override {
        FileLayerFixture::SetUp();
        movie_playback::imports_put();
        movie_playback::image_put();
        render_test::mode_case_tables_put();
        loader_test::idle_loader_put([this](u32 at, GuestFn fn) { register_double(at, fn); }, HANDLE_FN);
        movie_playback::sound_decks_idle(DECKS);
        // Stand-ins for the image's name formats and suffix texts; language 0, whose own files
        // the disc lacks.
        put_string(entry::movie_name_format_lang, "%s%s");
        put_string(entry::movie_name_format_plain, "%s");
        put_string(entry::movie_resource_format, "%s.RES");
        put_string(SUFFIX, "FR_");
        for (u32 lang = 0; lang <= 12; ++lang) put_word(entry::language_suffix_table + 4 * lang, SUFFIX);
        entry::language_index.set(0);
        entry::movie_sound_level.set(0.5f);
        entry::movie_sound_factor.set(3.0f);
        entry::movie_time_scale.set(1.0f);
        entry::hub_active.set(0);
        entry::paused.set(0);
        entry::screen_width.set(480);
        entry::screen_height.set(272);
    }
    void TearDown() override {
        mpeg_reset();
        FileLayerFixture::TearDown();
    }
};

struct Case {
    const char* what;
    u32 base;  // INTRO has its resource file on the disc, OUTRO not
    u32 load;
    bool overlay;
};
const Case kCases[] = {
    {"plain", 0, 0, false},
    {"resource file present", 0, 1, true},
    {"resource file missing", 1, 1, false},
};
struct Seen {
    std::vector<std::string> opened;
    std::vector<Registration> registered;
    std::vector<AtPlay> plays;
    u32 pictures = 0;
    float scale_after = 0;
    i32 subtitles_after = 0;
    size_t blocks_before = 0, blocks_after = 0;
};
std::vector<Seen> g_seen;

void show_main(CpuContext& ctx, u32) {
    movie_playback::start(ctx);
    for (const Case& c : kCases) {
        Seen s;
        g.opened.clear();
        g.registered.clear();
        g.plays.clear();
        g.pictures = 0;
        entry::time_scale.set(0.5f);
        entry::subtitle_count.set(3);  // lines of an earlier movie, without a table
        entry::subtitle_table.set(0);
        s.blocks_before = heap_live_blocks().size();
        gcall<entry::movie_show>(ctx, BASES + 0x20 * c.base, c.load, 1u, 0.75f);
        s.blocks_after = heap_live_blocks().size();
        s.opened = g.opened;
        s.registered = g.registered;
        s.plays = g.plays;
        s.pictures = g.pictures;
        s.scale_after = entry::time_scale.get();
        s.subtitles_after = entry::subtitle_count.get();
        g_seen.push_back(s);
    }
}

TEST_F(ResultsMovieTest, ThePlayerGetsTheFrameOverlayOnlyWithTheResourceFile) {
    const std::vector<u8> movie = movie_playback::movie_file(kFrames, 1, 1);
    const std::vector<u8> resource = {'B', 'r', 'a', 's', 's', 'D', 'a', 't', 0, 0, 0, 0};
    serve({{"INTRO", movie}, {"INTRO.RES", resource}, {"OUTRO", movie}});
    put_string(BASES, "INTRO");
    put_string(BASES + 0x20, "OUTRO");
    g_seen.clear();
    run_main(show_main);
    EXPECT_EQ(fatal_message, "");
    ASSERT_EQ(g_seen.size(), std::size(kCases));
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        const Seen& s = g_seen[i];
        SCOPED_TRACE(c.what);
        const std::string file = c.base == 0 ? "INTRO" : "OUTRO";
        // The resource file is read before the movie only when it is wanted and on the disc.
        std::vector<std::string> opened;
        if (c.overlay) opened.push_back(file + ".RES");
        opened.push_back(file);
        EXPECT_EQ(s.opened, opened);
        // The plain file with language 0's streams, the frame overlay exactly when the resource
        // file was loaded, the interlude's skip time and the movie's sound value.
        EXPECT_EQ(s.registered, (std::vector<Registration>{{movie_playback::STREAM_VIDEO, 0}, {movie_playback::STREAM_SOUND, 0}}));
        ASSERT_EQ(s.plays.size(), 1u);
        EXPECT_EQ(s.plays[0].file, file);
        EXPECT_EQ(s.plays[0].overlay, c.overlay ? u32{entry::movie_frame_overlay.addr} : 0u);
        EXPECT_FLOAT_EQ(s.plays[0].skip_seconds, 0.75f);
        EXPECT_FLOAT_EQ(s.plays[0].sound_value, 1.5f);
        // The movie played to its end (its overlay, when it has one, drew no line: the resource
        // file has no subtitles), and the interlude gave everything back.
        EXPECT_EQ(s.pictures, (u32)kFrames);
        EXPECT_EQ(s.subtitles_after, c.overlay ? 0 : 3);
        EXPECT_FLOAT_EQ(s.scale_after, 0.5f);
        EXPECT_EQ(s.blocks_after, s.blocks_before);
    }
    EXPECT_EQ(entry::sound_movie_suspend_count.get(), 0);
    EXPECT_EQ(entry::music_pause_count.get(), 0);
    EXPECT_EQ(entry::load_depth.get(), 0);
}
}  // namespace
}  // namespace flow_flow_results_movie_test
