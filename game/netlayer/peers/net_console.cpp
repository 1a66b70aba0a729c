// The host administrator's console commands for the network: removing a player from the
// session and printing the link statistics, with the player lookups and the traffic figures
// they read.
#include <bit>
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/peers/entries.h"
#include "game/session/online/entries.h"
#include "game/netlayer/transport/entries.h"

namespace {
constexpr u32 NO_PLAYER = 999;
constexpr u16 KIND_PLAYER_LEAVE = 115;
constexpr u32 LEAVE_PAYLOAD = 8;
// The leave message's payload: the player's id and the reason.
namespace leave_payload {
constexpr Field<u32, 0> id;
constexpr Field<u32, 4> reason;
static_assert(fields_fit(LEAVE_PAYLOAD, id, reason));
}  // namespace leave_payload
constexpr u32 REASON_KICKED = 3;
constexpr u32 SLOT_NONE = 0xFFFFFFFFu;

bool session_exists() { return entry::net_msg_pool.get() != 0; }

u32 slot_of(CpuContext& ctx, u32 id, u32 ask) { return gcall<entry::peer_slot_of_player>(ctx, id, ask); }

void print(CpuContext& ctx, u32 text) { gcall<entry::console_output>(ctx, text); }
}  // namespace

// v0 = 1. On a networked session the statistics command joins the console.
GUEST_FUNCTION_DIRECT(net_console_commands_register) {
    if (entry::net_session_networked.get() != 0)
        gcall<entry::console_add_command_kind0>(ctx, entry::net_stats_cmd_name, guest_entry_address(entry::net_stats_command),
                                                1u);
    ctx.v0() = 1;
}

// a0 the player argument (UTF-16), a1 and a2 flag bytes (either asks for the help). v0 = 1 when
// the help was printed or a player was removed.
GUEST_FUNCTION(net_kick_command, 0x088E21A0) {
    const u32 text = ctx.a0();
    if ((ctx.a1() & 0xFFu) != 0 || (ctx.a2() & 0xFFu) != 0) {
        for (const u32 line : {entry::net_kick_help_a, entry::net_kick_help_b, entry::net_kick_help_c, entry::net_kick_help_d})
            print(ctx, line);
        ctx.v0() = 1;
        return;
    }
    auto refuse = [&](u32 text_at) {
        if (text_at != 0) print(ctx, text_at);
        ctx.v0() = 0;
    };
    if (entry::net_host_handler.get() == 0) return refuse(entry::net_kick_not_host);
    const u32 id = gcall<entry::net_parse_player_ref>(ctx, text);
    if (id == NO_PLAYER) return refuse(0);
    if (slot_of(ctx, id, 0u) == 0) return refuse(entry::net_kick_own_player);
    gcall<entry::console_output>(ctx, entry::net_kick_removing, gcall<entry::net_player_name>(ctx, id), id);
    ctx.v0() = gcall<entry::net_kick_player>(ctx, id, REASON_KICKED);
}

// a0 UTF-16 text: "#n" names player n by number only; otherwise the text is read both as a
// number and as a name. v0 = the one id both readings agree on, else 999 (with a message).
GUEST_FUNCTION_DIRECT(net_parse_player_ref) {
    const u32 text = ctx.a0();
    const bool numbered = text != 0 && rd16(text) == '#';
    GuestFrame frame(ctx, 4);
    wr32(frame.base(), 0u);
    u32 by_number = NO_PLAYER;
    if (gcall<entry::wstr_parse_int>(ctx, numbered ? text + 2 : text, frame.base(), 0u) != 0) {
        const i32 n = (i32)rd32(frame.base());
        if (n >= 0 && gcall<entry::net_player_name>(ctx, (u32)n) != 0) by_number = (u32)n;
    }
    const u32 by_name = numbered ? NO_PLAYER : gcall<entry::net_player_by_name>(ctx, text, 1u);
    if (by_number == NO_PLAYER && by_name == NO_PLAYER) {
        print(ctx, entry::net_player_ref_none);
        ctx.v0() = NO_PLAYER;
        return;
    }
    if (by_number != NO_PLAYER && by_name != NO_PLAYER && by_number != by_name) {
        gcall<entry::console_output>(ctx, entry::net_player_ref_ambiguous, text);
        gcall<entry::console_output>(ctx, entry::net_player_ref_both_ids, by_number, by_name);
        ctx.v0() = NO_PLAYER;
        return;
    }
    ctx.v0() = by_number != NO_PLAYER ? by_number : by_name;
}

// a0 player id, a1 reason: tells the player's machine that the player leaves and handles the same
// message on this host. v0 = 1 when a remote player was removed.
GUEST_FUNCTION_DIRECT(net_kick_player) {
    const u32 id = ctx.a0(), reason = ctx.a1();
    const u32 slot = slot_of(ctx, id, 0u);
    if (slot == 0) {
        ctx.v0() = 0;
        return;
    }
    if (slot == SLOT_NONE) {
        ctx.v0() = slot_of(ctx, id, 1u) != SLOT_NONE ? gcall<entry::player_drop_unregistered>(ctx, id) : 0u;
        return;
    }
    if (const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)KIND_PLAYER_LEAVE, LEAVE_PAYLOAD, 0u, 0u); m != 0) {
        const u32 p = get(m, netmsg::payload);
        set(p, leave_payload::id, id);
        set(p, leave_payload::reason, reason);
        set(m, netmsg::route, netmsg::ROUTE_OWNER_MACHINE);
        set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
        set(m, netmsg::id, id);
        gcall<entry::netmsg_dispatch>(ctx, m, 0u, 1u);
        set(m, netmsg::route, netmsg::ROUTE_HOST);
        set(m, netmsg::id, 0u);
        gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
    }
    if (const u32 now = slot_of(ctx, id, 0u); now != SLOT_NONE)
        gcall<entry::netplat_kick_notify>(ctx, now, entry::net_kick_notify_value.get());
    gcall<entry::join_sync_cancel>(ctx, id);
    ctx.v0() = 1;
}

// a0 player id: v0 = the player's name text, 0 without a session.
GUEST_FUNCTION_DIRECT(net_player_name) {
    ctx.v0() = session_exists() ? gcall<entry::player_name_by_id>(ctx, ctx.a0()) : 0u;
}

// a0 text, a1 byte: v0 = the id of the player of that name, 999 without a session.
GUEST_FUNCTION_DIRECT(net_player_by_name) {
    ctx.v0() = session_exists() ? gcall<entry::player_id_by_name>(ctx, ctx.a0(), ctx.a1() & 0xFFu) : NO_PLAYER;
}

// a0, a1 where the send and the receive rate go: the current rates, zeros without a session.
GUEST_FUNCTION_DIRECT(net_traffic_rates) {
    if (!session_exists()) {
        wr32(ctx.a0(), 0u);
        wr32(ctx.a1(), 0u);
        return;
    }
    gcall<entry::netplat_rates>(ctx, ctx.a0(), ctx.a1());
}

// The same for the peak rates.
GUEST_FUNCTION_DIRECT(net_traffic_peak_rates) {
    if (!session_exists()) {
        wr32(ctx.a0(), 0u);
        wr32(ctx.a1(), 0u);
        return;
    }
    gcall<entry::netplat_peak_rates>(ctx, ctx.a0(), ctx.a1());
}

// a0 flag byte: the help. v0 = 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_stats_command) {
    if ((ctx.a0() & 0xFFu) != 0) {
        print(ctx, entry::net_stats_help);
        ctx.v0() = 1;
        return;
    }
    const bool session = session_exists();
    const float round_trip = gcall_f<entry::net_host_round_trip>(ctx);
    const float ratio = session ? gcall_f<entry::netplat_resend_ratio>(ctx) : 0.0f;
    u32 send = 0, receive = 0, peak_send = 0, peak_receive = 0;
    {
        GuestFrame words(ctx, 16);
        gcall<entry::net_traffic_rates>(ctx, words.at(0), words.at(4));
        gcall<entry::net_traffic_peak_rates>(ctx, words.at(8), words.at(12));
        send = rd32(words.at(0));
        receive = rd32(words.at(4));
        peak_send = rd32(words.at(8));
        peak_receive = rd32(words.at(12));
    }
    print(ctx, entry::net_stats_rule);
    print(ctx, entry::net_stats_title);
    print(ctx, entry::net_stats_rule);
    gcall<entry::console_output>(ctx, entry::net_stats_players, (u32)entry::net_local_players.get());
    gcall<entry::console_output>(ctx, entry::net_stats_round_trip,
                                 (u32)f32_to_i32(round_trip * entry::net_stats_rtt_factor.get()));
    gcall<entry::console_output>(ctx, entry::net_stats_resends, std::bit_cast<u64>(f32_to_f64(ratio)));
    gcall<entry::console_output>(ctx, entry::net_stats_send, send, peak_send);
    gcall<entry::console_output>(ctx, entry::net_stats_receive, receive, peak_receive);
    print(ctx, entry::net_stats_end);
    ctx.v0() = 1;
}
