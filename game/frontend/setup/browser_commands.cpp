// The multiplayer screen's game browser: the commands that start, poll, refresh and stop the
// network layer's search, print one field of a found game per row of the screen, and join a game
// by its index. Everything a found game carries came over the network: its index is checked
// against the list, its options record against the length received, its name against its field,
// and its mode, era and zone go only to name getters that give their default text beyond the
// values they know.
#include "game/frontend/setup/setup.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlayer/peers/session_browser.h"
#include "game/netlayer/platform/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/objects/registry/entries.h"

namespace {
using fe_setup::no_value;
using fe_setup::usage;
namespace row = browser_row;

constexpr u32 LINK_ADHOC = 1, LINK_INTERNET = 0;
constexpr u32 SESSION_JOINING = 5;
constexpr u32 TEXT_GROUP = 0x8F1639D0u;
constexpr u32 NO_GAMES_TEXT = 0xE664F3DCu;
// The options record as the host sends it; a shorter one received is treated as missing, since
// its readers look at every byte up to its end.
constexpr u32 OPTIONS_BYTES = 108;
constexpr u32 NAME_UNITS = 32;
constexpr u32 PING_CLASSES = 5;
constexpr u32 ZONE_SHORT = 1;  // the zone name's flag the row asks for

u32 listed() {
    const u32 n = entry::browser_listed_count.get();
    return n < row::count ? n : row::count;
}

// The found game n, 0 when n is past the list.
u32 game_at(CpuContext& ctx, u32 n) { return n < listed() ? gcall<entry::session_browser_entry>(ctx, n) : 0u; }

// The game's options record, 0 while none (or only part of one) has been received.
u32 options_of(u32 game) {
    if (game == 0) return 0;
    const u32 options = get(game, row::desc);
    return options != 0 && get(game, row::desc_length) >= OPTIONS_BYTES ? options : 0u;
}

// The game's name, copied into `buffer` (NAME_UNITS units) and ended there whatever was received.
u32 name_copy(u32 game, u32 buffer) {
    for (u32 i = 0; i < NAME_UNITS - 1; ++i) wr16(buffer + 2 * i, rd16(game + row::name + 2 * i));
    wr16(buffer + 2 * (NAME_UNITS - 1), 0);
    return buffer;
}

bool internet_link(CpuContext& ctx) {
    return gcall<entry::net_mode_in_2_or_7_to_10>(ctx) != 0 && entry::net_conn_word.get() == LINK_INTERNET;
}

// The ping class text of a found game: the first class whose threshold the ping reaches, the text
// beyond the classes for a ping below all of them or none known.
u32 ping_text(u32 game) {
    const i32 ping = (i32)get(game, row::round_trip);
    if (ping >= 0) {
        for (u32 i = 0; i < PING_CLASSES; ++i)
            if (ping >= (i32)rd32(entry::browser_ping_limits + 4 * i)) return rd32(entry::browser_ping_texts + 4 * i);
    }
    return entry::browser_ping_unknown_text;
}

enum class Column { name, map, mode, players, era, ping };

// One row of the browser screen: a0 index, a1 no-argument flag, a2 help flag. 0 ends the
// screen's listing (no game at that index, or none with its options yet).
void print_row(CpuContext& ctx, Column field) {
    if (no_value(ctx)) return usage(ctx, entry::fe_browser_row_usage);
    const u32 n = ctx.a0();
    if (n == 0 && listed() == 0) {
        if (field == Column::name)
            gcall<entry::console_output>(ctx, gcall<entry::named_table_lookup>(ctx, TEXT_GROUP, NO_GAMES_TEXT));
        else
            gcall<entry::console_output>(ctx, u32{entry::fe_blank_text});
        return void(ctx.v0() = 1);
    }
    const u32 game = game_at(ctx, n);
    if (game == 0) return void(ctx.v0() = 0);
    if (field == Column::ping) {
        gcall<entry::console_output>(ctx, u32{entry::fe_rest_format}, ping_text(game));
        return void(ctx.v0() = 1);
    }
    const u32 options = options_of(game);
    if (options == 0) return void(ctx.v0() = 0);
    switch (field) {
    case Column::name: {
        GuestFrame frame(ctx, 2 * NAME_UNITS);
        gcall<entry::console_output>(ctx, u32{entry::fe_plain_format}, name_copy(game, frame.at(0)));
        break;
    }
    case Column::map: {
        const u32 map = gcall<entry::cfg_record_find>(ctx, gcall<entry::session_info_key>(ctx, options), 0u);
        if (map == 0) break;
        const u32 zone = gcall<entry::session_info_mode_flags>(ctx, options);
        // The map's name, then the zone's.
        const u32 map_name = gcall<entry::cfg_record_title_text>(ctx, map);
        const u32 zone_name = gcall<entry::mode_bit_text>(ctx, zone, ZONE_SHORT, 0u);
        gcall<entry::console_printf>(ctx, u32{entry::browser_map_format}, map_name, zone_name);
        break;
    }
    case Column::mode: {
        const u32 mode = gcall<entry::session_info_game_type>(ctx, options);
        gcall<entry::console_output>(ctx, u32{entry::fe_plain_format}, gcall<entry::game_type_name>(ctx, mode));
        break;
    }
    case Column::players:
        gcall<entry::console_output>(ctx, u32{entry::browser_players_format}, get(game, row::players),
                                     get(game, row::max_players));
        break;
    case Column::era: {
        const u32 era = gcall<entry::session_info_mode_word>(ctx, options);
        gcall<entry::console_output>(ctx, u32{entry::fe_plain_format}, gcall<entry::team_table_entry>(ctx, era));
        break;
    }
    case Column::ping:
        break;
    }
    ctx.v0() = 1;
}
}  // namespace

GUEST_FUNCTION(fe_browser_refresh, 0x08AF8DB4) {
    if (fe_setup::help_only(ctx)) return usage(ctx, entry::fe_browser_refresh_usage);
    gcall<entry::session_browser_refresh_now>(ctx);
    ctx.v0() = 1;
}

// Starts the search of the current link kind when none runs (with a fresh query text), then
// drives it.
GUEST_FUNCTION(fe_browser_poll, 0x08AF8DF8) {
    if (fe_setup::help_only(ctx)) return usage(ctx, entry::fe_browser_poll_usage);
    if (entry::browser_searching.get() == 0) {
        gcall<entry::session_browser_start>(ctx, entry::net_conn_word.get() == LINK_ADHOC ? 1u : 0u);
        gcall<entry::net_query_text_build>(ctx);
    }
    gcall<entry::session_browser_poll>(ctx);
    ctx.v0() = 1;
}

// The hosting side of a running network session keeps its list.
GUEST_FUNCTION(fe_browser_stop, 0x08AF8E6C) {
    if (fe_setup::help_only(ctx)) return usage(ctx, entry::fe_browser_stop_usage);
    if (entry::net_session_networked.get() == 0) gcall<entry::session_browser_stop>(ctx);
    ctx.v0() = 1;
}

GUEST_FUNCTION(fe_browser_name, 0x08AF8EC8) { print_row(ctx, Column::name); }
GUEST_FUNCTION(fe_browser_map, 0x08AF8F84) { print_row(ctx, Column::map); }
GUEST_FUNCTION(fe_browser_mode, 0x08AF9080) { print_row(ctx, Column::mode); }
GUEST_FUNCTION(fe_browser_players, 0x08AF9138) { print_row(ctx, Column::players); }
GUEST_FUNCTION(fe_browser_era, 0x08AF91E8) { print_row(ctx, Column::era); }
GUEST_FUNCTION(fe_browser_ping, 0x08AF92A0) { print_row(ctx, Column::ping); }

// a0 index. Joins found game n as a client with one local player: its options, the host's two
// addresses and the session number are taken over, the search stops and the front end leaves.
GUEST_FUNCTION(fe_browser_join, 0x08AF93D4) {
    if (no_value(ctx)) return usage(ctx, entry::fe_browser_join_usage);
    const u32 game = game_at(ctx, ctx.a0());
    const u32 options = options_of(game);
    if (options == 0) return void(ctx.v0() = 0);
    {
        GuestFrame frame(ctx, 2 * NAME_UNITS);
        const u32 name = name_copy(game, frame.at(0));
        const u32 text_b = gcall<entry::session_info_game_type_name>(ctx, options);
        const u32 text_a = gcall<entry::session_info_name>(ctx, options);
        const u32 zone = gcall<entry::session_info_mode_flags>(ctx, options);
        gcall<entry::console_output>(ctx, u32{entry::browser_join_format}, name, text_b, text_a, zone,
                                     get(game, row::players), get(game, row::max_players));
    }
    gcall<entry::session_info_apply>(ctx, options);
    entry::networked_switch.set(1);
    entry::local_player_count.set(1);
    entry::session_server_flag.set(0);
    entry::networked_variant_b.set(internet_link(ctx) ? 1 : 0);
    // The first address is the one the client connects to, the second the host's other one.
    gcall<entry::session_text_a_from_address>(ctx, row::address_lo.at(game), (u32)get(game, row::port));
    gcall<entry::session_text_b_from_address>(ctx, row::public_lo.at(game), (u32)get(game, row::public_port));
    entry::net_variant_word.set(get(game, row::session));
    gcall<entry::session_mode_set>(ctx, SESSION_JOINING);
    if (entry::list_active.get() != 0) gcall<entry::session_browser_join>(ctx, game);
    gcall<entry::session_browser_stop>(ctx);
    entry::frontend_leave.set(1);
    ctx.v0() = 1;
}
