// The receiving side of a channel: each datagram the transport places on it is checked, its
// reliable number tracked (so every reliable message reaches the game once) and acknowledged in
// batches; control messages go to their handlers and game messages become pooled NetMessages in
// the incoming queue. Everything here reads a datagram from the network: lengths and counts are
// checked before they drive a read, a loop or an index.
#include "game/engine/entries.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/peers/entries.h"

using namespace netchan;

namespace {
constexpr u32 BODY = HEADER + 2;  // a control message's body starts after its kind
constexpr u16 KIND_PLAYER_JOINED = 113;  // the one game kind let through before play starts
constexpr u32 HALF_SPACE = 0x8000;       // sequence numbers this far apart are taken as behind

u32 now() { return entry::unit_count.get(); }

u32 missing_at(u32 ch, u32 i) { return rd16(ch + missing_list + 2 * i); }
void missing_put(u32 ch, u32 i, u32 s) { wr16(ch + missing_list + 2 * i, (u16)s); }
u32 missing_used(u32 ch) {
    const u32 n = get(ch, missing_count);
    return n < MISSING ? n : MISSING;
}
// Takes the number at position i out: the last one moves into its place.
void missing_take(u32 ch, u32 i) {
    const u32 n = missing_used(ch);
    missing_put(ch, i, missing_at(ch, n - 1));
    missing_put(ch, n - 1, 0);
    set(ch, missing_count, n - 1);
}

// How far s lies ahead of h in 16-bit serial arithmetic: 0 for equal, HALF_SPACE or more for
// behind.
u32 ahead(u32 s, u32 h) { return (s - h) & 0xFFFFu; }

// What `track` changed, so that a message that cannot be delivered can be received again.
struct Tracked {
    bool fresh = false;      // the number was new
    bool was_missing = false;
    u32 old_highest = 0, old_missing = 0;
};

// The sequence bookkeeping of one reliable number without its acknowledgement. Returns whether
// the message is new.
bool track(CpuContext& ctx, u32 ch, u32 s, Tracked& t) {
    const u32 h = get(ch, highest);
    t.old_highest = h;
    t.old_missing = missing_used(ch);
    const u32 d = ahead(s, h);
    if (d == 0) return false;
    // Before anything arrived (h = 0) every number lies ahead.
    if (h == 0 || d < HALF_SPACE) {
        // Numbers half the space behind the new highest can no longer come: they leave the list.
        for (u32 i = missing_used(ch); i-- > 0;)
            if (((s - missing_at(ch, i)) & 0xFFFFu) >= HALF_SPACE) missing_take(ch, i);
        t.old_missing = missing_used(ch);
        if (d + missing_used(ch) > MISSING) {
            gcall<entry::netchan_diag_print>(ctx, ch, 0u);
            set(ch, state, STATE_CLOSED);
            return false;
        }
        u32 n = missing_used(ch);
        for (u32 k = (h + 1) & 0xFFFFu; k != s; k = (k + 1) & 0xFFFFu) {
            if (k == 0 || netchan_seq_reserved(k)) continue;  // never sent
            missing_put(ch, n++, k);
        }
        set(ch, missing_count, n);
        set(ch, highest, (u16)s);
        t.fresh = true;
        return true;
    }
    for (u32 i = 0, n = missing_used(ch); i < n; ++i) {
        if (missing_at(ch, i) != s) continue;
        missing_take(ch, i);
        t.fresh = t.was_missing = true;
        return true;
    }
    return false;
}

// Puts the bookkeeping back as it was before `track` took s.
void untrack(u32 ch, u32 s, const Tracked& t) {
    if (!t.fresh) return;
    if (t.was_missing) {
        const u32 n = missing_used(ch);
        if (n < MISSING) {
            missing_put(ch, n, s);
            set(ch, missing_count, n + 1);
        }
        return;
    }
    for (u32 i = t.old_missing; i < MISSING; ++i) missing_put(ch, i, 0);
    set(ch, missing_count, t.old_missing);
    set(ch, highest, (u16)t.old_highest);
}

// Lists s for acknowledgement; a full list goes out at once.
void ack(CpuContext& ctx, u32 ch, u32 s) {
    if (get(ch, ack_count) >= ACKS) gcall<entry::netchan_flush_acks>(ctx, ch);
    const u32 n = get(ch, ack_count) < ACKS ? get(ch, ack_count) : 0u;
    wr16(ch + ack_list + 2 * n, (u16)s);
    set(ch, ack_count, n + 1);
    if (n + 1 >= ACKS) gcall<entry::netchan_flush_acks>(ctx, ch);
}

// The link slot + 1 of the channel's peer, as the incoming message records where it came from.
u32 source_of(u32 ch) {
    const u32 rec = get(ch, link), base = entry::net_link_records_word.get();
    if (rec == 0 || rec < base || (rec - base) % netlink::record_size != 0) return netmsg::SOURCE_NO_LINK;
    const u32 slot = (rec - base) / netlink::record_size;
    return slot < peerslot::SLOTS ? slot + 1 : netmsg::SOURCE_NO_LINK;
}

// The control messages (codes 0 to 12; any other goes to the platform's hook): body b, from the
// version word on, of n bytes.
u32 control(CpuContext& ctx, u32 ch, u32 code, u32 d, u32 len) {
    const u32 b = d + BODY, n = len - BODY;
    switch (code) {
    case KIND_REQUEST - KIND_CONTROL:
        return gcall<entry::netchan_on_request>(ctx, ch, b, n);
    case KIND_ACCEPT - KIND_CONTROL:
        return gcall<entry::netchan_on_accepted>(ctx, ch);
    case KIND_REFUSAL - KIND_CONTROL:
        return gcall<entry::netchan_on_refused>(ctx, ch, b, n);
    case KIND_DISCONNECT - KIND_CONTROL:
        if (n < 4) return 1;  // no reason word: ignored
        return gcall<entry::netchan_on_disconnect>(ctx, ch, b);
    case KIND_PING - KIND_CONTROL:
        return gcall<entry::netchan_on_ping>(ctx, ch, b, n);
    case KIND_PONG - KIND_CONTROL:
        return gcall<entry::netchan_on_pong>(ctx, ch, b, n);
    case KIND_ACKS - KIND_CONTROL:
        return gcall<entry::netchan_on_acks>(ctx, ch, b, n);
    case KIND_CHALLENGE - KIND_CONTROL:
        return gcall<entry::netchan_on_challenge>(ctx, ch, b, n);
    case KIND_KEEPALIVE - KIND_CONTROL:  // the receive time is all it refreshes
        return 1;
    case KIND_LAN_QUERY - KIND_CONTROL:   // discovery travels outside channels
    case KIND_LAN_ANNOUNCE - KIND_CONTROL:
    case KIND_PROBE - KIND_CONTROL:       // a repeated probe of a live peer
    case KIND_UNSENT - KIND_CONTROL:
        gcall<entry::netchan_diag_print>(ctx, ch, 0u);
        return 1;
    default: {
        GuestFrame frame(ctx, 8);
        wr32(frame.at(0), get(ch, address0));
        wr32(frame.at(4), get(ch, address1));
        return gcall<entry::net_unknown_datagram>(ctx, frame.base(), (u32)get(ch, port), d, len);
    }
    }
}
}  // namespace

// a0 channel, a1 sequence number: v0 = 0 for a number not seen before (keep the message), else 1.
// Every number is acknowledged, duplicates too, so a lost acknowledgement is made good by the
// sender's next resend.
GUEST_FUNCTION_DIRECT(netchan_track_seq) {
    const u32 ch = ctx.a0(), s = ctx.a1() & 0xFFFFu;
    ack(ctx, ch, s);
    Tracked t;
    ctx.v0() = track(ctx, ch, s, t) ? 0u : 1u;
}

// a0 channel: the listed numbers go out in one unreliable message. v0 = the send result, or 1
// when nothing was listed.
GUEST_FUNCTION_DIRECT(netchan_flush_acks) {
    const u32 ch = ctx.a0();
    u32 n = get(ch, ack_count);
    if (n == 0) {
        ctx.v0() = 1;
        return;
    }
    if (n > ACKS) n = ACKS;
    const u32 sent = gcall<entry::netchan_send_packet>(ctx, ch, ack_kind.at(ch), 2 * n + 4, 0u);
    set(ch, ack_count, 0u);
    ctx.v0() = sent;
}

// a0 channel, a1 body (version word first), a2 its length: each listed number leaves the resend
// queue. v0 = 1.
GUEST_FUNCTION_DIRECT(netchan_on_acks) {
    const u32 ch = ctx.a0(), b = ctx.a1(), n = ctx.a2();
    u32 count = n >= 2 ? (n - 2) / 2 : 0;
    if (count > ACKS) count = ACKS;
    for (u32 i = 0; i < count; ++i) gcall<entry::resendq_remove_acked>(ctx, ch + queue, (u32)rd16(b + 2 + 2 * i));
    if (const u32 rec = get(ch, link)) set(rec, netlink::acks, get(rec, netlink::acks) + count);
    ctx.v0() = 1;
}

// a0 header (20 bytes), a1 payload, a2 reliable byte, a3 where it came from (the link slot + 1,
// or the no-link value). The message waits in the incoming queue for the next dispatch.
// v0 = 1 when it was queued, 0 when no message could be had.
GUEST_FUNCTION_DIRECT(netchan_deliver_game_msg) {
    const u32 hdr = ctx.a0(), payload = ctx.a1(), source = ctx.a3();
    const bool reliable = (ctx.a2() & 0xFFu) != 0;
    gcall<entry::netplat_deliver_begin>(ctx);
    const u32 size = get(hdr, netheader::size) & netheader::SIZE_MASK;
    const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)get(hdr, netheader::kind), size, (u32)get(hdr, netheader::flags), 0u);
    if (m != 0) {
        if (reliable) set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
        set(m, netmsg::id, get(hdr, netheader::id));
        set(m, netmsg::time, get(hdr, netheader::time));
        set(m, netmsg::route, get(hdr, netheader::route));
        if (size != 0) guest_move(get(m, netmsg::payload), payload, size);
        set(m, netmsg::spare, source);
        gcall<entry::net_incoming_enqueue>(ctx, m);
    }
    gcall<entry::netplat_deliver_end>(ctx);
    ctx.v0() = m != 0 ? 1u : 0u;
}

// a0 address, a1 port, a2 datagram, a3 length: the platform's hook gets a datagram no channel
// took. v0 = its answer.
GUEST_FUNCTION_DIRECT(net_unknown_datagram) {
    ctx.v0() = gcall<entry::netplat_datagram_hook>(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3());
}

namespace {
u32 receive(CpuContext& ctx, u32 ch, u32 d, u32 length) {
    const u32 len = guest_clip_len(d, length);
    if (d == 0 || len < BODY) return 1;
    const u32 s = rd16(d);
    const u32 msg_kind = rd16(d + HEADER);
    const bool reliable = s != 0;
    const bool game = msg_kind < KIND_CONTROL;
    Tracked t;
    if (reliable) {
        // A game message is acknowledged only once it is in the queue (below): one that cannot
        // be delivered is left to the sender's resend.
        // A control message takes the plain acknowledge-and-track step.
        const bool fresh = game ? track(ctx, ch, s, t) : gcall<entry::netchan_track_seq>(ctx, ch, s) == 0;
        if (!fresh) {
            if (game) ack(ctx, ch, s);
            if (msg_kind == KIND_PROBE &&
                u32_to_f32(now() - get(ch, last_receive)) > entry::net_stale_probe_ms.get()) {
                gcall<entry::netchan_diag_print>(ctx, ch, 0u);
                GuestFrame frame(ctx, 4);
                wr32(frame.base(), REFUSE_STALE_PROBE);
                gcall<entry::netchan_refuse>(ctx, ch, frame.base(), 4u);
            }
            return 1;
        }
    }
    set(ch, last_receive, now());
    if (!game) return control(ctx, ch, msg_kind - KIND_CONTROL, d, len);
    const u32 hdr = d + HEADER;
    if (len < HEADER + GAME_HEADER ||
        (u64)(get(hdr, netheader::size) & netheader::SIZE_MASK) + GAME_HEADER != (u64)(len - HEADER)) {
        if (reliable) ack(ctx, ch, s);  // never valid: resending it would not help
        return 0;
    }
    if (!reliable && entry::net_leave_flag.get() == 0 && get(hdr, netheader::kind) != KIND_PLAYER_JOINED) return 1;
    const u32 queued = gcall<entry::netchan_deliver_game_msg>(ctx, hdr, hdr + GAME_HEADER, reliable ? 1u : 0u, source_of(ch));
    if (reliable) {
        if (queued != 0) ack(ctx, ch, s);
        else untrack(ch, s, t);
    }
    return 1;
}
}  // namespace

// a0 channel, a1 datagram, a2 its length. v0 = 1 when it was taken or ignored; 0 stops the
// transport's reading for this frame: the game message's length was wrong, the control kind is
// not one of ours, or its handler said 0.
GUEST_FUNCTION_DIRECT(netchan_receive) { ctx.v0() = receive(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }
