// Movies by base name and the object's movie trigger, played by the real player: a movie made by
// ffmpeg, served from the disc tree under each case's file names, the disc indexed by the device's
// own start-up. What the player was handed is read where the player hands it on: the file at its
// open, the streams at sceMpegRegistStream, and the overlay routine, skip time and sound value in
// the player record handed in there, with the game's state while the movie plays.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/campaign/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/sound/manager/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/platform/entries.h"
#include "game/resources/entries.h"
#include "game/sound/ambience_deck.h"
#include "game/sound/entries.h"
#include "game/sound/music/entries.h"
#include "game/sound/music/music.h"
#include "game/text/entries.h"
#include "tests/platform/movie_playback.h"
#include "tests/render/mode_case_tables.h"
#include "tests/resources/idle_loader.h"
#include "tests/support/guest_fixture.h"

namespace platform_movie_by_name_test {
namespace {
using movie_playback::AtPlay;
using movie_playback::g;
using movie_playback::Registration;
constexpr u32 STREAMS = 5;  // video and sound streams each movie file lists
constexpr u32 SUFFIX = 0x08A10000u, BASES = 0x08A10100u;  // the language suffix text, the base names
constexpr u32 DECKS = 0x08A11000u;                         // the two music decks, idle
constexpr u32 OBJ = 0x08A12000u;                           // the object of the trigger
constexpr u32 HANDLE_FN = 0x08910800u;                     // the stream classes' handle accessor (slot 7)

class MovieByNameTest : public FileLayerFixture {
protected:
    void SetUp() override {
        FileLayerFixture::SetUp();
        movie_playback::imports_put();
        movie_playback::image_put();
        // Stand-ins for the image's name formats and suffix texts: every language's entry names
        // the same suffix here.
        put_string(entry::movie_name_format_lang, "%s%s");
        put_string(entry::movie_name_format_plain, "%s");
        put_string(SUFFIX, "FR_");
        for (u32 lang = 0; lang <= 12; ++lang) put_word(entry::language_suffix_table + 4 * lang, SUFFIX);
        entry::movie_sound_level.set(0.5f);
        entry::movie_sound_factor.set(3.0f);
    }
    void TearDown() override {
        mpeg_reset();
        FileLayerFixture::TearDown();
    }
    // The base name `i` (0..3) as a guest text.
    static u32 base(u32 i) { return BASES + 0x20 * i; }
    // Every file in `names` holds the same short movie.
    void serve_movies(const std::vector<std::string>& names, const std::vector<std::pair<std::string, std::vector<u8>>>& more = {}) {
        const std::vector<u8> movie = movie_playback::movie_file(3, STREAMS, STREAMS);
        std::vector<std::pair<std::string, std::vector<u8>>> files = more;
        for (const std::string& n : names) files.push_back({n, movie});
        serve(files);
    }
};

struct ByNameCase {
    u32 base, lang, overlay;
    std::string opened;  // empty: nothing plays
    u32 streams;         // the sound and picture stream asked for
};
// INTRO has the language's own file (FR_INTRO), OUTRO only the plain one, NONE nothing.
const ByNameCase kByName[] = {
    {0, 2, 1, "FR_INTRO", 0}, {1, 2, 0, "OUTRO", 2}, {1, 4, 0, "OUTRO", 4},
    {1, 5, 0, "OUTRO", 0},    {1, 0, 0, "OUTRO", 0}, {2, 1, 0, "", 0},
};
struct ByNameSeen {
    std::vector<std::string> opened;
    std::vector<Registration> registered;
    std::vector<AtPlay> plays;
    size_t blocks_before = 0, blocks_after = 0;
};
std::vector<ByNameSeen> g_by_name;

void by_name_main(CpuContext& ctx, u32) {
    movie_playback::start(ctx);
    for (const ByNameCase& c : kByName) {
        g.opened.clear();
        g.registered.clear();
        g.plays.clear();
        ByNameSeen seen;
        entry::language_index.set(c.lang);
        seen.blocks_before = heap_live_blocks().size();
        ctx.setf(12, 1.25f);
        gcall<entry::movie_play_by_name>(ctx, BASES + 0x20 * c.base, c.overlay | 0x100u, 0x305u, 1.25f);
        seen.blocks_after = heap_live_blocks().size();
        seen.opened = g.opened;
        seen.registered = g.registered;
        seen.plays = g.plays;
        g_by_name.push_back(seen);
    }
}

TEST_F(MovieByNameTest, PrefersTheLanguageFileAndElseTheLanguageStreams) {
    serve_movies({"FR_INTRO", "INTRO", "OUTRO"});
    const char* bases[] = {"INTRO", "OUTRO", "NONE"};
    for (u32 i = 0; i < 3; ++i) put_string(base(i), bases[i]);
    g_by_name.clear();
    run_main(by_name_main);
    EXPECT_EQ(fatal_message, "");
    ASSERT_EQ(g_by_name.size(), std::size(kByName));
    const u32 hook = entry::movie_frame_overlay.addr;
    for (size_t i = 0; i < std::size(kByName); ++i) {
        const ByNameCase& c = kByName[i];
        const ByNameSeen& s = g_by_name[i];
        SCOPED_TRACE(std::string(bases[c.base]) + " language " + std::to_string(c.lang));
        if (c.opened.empty()) {
            EXPECT_TRUE(s.opened.empty());
            EXPECT_TRUE(s.registered.empty());
        } else {
            // The chosen file is the one opened; its picture stream and then its sound stream are
            // the language's (0 for a language file and for languages past 4).
            EXPECT_EQ(s.opened, std::vector<std::string>{c.opened});
            EXPECT_EQ(s.registered, (std::vector<Registration>{{movie_playback::STREAM_VIDEO, c.streams},
                                                               {movie_playback::STREAM_SOUND, c.streams}}));
            ASSERT_EQ(s.plays.size(), 1u);
            EXPECT_EQ(s.plays[0].file, c.opened);
            EXPECT_EQ(s.plays[0].overlay, c.overlay ? hook : 0u);
            EXPECT_FLOAT_EQ(s.plays[0].skip_seconds, 1.25f);
            EXPECT_FLOAT_EQ(s.plays[0].sound_value, 1.5f) << "the sound level times its factor";
        }
        EXPECT_EQ(s.blocks_after, s.blocks_before) << "the name buffer is freed";
    }
}

// The trigger's interlude around the real player: the render device started as the game starts it
// (the interlude's blank frames go out through it), the sound's decks idle as its start-up leaves
// them, the resource loader idle, and the movie's resource file read by the real loader when the
// trigger asks for it and the disc holds it.
class MovieTriggerTest : public MovieByNameTest {
protected:
    void SetUp() override {
        MovieByNameTest::SetUp();
        render_test::mode_case_tables_put();
        loader_test::idle_loader_put([this](u32 at, GuestFn fn) { register_double(at, fn); }, HANDLE_FN);
        movie_playback::sound_decks_idle(DECKS);
        put_string(entry::movie_resource_format, "%s.RES");
        entry::movie_time_scale.set(1.0f);
        entry::language_index.set(0);
        entry::hub_active.set(0);
        entry::paused.set(0);
    }
};

struct TriggerCase {
    u8 trigger_byte;
    u32 base;     // INTRO has its resource file on the disc, OUTRO not
    bool loaded;  // the resource file was read, and the movie's subtitles let go after it
};
// Set, the object's movie plays after the interlude's three blank frames, with the trigger's
// delay as the skip time; the language file is missing, so the plain one with language 0's
// streams. A trigger byte asks for the movie's resource file: when the disc holds it, it is loaded
// and the movie plays with the frame overlay.
const TriggerCase kTrigger[] = {{6, 0, true}, {6, 1, false}, {0, 0, false}};
struct TriggerSeen {
    std::vector<std::string> opened_unset, opened;
    u32 lists_unset = 0, lists_before = 0;
    std::vector<AtPlay> plays;
    float scale_after = 0;
    i32 subtitles_after = 0, suspends_after = 0, suspended_after = 0, music_held_after = 0;
    size_t blocks_before = 0, blocks_after = 0;
};
std::vector<TriggerSeen> g_trigger;

void trigger_main(CpuContext& ctx, u32) {
    movie_playback::start(ctx);
    for (const TriggerCase& c : kTrigger) {
        TriggerSeen s;
        g.opened.clear();
        g.plays.clear();
        entry::subtitle_count.set(3);  // lines of an earlier movie, without a table
        entry::subtitle_table.set(0);
        entry::movie_trigger_byte.set(c.trigger_byte);
        entry::movie_trigger_delay.set(2.0f);
        entry::time_scale.set(0.5f);
        s.blocks_before = heap_live_blocks().size();
        wr32(OBJ + 68, BASES + 0x20 * c.base);
        wr32(OBJ + 80, 0xFFEF);
        s.lists_before = g.lists_sent;
        gcall<entry::object_movie_trigger>(ctx, OBJ);
        s.opened_unset = g.opened;
        s.lists_unset = g.lists_sent - s.lists_before;
        wr32(OBJ + 80, 0x10);
        s.lists_before = g.lists_sent;
        gcall<entry::object_movie_trigger>(ctx, OBJ);
        s.opened = g.opened;
        s.plays = g.plays;
        s.scale_after = entry::time_scale.get();
        s.subtitles_after = entry::subtitle_count.get();
        s.suspends_after = entry::sound_movie_suspend_count.get();
        s.suspended_after = entry::sound_suspended.get();
        s.music_held_after = entry::music_pause_count.get();
        s.blocks_after = heap_live_blocks().size();
        g_trigger.push_back(s);
    }
}

TEST_F(MovieTriggerTest, TheObjectsMoviePlaysOnceItsFlagIsSet) {
    // A resource file with no chunk: its signature and the end word.
    const std::vector<u8> resource = {'B', 'r', 'a', 's', 's', 'D', 'a', 't', 0, 0, 0, 0};
    serve_movies({"INTRO", "OUTRO"}, {{"INTRO.RES", resource}});
    put_string(base(0), "INTRO");
    put_string(base(1), "OUTRO");
    g_trigger.clear();
    run_main(trigger_main);
    EXPECT_EQ(fatal_message, "");
    ASSERT_EQ(g_trigger.size(), std::size(kTrigger));
    for (size_t i = 0; i < std::size(kTrigger); ++i) {
        const TriggerCase& c = kTrigger[i];
        const TriggerSeen& s = g_trigger[i];
        const std::string movie = c.base == 0 ? "INTRO" : "OUTRO";
        SCOPED_TRACE(std::to_string(c.trigger_byte) + " " + movie);
        EXPECT_TRUE(s.opened_unset.empty()) << "flag unset: nothing opened";
        EXPECT_EQ(s.lists_unset, 0u) << "no interlude, no blank frame";
        // The resource file is read (opened) before the movie, when it is wanted and there.
        const std::vector<std::string> opened =
            c.loaded ? std::vector<std::string>{movie + ".RES", movie} : std::vector<std::string>{movie};
        EXPECT_EQ(s.opened, opened);
        ASSERT_EQ(s.plays.size(), 1u);
        const AtPlay& p = s.plays[0];
        EXPECT_EQ(p.file, movie);
        EXPECT_EQ(p.overlay, c.loaded ? u32{entry::movie_frame_overlay.addr} : 0u);
        EXPECT_FLOAT_EQ(p.skip_seconds, 2.0f);
        // While it plays: the movie's time scale, the three blank frames sent before it.
        EXPECT_FLOAT_EQ(p.time_scale, 1.0f);
        EXPECT_EQ(p.lists_sent - s.lists_before, 3u);
        // The music is held twice (by the interlude and by its plain sound suspension: paused,
        // not stopped); the sound is suspended twice, by the interlude and by the player.
        EXPECT_EQ(p.music_held, 2);
        EXPECT_EQ(p.movie_suspends, 2);
        EXPECT_EQ(p.sound_suspended, 1) << "the emitter walk stopped";
        EXPECT_EQ(p.music_paused, 1) << "a full suspension would have stopped the music";
        EXPECT_EQ(s.subtitles_after, c.loaded ? 0 : 3);
        EXPECT_FLOAT_EQ(s.scale_after, 0.5f) << "the time scale is back";
        EXPECT_EQ(s.suspends_after, 0);
        EXPECT_EQ(s.suspended_after, 0);
        EXPECT_EQ(s.music_held_after, 0);
        EXPECT_EQ(s.blocks_after, s.blocks_before) << "the name buffers and the file's are freed";
    }
}
}  // namespace
}  // namespace platform_movie_by_name_test
