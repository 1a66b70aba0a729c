// The results state's enter routine (next-round choice per game type, abort and client paths,
// the overlay only with a results time, the story path's save progress) and the movie interlude
// (hub gate, time scale restored, resource file only when present). The movie player runs for
// real and opens its file; the served files hold no movie, so it returns at once (a real movie:
// flow_results_movie_test.cpp).
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/session/host/player_slots.h"
#include "game/frontend/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/platform/entries.h"
#include "game/resources/entries.h"
#include "game/session/entries.h"
#include "game/session/host/entries.h"
#include "game/sound/ambience_deck.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/music/entries.h"
#include "game/sound/music/music.h"
#include "game/campaign/entries.h"
#include "game/teams/turnmode/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/phases/entries.h"
#include "game/text/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/teams/hub/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/widgets/entries.h"
#include "tests/engine/format_tables.h"
#include "tests/engine/stream_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/flow/round_world.h"
#include "tests/platform/memory_file.h"
#include "tests/platform/served_disc_index.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/started_device.h"
#include "tests/support/console_ring.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/screen_slot_probe.h"
#include "tests/support/stub_table.h"
#include "tests/ui/objects/ui_probe.h"
#include "tests/resources/idle_loader.h"
#include "tests/support/image_table.h"
#include "tests/teams/hub_count_rate.h"
#include "tests/support/assumed_a_image_data.h"

namespace flow_flow_results_unit_test {

namespace {
constexpr u32 RECORD = 0x09000000u;
constexpr u32 DECKS = 0x09004000u;  // the two music decks the sound start-up makes, idle
constexpr u32 HANDLE_FN = 0x09F80040u;  // the file stream class's handle slot (+28): hands over to the game's accessor
constexpr u32 RECORD_TYPE = 0x7E5A0001u, RECORD_DEFINITION = 0x7E5A0002u;  // the round record's definition
constexpr u32 NEXT_MODE = 0xA5A617FEu;  // its property naming the next round's mode
constexpr u32 MOVIE_BASE = 0x09000200u, SUFFIX = 0x09000300u;  // a movie's base name, the language suffix

using Trace = std::vector<std::string>;
std::map<std::string, std::string> g_sector_names;  // the served files' sector paths, by the name the game gives
std::vector<std::string> g_opened;                  // the served files the file layer opened

// The game's state when the movie player opened its file: the file it was handed and the streams
// it was asked for (its own records of them), the time scale, the music and sound holds and the
// lists sent so far.
struct AtOpen {
    std::string file;
    u32 audio = 0, video = 0;
    float time_scale = 0;
    i32 music_held = 0, movie_suspends = 0, sound_suspended = 0, music_paused = 0;
    u32 lists_sent = 0;
    u32 progress = 0;  // the save record's story progress word
    i32 top_mode = 0;  // the top mode asked for
};
std::vector<AtOpen> g_player_opens;

class ResultsTest : public render_test::StartedDeviceFixture {
protected:
    void SetUp() override {
        render_test::StartedDeviceFixture::SetUp();
        // Routines not built yet that these paths reach: stood in at their entries, answering 0.
        for (const char* name : {"fx_manager_clear_held", "gameplay_helpers_register_console",
                                       "properties_register_console", "sound_defs_reset_handles"})
            stand_in_placeholder(name, [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        // The image's own data this test does not give, which no rule finds here: stood in, as zeros.
        image_data_stand_in(entry::sound_definition_table);
        image_data_stand_in(entry::hub_view_record_names);
        hub_count_rate_test::hub_count_rate_stand_in();  // and the rate its overviews count at
        // The render device as the start-up leaves it, for the movie interlude's blank frames.
        start_device();
        render_test::mode_case_tables_put();
        // The round's screens reset, the UI's reset and layout and the overlay screen opened run
        // for real, and so do the screen slots' refills: one slot definition of the image, whose
        // key a refill copies into its slot.
        screen_slot_probe::put(
            ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); }, false, {});
        // The results line goes to the real console's ring (the console as its start-up makes it,
        // on the game heap), through the real formatter.
        use_real_heap();
        // The id map's lock asks for the thread: one guest thread, id 1.
        install_more_stubs("ResultsTest", {"sceKernelCreateSema", "sceKernelDeleteSema", "sceKernelWaitSema",
                                           "sceKernelSignalSema", "sceKernelGetThreadId"});
        hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 1; });
        hle_resolve_stubs();
        gcall<entry::console_preinit>(ctx);
        // The end-of-match notice goes out through the network layer's real message pool.
        notice_ = net_message_pool_open(4);
        ASSERT_NE(notice_, 0u);
        set(notice_, netmsg::kind, u16{0});
        format_tables::put();
        console_ring_take();
        // The UI's one entry, as the platform layer makes it at start-up.
        gcall<entry::ui_entries_create>(ctx);
        // Stand-ins for the image's results line formats (their content is not known here, nor
        // the image's float conversion): each prints as itself, so the line tells which was used.
        put_string(entry::results_line_format, "results line");
        put_string(entry::results_line_record_format, "record results line");
        for (u32 d = 0; d < 2; ++d) set(DECKS + mdeck::size * d, mdeck::stream, mdeck::NO_STREAM);
        entry::music_decks.set(DECKS);
        // The ambience decks as the sound start-up leaves them: idle, without a stream.
        for (u32 d = 0; d < sdeck::COUNT; ++d) {
            set(entry::sound_ambience_decks + sdeck::size * d, sdeck::zone, -1);
            set(entry::sound_ambience_decks + sdeck::size * d, sdeck::stream, -1);
        }
        entry::results_display_time.set(8.0f);
        // The round record's definition in the registry names mode 4 for the next round.
        flow_registry::RegistryFile f;
        f.start(1).type(RECORD_TYPE, 1).entry(RECORD_DEFINITION, 1).int_prop(NEXT_MODE, 4);
        flow_registry::load(ctx, f);
        put_word(RECORD + 8, flow_registry::find(ctx, RECORD_TYPE, RECORD_DEFINITION));
        ASSERT_NE(rd32(RECORD + 8), 0u);
        put_word(RECORD + 32, 0xAAAA0000u);
        entry::cfg_sequence_last.set(0xBBBB0000u);
        // The movie by name runs for real: stand-ins for the image's name formats, the story
        // movie's name and every language's suffix; language 0, whose own files the disc lacks.
        put_string(entry::movie_name_format_lang, "%s%s");
        put_string(entry::movie_name_format_plain, "%s");
        put_string(SUFFIX, "FR_");
        for (u32 lang = 0; lang <= 12; ++lang) put_word(entry::language_suffix_table + 4 * lang, SUFFIX);
        entry::language_index.set(0);
        put_string(entry::story_movie_name, "STORY");
        // The movie player runs for real over the served files, none of which is a movie: its
        // lock made by its start-up step, the disc in, and the display's vblank wait of its close.
        install_more_stubs("ResultsTestPlayer", {"sceDisplayWaitVblankStart"});
        hle_resolve_stubs();
        put_string(entry::movie_sema_name, "MovieLock");
        movie_statics_ctor(ctx, 0);
        entry::umd_ready.set(1);
        g_player_opens.clear();
        // The round-wide services the story step's reset meets, each made by its own start-up.
        round_world::start(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); });
    }
    // Whether the end-of-match notice (the settings to adopt, for the peers) went out through
    // the pool since the last look, and came back to it.
    bool notice_sent() {
        const bool sent = get(notice_, netmsg::kind) == ssettings::KIND_ADOPT;
        EXPECT_EQ(net_messages_out(), 0u);
        set(notice_, netmsg::kind, u16{0});
        return sent;
    }
    // A rotation of two entries on the round record, at its first, added by the real rotation
    // (the record's masks offer every mode bit): mode bit 8 of mode word 1 under game type `type`.
    void rotation_put(i32 type) {
        for (const u32 off : {12u, 16u, 24u}) put_word(RECORD + off, 0xFFu);
        for (const u32 off : {20u, 21u}) wr8(RECORD + off, 1);
        entry::rotation_count.set(0);
        for (u32 i = 0; i < 2; ++i) {
            ctx.t0() = 0;  // no slot check first
            ASSERT_EQ(gcall<entry::rotation_add>(ctx, RECORD, (u32)type, 1u, 8u), 1u);
        }
        entry::rotation_index.set(0);
    }
    // What decided the next round: the rotation moved on (and its entry was applied: the round
    // record current again, with the entry's mode bit), the story step's movie (the player opened
    // it), then the notice when it went out.
    Trace choices() {
        Trace t;
        if (entry::rotation_index.get() != 0) {
            t.push_back("rotation_advance");
            EXPECT_EQ(entry::rotation_index.get(), 1u);
            EXPECT_EQ(entry::cfg_record_current.get(), RECORD);
        }
        for (const AtOpen& a : g_player_opens)
            if (a.file == "STORY") t.push_back("story_movie");
        if (notice_sent()) t.push_back("match_end_notice_send");
        return t;
    }
    u32 notice_ = 0;  // the pool's record the notice takes
    // The two layouts the overlay screen loads, each as a page its loader registered (on the
    // heap, with the UI object's class table of the test's image), unless one is there already.
    static constexpr u32 LAYOUT_KEYS[2] = {0xFE24F2FAu, 0x5D30E453u};
    static constexpr u32 PAGE_TABLE = 0x09FC0000u;
    void pages_put() {
        ui_probe::page_table_put(PAGE_TABLE);
        for (const u32 key : LAYOUT_KEYS)
            if (gcall<entry::ui_object_exists>(ctx, key) == 0) ui_probe::loaded_object(ctx, PAGE_TABLE, key, key & 0xFFFFu);
    }
    auto register_fn() {
        return [this](u32 addr, GuestFn fn) { register_double(addr, fn); };
    }
    // The disc as the device's start-up indexes it, holding the files `names` (each a resource
    // file with its signature and no chunk), served from memory under the real file layer. Each
    // open of a served file is noted by its name.
    void disc_serve(const std::vector<std::string>& names) {
        memory_file::install(ctx, register_fn());
        const std::vector<u8> bytes = {'B', 'r', 'a', 's', 's', 'D', 'a', 't', 0, 0, 0, 0};
        std::vector<std::pair<std::string, u32>> files;
        for (const std::string& n : names) files.push_back({n, (u32)bytes.size()});
        served_disc_index::build(ctx, register_fn(), files);
        g_sector_names.clear();
        g_opened.clear();
        for (const std::string& n : names) {
            const std::string sector = served_disc_index::sector_path(ctx, n);
            ASSERT_NE(sector, "");
            memory_file::g_files[sector] = bytes;
            g_sector_names[sector] = n;
        }
        hle_register_name("sceIoOpen", [](CpuContext& c) {
            const std::string path = memory_file::guest_text(c.a0());
            if (g_sector_names.count(path)) g_opened.push_back(g_sector_names[path]);
            // The player's open: movie_play names its file and streams before it opens.
            if (entry::movie_arg_path.get() != 0 && g_sector_names.count(path)) {
                AtOpen a;
                a.file = memory_file::guest_text(entry::movie_arg_path.get());
                if (a.file == g_sector_names[path]) {
                    a.audio = entry::movie_arg_audio.get();
                    a.video = entry::movie_arg_video.get();
                    a.time_scale = entry::time_scale.get();
                    a.music_held = entry::music_pause_count.get();
                    a.movie_suspends = entry::sound_movie_suspend_count.get();
                    a.sound_suspended = entry::sound_suspended.get();
                    a.music_paused = entry::music_decks_paused.get();
                    a.lists_sent = (u32)render_test::started_device_sent_lists().size();
                    a.progress = rd32(entry::save_record + 3112);
                    a.top_mode = entry::top_mode_request.get();
                    g_player_opens.push_back(a);
                }
            }
            memory_file::io_open(c);
        });
        hle_resolve_stubs();
        loader_test::idle_loader_put([this](u32 at, GuestFn fn) { register_double(at, fn); }, HANDLE_FN);
    }
};

TEST_F(ResultsTest, NextRoundChoice) {
    struct Case {
        const char* what;
        i32 game_type;
        u8 by_request, won;
        bool story_record, hosting, abort;
        u8 authority_flag;  // the session's authority flag (the session is networked otherwise)
        Trace choices;
    };
    const Case cases[] = {
        {"other type, played out: rotation", 2, 0, 0, false, true, false, 0, {"rotation_advance", "match_end_notice_send"}},
        {"local type, ended by request, authority: mode select", 0, 1, 0, false, true, false, 1,
         {"mode_flags_set", "match_end_notice_send"}},
        {"local type, ended by request, networked without authority", 0, 1, 0, false, true, false, 0, {"match_end_notice_send"}},
        {"other type, ended by request: authority is only asked for the local type", 2, 1, 0, false, true, false, 1,
         {"match_end_notice_send"}},
        {"story, by request: the record's next mode", 5, 1, 0, false, true, false, 0, {"mode_flags_set", "match_end_notice_send"}},
        {"story, lost: nothing but the notice", 5, 0, 0, false, true, false, 0, {"match_end_notice_send"}},
        {"story, won, other record: rotation", 5, 0, 1, false, true, false, 0, {"rotation_advance", "match_end_notice_send"}},
        {"aborted on the host: only the notice", 2, 0, 0, false, true, true, 0, {"match_end_notice_send"}},
        {"client: nothing", 2, 0, 0, false, false, true, 0, {}},
        // Last: the disc it serves (the story movie) holds none of the overlay's layout files.
        {"story, won, last record: story step", 5, 0, 1, true, true, false, 0, {"story_movie"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool story_step = c.choices == Trace{"story_movie"};
        if (story_step) disc_serve({"STORY"});
        g_player_opens.clear();
        entry::movie_arg_path.set(0);
        entry::mode_flags.set(0x77u);
        entry::session_authority_flag.set(c.authority_flag);
        entry::net_session_networked.set(c.authority_flag ? 0 : 1);
        entry::game_type.set(c.game_type);
        entry::session_game_type.set(c.game_type);
        wr8(entry::round_result + 21, c.by_request);
        wr8(entry::round_result + 20, c.won);
        entry::cfg_record_current.set(RECORD);
        entry::cfg_sequence_last.set(c.story_record ? 0xAAAA0000u : 0xBBBB0000u);
        entry::net_host_handler.set(c.hosting ? 1u : 0u);
        entry::flow_abort_flag.set(c.abort ? 1 : 0);
        rotation_put(c.game_type);
        call(flow_results_enter, entry::flow_results_enter);
        // A mode select leaves its mode in the session's mode word: 0 for the local game's own
        // choice, the record's next mode (4 here) for the story; the rotation's entry leaves its
        // own bit.
        Trace others;
        u32 mode = 0x77u;
        for (const std::string& s : c.choices) {
            if (s != "mode_flags_set") others.push_back(s);
            else mode = c.game_type == 5 ? 4u : 0u;
            if (s == "rotation_advance") mode = 8u;
        }
        EXPECT_EQ(choices(), others);
        EXPECT_EQ(entry::mode_flags.get(), mode);
        EXPECT_EQ(entry::flow_abort_flag.get(), (!c.hosting && c.abort) ? 1 : 0);
        EXPECT_EQ(entry::option_switch_b.get(), 1);
        // With a round record the results line takes its record form; the story step prints none.
        EXPECT_EQ(console_ring_take(), story_step ? std::vector<std::string>{} : std::vector<std::string>{"record results line"});
    }
}

TEST_F(ResultsTest, OverlayOnlyWithAResultsTime) {
    entry::net_host_handler.set(1);
    entry::cfg_record_current.set(0);
    struct Case {
        i32 session_type;
        u8 by_request;
        float timer;
    };
    const Case cases[] = {{2, 0, 8.0f}, {2, 1, 0.0f}, {5, 0, 0.0f}};
    for (const Case& c : cases) {
        entry::game_type.set(2);
        entry::session_game_type.set(c.session_type);
        wr8(entry::round_result + 21, c.by_request);
        set(entry::ui_entries.get(), ui_entry::view_index, 2);
        pages_put();
        gcall<entry::screen_slots_statics_ctor>(ctx);  // every slot empty, as at start-up
        call(flow_results_enter, entry::flow_results_enter);
        EXPECT_FLOAT_EQ(entry::flow_timer.get(), c.timer);
        EXPECT_EQ(entry::results_overlay.get(), c.timer > 0 ? 1 : 0);
        // The overlay's screen was reset and opened afresh (its widget looked up) only with a
        // results time.
        EXPECT_EQ(get(entry::ui_entries.get(), ui_entry::view_index), c.timer > 0 ? -1 : 2) << "the UI's reset";
        EXPECT_EQ(screen_slot_probe::key(), c.timer > 0 ? screen_slot_probe::KEY : 0u) << "the screen slots refilled";
        for (const u32 key : LAYOUT_KEYS)  // both layouts released before they load again
            EXPECT_EQ(gcall<entry::ui_object_exists>(ctx, key), c.timer > 0 ? 0u : 1u) << key;
        // The results line, in its form without a record.
        EXPECT_EQ(console_ring_take(), std::vector<std::string>{"results line"});
    }
}

TEST_F(ResultsTest, StoryStepStoresProgressAndGoesToTheTitle) {
    entry::net_host_handler.set(1);
    entry::game_type.set(5);
    entry::session_game_type.set(5);
    wr8(entry::round_result + 21, 0);
    wr8(entry::round_result + 20, 1);
    entry::cfg_record_current.set(RECORD);
    entry::cfg_sequence_last.set(0xAAAA0000u);
    struct Case {
        u32 slot_before, last_before;
        u8 dirty_before, dirty_after;
        u8 networked;
        u32 index, slot;  // the session's value index and the save record's word it picks
    };
    // Progress 7: unchanged everywhere keeps the flag; any change sets it. The progress goes to
    // the record's value word of the session's index (the local one, or the host's when
    // networked; an index past the table takes its last word).
    const Case cases[] = {{7, 7, 0, 0, 1, 1, 3104}, {3, 7, 0, 1, 1, 1, 3104}, {7, 2, 0, 1, 0, 0, 3100},
                          {7, 7, 1, 1, 0, 9, 3108}};
    // The disc holds the story movie and a resource file of its name, which the story step
    // does not load.
    put_string(entry::movie_resource_format, "%s.res");
    disc_serve({"STORY", "STORY.res"});
    // Which answers the image's kind tables give level kind 0 is image data not known
    // here: every pair of answers is run.
    struct Answers {
        bool a, b;
    };
    size_t live_first = 0;  // the game heap's live blocks after the first full reset
    for (const Answers k : {Answers{false, false}, Answers{true, false}, Answers{false, true}, Answers{true, true}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("answers ") + (k.a ? "a" : "-") + (k.b ? "b" : "-") + ", case " +
                         std::to_string(&c - cases));
            round_world::level_kind_put(0, k.a, k.b);
            const bool full = !k.a && !k.b;
            g_player_opens.clear();
            g_opened.clear();
            entry::movie_arg_path.set(0);
            render_test::g_sys.clear();
            entry::time_scale.set(0.5f);
            entry::movie_time_scale.set(1.0f);
            entry::cfg_sequence_length.set(7);
            entry::net_session_networked.set(c.networked);
            for (const u32 off : {52u, 536u}) put_word(entry::save_record + off, 1);
            put_word(entry::save_record + (c.networked ? 536 : 52), c.index);
            for (const u32 off : {3100u, 3104u, 3108u}) put_word(entry::save_record + off, off == c.slot ? c.slot_before : 5u);
            put_word(entry::save_record + 3112, c.last_before);
            wr8(entry::save_record + 6, c.dirty_before);
            entry::top_mode_request.set(1);
            round_world::round_played(ctx);
            call(flow_results_enter, entry::flow_results_enter);
            for (const u32 off : {3100u, 3104u, 3108u}) EXPECT_EQ(rd32(entry::save_record + off), off == c.slot ? 7u : 5u) << off;
            EXPECT_EQ(rd32(entry::save_record + 3112), 7u);
            EXPECT_EQ(rd8(entry::save_record + 6), c.dirty_after);
            EXPECT_EQ(entry::top_mode_request.get(), 4);
            // The real reset ran: what the round left is reset as the answers ask, and each full
            // reset gives back what the round took (as many live blocks after each).
            round_world::expect_reset(ctx, k.a, k.b);
            if (full) {
                const size_t live = heap_live_blocks().size();
                if (&c == cases) live_first = live;
                EXPECT_EQ(live, live_first);
            }
            EXPECT_TRUE(console_ring_take().empty()) << "the story path prints no results line";
            EXPECT_FALSE(notice_sent());
            // The story movie plays after the progress is stored and before the title is asked for:
            // the player opens the plain file (the disc has none of the language's own) with language
            // 0's streams, after the interlude's three blank frames and in the movie's time scale.
            // (What the player makes of a real movie, and that a movie without its resource file has
            // no frame overlay: tests/flow/flow_results_movie_test.cpp.) The real interlude around it
            // gives back the time scale the reset left the clock (its start value after the full
            // reset, the round's own otherwise).
            ASSERT_EQ(g_player_opens.size(), 1u);
            const AtOpen& a = g_player_opens[0];
            EXPECT_EQ(a.file, "STORY");
            EXPECT_EQ(a.audio, 0u);
            EXPECT_EQ(a.video, 0u);
            EXPECT_EQ(a.progress, 7u);
            EXPECT_EQ(a.top_mode, 1);
            EXPECT_EQ(a.lists_sent, 3u) << "the blank frames before it";
            EXPECT_FLOAT_EQ(a.time_scale, 1.0f);
            EXPECT_EQ(g_opened, std::vector<std::string>{"STORY"}) << "no resource file is loaded";
            EXPECT_FLOAT_EQ(entry::time_scale.get(), full ? round_world::DEFAULT_TIME_SCALE : 0.5f);
        }
    }
}

TEST_F(ResultsTest, MovieShowRestoresTheTimeScale) {
    // The blank frames before the movie are drawn and presented for real on the started render
    // device; the resource file's name is made by the
    // real formatter, over a stand-in for the image's name format.
    put_string(entry::movie_resource_format, "%s.res");
    put_string(MOVIE_BASE, "INTRO");
    entry::movie_time_scale.set(1.0f);
    // The blanking quad covers the whole frame: width from the width word, height from the other.
    entry::screen_width.set(480);
    entry::screen_height.set(272);
    struct Case {
        const char* what;
        u8 hub, hub_allows, paused;
        u32 load, file_found;
        float scale_after;
        u32 plays, releases, loads;
        u32 own_language = 0;  // the disc also holds the movie in the language's own name
    };
    const Case cases[] = {
        {"plain", 0, 0, 0, 0, 0, 0.5f, 1, 0, 0},
        {"hub refuses", 1, 0, 0, 0, 0, 0.5f, 0, 0, 0},
        {"hub allows", 1, 1, 0, 0, 0, 0.5f, 1, 0, 0},
        {"paused: comes back as zero", 0, 0, 1, 0, 0, 0.0f, 1, 0, 0},
        {"resource file present", 0, 0, 0, 1, 1, 0.5f, 1, 1, 1},
        {"resource file missing", 0, 0, 0, 1, 0, 0.5f, 1, 0, 0},
        {"resource file present but not asked for", 0, 0, 0, 0, 1, 0.5f, 1, 0, 0},
        {"the language's own movie comes first", 0, 0, 0, 0, 0, 0.5f, 1, 0, 0, 1},
    };
    // The turn hub as the start-up makes it (its snapshot's stream over the image's writer table).
    stream_test::put_table(entry::memwriter_vtable, {{1, entry::memwriter_delete}, {2, entry::memwriter_write},
                                                     {9, entry::memwriter_reset}, {12, entry::memwriter_reserve}});
    entry::move_selection_wait_duration.set(2.0f);  // the image's wait, which the hub's members copy
    entry::auto_battle_round_interval.set(1.0f);  // and the automatic battle's interval
    gcall<entry::turn_mode_create>(ctx);
    const u32 hub = entry::turn_hub_ref.get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        render_test::g_sys.clear();
        // The disc holds the movie, and its resource file or not, and the language's own movie or not.
        std::vector<std::string> disc = {"INTRO"};
        if (c.file_found) disc.push_back("INTRO.res");
        if (c.own_language) disc.push_back("FR_INTRO");
        disc_serve(disc);
        const std::string movie = c.own_language ? "FR_INTRO" : "INTRO";
        for (u32 i = 0; i < 8; ++i) put_float(entry::backdrop_quad + 4 * i, -1.0f);  // the quad's corners
        entry::time_scale.set(0.5f);
        entry::hub_active.set(c.hub);
        entry::paused.set(c.paused);
        set(hub, hub::new_campaign, (u8)(c.hub_allows != 0 ? 0 : 1));  // a campaign still to deal stops the movie
        entry::subtitle_count.set(3);  // lines of an earlier movie, without a table
        entry::subtitle_table.set(0);
        g_player_opens.clear();
        entry::movie_arg_path.set(0);
        call(movie_show, entry::movie_show, {MOVIE_BASE, c.load, 1});
        EXPECT_FLOAT_EQ(entry::time_scale.get(), c.scale_after);
        // The player opens the language's own movie file when the disc holds it, else the plain
        // one. (The frame overlay it is handed when the resource file was loaded:
        // flow_results_movie_test.)
        ASSERT_EQ(g_player_opens.size(), c.plays);
        // Three blank frames went out, each holding one untextured black sprite primitive over
        // the whole frame, before the movie played.
        EXPECT_EQ(render_test::started_device_sent_lists().size(), c.plays ? 3u : 0u);
        if (c.plays) {
            const AtOpen& a = g_player_opens[0];
            EXPECT_EQ(a.file, movie);
            EXPECT_EQ(a.lists_sent, 3u);
            EXPECT_FLOAT_EQ(a.time_scale, 1.0f);
        }
        if (c.plays) {
            const std::vector<GeWord> sent = render_test::started_device_last_sent_words();
            // (The frame's own clear is drawn as primitives of another form.)
            u32 base = 0, vaddr = 0, vertices = 0;
            for (const GeWord& w : sent) {
                if (w.op == 0x10) base = w.arg;
                if (w.op == 0x01) vaddr = w.arg;
                if (w == gw(0x04, 6u << 16 | 2u)) vertices = (base >> 16 & 0xFu) << 24 | vaddr;
            }
            EXPECT_EQ(std::count(sent.begin(), sent.end(), gw(0x04, 6u << 16 | 2u)), 1);
            EXPECT_EQ(std::vector<i16>({(i16)rd16(vertices + 4), (i16)rd16(vertices + 6), (i16)rd16(vertices + 14),
                                        (i16)rd16(vertices + 16)}),
                      (std::vector<i16>{0, 0, 480, 272}));
        }
        if (c.plays) {  // corners left-top, right-top, right-bottom, left-bottom
            for (u32 i = 0; i < 4; ++i) {
                EXPECT_EQ(rdf(entry::backdrop_quad + 4 * i), i == 1 || i == 2 ? 480.0f : 0.0f) << i;
                EXPECT_EQ(rdf(entry::backdrop_quad + 16 + 4 * i), i >= 2 ? 272.0f : 0.0f) << i;
            }
        }
        // The resource file was opened and read to its end by the real loader, only when one
        // is wanted.
        std::vector<std::string> opened;
        if (c.loads) opened.push_back("INTRO.res");
        if (c.plays) opened.push_back(movie);
        EXPECT_EQ(g_opened, opened);
        EXPECT_EQ(entry::load_depth.get(), 0);
        EXPECT_EQ(entry::chunk_loop_count.get(), 0);
        // A movie with its resource file leaves no subtitle line behind.
        EXPECT_EQ(entry::subtitle_count.get(), c.releases ? 0 : 3);
        // The music is held for the movie, by the interlude and by its sound suspension (a plain
        // one: the music is paused, not stopped); the sound is suspended by the interlude and
        // by the player; all is given back after it.
        if (c.plays) {
            const AtOpen& a = g_player_opens[0];
            EXPECT_EQ(a.music_held, 2);
            EXPECT_EQ(a.movie_suspends, 2);
            EXPECT_EQ(a.sound_suspended, 1) << "the emitter walk stopped";
            EXPECT_EQ(a.music_paused, 1) << "a full suspension would have stopped the music";
        }
        EXPECT_EQ(entry::sound_movie_suspend_count.get(), 0);
        EXPECT_EQ(entry::sound_suspended.get(), 0);
        EXPECT_EQ(entry::music_pause_count.get(), 0);
        EXPECT_EQ(entry::music_decks_paused.get(), 0);
    }
}
}  // namespace

}  // namespace flow_flow_results_unit_test
