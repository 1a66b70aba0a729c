// Session start with the runtime's real session hook, and what each top-level mode does when it
// is entered or left: the network flags, player slots, id layout, session counts and music decks
// run for real; recording doubles stay at the steps that cannot run in this program.
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/console/console.h"
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/entry/game_entry.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/match_events/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/session/entries.h"
#include "game/session/host/entries.h"
#include "game/session/online/entries.h"
#include "game/sound/entries.h"
#include "game/sound/music/entries.h"
#include "game/players/records/entries.h"
#include "game/campaign/entries.h"
#include "game/ui/entries.h"
#include "runtime/shell/server_hooks.h"
#include "runtime/shell/settings.h"
#include "game/netlayer/transport/entries.h"
#include "game/session/host/player_slots.h"
#include "tests/support/guest_fixture.h"
#include "tests/platform/memory_file.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/started_device.h"
#include "tests/support/image_table.h"
#include "tests/support/stub_table.h"

namespace flow_session_start_test {

namespace {
using Trace = std::vector<std::string>;

Trace g_trace;
std::map<u32, std::string> g_names;
// Words the trace watches: a change shows up as its line at the next recorded step.
struct Watch {
    std::function<u32()> read;
    std::function<std::string(u32)> line;
    u32 last;
};
std::vector<Watch> g_watch;
void watch(std::function<u32()> read, std::function<std::string(u32)> line) {
    const u32 now = read();
    g_watch.push_back(Watch{std::move(read), std::move(line), now});
}
void note_watched() {
    for (Watch& w : g_watch)
        if (const u32 now = w.read(); now != w.last) {
            w.last = now;
            g_trace.push_back(w.line(now));
        }
}

void recorder(CpuContext&, u32 addr) {
    note_watched();
    auto it = g_names.find(addr);
    g_trace.push_back(it == g_names.end() ? "?" : it->second);
}

std::string hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

constexpr u32 SESSION_COUNTS = 524;  // the save record's three session counts

struct Named {
    const char* name;
    u32 addr;
};
#define N(x) Named{#x, entry::x.addr}

// The arguments net_session_create saw.
struct Create {
    u32 a0, a1, a2, a3, t0, t1, t2, t3;
    bool operator==(const Create&) const = default;
};
std::vector<Create> g_creates;

void use_settings(bool dedicated, i32 max_players) {
    RuntimeSettings s = settings_defaults();
    s.dedicated = dedicated;
    s.max_players = max_players;
    settings_set_for_test(s, KeyBindingTable{});
}

class SessionStartTest : public render_test::StartedDeviceFixture {
protected:
    void SetUp() override {
        render_test::StartedDeviceFixture::SetUp();
        g_trace.clear();
        g_names.clear();
        g_creates.clear();
        server_hooks_reset_for_test();
        use_settings(false, 8);
        g_watch.clear();
        // The network layer's message pool as its file's start-up makes it, and the peer slot
        // words as the image holds them: an open local session ends for real, seen as its pool
        // word going to 0.
        use_real_heap();
        gcall<entry::net_transport_file_init_ctor>(ctx);
        image_table_put(entry::peer_slots_word, {entry::peer_slot_records});
        image_table_put(entry::peer_slot_list_word, {entry::peer_slot_list_record});
        watch([] { return entry::net_msg_pool.get(); }, [](u32 v) { return std::string(v == 0 ? "session ended" : "session open"); });
        // The create stays recorded: the hosted and joining sessions' real create opens the
        // transport's sockets. It leaves the pool word as the real one does.
        register_double(entry::net_session_create, [](CpuContext& c, u32) {
            note_watched();
            g_trace.push_back("create");
            g_creates.push_back({c.a0(), c.a1(), c.a2(), c.a3(), c.t0(), c.t1(), c.t2(), c.t3()});
            entry::net_msg_pool.set(entry::net_msg_pool_record);
            note_watched();
        });
        // The network layer's flags, the player slots, the answer to other machines' searches and
        // the id layout are set for real; each shows in the trace by the word it writes. The id
        // layout record is the image's; these widths stand in for its words.
        image_table_put(entry::net_id_layout_record, {9, 10, 11, 4});
        watch([] { return u32{entry::net_per_player_option_byte.get()}; }, [](u32 v) { return "flag a " + std::to_string(v); });
        watch([] { return u32{entry::net_per_player_mode.get()}; }, [](u32 v) { return "flag b " + std::to_string(v); });
        watch([] { return u32(get(pslot::at(0), pslot::id)); }, [](u32) { return std::string("player slots reset"); });
        watch([] { return u32{entry::net_lan_answer.get()}; }, [](u32 v) { return "option byte " + std::to_string(v); });
        watch([] { return rd32(entry::net_quant_bits) << 24 | rd32(entry::net_quant_bits + 4) << 16 |
                          rd32(entry::net_quant_bits + 8) << 8 | rd32(entry::net_quant_bits + 12); },
              [](u32 v) { return "id layout " + hex(v); });
    }
    // The watched words at values the steps change, with the trace empty.
    static void arm() {
        entry::net_replication_on.set(0);
        entry::net_per_player_option_byte.set(0);
        entry::net_per_player_mode.set(0);
        entry::net_collecting.set(0);
        set(pslot::at(0), pslot::id, 3);
        entry::net_lan_answer.set(0xEE);
        for (u32 i = 0; i < 4; ++i) wr32(entry::net_quant_bits + 4 * i, 0);
        entry::scope_current_hash.set(0);
        for (u32 i = 0; i < 3; ++i) {  // the save record's three session counts, and their copy
            wr32(entry::save_record + SESSION_COUNTS + 4 * i, 77 + i);
            wr32(entry::session_counts_saved + 4 * i, 0);
        }
        note_watched();
        g_trace.clear();
    }
    void TearDown() override {
        RuntimeSettings s = settings_defaults();
        settings_set_for_test(s, KeyBindingTable{});
        GuestFixture::TearDown();
    }
    void record(std::initializer_list<Named> list) {
        for (const Named& n : list) {
            g_names[n.addr] = n.name;
            register_double(n.addr, recorder);
        }
    }
};

TEST_F(SessionStartTest, ParametersFollowTheSettingsAndTheHook) {
    const u32 host_cb = entry::session_host_callback.addr, msg_cb = entry::session_message_handle.addr;
    const u32 text_a = entry::session_text_a;
    struct Case {
        const char* what;
        i32 request;
        u8 server, networked, variant;
        i32 local_players;
        bool dedicated;
        Create create;
        i32 limit_after, local_after;
        u8 variant_byte_after;  // 0xEE: untouched
        Trace tail;             // after "create"
    };
    const Case cases[] = {
        // Title and menu: a local hosted session with one player, whatever the settings say.
        {"title", TOP_MODE_TITLE, 0, 1, 1, 3, false, {0, 1, host_cb, msg_cb, 1, 1, 1, 0}, 6, 3, 0xEE, {}},
        {"menu", TOP_MODE_MENU, 0, 1, 1, 3, true, {0, 1, host_cb, msg_cb, 1, 1, 1, 0}, 6, 3, 0xEE, {}},
        // Hosting a networked game: the hook raises the limit to the configured 8, used twice.
        {"host", TOP_MODE_GAME, 1, 1, 0, 2, false, {1, 1, host_cb, msg_cb, 2, 8, 8, 0}, 8, 2, 0, {"option byte 1"}},
        {"host b", TOP_MODE_GAME, 1, 1, 1, 2, false, {1, 1, host_cb, msg_cb, 2, 8, 8, 0}, 8, 2, 1, {"option byte 0"}},
        // A dedicated host has no local player.
        {"dedicated", TOP_MODE_GAME, 1, 1, 0, 2, true, {1, 1, host_cb, msg_cb, 0, 8, 8, 0}, 8, 0, 0, {"option byte 1"}},
        // Joining: no host callback, one slot, the session text as the join target.
        {"join", TOP_MODE_GAME, 0, 1, 0, 2, false, {1, 0, 0, msg_cb, 2, 2, 1, text_a}, 6, 2, 0, {}},
        // Neither hosted nor networked still names the join target.
        {"local client", TOP_MODE_GAME, 0, 0, 1, 1, false, {0, 0, 0, msg_cb, 1, 1, 1, text_a}, 6, 1, 0xEE, {}},
        {"local host", TOP_MODE_HUB, 1, 0, 0, 1, true, {0, 1, host_cb, msg_cb, 1, 1, 1, 0}, 6, 1, 0xEE, {}},
    };
    for (const Case& c : cases) {
        use_settings(c.dedicated, 8);
        g_trace.clear();
        g_creates.clear();
        entry::net_msg_pool.set(0);
        entry::top_mode_request.set(c.request);
        entry::session_server_flag.set(c.server);
        entry::networked_switch.set(c.networked);
        entry::networked_variant_b.set(c.variant);
        entry::local_player_count.set(c.local_players);
        entry::player_limit.set(6);
        entry::net_variant_byte.set(0xEE);
        entry::net_variant_word.set(0x1234u);
        ctx.r[R_S0] = 0xA0u;
        ctx.r[R_S1] = 0xA1u;
        ctx.r[R_S2] = 0xA2u;
        entry::reset_word_b.set(0x41200000u);  // the last session's last side-message time, 10.0
        arm();

        call_at(entry::session_start.addr);
        note_watched();

        ASSERT_EQ(g_creates.size(), 1u) << c.what;
        EXPECT_EQ(g_creates[0], c.create) << c.what;
        Trace expected = {"flag a 1", "flag b 1", "player slots reset", "create", "session open"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        expected.push_back("id layout 90A0B04");
        EXPECT_EQ(g_trace, expected) << c.what;
        EXPECT_EQ(entry::player_limit.get(), c.limit_after) << c.what;
        EXPECT_EQ(entry::local_player_count.get(), c.local_after) << c.what;
        EXPECT_EQ(entry::net_variant_byte.get(), c.variant_byte_after) << c.what;
        const bool variant_used = c.request != TOP_MODE_TITLE && c.request != TOP_MODE_MENU && c.variant != 0;
        EXPECT_EQ(entry::net_variant_word.get(), variant_used ? 0u : 0x1234u) << c.what;
        EXPECT_EQ(entry::reset_word_b.get(), 0u) << c.what << ": the new session takes its own host's stamps";
        // The caller's s-registers come back.
        EXPECT_EQ(ctx.r[R_S0], 0xA0u);
        EXPECT_EQ(ctx.r[R_S1], 0xA1u);
        EXPECT_EQ(ctx.r[R_S2], 0xA2u);
    }
}

TEST_F(SessionStartTest, AnOpenSessionIsEndedFirstAndTheLastLabelFormsTheRecordAddress) {
    entry::top_mode_request.set(TOP_MODE_TITLE);
    entry::net_msg_pool.set(entry::net_msg_pool_record);  // a local session is open
    entry::net_host_handler.set(entry::session_host_callback.addr);
    arm();
    call_at(entry::session_start.addr);
    note_watched();
    // The old session ends before the flags; the slots are reset once, after them.
    EXPECT_EQ(g_trace, (Trace{"session ended", "flag a 1", "flag b 1", "player slots reset", "create", "session open",
                              "id layout 90A0B04"}));

    arm();
    call_at((u32)session_start_label::at_089DFFCC, {0x08C00000u});
    note_watched();
    EXPECT_EQ(g_trace, Trace{"id layout 90A0B04"});
}

// ---- Enter and exit actions -------------------------------------------------------------------------------

void put_wide(u32 at, const std::string& s) {
    for (u32 i = 0; i < s.size(); ++i) wr16(at + 2 * i, (u8)s[i]);
    wr16(at + 2 * (u32)s.size(), 0);
}
std::string units_at(u32 p) {
    std::string s;
    for (u32 i = 0; i < 64 && rd16(p + 2 * i) != 0; ++i) s.push_back((char)rd16(p + 2 * i));
    return s;
}
// How many commands of the real console registry carry the server's host command name.
u32 host_commands() {
    u32 n = 0;
    LoopBound bound("test command list", 4096);
    for (u32 c = entry::console_commands.get(); c != 0; c = get(c, ccmd::next)) {
        bound.step();
        if (units_at(get(c, ccmd::name)) == "Host") ++n;
    }
    return n;
}

constexpr u32 MUSIC_DECKS = 0x09180000u;
constexpr u32 SUFFIXES = 0x09190000u;  // stand-in texts of the languages' file suffixes
// The disc index's allocation, release and sort slots: code addresses of the image that hand
// the work to the game's own routines.
constexpr u32 INDEX_ALLOC = 0x08910100u, INDEX_FREE = 0x08910200u, INDEX_SORT = 0x08910300u;
u32 g_dir_left = 0;  // which folder the open folder walk serves (0: none)


class ModeActionTest : public SessionStartTest {
protected:
    // The disc index as the device's start-up builds it, by its walk over the disc's folders:
    // the system serves the disc as PSP_GAME/USRDIR holding one file that is no movie. Every
    // name the game then looks for in the index is hashed, and the hashed paths are noted.
    void disc_index_ready() {
        image_text_put(entry::disc_root_dir, "DISC0:/");
        image_text_put(entry::disc_fmt_subdir, "%s%s/");
        image_text_put(entry::disc_fmt_file, "%s%s");
        register_double(INDEX_ALLOC, [](CpuContext& c, u32) { c.v0() = gcall<entry::cxx_operator_new_array>(c, c.a0()); });
        register_double(INDEX_FREE, [](CpuContext& c, u32) { gcall<entry::cxx_operator_delete_array>(c, c.a0()); });
        register_double(INDEX_SORT, [](CpuContext& c, u32) { disc_index_sort(c, 0); });
        register_double(memory_file::HASH_FN, [](CpuContext& c, u32) {
            const std::string path = memory_file::guest_text(c.a0());
            if (path.rfind(memory_file::PREFIX, 0) == 0) {
                note_watched();
                g_trace.push_back("looked for " + path.substr(std::string(memory_file::PREFIX).size()));
            }
            hash_string(c, 0);
        });
        image_table_put(entry::disc_index_alloc_slot.addr, {INDEX_ALLOC});
        image_table_put(entry::disc_index_free_slot.addr, {INDEX_FREE});
        image_table_put(entry::disc_index_sort_slot.addr, {INDEX_SORT});
        install_more_stubs("DiscWalk", {"sceIoDopen", "sceIoDread", "sceIoDclose"});
        hle_register_name("sceIoDopen", [](CpuContext& c) {
            const std::string dir = memory_file::guest_text(c.a0());
            g_dir_left = dir == "DISC0:/" ? 1 : dir == "DISC0:/PSP_GAME/" ? 2 : dir == memory_file::PREFIX ? 3 : 0;
            c.v0() = g_dir_left != 0 ? 5u : memory_file::NO_FILE;
        });
        hle_register_name("sceIoDread", [](CpuContext& c) {
            // Each folder holds one entry: the next folder down, or the file.
            if (g_dir_left == 0) return void(c.v0() = 0);
            const u32 ent = c.a1();
            guest_fill(ent, 0, DIRENT_SIZE);
            const char* name = g_dir_left == 1 ? "PSP_GAME" : g_dir_left == 2 ? "USRDIR" : "OTHER.BIN";
            wr32(ent, g_dir_left == 3 ? 0x2000u : 0x1000u);  // a file's mode, or a folder's
            wr32(ent + IOSTAT_SIZE_LOW, 16);
            for (u32 i = 0; name[i] != 0; ++i) wr8(ent + DIRENT_NAME + i, (u8)name[i]);
            g_dir_left = 0;
            c.v0() = 1;
        });
        hle_register_name("sceIoDclose", [](CpuContext& c) { c.v0() = 0; });
        hle_resolve_stubs();
        ASSERT_NE(gcall<entry::disc_index_build>(ctx, u32{entry::disc_root_dir}, 0u, 1u), 0u);
        image_text_put(SUFFIXES + 0x10, "other.bin");
        ASSERT_EQ(gcall<entry::path_build_and_test>(ctx, SUFFIXES + 0x10), 1u) << "the index holds the disc's file";
        g_trace.clear();
    }
    // The movies show for real: their blank frames on the render device started as the game
    // does, then the play by name over the real file layer (files served from memory).
    void movies_ready() {
        start_device();
        render_test::mode_case_tables_put();
        memory_file::install(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); });
        disc_index_ready();
        // The blanking quad covers the screen.
        entry::screen_width.set(480);
        entry::screen_height.set(272);
        // Stand-ins for the image's texts: the movies' names, the name formats (with the
        // language's suffix, and without) and the suffixes of languages 2 and 6.
        image_text_put(entry::title_movie_name_a, "ia");
        image_text_put(entry::title_movie_name_b, "ib");
        image_text_put(entry::title_movie_name_c, "ic");
        image_text_put(entry::title_movie_name_extra, "ix");
        image_text_put(entry::movie_name_format_lang, "%s_%s.pmf");
        image_text_put(entry::movie_name_format_plain, "%s.pmf");
        image_text_put(entry::movie_resource_format, "%s.res");  // a show that loaded one would look for it
        image_text_put(SUFFIXES, "fr");
        image_text_put(SUFFIXES + 4, "jp");
        image_table_put(entry::language_suffix_table + 4 * 2, {SUFFIXES});
        image_table_put(entry::language_suffix_table + 4 * 6, {SUFFIXES + 4});
        // Each frame sent to the GE (the show's blank frames) shows as the count so far.
        watch([] { return (u32)render_test::started_device_sent_lists().size(); },
              [](u32 n) { return "frames " + std::to_string(n); });
    }
    void SetUp() override {
        SessionStartTest::SetUp();
        record({N(hub_enter), N(title_start), N(frontend_open), N(gameflow_shutdown),
                N(frontend_game_left), N(gameplay_support_reset), N(hub_leave),
                N(ui_current_entry_set), N(frontend_close)});
        // The session counts are kept and put back for real: the copy, then the save record.
        watch([] { return rd32(entry::session_counts_saved) + rd32(entry::session_counts_saved + 4) +
                          rd32(entry::session_counts_saved + 8); },
              [](u32 v) { return "counts saved " + std::to_string(v); });
        watch([] { return rd32(entry::save_record + SESSION_COUNTS) + rd32(entry::save_record + SESSION_COUNTS + 4) +
                          rd32(entry::save_record + SESSION_COUNTS + 8); },
              [](u32 v) { return "counts restored " + std::to_string(v); });
        // The server commands register for real, into the real console registry; the first of the
        // unbuilt modules' registrations marks the moment in the trace.
        put_wide(entry::admin_name_host, "Host");
        stand_in_placeholder("team_managers_a_register_console", [](CpuContext&, u32) { g_trace.push_back("server commands"); });
        // The category event is posted for real: its select reaches every layer (none installed
        // here) and the engine layer, and leaves the current scope hash. The engine layer's id
        // map lock asks for the thread: one guest thread, id 1.
        install_more_stubs("ModeActionTest", {"sceKernelCreateSema", "sceKernelDeleteSema", "sceKernelWaitSema",
                                              "sceKernelSignalSema", "sceKernelGetThreadId"});
        hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 1; });
        hle_resolve_stubs();
        watch([] { return entry::scope_current_hash.get(); }, [](u32 v) { return "event " + hex(v); });
        // The game flow's start asks its state machine to leave the current state.
        watch([] { return (u32)entry::flow_state_request.get(); }, [](u32 v) { return "flow request " + std::to_string((i32)v); });
        // The two music decks, without streams; the menu's exit stops them for real.
        entry::music_decks.set(MUSIC_DECKS);
        entry::music_current_deck.set(0);
        movies_ready();
        put_float(entry::title_float_a.addr, 1.0f);
        put_float(entry::title_float_b.addr, 2.5f);
        put_float(entry::hub_time_scale.addr, 0.75f);
    }
};

// The session start runs for real: it shows as its create (recorded) and the words it writes;
// what changes before the create merges at it, in the order the watches were listed.
TEST_F(ModeActionTest, EnterActionsStartTheirSessions) {
    arm();
    call_at(entry::game_mode_enter.addr);
    note_watched();
    // The counts kept, the session started, the server commands registered, and the game flow
    // started: it asks its state machine to leave the current state (1).
    EXPECT_EQ(g_trace, (Trace{"flag a 1", "flag b 1", "player slots reset", "counts saved 234", "create", "session open",
                              "server commands", "id layout 90A0B04", "flow request 1"}));
    EXPECT_EQ(host_commands(), 1u);

    // The hub ends the game's session and starts its own.
    g_trace.clear();
    entry::time_scale.set(3.0f);
    call_at(entry::hub_mode_enter.addr);
    note_watched();
    EXPECT_EQ(g_trace, (Trace{"session ended", "create", "session open", "hub_enter"}));
    EXPECT_EQ(entry::time_scale.get(), 0.75f);

    // The menu keeps an open session and starts one only when none is open.
    for (u32 pool : {u32{entry::net_msg_pool_record}, 0u}) {
        entry::net_msg_pool.set(pool);
        note_watched();
        g_trace.clear();
        call_at(entry::menu_mode_enter.addr);
        note_watched();
        Trace expected = {"server commands", "frontend_open"};
        if (pool == 0) expected.insert(expected.begin(), {"create", "session open"});
        EXPECT_EQ(g_trace, expected) << pool;
        EXPECT_EQ(host_commands(), 1u) << "registered again, still once: " << pool;
    }
}

TEST_F(ModeActionTest, TitleShowsTheOpeningMoviesOnlyTheFirstTime) {
    struct Case {
        u8 first;
        u32 language;
        u32 movies;
    };
    u32 frames = 0;  // the frames sent so far
    for (Case c : {Case{1, 6, 4}, Case{1, 2, 3}, Case{0, 6, 0}}) {
        entry::language_index.set(c.language);  // the language the console variable chose
        entry::first_title_flag.set(c.first);
        entry::time_scale.set(3.0f);
        entry::net_msg_pool.set(u32{entry::net_msg_pool_record});  // the title always starts its own session
        arm();
        call_at(entry::title_mode_enter.addr);
        note_watched();
        // The open session ends, the title's own starts, the movies play; the sequence scopes'
        // reset runs for real (no sequence is registered, so it leaves nothing to see).
        Trace expected = {"session ended", "flag a 1", "flag b 1", "player slots reset", "create", "session open",
                          "id layout 90A0B04"};
        // Each movie is shown for real: its three blank frames go out to the GE, then its file
        // is looked for in the disc's index, in the language's own form and then in the plain
        // one (no resource file is looked for first). The disc has none of them, so none plays.
        const char* names[4] = {"IA", "IB", "IC", "IX"};
        const std::string suffix = c.language == 6 ? "JP" : "FR";
        for (u32 i = 0; i < c.movies; ++i) {
            frames += 3;
            expected.push_back("frames " + std::to_string(frames));
            expected.push_back("looked for " + suffix + "_" + names[i] + ".PMF");
            expected.push_back("looked for " + std::string(names[i]) + ".PMF");
        }
        expected.push_back("title_start");
        EXPECT_EQ(g_trace, expected) << int(c.first) << " " << c.language;
        EXPECT_EQ(entry::time_scale.get(), 1.0f);
    }
    call_at(entry::title_mode_exit.addr);
    EXPECT_EQ(entry::first_title_flag.get(), 0u);
}

TEST_F(ModeActionTest, ExitActionsEndTheSessionOnlyWhenOneIsOpen) {
    struct Case {
        const char* what;
        u32 addr;
        Trace before, after;  // around the session's end
    };
    const Case cases[] = {
        {"game", entry::game_mode_exit.addr, {"gameflow_shutdown"},
         {"counts restored 0", "frontend_game_left", "event 5C13D641", "gameplay_support_reset"}},
        {"hub", entry::hub_mode_exit.addr, {"hub_leave"}, {}},
        {"menu", entry::menu_mode_exit.addr, {"ui_current_entry_set", "frontend_close"}, {}},
    };
    for (const Case& c : cases) {
        for (u32 pool : {u32{entry::net_msg_pool_record}, 0u}) {
            g_trace.clear();
            entry::net_msg_pool.set(pool);
            entry::session_authority_flag.set(1);
            const bool menu = std::string(c.what) == "menu";
            const i32 deck = entry::music_current_deck.get();
            for (u32 d = 0; d < 2; ++d) put_words(MUSIC_DECKS + 36 * d, {1u, 2u, 0xFFFFFFFFu});  // playing
            arm();
            call_at(c.addr);
            note_watched();
            // Only the menu stops the music at once (both decks) and swaps the current deck.
            for (u32 d = 0; d < 2; ++d) EXPECT_EQ(rd32(MUSIC_DECKS + 36 * d), menu ? 0u : 1u) << c.what;
            EXPECT_EQ(entry::music_current_deck.get(), menu ? 1 - deck : deck) << c.what;
            Trace expected = c.before;
            if (pool != 0) {
                expected.push_back("session ended");
                expected.push_back("player slots reset");
            }
            expected.insert(expected.end(), c.after.begin(), c.after.end());
            EXPECT_EQ(g_trace, expected) << c.what << " " << pool;
            EXPECT_EQ(entry::session_authority_flag.get(), std::string(c.what) == "game" ? 0u : 1u) << c.what;
        }
    }
}

}  // namespace

#undef N

}  // namespace flow_session_start_test
