// Session start with the runtime's real session hook, and what each top-level mode does when it
// is entered or left: the network flags, player slots, id layout, session counts and music decks
// run for real, and so does the network session's create: a networked one starts the inet
// transport on loopback (a hosted one on a free port, answered by a socket of the test; a joining
// one connects to a host the test plays on a socket of its own). Recording doubles stay at the
// steps that cannot run in this program.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "game/events/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/console/console.h"
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/entry/game_entry.h"
#include "game/flow/flow/entries.h"
#include "game/flow/flow/gameflow.h"
#include "game/flow/level/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/ingame/entries.h"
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
#include "game/sound/ambience_deck.h"
#include "game/sound/manager/entries.h"
#include "game/players/records/entries.h"
#include "game/campaign/entries.h"
#include "game/teams/turnmode/entries.h"
#include "game/teams/turnmode/turn_mode.h"
#include "game/ui/entries.h"
#include "runtime/shell/server_hooks.h"
#include "runtime/shell/settings.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/transport.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "game/objects/entries.h"
#include "runtime/core/modules.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/platform/entries.h"
#include "game/platform/entries.h"
#include "game/platform/platform.h"
#include "game/session/host/player_slots.h"
#include "game/ui/objects/ui_objects.h"
#include "runtime/core/hle.h"
#include "runtime/net/net.h"
#include "tests/session/player_texts.h"
#include "tests/support/free_port.h"
#include "tests/support/loopback_udp.h"
#include "tests/netlayer/one_thread_clock.h"
#include "tests/support/inet_transport_image.h"
#include "tests/frontend/stage_cases.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/screen_slot_probe.h"
#include "tests/platform/memory_file.h"
#include "tests/render/mode_case_tables.h"
#include "tests/render/started_device.h"
#include "tests/support/image_table.h"
#include "tests/support/stub_table.h"
#include "tests/flow/round_world.h"
#include "tests/support/j1_rules_record.h"
#include "tests/netlayer/net_image_data.h"
#include "tests/support/session_var_names.h"
#include "tests/teams/hub_console_texts.h"
#include "tests/teams/turn_console_texts.h"
#include "tests/support/assumed_a_image_data.h"
#include "tests/support/kernel_harness.h"
#include "game/netproto/entries.h"
#include "game/players/entries.h"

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

// The one text group of the first side's list, and where its file name's text lies.
constexpr u32 MODE_GROUP = 0x4001u, MODE_GROUP_FILE = 0x09190100u;  // beside the language suffixes

void recorder(CpuContext&, u32 addr) {
    note_watched();
    auto it = g_names.find(addr);
    g_trace.push_back(it == g_names.end() ? "?" : it->second);
}

std::function<void(CpuContext&)> g_main_body;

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

constexpr u32 MAIN_THREAD = 0x4D41u;
constexpr u16 VERSION = 10901;           // the channels' protocol version
constexpr u32 LOOPBACK = 0x0100007Fu;    // 127.0.0.1 as the guest reads the four bytes

// The system's socket calls the transport makes to open and close its socket, answered by the
// runtime as always; each first notes the watched words, so that the trace shows what changed
// before the session's transport opened or closed.
HleHandler g_inet_bind = nullptr, g_inet_close = nullptr;
void bind_noted(CpuContext& c) {
    note_watched();
    g_inet_bind(c);
    g_trace.push_back("socket bound");
}
void close_noted(CpuContext& c) {
    note_watched();
    g_inet_close(c);
    g_trace.push_back("socket closed");
}

using Bytes = std::vector<u8>;
u16 u16_at(const Bytes& d, size_t at) { return d.size() >= at + 2 ? (u16)(d[at] | d[at + 1] << 8) : 0; }
u32 u32_at(const Bytes& d, size_t at) { return d.size() >= at + 4 ? (u32)u16_at(d, at) | (u32)u16_at(d, at + 2) << 16 : 0; }

// Another machine on 127.0.0.1: a plain host socket of the test.
using Machine = loopback_udp::Peer;

using loopback_udp::socket_at;
// Whether that socket may send broadcasts; false when there is none.
bool socket_broadcasts(u16 port) {
    const int fd = socket_at(port);
    int on = 0;
    socklen_t on_n = sizeof on;
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, &on_n) == 0 && on != 0;
}
// Whether no socket of this process holds `port` any more.
bool port_free(u16 port) { return socket_at(port) < 0; }

SettingsRestore use_settings(bool dedicated, i32 max_players) {
    RuntimeSettings s = settings_defaults();
    s.dedicated = dedicated;
    s.max_players = max_players;
    return settings_set_for_test(s, KeyBindingTable{});
}

class SessionStartTest : public render_test::StartedDeviceFixture {
protected:
    void SetUp() override {
        render_test::StartedDeviceFixture::SetUp();
        // Routines not built yet that these paths reach: stood in at their entries, answering 0.
        for (const char* name : {"fx_manager_clear_held", "gameplay_helpers_register_console",
                                       "handler_tree_walk_release", "properties_register_console",
                                       "sound_defs_reset_handles"})
            stand_in_placeholder(name, [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        // The sessions these actions start use the network layer's image data and words: its
        // traffic's tables, the server report's texts of the image (zeros), no internet game.
        net_image_data_stand_in();
        for (const ImageData* t : {&entry::report_nameless_key_text, &entry::report_split_key_text}) image_data_stand_in(*t);
        image_word_put(entry::net_internet_mode, 0);
        image_word_put(entry::net_game_setup, 0);
        // The image's own data this test does not give, which no rule finds here: stood in, as zeros.
        image_data_stand_in(entry::sound_definition_table);
        g_trace.clear();
        g_names.clear();
        server_hooks_reset_for_test();
        settings_ = use_settings(false, 8);
        g_watch.clear();
        // The network layer's message pool as its file's start-up makes it, and the peer slot
        // words as the image holds them: an open local session ends for real, seen as its pool
        // word going to 0.
        use_real_heap();
        gcall<entry::net_transport_file_init_ctor>(ctx);
        image_table_put(entry::peer_slots_word, {entry::peer_slot_records});
        image_table_put(entry::peer_slot_list_word, {entry::peer_slot_list_record});
        watch([] { return entry::net_msg_pool.get(); }, [](u32 v) { return std::string(v == 0 ? "session ended" : "session open"); });
        inet_ready();
        // The network layer's flags, the player slots, the answer to other machines' searches and
        // the id layout are set for real; each shows in the trace by the word it writes. The id
        // layout record is the image's; these widths stand in for its words.
        image_table_put(entry::net_id_layout_record, {9, 10, 11, 4});
        watch([] { return u32{entry::net_per_player_option_byte.get()}; }, [](u32 v) { return "flag a " + std::to_string(v); });
        watch([] { return u32{entry::net_per_player_mode.get()}; }, [](u32 v) { return "flag b " + std::to_string(v); });
        watch([] { return u32(get(pslot::at(0), pslot::id)); }, [](u32 v) {
            return v == (u32)pslot::FREE ? std::string("player slots reset") : "slot 0: player " + std::to_string(v);
        });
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
    // What a networked session's create reaches: the system's inet functions on host sockets
    // (with the bind and the close noted), the access point's answer, the clock and the main
    // thread's id; the image's inet class table and words of the layer (the values of those no
    // source gives stand in: the slot limit, the id widths, the default id layout, the players a
    // machine brings, the session identifier); the random generators seeded by their file's
    // static initialiser; infrastructure mode as the access point's handler notes it; this
    // machine's player "Hal"; and the player's port setting, a port nobody holds, kept.
    void inet_ready() {
        std::vector<StubEntry> rows;
        for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
        for (const char* n : {"sceNetInetInit", "sceNetInetTerm", "sceNetInetSocket", "sceNetInetBind", "sceNetInetClose",
                              "sceNetInetGetErrno", "sceNetInetGetsockname", "sceNetInetSelect", "sceNetInetRecvfrom",
                              "sceNetInetSendto", "sceNetInetSetsockopt", "sceNetInetInetAddr", "sceNetInetInetNtop",
                              "sceNetApctlGetInfo", "sceRtcGetCurrentTick", "sceKernelGetThreadId"})
            if (hle_stub_index_by_nid(psp_nid(n)) < 0) add_stub(rows, "SessionStartNet", n);
        install_stubs(rows);
        net_register();
        one_thread_clock_register<MAIN_THREAD>();
        hle_resolve_stubs();
        g_inet_bind = hle_stub_handler((u32)hle_stub_index_by_nid(psp_nid("sceNetInetBind")));
        g_inet_close = hle_stub_handler((u32)hle_stub_index_by_nid(psp_nid("sceNetInetClose")));
        ASSERT_NE(g_inet_bind, nullptr);
        ASSERT_NE(g_inet_close, nullptr);
        hle_register_name("sceNetInetBind", bind_noted);
        hle_register_name("sceNetInetClose", close_noted);
        hle_resolve_stubs();
        gsyscall<sys::sceNetInetInit>(ctx);
        inet_started_ = true;
        gcall<entry::platform_record_main_thread>(ctx);
        inet_transport_table_put();
        index_stack_give_back_put();
        image_table_put(entry::adhoc_state_sema.addr, {0xFFFFFFFFu});
        image_table_put(entry::net_sign_width.addr, {1});
        image_table_put(entry::net_max_slots.addr, {16});
        image_table_put(entry::net_id_widths, {2, 11, 18, 25});
        image_table_put(entry::net_quant_default, {12, 12, 10, 4});
        image_table_put(entry::net_players_per_peer.addr, {1});
        image_table_put(entry::net_session_ident.addr, {0xABCDu});
        gcall<entry::mathconst_static_init_call>(ctx);
        gcall<entry::netplat_apctl_handler>(ctx, 3u, 4u, 0u, 0u);
        ASSERT_EQ(entry::ap_connected.get(), 1u);
        player_texts::put(u"Hal");
        port_pick();
        entry::net_keep_port.set(1);
    }
    // The player's port setting: a port no socket holds now. A test that binds host sockets of
    // its own picks it again after them, so that none of theirs can be given the port.
    void port_pick() {
        port = free_udp_port();
        entry::net_bound_port.set(port);
    }
    // The open session, if any, ended for real.
    void end_session() {
        if (entry::net_msg_pool.get() != 0) gcall<entry::net_session_destroy>(ctx);
    }
    // A hosted networked game session with one local player, started as the game mode starts it,
    // with the trace empty after it.
    void open_game_session() {
        entry::top_mode_request.set(TOP_MODE_GAME);
        entry::session_server_flag.set(1);
        entry::networked_switch.set(1);
        entry::networked_variant_b.set(0);
        entry::local_player_count.set(1);
        call_at(entry::session_start.addr);
        ASSERT_NE(entry::net_current_transport.get(), 0u) << "the game's session runs on the inet transport";
        ASSERT_EQ(get(entry::net_current_transport.get(), nettransport::port), port);
        note_watched();
        g_trace.clear();
    }
    void TearDown() override {
        end_session();
        if (inet_started_) gsyscall<sys::sceNetInetTerm>(ctx);
        EXPECT_TRUE(port == 0 || port_free(port)) << "the session's socket was closed";
        if (kernel_threads_) kernel_end(fatal_message_);
        GuestFixture::TearDown();
    }
    // Runs `body` on the game's main thread (the fixture's context is that thread's while it
    // runs), with the kernel's threads and the game's zone loader thread started as the game's
    // start-up starts it; the session and the network library are ended there too.
    void on_main(std::function<void()> body) {
        kernel_boot(true);
        kernel_threads_ = true;
        // The file layer's semaphore as the device's start-up makes it under the kernel: the
        // fixture's file layer began with a stand-in id that the kernel's waits do not know.
        entry::device_sema.set((i32)gsyscall<sys::sceKernelCreateSema>(ctx, entry::device_sema_name, 0u, 1u, 1u, 0u));
        put_string(entry::loading_flag_name, "LoadFlag");  // the loader's names: stand-ins for the image's texts
        put_string(entry::loading_thread_name, "Loader");
        g_main_body = [this, body = std::move(body)](CpuContext& c) {
            const CpuContext host = ctx;
            ctx = c;
            gcall<entry::loading_worker_start>(ctx);
            settle(ctx);
            body();
            end_session();
            if (inet_started_) gsyscall<sys::sceNetInetTerm>(ctx);
            inet_started_ = false;
            c = ctx;
            ctx = host;
        };
        kernel_run_main([](CpuContext& c, u32) { g_main_body(c); }, fatal_message_,
                        [this](u32 at, GuestFn fn) { register_double(at, fn); });
        EXPECT_EQ(fatal_message_, "");
    }
    FatalText fatal_message_;
    bool kernel_threads_ = false;
    SettingsRestore settings_;  // put back after the test
    void record(std::initializer_list<Named> list) {
        for (const Named& n : list) {
            g_names[n.addr] = n.name;
            register_double(n.addr, recorder);
        }
    }
    bool inet_started_ = false;
    u16 port = 0;  // the player's port setting
};

// What the session's real create made of what session_start handed it.
struct Made {
    u8 networked, host;
    u32 host_handler;
    i32 local;
    u32 players, slots;  // the most players, and the peer slots
    bool operator==(const Made&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Made& m) {
    return o << "{networked " << int(m.networked) << ", host " << int(m.host) << ", host handler " << std::hex
             << m.host_handler << std::dec << ", local " << m.local << ", players " << m.players << ", slots " << m.slots << "}";
}
Made made() {
    return {(u8)entry::net_session_networked.get(), (u8)entry::net_is_host.get(), entry::net_host_handler.get(),
            entry::net_local_players.get(), entry::online_report_word.get(), entry::net_slot_count.get()};
}

TEST_F(SessionStartTest, ParametersFollowTheSettingsAndTheHook) {
    const u32 host_cb = entry::session_host_callback.addr, msg_cb = entry::session_message_handle.addr;
    enum Net { LOCAL, HOSTED, JOINING };
    struct Case {
        const char* what;
        i32 request;
        u8 server, networked, variant;
        i32 local_players;
        bool dedicated;
        Made made;
        Net net;
        i32 limit_after, local_after;
        u8 variant_byte_after;  // 0xEE: untouched
        Trace at_bind, tail;    // noted as the transport's socket is bound, and after it
    };
    const Trace local_start = {"session open", "flag a 1", "flag b 1", "player slots reset"};
    // The create's replication start takes the default id layout before the session's own comes.
    const Trace net_start = {"session open", "flag a 1", "flag b 1", "player slots reset", "id layout C0C0A04", "socket bound"};
    const Case cases[] = {
        // Title and menu: a local hosted session with one player, whatever the settings say.
        {"title", TOP_MODE_TITLE, 0, 1, 1, 3, false, {0, 1, host_cb, 1, 1, 1}, LOCAL, 6, 3, 0xEE, local_start, {}},
        {"menu", TOP_MODE_MENU, 0, 1, 1, 3, true, {0, 1, host_cb, 1, 1, 1}, LOCAL, 6, 3, 0xEE, local_start, {}},
        // Hosting a networked game: the hook raises the limit to the configured 8, used twice (the
        // most players and the slots). The host's two players are in the session; its first takes
        // player slot 0.
        {"host", TOP_MODE_GAME, 1, 1, 0, 2, false, {1, 1, host_cb, 2, 8, 8}, HOSTED, 8, 2, 0, net_start,
         {"slot 0: player 1000", "option byte 1"}},
        {"host b", TOP_MODE_GAME, 1, 1, 1, 2, false, {1, 1, host_cb, 2, 8, 8}, HOSTED, 8, 2, 1, net_start,
         {"slot 0: player 1000", "option byte 0"}},
        // A dedicated host has no local player, and a slot more for the players that join.
        {"dedicated", TOP_MODE_GAME, 1, 1, 0, 2, true, {1, 1, host_cb, 0, 8, 9}, HOSTED, 8, 0, 0, net_start, {"option byte 1"}},
        // Joining: no host callback, one slot, the session text as the join target.
        {"join", TOP_MODE_GAME, 0, 1, 0, 2, false, {1, 0, 0, 2, 2, 1}, JOINING, 6, 2, 0, net_start, {}},
        // Neither hosted nor networked (a local session takes no join target).
        {"local client", TOP_MODE_GAME, 0, 0, 1, 1, false, {0, 0, 0, 1, 1, 1}, LOCAL, 6, 1, 0xEE, local_start, {}},
        {"local host", TOP_MODE_HUB, 1, 0, 0, 1, true, {0, 1, host_cb, 1, 1, 1}, LOCAL, 6, 1, 0xEE, local_start, {}},
    };
    // The host the joining case connects to, played by a socket of the test (the session text
    // names it), and a machine that asks a hosted session for its key.
    const Machine other, asker;
    ASSERT_NE(other.port, 0u);
    ASSERT_NE(asker.port, 0u);
    port_pick();
    ASSERT_NE(port, 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        end_session();
        settings_ = use_settings(c.dedicated, 8);
        put_string(entry::session_text_a, "127.0.0.1:" + std::to_string(other.port));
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

        EXPECT_EQ(made(), c.made);
        EXPECT_EQ(entry::objspatial_in_use.get(), msg_cb) << "the game's message handler";
        EXPECT_EQ(entry::net_msg_pool.get(), u32{entry::net_msg_pool_record});
        EXPECT_EQ(entry::net_local_player_id.get(), c.made.host != 0 ? 1000u : netmsg::ID_NONE);
        EXPECT_EQ(entry::net_no_local_player.get(), c.made.local == 0 ? 1u : 0u);
        Trace expected = c.at_bind;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        expected.push_back("id layout 90A0B04");
        EXPECT_EQ(g_trace, expected);
        EXPECT_EQ(entry::player_limit.get(), c.limit_after);
        EXPECT_EQ(entry::local_player_count.get(), c.local_after);
        EXPECT_EQ(entry::net_variant_byte.get(), c.variant_byte_after);
        // The objects read the same byte back as the session's second networked setting.
        EXPECT_EQ(gcall<entry::net_session_flag2_get>(ctx), (u32)c.variant_byte_after);
        // A variant clears the session's variant word after the create (a hosted create makes
        // a fresh one); otherwise it is the create's.
        const bool variant_used = c.request != TOP_MODE_TITLE && c.request != TOP_MODE_MENU && c.variant != 0;
        if (variant_used) EXPECT_EQ(entry::net_variant_word.get(), 0u);
        else if (c.net == HOSTED) EXPECT_NE(entry::net_variant_word.get(), 0x1234u) << "the host's fresh variant word";
        else EXPECT_EQ(entry::net_variant_word.get(), 0x1234u);
        EXPECT_EQ(entry::reset_word_b.get(), 0x41200000u) << "the last side-message time outlives the session";
        // The caller's s-registers come back.
        EXPECT_EQ(ctx.r[R_S0], 0xA0u);
        EXPECT_EQ(ctx.r[R_S1], 0xA1u);
        EXPECT_EQ(ctx.r[R_S2], 0xA2u);

        const u32 tr = entry::net_current_transport.get();
        if (c.net == LOCAL) {
            EXPECT_EQ(tr, 0u) << "a local session makes no transport";
            EXPECT_EQ(entry::net_link_records_word.get(), 0u);
            continue;
        }
        // The real transport: on the player's port, a link record per slot (one on a client).
        ASSERT_NE(tr, 0u);
        EXPECT_EQ(get(tr, nettransport::port), port);
        EXPECT_EQ(entry::net_link_count.get(), c.net == HOSTED ? c.made.slots : 1u);
        const Machine& host = other;
        // Scratch words from the game heap, for the game's own checksum and key hash.
        const u32 scratch = gcall<entry::cxx_operator_new>(ctx, 64u);
        struct Give {
            CpuContext& ctx;
            u32 block;
            ~Give() { gcall<entry::cxx_operator_delete>(ctx, block); }
        } give{ctx, scratch};
        if (c.net == HOSTED) {
            EXPECT_EQ(get(tr, nettransport::accepting), 1u) << "the host takes requests";
            EXPECT_EQ(entry::net_connected.get(), 1u);
            // A session shown on the local network only answers broadcasts' searches.
            EXPECT_EQ(socket_broadcasts(port), c.variant == 0);
            // Another machine's probe to the host's port is answered with the session's key.
            Bytes probe = {0, 0, 0, 0, (u8)netchan::KIND_PROBE, (u8)(netchan::KIND_PROBE >> 8), (u8)VERSION, (u8)(VERSION >> 8), 0, 0, 0, 0};
            put_bytes(scratch, probe.data() + 4, (u32)probe.size() - 4);
            const u32 sum = gcall<entry::net_checksum16>(ctx, scratch, (u32)probe.size() - 4);
            probe[2] = (u8)sum, probe[3] = (u8)(sum >> 8);
            asker.send(probe, port);
            gcall<entry::net_transport_poll>(ctx);
            const Bytes challenge = asker.receive_kind(netchan::KIND_CHALLENGE);
            ASSERT_EQ(challenge.size(), netwire::ANSWER);
            EXPECT_EQ(u16_at(challenge, 6), VERSION);
            EXPECT_EQ(u32_at(challenge, 8), entry::net_session_key.get());
            continue;
        }
        // The client names the host of the session text and connects at its next service: its
        // probe reaches the host from the player's port.
        EXPECT_EQ(rd32(entry::net_host_address), LOOPBACK);
        EXPECT_EQ(entry::net_game_port.get(), other.port);
        EXPECT_EQ(entry::net_connecting.get(), 1u);
        EXPECT_EQ(entry::net_connected.get(), 0u);
        gcall<entry::net_transport_service>(ctx);
        u16 from = 0;
        const Bytes probe = host.receive_kind(netchan::KIND_PROBE, &from);
        ASSERT_GE(probe.size(), 8u);
        EXPECT_EQ(u16_at(probe, 6), VERSION);
        EXPECT_EQ(from, port);
        // The host answers with its key; the client's request, keyed with it, carries the
        // player "Hal".
        constexpr u32 KEY = 0x1357ACE0u;
        Bytes challenge = {0, 0, 0, 0, (u8)netchan::KIND_CHALLENGE, (u8)(netchan::KIND_CHALLENGE >> 8), (u8)VERSION,
                           (u8)(VERSION >> 8), (u8)KEY, (u8)(KEY >> 8), (u8)(KEY >> 16), (u8)(KEY >> 24)};
        put_bytes(scratch, challenge.data() + 4, (u32)challenge.size() - 4);
        const u32 sum = gcall<entry::net_checksum16>(ctx, scratch, (u32)challenge.size() - 4);
        challenge[2] = (u8)sum, challenge[3] = (u8)(sum >> 8);
        host.send(challenge, from);
        gcall<entry::net_transport_service>(ctx);
        EXPECT_EQ(entry::net_session_key.get(), KEY);
        const Bytes request = host.receive_kind(netchan::KIND_REQUEST);
        wr32(scratch, KEY);
        const u32 hashed = gcall<entry::hash_bytes>(ctx, scratch, 4u);
        ASSERT_GE(request.size(), 42u);
        EXPECT_EQ(u32_at(request, 20), hashed);
        EXPECT_EQ(u16_at(request, 36), u'H');
        EXPECT_EQ(u16_at(request, 38), u'a');
        EXPECT_EQ(u16_at(request, 40), u'l');
    }
}

// An open networked session is ended for real first (its socket is closed before the flags are
// set); the title's local session follows.
TEST_F(SessionStartTest, AnOpenSessionIsEndedFirstAndTheLastLabelFormsTheRecordAddress) {
    open_game_session();
    entry::top_mode_request.set(TOP_MODE_TITLE);
    arm();
    call_at(entry::session_start.addr);
    note_watched();
    // The host's end stops answering searches; the flags are taken once replication stopped.
    EXPECT_EQ(g_trace, (Trace{"option byte 0", "socket closed", "flag a 1", "flag b 1", "player slots reset",
                              "id layout 90A0B04"}));
    EXPECT_EQ(entry::net_current_transport.get(), 0u);
    EXPECT_EQ(entry::net_link_records_word.get(), 0u);
    EXPECT_TRUE(port_free(port)) << "the game session's socket is closed";
    EXPECT_EQ(made(), (Made{0, 1, entry::session_host_callback.addr, 1, 1, 1}));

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
// The rules record's limits (stand-in texts name them) and the limits as its load leaves them.
constexpr u32 J1_TEXTS = 0x09F20000u;
constexpr u16 RULES_LIMITS[6] = {5, 6, 7, 8, 9, 10}, RULES_SHARED = 11;
const std::vector<u32> RULES_LOADED = {5, 6, 7, 8, 9, 10, 11};
constexpr u32 SUFFIXES = 0x09190000u;  // stand-in texts of the languages' file suffixes
// The disc index's allocation and release slots: code addresses of the image that hand the work
// to the game's own heap.
constexpr u32 INDEX_ALLOC = 0x08910100u, INDEX_FREE = 0x08910200u;
u32 g_dir_left = 0;  // which folder the open folder walk serves (0: none)
u32 g_dir_next = 0;  // the next file the game's folder serves
// The game's folder on the disc: a file that is no movie, and some of the title movies in the
// language's own form or the plain one. Each file's start sector is its place here, from 1.
const std::vector<std::string> DISC_FILES = {"OTHER.BIN", "JP_IA.PMF", "IA.PMF", "IB.PMF", "FR_IC.PMF"};
constexpr const char* DISC_LBN_FORMAT = "DISC0:/LBN%X_%X";
constexpr u32 DISC_FILE_SIZE = 16;
// The game file whose sector path `path` is, or "".
std::string disc_file_at(const std::string& path) {
    for (u32 i = 0; i < DISC_FILES.size(); ++i) {
        char b[64];
        std::snprintf(b, sizeof b, DISC_LBN_FORMAT, i + 1, DISC_FILE_SIZE);
        if (path == b) return DISC_FILES[i];
    }
    return "";
}


class ModeActionTest : public SessionStartTest {
protected:
    // The disc index as the device's start-up builds it, by its walk over the disc's folders:
    // the system serves the disc as PSP_GAME/USRDIR holding DISC_FILES, none of which is a real
    // movie. A file the index holds is opened by its sector path; each such open is noted with
    // the file's name.
    void disc_index_ready() {
        image_text_put(entry::disc_root_dir, "DISC0:/");
        image_text_put(entry::disc_fmt_subdir, "%s%s/");
        image_text_put(entry::disc_fmt_file, "%s%s");
        image_text_put(entry::disc_fmt_lbn, DISC_LBN_FORMAT);
        register_double(INDEX_ALLOC, [](CpuContext& c, u32) { c.v0() = gcall<entry::cxx_operator_new_array>(c, c.a0()); });
        register_double(INDEX_FREE, [](CpuContext& c, u32) { gcall<entry::cxx_operator_delete_array>(c, c.a0()); });
        image_table_put(entry::disc_index_alloc_slot.addr, {INDEX_ALLOC});
        image_table_put(entry::disc_index_free_slot.addr, {INDEX_FREE});
        image_table_put(entry::disc_index_sort_slot.addr, {guest_entry_address(entry::disc_index_sort)});
        install_more_stubs("DiscWalk", {"sceIoDopen", "sceIoDread", "sceIoDclose"});
        hle_register_name("sceIoDopen", [](CpuContext& c) {
            const std::string dir = memory_file::guest_text(c.a0());
            g_dir_left = dir == "DISC0:/" ? 1 : dir == "DISC0:/PSP_GAME/" ? 2 : dir == memory_file::PREFIX ? 3 : 0;
            g_dir_next = 0;
            c.v0() = g_dir_left != 0 ? 5u : memory_file::NO_FILE;
        });
        hle_register_name("sceIoDread", [](CpuContext& c) {
            // The two folders on the way hold one entry each, the next folder down; the game's
            // folder holds the files.
            if (g_dir_left == 0 || (g_dir_left == 3 && g_dir_next >= DISC_FILES.size())) return void(c.v0() = 0);
            const u32 ent = c.a1();
            guest_fill(ent, 0, DIRENT_SIZE);
            const std::string name = g_dir_left == 1 ? "PSP_GAME" : g_dir_left == 2 ? "USRDIR" : DISC_FILES[g_dir_next];
            wr32(ent, g_dir_left == 3 ? 0x2000u : 0x1000u);  // a file's mode, or a folder's
            if (g_dir_left == 3) {
                wr32(ent + IOSTAT_FIRST_PRIVATE, ++g_dir_next);
                wr32(ent + IOSTAT_SIZE_LOW, DISC_FILE_SIZE);
            } else {
                g_dir_left = 0;
            }
            for (u32 i = 0; i < name.size(); ++i) wr8(ent + DIRENT_NAME + i, (u8)name[i]);
            c.v0() = 1;
        });
        hle_register_name("sceIoDclose", [](CpuContext& c) { c.v0() = 0; });
        hle_resolve_stubs();
        ASSERT_NE(gcall<entry::disc_index_build>(ctx, u32{entry::disc_root_dir}, 0u, 1u), 0u);
        image_text_put(SUFFIXES + 0x10, "other.bin");
        ASSERT_EQ(gcall<entry::path_build_and_test>(ctx, SUFFIXES + 0x10), 1u) << "the index holds the disc's file";
        for (u32 i = 0; i < DISC_FILES.size(); ++i) {
            char sector[64];
            std::snprintf(sector, sizeof sector, DISC_LBN_FORMAT, i + 1, DISC_FILE_SIZE);
            memory_file::g_files[sector] = std::vector<u8>(DISC_FILE_SIZE, (u8)i);
        }
        hle_register_name("sceIoOpen", [](CpuContext& c) {
            const std::string name = disc_file_at(memory_file::guest_text(c.a0()));
            if (!name.empty()) {
                note_watched();
                g_trace.push_back("opened " + name);
            }
            memory_file::io_open(c);
        });
        hle_resolve_stubs();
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
        // The movie player runs for real: its lock made by its start-up step, the disc in, and the
        // display's vblank wait of its close.
        install_more_stubs("ModeActionTestPlayer", {"sceDisplayWaitVblankStart"});
        hle_resolve_stubs();
        image_text_put(entry::movie_sema_name, "MovieLock");
        movie_statics_ctor(ctx, 0);
        entry::umd_ready.set(1);
        // Each frame sent to the GE (the show's blank frames) shows as the count so far.
        watch([] { return (u32)render_test::started_device_sent_lists().size(); },
              [](u32 n) { return "frames " + std::to_string(n); });
    }
    // What the game flow's real shutdown reaches: the transition's exit and enter case tables as
    // the image holds them (each state's exit and enter routine), the console as its start-up
    // makes it, and the round-wide services the round reset resets (tests/flow/round_world.h), with
    // the ambience decks idle.
    void shutdown_ready() {
        using TL = gameflow_transition_label;
        const TL exits[] = {TL::at_089DD7B4, TL::at_089DD7AC, TL::at_089DD8D8, TL::at_089DD8E8, TL::at_089DD8F8,
                            TL::at_089DD908, TL::at_089DD918, TL::at_089DD928, TL::at_089DD938, TL::at_089DD948};
        const TL enters[] = {TL::at_089DD800, TL::at_089DD7F8, TL::at_089DD848, TL::at_089DD858, TL::at_089DD868,
                             TL::at_089DD878, TL::at_089DD888, TL::at_089DD898, TL::at_089DD8A8, TL::at_089DD8B8};
        for (u32 i = 0; i < 10; ++i) {
            image_table_put(entry::flow_exit_table + 4 * i, {(u32)exits[i]});
            image_table_put(entry::flow_enter_table + 4 * i, {(u32)enters[i]});
        }
        gcall<entry::console_preinit>(ctx);
        // The screen slots' refill runs for real over one slot definition of the image: the
        // refilled slot's key shows it.
        screen_slot_probe::put(
            ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); }, false, {});
        watch([] { return screen_slot_probe::key(); },
              [](u32 v) { return std::string(v != 0 ? "screen slots refilled" : "screen slots emptied"); });
        for (u32 d = 0; d < sdeck::COUNT; ++d) {
            set(entry::sound_ambience_decks + sdeck::size * d, sdeck::zone, -1);
            set(entry::sound_ambience_decks + sdeck::size * d, sdeck::stream, -1);
        }
        round_world::start(ctx, [this](u32 at, GuestFn fn) { register_double(at, fn); });
    }
    void SetUp() override {
        SessionStartTest::SetUp();
        // The front end's entry runs for real: the game-type limits it loads from the rules record
        // in the registry mark the moment in the trace (watched below).
        j1_rules::load(ctx, J1_TEXTS, RULES_LIMITS, RULES_SHARED);
        stage_cases::put();
        // The turn mode's begin and session end run for real (no hub made here), with the game
        // flow's round reset and the mode's text groups below them. The image's list of the
        // first side's groups names one group, which the text tree holds (so the begin's load
        // finds it and opens no file); the session end drops it.
        put_bytes(MODE_GROUP_FILE, reinterpret_cast<const u8*>("SIDE_A"), 7);
        image_table_put(entry::text_groups_side_a, {MODE_GROUP, MODE_GROUP_FILE, 0u, 0u});
        gcall<entry::named_table_add_group>(ctx, MODE_GROUP, 8u, 8u);
        // The session counts are kept and put back for real: the copy, then the save record.
        watch([] { return rd32(entry::session_counts_saved) + rd32(entry::session_counts_saved + 4) +
                          rd32(entry::session_counts_saved + 8); },
              [](u32 v) { return "counts saved " + std::to_string(v); });
        watch([] { return rd32(entry::save_record + SESSION_COUNTS) + rd32(entry::save_record + SESSION_COUNTS + 4) +
                          rd32(entry::save_record + SESSION_COUNTS + 8); },
              [](u32 v) { return "counts restored " + std::to_string(v); });
        // The in-game UI's stop runs for real: a started UI shows as stopped.
        watch([] { return u32{entry::frontend_level_active.get()}; },
              [](u32 v) { return std::string(v == 0 ? "in-game UI stopped" : "in-game UI started"); });
        // The front end's entry and exit run for real: its active byte shows them.
        watch([] { return u32{entry::default_table_forced.get()}; },
              [](u32 v) { return std::string(v == 0 ? "front end left" : "front end shown"); });
        watch([] { return u32{j1_rules::limits() == RULES_LOADED}; }, [](u32 v) { return std::string(v ? "limits loaded" : "limits cleared"); });
        // The server commands register for real, into the real console registry; the first of the
        // unbuilt modules' registrations marks the moment in the trace.
        put_wide(entry::admin_name_host, "Host");
        // A real run: properties_register_console runs the image's code here where its rule finds the routine
        // (else logs once and goes on with 0).
        stand_in_placeholder("properties_register_console", [](CpuContext&, u32) {
            note_watched();
            g_trace.push_back("server commands");
        });
        // The category event is posted for real: its select reaches every layer (none installed
        // here) and the engine layer, and leaves the current scope hash. The engine layer's id
        // map lock asks for the thread: the game's main thread, as the session's set-up answers it.
        install_more_stubs("ModeActionTest", {"sceKernelCreateSema", "sceKernelDeleteSema", "sceKernelWaitSema",
                                              "sceKernelSignalSema"});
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
        // The game events' session start runs for real: it numbers the events afresh from 2 and
        // counts none received (the words start as an earlier session left them).
        entry::event_seq_next.set(7);
        entry::event_seq_received.set(3);
        watch([] { return entry::event_seq_next.get() == 2 && entry::event_seq_received.get() == 0 ? 1u : 0u; },
              [](u32 v) { return std::string(v != 0 ? "events renumbered" : "events numbered on"); });
    }
};

// The session start runs for real: a hosted networked game's create shows as the bound socket of
// its transport, with what changed before it noted there (in the order the watches were listed).
TEST_F(ModeActionTest, EnterActionsStartTheirSessions) {
    session_var_names_stand_in();  // the session variables' names (the server's commands are registered): none looked up here
    hub_console_test::hub_console_texts_put();  // and the hub's console items' texts
    turn_console_test::turn_console_texts_put();  // and the turn mode's
    // A hosted networked game with one local player.
    entry::top_mode_request.set(TOP_MODE_GAME);
    entry::session_server_flag.set(1);
    entry::networked_switch.set(1);
    entry::local_player_count.set(1);
    arm();
    call_at(entry::game_mode_enter.addr);
    note_watched();
    // The counts kept, the session started (its replication taking the default id layout), the
    // host's player in slot 0, the server commands registered, and the game flow started: it asks
    // its state machine to leave the current state (1).
    EXPECT_EQ(g_trace, (Trace{"session open", "flag a 1", "flag b 1", "player slots reset", "id layout C0C0A04",
                              "counts saved 234", "socket bound", "slot 0: player 1000", "option byte 1", "id layout 90A0B04",
                              "server commands", "flow request 1"}));
    EXPECT_EQ(host_commands(), 1u);
    const u32 game_transport = entry::net_current_transport.get();
    ASSERT_NE(game_transport, 0u);

    // The hub ends the game's session (its socket closed, the host's player leaving slot 0) and
    // starts its own on the same port.
    g_trace.clear();
    entry::time_scale.set(3.0f);
    call_at(entry::hub_mode_enter.addr);
    note_watched();
    EXPECT_EQ(g_trace, (Trace{"option byte 0", "socket closed", "player slots reset", "id layout C0C0A04", "socket bound",
                              "slot 0: player 1000", "option byte 1", "id layout 90A0B04"}));
    EXPECT_EQ(entry::hub_active.get(), 1);
    EXPECT_EQ(entry::turn_state.get(), turn_mode::PREPARE);
    EXPECT_EQ(entry::time_scale.get(), 0.75f);
    ASSERT_NE(entry::net_current_transport.get(), 0u);
    EXPECT_EQ(get(entry::net_current_transport.get(), nettransport::port), port);

    // The menu keeps an open session and starts one only when none is open (a local one).
    entry::top_mode_request.set(TOP_MODE_MENU);
    for (const bool open : {true, false}) {
        if (!open) end_session();
        entry::default_table_forced.set(0);  // the front end hidden, as its exit leaves it
        j1_rules::limits_fill(0xFFFFu);
        note_watched();
        g_trace.clear();
        const u32 transport = entry::net_current_transport.get();
        call_at(entry::menu_mode_enter.addr);
        note_watched();
        Trace expected = {"server commands", "front end shown", "limits loaded"};
        if (!open) expected.insert(expected.begin(), "session open");
        EXPECT_EQ(g_trace, expected) << open;
        EXPECT_EQ(entry::net_current_transport.get(), transport) << open;
        EXPECT_EQ(entry::net_msg_pool.get(), u32{entry::net_msg_pool_record}) << open;
        EXPECT_EQ(host_commands(), 1u) << "registered again, still once: " << open;
    }
}

TEST_F(ModeActionTest, TitleShowsTheOpeningMoviesOnlyTheFirstTime) {
    // The loading start the title ends with runs for real: it lists the title's zone files and
    // wakes the zone loader thread, so the title runs on the game's main thread. The loading
    // begun shows with the number of files listed.
    // Its viewport set-up (`render_mode_defaults`) reads the full scale, a constant of the image
    // that no rule reads from the image's code (its row says why): a real run's set-up gives way
    // to the image's own code, which holds it; here our set-up runs, with a value set for it that
    // this test does not look at.
    entry::view_full_scale.set(1.0f);
    watch([] { return (u32)entry::zone_load_state.get(); }, [](u32 v) {
        u32 files = 0;
        while (files < 20 && rd32(entry::zone_file_table + 4 * files) != 0) ++files;
        return v == 1 ? "zone loading, " + std::to_string(files) + " files" : "zone load state " + std::to_string(v);
    });
    on_main([&] {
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
            entry::zone_load_state.set(0);  // no loading under way, as the last one's close leaves it
            open_game_session();  // the title always starts its own session: this one ends
            entry::top_mode_request.set(TOP_MODE_TITLE);
            arm();
            call_at(entry::title_mode_enter.addr);
            note_watched();
            // The open session ends (the host's end stops answering searches, its socket closes), the
            // title's own starts, the movies play; the sequence scopes' reset runs for real (no
            // sequence is registered, so it leaves nothing to see).
            Trace expected = {"option byte 0", "socket closed", "flag a 1", "flag b 1", "player slots reset", "id layout 90A0B04"};
            // Each movie is shown for real: its three blank frames go out to the GE, then the player
            // opens its file in the language's own form when the disc holds that, else in the plain
            // one, else nothing plays (see DISC_FILES). The frame count shows at the next noted step.
            const char* names[4] = {"IA", "IB", "IC", "IX"};
            const std::string suffix = c.language == 6 ? "JP" : "FR";
            u32 frames_shown = frames;
            for (u32 i = 0; i < c.movies; ++i) {
                frames += 3;
                const std::string own = suffix + "_" + names[i] + ".PMF", plain = std::string(names[i]) + ".PMF";
                for (const std::string& f : {own, plain})
                    if (std::find(DISC_FILES.begin(), DISC_FILES.end(), f) != DISC_FILES.end()) {
                        expected.push_back("frames " + std::to_string(frames));
                        expected.push_back("opened " + f);
                        frames_shown = frames;
                        break;
                    }
            }
            if (frames != frames_shown) expected.push_back("frames " + std::to_string(frames));
            expected.push_back("zone loading, 10 files");
            EXPECT_EQ(g_trace, expected) << int(c.first) << " " << c.language;
            // The loader thread's event is raised: it loads the listed files once it runs.
            EXPECT_EQ(sys_call(ctx, "sceKernelPollEventFlag", {get(entry::loading_block.get(), loading_worker_rec::flag_id), 1, 0, 0}), 0u);
            EXPECT_EQ(entry::time_scale.get(), 1.0f);
            EXPECT_EQ(entry::net_current_transport.get(), 0u) << "the title's session is a local one";
        }
        call_at(entry::title_mode_exit.addr);
        EXPECT_EQ(entry::first_title_flag.get(), 0u);
    });
}

// The game's exit runs the game flow's real shutdown: the flow ends (its transition through
// the current state's exit), the round's services are reset and the server commands registered
// again. Which answers the image's level-kind tables give is image data not known here,
// so the game's exit is run under every pair of answers: the screens are reset only by the full
// reset (neither answer set), and the round reset leaves what tests/flow/round_world.h expects.
TEST_F(ModeActionTest, ExitActionsEndTheSessionOnlyWhenOneIsOpen) {
    struct Case {
        const char* what;
        u32 addr;
        Trace before, after;  // around the session's end
    };
    const Case cases[] = {
        {"game", entry::game_mode_exit.addr, {"flow request -1"},
         {"counts restored 0", "in-game UI stopped", "event 5C13D641", "events renumbered"}},
        {"hub", entry::hub_mode_exit.addr, {"server commands"}, {}},  // the round reset registers them again
        {"menu", entry::menu_mode_exit.addr, {"front end left"}, {}},
    };
    shutdown_ready();
    struct Answers {
        bool a, b;
    };
    const Answers all[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        const bool game = std::string(c.what) == "game", menu = std::string(c.what) == "menu";
        for (const Answers k : game ? std::vector<Answers>(std::begin(all), std::end(all)) : std::vector<Answers>{all[0]}) {
            for (const bool open : {true, false}) {
                SCOPED_TRACE(std::string(c.what) + (open ? ", open" : ", none open") +
                             (game ? std::string(", answers ") + (k.a ? "a" : "-") + (k.b ? "b" : "-") : ""));
                // The game's hosted networked session is open, or none is.
                if (open) open_game_session();
                else end_session();
                entry::default_table_forced.set(menu ? 1 : 0);  // the menu has the front end shown
                gcall<entry::screen_slots_statics_ctor>(ctx);      // every screen slot empty, as at start-up
                entry::event_seq_next.set(7);                      // the events numbered on by a session
                entry::event_seq_received.set(3);
                note_watched();
                g_trace.clear();
                entry::session_authority_flag.set(1);
                const i32 deck = entry::music_current_deck.get();
                for (u32 d = 0; d < 2; ++d) put_words(MUSIC_DECKS + 36 * d, {1u, 2u, 0xFFFFFFFFu});  // playing
                arm();
                if (game) {
                    // The game's flow in its first state, after a round that left its traces in
                    // the round's services; no music set is current (the round's music ended).
                    round_world::level_kind_put(0, k.a, k.b);
                    entry::music_current_set.set(-1);
                    entry::flow_state.set(FLOW_LOAD);
                    entry::flow_state_request.set(FLOW_LOAD);
                    round_world::round_played(ctx);
                    entry::frontend_level_active.set(1);  // the level's in-game UI started
                    note_watched();
                    g_trace.clear();
                }
                // Two UI entries (the UI core that makes them is not built), the second current.
                entry::ui_entry_count.set(2);
                entry::ui_entry_index.set(1);
                // Events left in the UI's queue.
                set(u32{entry::ui_event_queue}, ui_event_queue::count, 5u);
                call_at(c.addr);
                note_watched();
                EXPECT_EQ(entry::ui_entry_index.get(), 0u) << "the first UI entry made current";
                // The game flow's shutdown and the hub's session end drop the mode's text groups.
                EXPECT_EQ(gcall<entry::named_table_find_group>(ctx, MODE_GROUP) != 0, menu);
                gcall<entry::named_table_add_group>(ctx, MODE_GROUP, 8u, 8u);
                // Only the menu stops the music at once (both decks) and swaps the current deck.
                for (u32 d = 0; d < 2; ++d) EXPECT_EQ(rd32(MUSIC_DECKS + 36 * d), menu ? 0u : 1u);
                EXPECT_EQ(entry::music_current_deck.get(), menu ? 1 - deck : deck);
                Trace expected = c.before;
                if (game) {
                    if (!k.a && !k.b) expected.insert(expected.end(), {"screen slots refilled"});
                    expected.push_back("server commands");
                }
                if (open) expected.insert(expected.end(), {"option byte 0", "socket closed", "session ended", "player slots reset"});
                // The front end's exit shows when the session's end first changes a watched word,
                // and that word's watch is the older one.
                if (menu && open) std::swap(expected[0], expected[1]);
                Trace after = c.after;
                if (game && !k.a && !k.b) {
                    // The full reset already reset the in-game UI as the world went: the stop
                    // finds it stopped.
                    after.erase(std::find(after.begin(), after.end(), "in-game UI stopped"));
                    expected.insert(expected.begin(), "in-game UI stopped");
                }
                expected.insert(expected.end(), after.begin(), after.end());
                EXPECT_EQ(g_trace, expected);
                // The full reset runs the UI's reset, which drops them.
                if (game && !k.a && !k.b) {
                    EXPECT_EQ(get(u32{entry::ui_event_queue}, ui_event_queue::count), 0u);
                }
                EXPECT_EQ(entry::net_current_transport.get(), 0u);
                EXPECT_TRUE(port_free(port));
                EXPECT_EQ(entry::session_authority_flag.get(), game ? 0u : 1u);
                if (!game) continue;
                EXPECT_EQ(entry::flow_state.get(), FLOW_ENDED) << "the flow ended";
                // The reset's work, but for what the exit does after its shutdown: it forgets every
                // join time, and an open session's end stops the replication.
                round_world::expect_reset(ctx, k.a, k.b, {.join_times = false, .replication = !open});
                EXPECT_TRUE(join_times::ids().empty());
                if (open) {
                    EXPECT_EQ(entry::net_collecting.get(), 0u);
                }
            }
        }
    }
}

}  // namespace

#undef N

}  // namespace flow_session_start_test
