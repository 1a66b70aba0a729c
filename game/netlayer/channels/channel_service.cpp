// What a channel does on every pass of its transport's service: close on silence, keep the peer
// from timing out, send the collected acknowledgements, resend what is still unacknowledged and
// count down a closing channel's linger time. Also the ping and pong exchange that keeps the
// link's round-trip average, and the host's release of a lost peer's link and player slots.
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/peers/entries.h"
#include "game/session/online/entries.h"

using namespace netchan;

namespace {
constexpr u32 KEEPALIVE_MS = 1000, ACK_FLUSH_MS = 250, RESEND_PASS_MS = 500, RESEND_AGE_MS = 500;
constexpr u32 PONG_SPACING_MS = 500;
constexpr u32 PING_BODY = 6;        // version word and the sender's clock
constexpr u32 PONG_CLOCK = 2;       // the clock word after the version half-word (not word-aligned)
constexpr u32 PLAYERS_MAX = 68;     // words of the session's player-id array

u32 now() { return entry::unit_count.get(); }
}  // namespace

// v0 = 1 when the timeout is switched on and not 0.
GUEST_FUNCTION_DIRECT(net_timeout_enabled) {
    ctx.v0() = entry::net_timeout_switch.get() != 0 && entry::net_timeout_word.get() != 0 ? 1u : 0u;
}
GUEST_FUNCTION_DIRECT(net_timeout_ms) { ctx.v0() = entry::net_timeout_word.get(); }

// a0 channel: v0 = 1 when the timeout is on and the peer has been silent for longer.
GUEST_FUNCTION_DIRECT(netchan_timed_out) {
    const u32 limit = entry::net_timeout_word.get();
    ctx.v0() = entry::net_timeout_switch.get() != 0 && limit != 0 && now() - get(ctx.a0(), last_receive) > limit ? 1u : 0u;
}

GUEST_FUNCTION_DIRECT(netchan_send_keepalive) {
    ctx.v0() = gcall<entry::netchan_send_msg>(ctx, ctx.a0(), KIND_KEEPALIVE, 0u, 0u, 0u);
}

// a0 channel: v0 = the send result of a ping carrying this machine's clock.
GUEST_FUNCTION_DIRECT(netchan_send_ping) {
    GuestFrame frame(ctx, 4);
    wr32(frame.base(), now());
    ctx.v0() = gcall<entry::netchan_send_msg>(ctx, ctx.a0(), KIND_PING, 0u, frame.base(), 4u);
}

// a0 channel, a1 body, a2 its length: the clock value goes back in a pong, at most one every
// half second. v0 = 0 unless the body is exactly six bytes, 1 when held back, else the send result.
GUEST_FUNCTION_DIRECT(netchan_on_ping) {
    const u32 ch = ctx.a0(), b = ctx.a1();
    if (ctx.a2() != PING_BODY) {
        ctx.v0() = 0;
        return;
    }
    const u32 t = now();
    if (t - get(ch, last_pong) < PONG_SPACING_MS) {
        ctx.v0() = 1;
        return;
    }
    set(ch, last_pong, t);
    ctx.v0() = gcall<entry::netchan_send_msg>(ctx, ch, KIND_PONG, 0u, b + 2, 4u);
}

// a0 channel, a1 body, a2 its length: one round-trip sample into the link's last four, whose
// mean becomes its average. A body without the clock value is ignored. v0 = 1.
GUEST_FUNCTION_DIRECT(netchan_on_pong) {
    const u32 ch = ctx.a0(), b = ctx.a1();
    ctx.v0() = 1;
    const u32 rec = get(ch, link);
    if (rec == 0 || ctx.a2() < PING_BODY) return;
    const u32 i = get(rec, netlink::sample_index) & (netlink::SAMPLES - 1);
    wr32(rec + netlink::samples + 4 * i, now() - rd32(b + PONG_CLOCK));
    set(rec, netlink::sample_index, (i + 1) & (netlink::SAMPLES - 1));
    u32 sum = 0;
    for (u32 k = 0; k < netlink::SAMPLES; ++k) sum += rd32(rec + netlink::samples + 4 * k);
    set(rec, netlink::rtt, sum >> 2);
}

// a0 channel: every queued copy older than half a second goes out again, unchanged. v0 = 1 when
// each of those sends succeeded (the traffic counts stop at the first failure).
GUEST_FUNCTION_DIRECT(netchan_resend_due) {
    const u32 ch = ctx.a0(), q = ch + queue, t = now();
    u32 ok = 1;
    for (u32 i = 0; i < get(q, resendq::count) && i < resendq::ENTRIES; ++i) {
        const u32 e = resendq::entry_at(q, i);
        if (t - get(e, resendentry::time) <= RESEND_AGE_MS) continue;
        const u32 len = get(e, resendentry::length);
        ok &= gcall<entry::net_datagram_send>(ctx, get(ch, transport), address0.at(ch), (u32)get(ch, port),
                                              get(e, resendentry::packet), len, 1u) != 0
                  ? 1u
                  : 0u;
        const u32 rec = get(ch, link);
        if (ok != 0 && rec != 0) {
            set(rec, netlink::bytes_sent, get(rec, netlink::bytes_sent) + len + UDP_OVERHEAD);
            set(rec, netlink::resent, get(rec, netlink::resent) + 1);
        }
    }
    ctx.v0() = ok;
}

// a0 channel (host side): the players its peer brought lose their player slots, its peer slot
// closes and the link record is cleared for the next connection.
GUEST_FUNCTION_DIRECT(netchan_release_link) {
    const u32 ch = ctx.a0();
    const u32 rec = get(ch, link);
    if (rec == 0) return;
    const u32 slot = (rec - entry::net_link_records_word.get()) / netlink::record_size;
    for (u32 i = 0; i < PLAYERS_MAX && (i32)i < entry::net_local_players.get(); ++i) {
        const u32 id = gcall<entry::net_player_id_at>(ctx, i);
        if (gcall<entry::peer_slot_of_player>(ctx, id, 0u) == slot) gcall<entry::player_slot_free>(ctx, id);
    }
    gcall<entry::peer_slot_close>(ctx, slot);
    if (const u32 other = get(rec, netlink::channel)) {
        set(other, link, 0u);
        set(rec, netlink::channel, 0u);
    }
    set(rec, netlink::rtt, netlink::RTT_UNKNOWN);
    set(rec, netlink::acks, 0u);
    set(rec, netlink::bytes_sent, 0u);
    set(rec, netlink::bytes_received, 0u);
    set(rec, netlink::resent, 0u);
}

// a0 channel: one service pass. v0 = 1.
GUEST_FUNCTION_DIRECT(netchan_update) {
    const u32 ch = ctx.a0();
    const u32 t = now();
    if (gcall<entry::netchan_timed_out>(ctx, ch) != 0) {
        gcall<entry::netchan_diag_print>(ctx, ch, 0u);
        if (get(ch, initiator) == 0) {
            gcall<entry::netchan_diag_print>(ctx, ch, 0u);
            set(ch, close_reason, REASON_TIMEOUT);
            gcall<entry::netchan_release_link>(ctx, ch);
        }
        gcall<entry::netchan_close>(ctx, ch, 0u, REASON_TIMEOUT);
    }
    if (t - get(ch, last_keepalive) > KEEPALIVE_MS) {
        gcall<entry::netchan_send_keepalive>(ctx, ch);
        set(ch, last_keepalive, t);
    }
    if (t - get(ch, last_ack_flush) > ACK_FLUSH_MS) {
        gcall<entry::netchan_flush_acks>(ctx, ch);
        set(ch, last_ack_flush, t);
    }
    if (t - get(ch, last_resend) > RESEND_PASS_MS) {
        gcall<entry::netchan_resend_due>(ctx, ch);
        set(ch, last_resend, t);
    }
    if (get(ch, state) == STATE_LINGER) {
        const float left = get(ch, linger) - entry::frame_time.get();
        set(ch, linger, left);
        if (left <= 0.0f) gcall<entry::netchan_close>(ctx, ch, 0u, REASON_LOCAL);
    }
    ctx.v0() = 1;
}
