// The session's use of its transport: the table of link records (one per peer slot), starting and
// stopping the transport with the session, the per-frame upkeep (key rotation for the host,
// pings, the online library's steps, the client's connect step, the poll), the link accessors,
// and turning a pooled message into the bytes a channel sends.
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "game/session/online/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/transport.h"
#include "game/netlib/netlib.h"
#include "game/netlayer/platform/entries.h"
#include "game/netproto/entries.h"
#include "game/session/online/entries.h"

namespace {
constexpr u32 KEY_PERIOD_MS = 5000;
constexpr u32 PING_GAP_MS = 2001;  // a ping goes out once this much has passed since the last
constexpr u32 CLIENT_CONNECT_NOW = 2, CLIENT_CONNECTING = 3;

u32 now() { return entry::unit_count.get(); }
bool hosting() { return entry::net_host_handler.get() != 0; }
u32 link_table() { return entry::net_link_records_word.get(); }

u32 session_alloc(CpuContext& ctx, u32 size) {
    if (const u32 hook = entry::net_alloc_hook_c.get()) return gcall_addr(ctx, hook, size);
    return gcall<entry::cxx_operator_new_array>(ctx, size);
}

// A fresh record: no channel, round trip unknown, counters and ping time cleared. The samples
// keep whatever they held.
void link_init(u32 rec) {
    set(rec, netlink::channel, 0u);
    set(rec, netlink::rtt, netlink::RTT_UNKNOWN);
    set(rec, netlink::sample_index, 0u);
    set(rec, netlink::last_ping, 0u);
    set(rec, netlink::bytes_sent, 0u);
    set(rec, netlink::bytes_received, 0u);
    set(rec, netlink::resent, 0u);
    set(rec, netlink::acks, 0u);
}

// The channel of record 0 (the host, on a client), or 0.
u32 server_channel() {
    const u32 table = link_table();
    return table != 0 ? get(table, netlink::channel) : 0u;
}
}  // namespace

// Makes the per-slot records and gets a transport when a session begins; a no-op while running.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_transport_start) {
    if (link_table() != 0) return;
    if (entry::net_game_port.get() == 0) entry::net_game_port.set(netwire::GAME_PORT);
    const u32 count = hosting() ? entry::net_slot_count.get() : 1u;
    entry::net_link_count.set(count);
    const u32 table = session_alloc(ctx, count * netlink::record_size);
    entry::net_link_records_word.set(table);
    if (table != 0) {
        for (u32 i = 0; i < count; ++i) link_init(table + i * netlink::record_size);
    }
    if (entry::net_current_transport.get() == 0) {
        gcall<entry::net_transport_acquire>(ctx);
        entry::net_transport_by_start.set(1);
    } else {
        entry::net_transport_by_start.set(0);
    }
    entry::net_session_desc_buffer.set(0u);
    entry::net_session_desc_length.set(0u);
    entry::net_stat_accumulator.set(0.0f);
    entry::net_peak_rate_a.set(0u);
    entry::net_peak_rate_b.set(0u);
    entry::net_loose_bytes_sent.set(0u);
    entry::net_loose_bytes_received.set(0u);
    if (hosting() && entry::net_local_players.get() != 0) {
        // The host's own player takes a player slot, as a joining player's request would give it.
        const u32 body_size = gcall<entry::join_body_size>(ctx) + netwire::REQUEST_PREFIX;
        const u32 body = gcall<entry::cxx_operator_new_array>(ctx, body_size);
        gcall<entry::net_request_build>(ctx, body);
        GuestFrame frame(ctx, 8);
        wr32(frame.at(0), 0u);
        wr32(frame.at(4), 0u);
        gcall<entry::player_slot_assign>(ctx, frame.base(), 0u, gcall<entry::net_local_id>(ctx),
                                         body + netwire::REQUEST_PREFIX);
        gcall<entry::cxx_operator_delete_array>(ctx, body);
    }
}

// v0 = the current transport, made and opened when there is none.
GUEST_FUNCTION_DIRECT(net_transport_acquire) {
    if (const u32 tr = entry::net_current_transport.get()) {
        ctx.v0() = tr;
        return;
    }
    const u32 tr = gcall<entry::netplat_transport_create>(ctx, entry::net_link_count.get());
    entry::net_current_transport.set(tr);
    if (tr != 0) {
        set(tr, nettransport::fixed_port, (u8)(hosting() ? 1 : 0));
        GuestFrame frame(ctx, 8);
        wr32(frame.at(0), 0u);
        wr32(frame.at(4), 0u);
        gcall_virtual(ctx, tr, nettransport::op_open, frame.base(), entry::net_bound_port.addr);
        if (entry::net_bound_port.get() == 0) entry::net_bound_port.set(get(tr, nettransport::port));
    }
    entry::net_transport_by_start.set(0);
    ctx.v0() = tr;
}

// The per-frame upkeep. f0 = what the statistics update gives.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_transport_service) {
    const u32 t = now();
    if (entry::net_session_networked.get() != 0 && hosting() && entry::net_key_rotate_at.get() < t) {
        game_rng_step(entry::rng_main);  // the game's step stays; the key itself is secure
        entry::net_previous_key.set(entry::net_session_key.get());
        entry::net_session_key.set(net_secure_word() >> 1);
        entry::net_key_rotate_at.set(t + KEY_PERIOD_MS);
    }
    LoopBound bound("link table pings", 1u << 16);
    for (u32 i = 0; link_table() != 0 && i < entry::net_link_count.get(); ++i) {
        bound.step();
        const u32 rec = link_table() + i * netlink::record_size;
        const u32 ch = get(rec, netlink::channel);
        if (ch == 0 || t - get(rec, netlink::last_ping) < PING_GAP_MS) continue;
        GuestFrame frame(ctx, 4);
        wr32(frame.base(), t);
        gcall<entry::netchan_send_msg>(ctx, ch, (u32)netchan::KIND_PING, 0u, frame.base(), 4u);
        set(rec, netlink::last_ping, t);
    }
    if (entry::report_active.get() != 0) gcall<entry::report_think>(ctx, 0u);
    gcall<entry::punch_think>(ctx);
    if (entry::net_client_state.get() == CLIENT_CONNECT_NOW) {
        gcall<entry::net_connect_to>(ctx, entry::net_host_address, (u32)entry::net_game_port.get());
        entry::net_client_state.set(CLIENT_CONNECTING);
    }
    gcall<entry::net_transport_poll>(ctx);
    gcall<entry::session_frame_noop>(ctx);
    ctx.setf(0, gcall_f<entry::net_stats_update>(ctx));
}

// Receives what waits on the transport, then its channel upkeep.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_transport_poll) {
    if (const u32 tr = entry::net_current_transport.get()) gcall<entry::nettransport_service>(ctx, tr);
}

// Lets go of the transport (or, when someone else made it, only of its channels), the link table
// and the session description.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_transport_stop) {
    entry::net_join_via_nat.set(0);
    entry::net_nat_cookie.set(0u);
    entry::net_client_state.set(0u);
    wr32(entry::net_host_address, 0u);
    wr32(entry::net_host_address + 4, 0u);
    if (const u32 tr = entry::net_current_transport.get()) {
        if (entry::net_transport_by_start.get() != 0) {
            if (const u32 release = entry::net_free_hook_c.get()) gcall<entry::nettransport_destroy_hooks>(ctx, tr, release);
            else gcall<entry::nettransport_destroy>(ctx, tr);
            entry::net_current_transport.set(0u);
            if (entry::net_keep_port.get() == 0) entry::net_bound_port.set(0);
        } else {
            gcall<entry::nettransport_close_channels>(ctx, tr, 1u, netchan::REASON_LOCAL);
        }
    }
    if (hosting() && entry::net_local_players.get() != 0) gcall<entry::player_slot_free>(ctx, gcall<entry::net_local_id>(ctx));
    const u32 table = link_table();
    if (const u32 release = entry::net_free_hook_c.get()) gcall_addr(ctx, release, table);
    else if (table != 0) gcall<entry::cxx_operator_delete_array>(ctx, table);
    entry::net_link_records_word.set(0u);
    entry::net_link_count.set(0u);
    entry::net_session_desc_length.set(0u);
    if (const u32 desc = entry::net_session_desc_buffer.get()) gcall<entry::cxx_operator_delete_array>(ctx, desc);
    entry::net_session_desc_buffer.set(0u);
}

// ---- Link records ----------------------------------------------------------------------------------

// a0 index: v0 = its record (no bound check: callers pass a slot of the session).
GUEST_FUNCTION(net_local_server_get, 0x088DFF08) { ctx.v0() = link_table() + ctx.a0() * netlink::record_size; }

// a0 index: v0 = the record's round trip.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_link_rtt) {
    ctx.v0() = get(link_table() + ctx.a0() * netlink::record_size, netlink::rtt);
}

// v0 = the round trip to the host (record 0), 999 while there is no table or no channel.
GUEST_FUNCTION(net_stat_peer_id_get, 0x088DF11C) {
    ctx.v0() = server_channel() != 0 ? get(link_table(), netlink::rtt) : netlink::RTT_UNKNOWN;
}

// a0 record, a1 channel: the two point to each other.
GUEST_FUNCTION_DIRECT(net_link_attach) {
    const u32 rec = ctx.a0(), ch = ctx.a1();
    set(rec, netlink::channel, ch);
    set(ch, netchan::link, rec);
}

// a0 record: parts from its channel; the round trip becomes unknown and the counters start over.
GUEST_FUNCTION_DIRECT(net_link_reset) {
    const u32 rec = ctx.a0();
    if (const u32 ch = get(rec, netlink::channel)) {
        set(ch, netchan::link, 0u);
        set(rec, netlink::channel, 0u);
    }
    set(rec, netlink::rtt, netlink::RTT_UNKNOWN);
    set(rec, netlink::bytes_sent, 0u);
    set(rec, netlink::bytes_received, 0u);
    set(rec, netlink::resent, 0u);
    set(rec, netlink::acks, 0u);
}

// a0 record: the resend and acknowledgement counts start over.
GUEST_FUNCTION(net_local_server_mark, 0x088DFF98) {
    const u32 rec = ctx.a0();
    set(rec, netlink::resent, 0u);
    set(rec, netlink::acks, 0u);
}

// a0 record: v0 = ms since its channel last heard the peer, 0 without a channel.
GUEST_FUNCTION_DIRECT(net_link_silence_ms) {
    const u32 ch = get(ctx.a0(), netlink::channel);
    ctx.v0() = ch != 0 ? now() - get(ch, netchan::last_receive) : 0u;
}

// v0 = the same for the host's record, 0 while there is no table.
GUEST_FUNCTION(net_peer_silence_ms, 0x088DFD7C) {
    ctx.v0() = link_table() != 0 ? gcall<entry::net_link_silence_ms>(ctx, link_table()) : 0u;
}

// a0 index, a1 message: sent on that link's channel; dropped when it has none (or there is no
// table at all).
GUEST_FUNCTION_ENTRY_UNKNOWN(net_link_send_msg) {
    const u32 m = ctx.a1();
    if (link_table() == 0) return;
    const u32 ch = get(link_table() + ctx.a0() * netlink::record_size, netlink::channel);
    if (ch != 0) gcall<entry::netchan_send_netmsg>(ctx, ch, m);
}

// a0 message: sent to the host; dropped while there is no channel to it.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_send_to_server) {
    const u32 m = ctx.a0();
    if (const u32 ch = server_channel()) gcall<entry::netchan_send_netmsg>(ctx, ch, m);
}

// ---- Messages on the wire --------------------------------------------------------------------------

// a0 channel, a1 message: its wire form goes out, reliable when the message says so. A message
// too long to serialise is not sent. The caller keeps the message.
GUEST_FUNCTION_DIRECT(netchan_send_netmsg) {
    const u32 ch = ctx.a0(), m = ctx.a1();
    const u32 len = gcall<entry::netmsg_serialize>(ctx, m);
    if (len == 0) return;
    gcall<entry::netchan_send_packet>(ctx, ch, entry::net_serial_buffer, len, get(m, netmsg::bits) & netmsg::BIT_RELIABLE);
}

// a0 message: writes the 20-byte header and the payload into the serialisation buffer.
// v0 = the bytes written, or 0 for a payload whose datagram no peer could receive (logged).
GUEST_FUNCTION_DIRECT(netmsg_serialize) {
    const u32 m = ctx.a0(), out = entry::net_serial_buffer;
    const u32 size = get(m, netmsg::size) & netheader::SIZE_MASK;
    if (size > netwire::MESSAGE_MAX - netchan::GAME_HEADER) {
        log_printf("net: message of kind %u with %u payload bytes is too long to send; dropped", (u32)get(m, netmsg::kind), size);
        ctx.v0() = 0;
        return;
    }
    set(out, netheader::kind, get(m, netmsg::kind));
    set(out, netheader::flags, get(m, netmsg::flags));
    set(out, netheader::route, get(m, netmsg::route));
    set(out, netheader::id, get(m, netmsg::id));
    set(out, netheader::time, get(m, netmsg::time));
    const u32 reliable = (get(m, netmsg::bits) & netmsg::BIT_RELIABLE) != 0 ? netheader::CHANNEL_BIT : 0u;
    set(out, netheader::size, size | reliable);
    if (size != 0) gcall<entry::vfpu_block_copy>(ctx, out + netchan::GAME_HEADER, get(m, netmsg::payload), size);
    ctx.v0() = size + netchan::GAME_HEADER;
}
