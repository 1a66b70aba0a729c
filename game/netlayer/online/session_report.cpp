// The game's side of the library's report module: a host advertises its session through it on
// the session's own datagram socket, and the module asks the callbacks below for the values of
// the keys the game reports (server, per player, per team).
#include "game/netlayer/online/online.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/engine/entries.h"
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/transport.h"
#include "game/netlib/entries.h"
#include "game/netproto/entries.h"
#include "game/platform/entries.h"
#include "game/session/online/entries.h"
#include "runtime/core/loader.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 NO_PLAYER = 999;
constexpr u32 FIRST_OWN_KEY = 50, SECOND_OWN_KEY = 51;
constexpr u32 KEY_LIMIT = 52;   // keys from here on have no value source
constexpr u32 PLAYER_CASES = 6;  // the image's player keys 21..26
constexpr u32 TEXT_BYTES = 256;
constexpr u32 STATUS_REPORT_ERROR = 18;
constexpr u32 SET_SERVER = 0, SET_PLAYER = 1, SET_TEAM = 2;

// Key ids of the report module's table that this game answers.
enum Key : u32 {
    host_name = 1, game_version = 3, host_port = 4, map_name = 5, game_type = 6, player_count = 8, team_count = 9,
    player_limit = 10, game_mode = 11, team_play = 12, score_limit = 13, time_limit = 16, password = 19, group = 20,
    player_name = 21, player_score = 22, player_skill = 23, player_ping = 24, player_team = 25, player_deaths = 26,
    team_name = 28, team_score = 29,
};
constexpr u32 kServerKeys[] = {host_name, game_version, host_port, map_name, game_type, player_count, team_count,
                               player_limit, game_mode, team_play, score_limit, time_limit, password};
constexpr u32 kPlayerKeys[] = {player_name, player_score, player_deaths, player_ping, player_team};
constexpr u32 kTeamKeys[] = {team_name, team_score};

void add_text(CpuContext& ctx, u32 buffer, u32 text) { gcall<entry::report_buffer_add_string>(ctx, buffer, text); }
void add_empty(CpuContext& ctx, u32 buffer) { add_text(ctx, buffer, entry::report_empty_text); }

// A UTF-16 text of the game added as UTF-8.
void add_wide_text(CpuContext& ctx, u32 buffer, u32 wide) {
    GuestFrame frame(ctx, TEXT_BYTES);
    gcall<entry::net_ucs2_to_utf8_sized>(ctx, wide, frame.at(0), TEXT_BYTES);
    add_text(ctx, buffer, frame.at(0));
}

u32 players() { return (u32)entry::net_local_players.get(); }
u32 teams(CpuContext& ctx) { return gcall<entry::report_team_count>(ctx); }

// ---- Which value each key gets ----------------------------------------------------------------
// The image's server key callback picks a key's value source through a jump table of 52 case
// labels inside it, and its player key callback one of its player values through a table of 6:
// which source answers which key id is the image's. Neither callback's place in the image is
// known, nor is that of the routines that hand them to the report module, so neither table can be
// found and its cases read: a key that goes through one stops the callback, naming the key and
// the case it needs.
[[noreturn]] void case_unread(const char* callback, u32 key, u32 index, u32 cases) {
    runtime_fatal("%s: key %u takes its value through case %u of the callback's table of %u case labels, which is not read "
                  "from the image's code: %s",
                  callback, key, index, cases,
                  loaded_image_accepted() ? "the callback's place in the image is not known, so neither is where its table lies"
                                          : "no image was accepted");
}
}  // namespace

// ---- Start and the module's steps ---------------------------------------------------------------

GUEST_FUNCTION_DIRECT(session_report_register_keys) {
    gcall<entry::key_name_set>(ctx, FIRST_OWN_KEY, u32{entry::report_key50_name});
    gcall<entry::key_name_set>(ctx, SECOND_OWN_KEY, u32{entry::report_key51_name});
    const u32 n = gcall<entry::report_extra_key_count>(ctx);
    for (u32 i = 0; i < n; ++i) {
        const u32 id = gcall<entry::report_extra_key_id>(ctx, i);
        const u32 name = gcall<entry::report_extra_key_name>(ctx, i);
        gcall<entry::key_name_set>(ctx, id, name);
    }
}

// a0 lan only, a1 the session transport's socket, a2 its port; v0 1 when the module runs.
GUEST_FUNCTION_DIRECT(session_report_start) {
    const u32 lan_only = ctx.a0() & 0xFFu, socket = ctx.a1(), port = ctx.a2() & 0xFFFFu;
    gcall<entry::session_report_register_keys>(ctx);
    const u32 open = lan_only != 0 ? 0u : 1u;
    const u32 game = gcall<entry::online_game_name>(ctx);
    const u32 secret = gcall<entry::online_secret_key>(ctx);
    const u32 r = gcall<entry::report_init>(
        ctx, 0u, socket, port, game, secret, open, open,
        guest_entry_address(entry::session_report_server_key_cb), guest_entry_address(entry::session_report_player_key_cb),
        guest_entry_address(entry::session_report_team_key_cb), guest_entry_address(entry::session_report_key_list_cb),
        guest_entry_address(entry::session_report_count_cb), guest_entry_address(entry::session_report_error_cb), 0u);
    if (r != 0) return void(ctx.v0() = 0);
    gcall<entry::report_set_client_message_callback>(ctx, 0u, guest_entry_address(entry::session_report_message_cb));
    if (lan_only == 0) gcall<entry::report_set_cookie_callback>(ctx, 0u, guest_entry_address(entry::session_report_nat_cb));
    gcall<entry::report_set_public_address_callback>(ctx, 0u, guest_entry_address(entry::session_report_public_address_cb));
    entry::report_active.set(1);
    entry::report_error.set(0);
    entry::report_public_ip.set(0);
    entry::report_public_port.set(0);
    ctx.v0() = 1;
}

GUEST_FUNCTION_DIRECT(session_report_think) {
    if (entry::report_active.get() != 0) gcall<entry::report_think>(ctx, 0u);
}

// The session's state changed (session_report_changed): the module reports it.
GUEST_FUNCTION(net_state_prepare, 0x088D5078) {
    if (entry::report_active.get() != 0) gcall<entry::report_state_changed>(ctx, 0u);
}

// The public address the service saw for this host (session_report_has_public_address and the
// two reads).
GUEST_FUNCTION(net_address_valid, 0x088D5144) {
    ctx.v0() = entry::report_public_ip.get() != 0 && entry::report_public_port.get() != 0 ? 1u : 0u;
}
GUEST_FUNCTION(net_address_get, 0x088D5168) { ctx.v0() = entry::report_public_ip.get(); }
GUEST_FUNCTION(net_port_get, 0x088D5174) { ctx.v0() = entry::report_public_port.get(); }

// ---- The module's callbacks -----------------------------------------------------------------------

// a0 key, a1 buffer, a2 user data.
GUEST_FUNCTION_ENTRY_UNKNOWN(session_report_server_key_cb) {
    const u32 key = ctx.a0(), buffer = ctx.a1();
    if (gcall<entry::report_extra_key_value>(ctx, key, buffer) != 0) return;
    if (key < KEY_LIMIT) case_unread("session_report_server_key_cb", key, key, KEY_LIMIT);
    add_empty(ctx, buffer);
}

// a0 key, a1 player index, a2 buffer, a3 user data.
GUEST_FUNCTION_ENTRY_UNKNOWN(session_report_player_key_cb) {
    const u32 key = ctx.a0(), index = ctx.a1(), buffer = ctx.a2();
    if (index >= players()) return add_empty(ctx, buffer);
    const u32 id = gcall<entry::net_player_id_at>(ctx, index);
    if (id == NO_PLAYER) return add_empty(ctx, buffer);
    if (key >= player_name && key < player_name + PLAYER_CASES)
        case_unread("session_report_player_key_cb", key, key - player_name, PLAYER_CASES);
    add_empty(ctx, buffer);
}

// a0 key, a1 team index, a2 buffer, a3 user data.
GUEST_FUNCTION_ENTRY_UNKNOWN(session_report_team_key_cb) {
    const u32 key = ctx.a0(), index = ctx.a1(), buffer = ctx.a2();
    if (index >= teams(ctx)) return add_empty(ctx, buffer);
    if (key == team_name) return add_wide_text(ctx, buffer, gcall<entry::report_team_name>(ctx, index));
    // The team's second value is asked for but not reported.
    if (key == team_score) return void(gcall<entry::report_team_value>(ctx, index));
    add_empty(ctx, buffer);
}

// a0 key set, a1 key list, a2 user data.
GUEST_FUNCTION_ENTRY_UNKNOWN(session_report_key_list_cb) {
    const u32 set_id = ctx.a0(), list = ctx.a1();
    auto add = [&](u32 key) { gcall<entry::report_keylist_add>(ctx, list, key); };
    switch (set_id) {
    case SET_SERVER: {
        for (const u32 k : kServerKeys) add(k);
        if (entry::report_group_word.get() != -1) add(group);
        add(FIRST_OWN_KEY);
        add(SECOND_OWN_KEY);
        const u32 n = gcall<entry::report_extra_key_count>(ctx);
        for (u32 i = 0; i < n; ++i) add(gcall<entry::report_extra_key_id>(ctx, i));
        break;
    }
    case SET_PLAYER:
        for (const u32 k : kPlayerKeys) add(k);
        break;
    case SET_TEAM:
        for (const u32 k : kTeamKeys) add(k);
        break;
    default: break;
    }
}

// a0 key set, a1 user data; v0 the number of items of that set.
GUEST_FUNCTION_ENTRY_UNKNOWN(session_report_count_cb) {
    switch (ctx.a0()) {
    case SET_PLAYER: ctx.v0() = players(); break;
    case SET_TEAM: ctx.v0() = teams(ctx); break;
    default: ctx.v0() = 0; break;
    }
}

// a0 error code, a1 its text, a2 user data. An error leaves the module running.
GUEST_FUNCTION_ENTRY_UNKNOWN(session_report_error_cb) {
    const u32 code = ctx.a0();
    entry::report_error.set(code != 0 ? 1 : 0);
    if (code == 0) return;
    entry::net_step_word.set(STATUS_REPORT_ERROR);
    entry::net_connected.set(0);
}

// a0 IPv4 address, a1 port, a2 user data.
GUEST_FUNCTION_ENTRY_UNKNOWN(session_report_public_address_cb) {
    entry::report_public_ip.set(ctx.a0());
    entry::report_public_port.set((u16)ctx.a1());
}

// a0 cookie, a1 user data: the service asks this host to answer a NAT negotiation.
GUEST_FUNCTION_ENTRY_UNKNOWN(session_report_nat_cb) {
    const u32 cookie = ctx.a0();
    const u32 tr = gcall<entry::net_transport_acquire>(ctx);
    if (tr == 0) return;
    gcall<entry::punch_start>(ctx, (u32)get(tr, nettransport::socket), cookie, 1u, guest_entry_address(entry::net_natneg_progress_none),
                              guest_entry_address(entry::net_nat_host_done), 0u);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(session_report_message_cb) {}
