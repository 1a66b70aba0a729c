// How the transport takes a session from idle through joining to joined: the host opens its
// session (fresh session number and keys, server reporting, requests accepted); a client learns
// the host's address and connects directly or after the online library has negotiated a path
// through NAT; and once the client loses its link to the host, the close reason is turned into
// the end code the front end shows. The channels' time-out settings live here too.
#include <iterator>
#include "game/netlayer/platform/adhoc.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/transport.h"
#include "game/netlib/netlib.h"
#include "game/netproto/entries.h"
#include "game/platform/entries.h"

namespace {
constexpr u32 KEY_PERIOD_MS = 5000;
constexpr u32 CLIENT_IDLE = 0, CLIENT_NEGOTIATING = 1, CLIENT_CONNECT_NOW = 2;
constexpr u32 END_NAT_FAILED = 11;
constexpr u32 END_LINK_LOST = 12;  // also every close reason from 10 up

// The PSP address structure the NAT negotiation hands back: port (network order) at +2, the IPv4
// address at +4, neither of them aligned for certain.
constexpr u32 SOCKADDR_PORT = 2, SOCKADDR_IP = 4;

// The end code a close reason of the client's channel to the host gives is a mapping of ours
// (CONTRIBUTING.md, "Our choices where the behaviour is left open"), made from what each reason
// means to the player: the host ending the connection in order is told apart (2); the host out of
// reach reads as a host that cannot be reached (11, as a failed NAT negotiation); a peer on
// another protocol version reads as the incompatibility a refused request reports (10); silence,
// send failures, a damaged datagram, a packet that could not be queued and any reason of no known
// cause are a lost link (12). A close of our own making (reason 0) leaves the code as it stands:
// this side closed on purpose, and what made it close has set the code already where there is one.
constexpr u32 KEEP = 0xFFFFFFFFu;
constexpr u32 END_HOST_CLOSED = 2, END_INCOMPATIBLE = 10;
constexpr u32 END_CODE_OF_REASON[] = {
    KEEP,             // 0: closed here, in order
    END_HOST_CLOSED,  // 1: the host closed in order
    END_LINK_LOST,    // 2: timed out
    END_LINK_LOST,    // 3: a send failed
    END_LINK_LOST,    // 4: no cause of its own
    END_LINK_LOST,    // 5: a reliable packet could not be queued
    END_NAT_FAILED,   // 6: the host is unreachable
    END_LINK_LOST,    // 7: a datagram too long to send
    END_INCOMPATIBLE, // 8: another protocol version
    END_LINK_LOST,    // 9: a datagram failed its checksum
};

u32 end_code_of(u32 reason) {
    return reason < std::size(END_CODE_OF_REASON) ? END_CODE_OF_REASON[reason] : END_LINK_LOST;
}

u32 now() { return entry::unit_count.get(); }
u32 transport() { return entry::net_current_transport.get(); }

void host_address_set(u32 from) {
    netaddr::copy(entry::net_host_address, from);
}

u32 read_unaligned32(u32 at) {
    return (u32)rd8(at) | (u32)rd8(at + 1) << 8 | (u32)rd8(at + 2) << 16 | (u32)rd8(at + 3) << 24;
}
}  // namespace

// a0 byte: 0 for a session shown on the local network only. v0 = what starting the server
// reporting gave, 0 without a transport.
GUEST_FUNCTION_DIRECT(net_host_begin) {
    const u32 advertised = ctx.a0() & 0xFFu;
    // The number and the keys must not be guessable from the game's generator (seeded from the
    // clock, and its draws show in play), so they come from the host's secure one; the game's
    // generator still takes its three steps, so everything drawn after this stays the same.
    for (int i = 0; i < 3; ++i) game_rng_step(entry::rng_main);
    entry::net_variant_word.set(net_secure_word() >> 1);
    entry::net_session_key.set(net_secure_word() >> 1);
    entry::net_previous_key.set(net_secure_word() >> 1);
    entry::net_key_rotate_at.set(now() + KEY_PERIOD_MS);
    gcall<entry::netplat_host_begin_notify>(ctx);
    const u32 tr = transport();
    if (tr == 0) return void(ctx.v0() = 0);
    const u32 r = gcall<entry::session_report_start>(ctx, advertised == 0 ? 1u : 0u, (u32)get(tr, nettransport::socket),
                                                     (u32)entry::net_bound_port.get());
    set(tr, nettransport::accepting, (u8)1);
    if (advertised == 0) gcall<entry::nettransport_set_broadcast>(ctx, tr, 1u);
    ctx.v0() = r;
}

// The host stops accepting and reporting, and no longer answers LAN searches.
GUEST_FUNCTION_DIRECT(net_host_end) {
    gcall<entry::netplat_host_end_notify>(ctx);
    if (const u32 tr = transport()) {
        set(tr, nettransport::accepting, (u8)0);
        gcall<entry::online_close_report>(ctx);
    }
    entry::net_lan_answer.set(0);
}

// a0 byte: whether LAN searches get an answer.
GUEST_FUNCTION_DIRECT(net_lan_answer_set) { entry::net_lan_answer.set((u8)ctx.a0()); }

// a0 the host's address (8 bytes), the game port already set: the client either has the online
// library negotiate a path first or connects at the next session service.
GUEST_FUNCTION_DIRECT(net_connect_begin) {
    const u32 address = ctx.a0();
    const u32 tr = transport();
    if (tr == 0) return;
    host_address_set(address);
    if (entry::net_join_via_nat.get() != 0) {
        entry::net_client_state.set(CLIENT_NEGOTIATING);
        gcall<entry::punch_start>(ctx, (u32)get(tr, nettransport::socket), entry::net_nat_cookie.get(), 0u,
                                            guest_entry_address(entry::net_nat_progress),
                                            guest_entry_address(entry::net_nat_result), 0u);
        return;
    }
    entry::net_client_state.set(CLIENT_CONNECT_NOW);
}

// a0 address (8 bytes), a1 port: the client's channel to the host; it sends the probe as it is set
// up. Neither connecting nor connected when there is no channel or the probe did not go out.
GUEST_FUNCTION_DIRECT(net_connect_to) {
    const u32 address = ctx.a0(), port = ctx.a1() & 0xFFFFu;
    const u32 tr = transport();
    if (tr == 0) return;
    const u32 ch = gcall<entry::nettransport_connect>(ctx, tr, address, port, 0u, 0u, 1u);
    if (ch == 0 || get(ch, netchan::probe_result) != 0) {
        entry::net_connecting.set(0);
        entry::net_connected.set(0);
    }
}

// The NAT negotiation's progress: nothing to show.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_nat_progress) {}

// The online library's completion when it answered a negotiation as host: nothing to do.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_nat_host_done) {}

// a0 result (0 success), a1 socket, a2 PSP address structure: where the negotiation says the host
// is. Its port replaces the one of the join address.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_nat_result) {
    const u32 result = ctx.a0(), sa = ctx.a2();
    if (result != 0) {
        entry::net_step_word.set(END_NAT_FAILED);
        entry::net_client_state.set(CLIENT_IDLE);
        entry::net_connected.set(0);
        entry::net_connecting.set(0);
        return;
    }
    entry::net_client_state.set(CLIENT_CONNECT_NOW);
    wr32(entry::net_host_address, read_unaligned32(sa + SOCKADDR_IP));
    wr16(entry::net_host_address + 4, 0);
    entry::net_game_port.set((u16)((u32)rd8(sa + SOCKADDR_PORT) << 8 | rd8(sa + SOCKADDR_PORT + 1)));
}

// a0 channel: the client's channel to the host closed. The link record starts over and, when the
// client was connected, the close reason becomes the session's end code.
GUEST_FUNCTION_DIRECT(net_client_link_lost) {
    const u32 ch = ctx.a0();
    if (const u32 table = entry::net_link_records_word.get()) gcall<entry::net_link_reset>(ctx, table);
    if (entry::net_connected.get() != 0) {
        const u32 reason = get(ch, netchan::close_reason);
        const u32 code = end_code_of(reason);
        if (code != KEEP) entry::net_step_word.set(code);
    }
    entry::net_client_state.set(CLIENT_IDLE);
    entry::net_connected.set(0);
    entry::net_connecting.set(0);
    gcall<entry::netplat_connect_notify>(ctx);
}

// The channels' time-out settings.
GUEST_FUNCTION_DIRECT(net_timeout_enabled_set) { entry::net_timeout_switch.set((u8)ctx.a0()); }
GUEST_FUNCTION_DIRECT(net_timeout_enabled_get) { ctx.v0() = entry::net_timeout_switch.get(); }
GUEST_FUNCTION_DIRECT(net_timeout_ms_set) { entry::net_timeout_word.set(ctx.a0()); }

// Two hooks of the platform wrappers that do nothing here.
GUEST_FUNCTION_DIRECT(net_hook_empty_a) {}
GUEST_FUNCTION_DIRECT(net_hook_empty_b) { gcall<entry::netplat_hook_none>(ctx); }
