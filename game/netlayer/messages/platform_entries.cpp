// The platform entry points through which the session, the peer tables and the session browser
// reach the session transport, and the hooks that the transport, the channels and the event
// handlers call at fixed points. Every hook here does nothing or answers a constant.
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/platform/adhoc.h"
#include "game/netlayer/platform/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 ADDRESS_RECORD_SIZE = 8;
}  // namespace

// ---- Entry points --------------------------------------------------------------------------------
GUEST_FUNCTION_DIRECT(netplat_transport_start) { ctx.v0() = gcall<entry::net_transport_start>(ctx); }
GUEST_FUNCTION_DIRECT(netplat_transport_stop) { ctx.v0() = gcall<entry::net_transport_stop>(ctx); }
GUEST_FUNCTION_DIRECT(netplat_transport_service) { ctx.v0() = gcall<entry::net_transport_service>(ctx); }
GUEST_FUNCTION_DIRECT(netplat_transport_poll) { ctx.v0() = gcall<entry::net_transport_poll>(ctx); }
// The transport's level-begin operation only calls the notification hook.
GUEST_FUNCTION_DIRECT(netplat_level_begin) { gcall<entry::netplat_level_begin_notify>(ctx); }
// The transport's client disconnect does nothing in this system.
GUEST_FUNCTION_DIRECT(netplat_client_disconnect) {}
// The host start option byte of the session, whatever the caller passes.
GUEST_FUNCTION_DIRECT(netplat_host_begin) { ctx.v0() = gcall<entry::net_host_begin>(ctx, (u32)entry::net_variant_byte.get()); }
GUEST_FUNCTION_DIRECT(netplat_host_end) { ctx.v0() = gcall<entry::net_host_end>(ctx); }
// a0 low byte: answer the LAN browser's discovery requests.
GUEST_FUNCTION_DIRECT(netplat_set_discoverable) { ctx.v0() = gcall<entry::net_lan_answer_set>(ctx, ctx.a0() & 0xFFu); }

// a0 is the text a player typed to join, "host" or "host:port". A port other than 0 replaces the
// session's game port; the connection attempt then starts.
GUEST_FUNCTION_DIRECT(netplat_connect_text) {
    const u32 text = ctx.a0();
    GuestFrame frame(ctx, ADDRESS_RECORD_SIZE + 4);
    const u32 address = frame.base(), port = frame.at(ADDRESS_RECORD_SIZE);
    set(address, netaddr::word0, 0u);
    set(address, netaddr::word1, 0u);
    wr32(port, 0u);
    gcall<entry::netplat_text_to_addr>(ctx, text, address, port);
    if (const u16 p = rd16(port)) entry::net_game_port.set(p);
    ctx.v0() = gcall<entry::net_connect_begin>(ctx, address);
}

GUEST_FUNCTION_DIRECT(netplat_send_to_server) { ctx.v0() = gcall<entry::net_send_to_server>(ctx, ctx.a0()); }
// a0 message, a1 slot: the link send takes (slot, message).
GUEST_FUNCTION_DIRECT(netplat_send_to_link) { ctx.v0() = gcall<entry::net_link_send_msg>(ctx, ctx.a1(), ctx.a0()); }

// f0 = the round trip to the server in seconds: 0 on the host.
GUEST_FUNCTION_DIRECT(netplat_server_rtt) {
    if (entry::net_is_host.get() != 0) {
        ctx.setf(0, 0.0f);
        return;
    }
    const u32 ms = gcall<entry::net_stat_peer_id_get>(ctx);
    ctx.setf(0, u32_to_f32(ms) * entry::net_rtt_factor.get());
}

// a0 player id: v0 = the round trip of the link that carries the player, 0 for none or slot 0.
GUEST_FUNCTION_DIRECT(netplat_player_rtt) {
    const u32 slot = gcall<entry::peer_slot_of_player>(ctx, ctx.a0(), 1u);
    ctx.v0() = slot != 0 && slot < entry::net_slot_count.get() ? gcall<entry::net_link_rtt>(ctx, slot) : 0u;
}

GUEST_FUNCTION_DIRECT(netplat_rates) { ctx.v0() = gcall<entry::net_stat_counters_get>(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_DIRECT(netplat_peak_rates) { ctx.v0() = gcall<entry::net_peaks_get>(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_DIRECT(netplat_resend_ratio) {
    ctx.setf(0, gcall_f<entry::net_stat_ratio_get>(ctx));
}
GUEST_FUNCTION_DIRECT(netplat_browse_start) {
    gcall<entry::net_transport_start>(ctx);
    ctx.v0() = gcall<entry::net_lan_list_open>(ctx, 0u);
}
GUEST_FUNCTION_DIRECT(netplat_browse_stop) {
    gcall<entry::net_transport_stop>(ctx);
    ctx.v0() = gcall<entry::net_lan_list_close>(ctx);
}
GUEST_FUNCTION_DIRECT(netplat_browse_poll) {
    gcall<entry::net_transport_service>(ctx);
    ctx.v0() = gcall<entry::net_lan_list_refresh>(ctx);
}

// ---- Hooks ---------------------------------------------------------------------------------------
GUEST_FUNCTION_DIRECT(netplat_message_hook) { ctx.v0() = 0; }       // declines the game event
GUEST_FUNCTION_DIRECT(netplat_host_message_hook) { ctx.v0() = 0; }  // declines the message
GUEST_FUNCTION_DIRECT(netplat_datagram_hook) { ctx.v0() = 0; }      // the datagram is not taken
GUEST_FUNCTION_DIRECT(netplat_receive_filter) { ctx.v0() = 1; }     // accepted unchanged
GUEST_FUNCTION_DIRECT(netplat_open_notify) { ctx.v0() = 1; }
GUEST_FUNCTION_DIRECT(netplat_poll_notify) {}
GUEST_FUNCTION_DIRECT(netplat_transport_start_notify) {}
GUEST_FUNCTION_DIRECT(netplat_transport_stop_notify) {}
GUEST_FUNCTION_DIRECT(netplat_transport_service_notify) {}
GUEST_FUNCTION_DIRECT(netplat_host_begin_notify) {}
GUEST_FUNCTION_DIRECT(netplat_host_end_notify) {}
GUEST_FUNCTION_DIRECT(netplat_connect_notify) {}
GUEST_FUNCTION_DIRECT(netplat_link_lost_notify) {}
GUEST_FUNCTION_DIRECT(netplat_level_begin_notify) {}
GUEST_FUNCTION_DIRECT(netplat_deliver_begin) {}
GUEST_FUNCTION_DIRECT(netplat_deliver_end) {}
GUEST_FUNCTION_DIRECT(netplat_kick_notify) {}
GUEST_FUNCTION_DIRECT(netplat_join_notify) {}
GUEST_FUNCTION_DIRECT(netplat_hook_none) {}
