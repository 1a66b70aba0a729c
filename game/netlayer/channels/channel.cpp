// The channel record and its sending side: construction, binding to a remote address, control
// messages, closing with a reason, and the one path every datagram of a channel takes out
// (numbering, checksum, a kept copy for reliable ones, the transport's send and its errors).
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/platform/adhoc.h"
#include "game/session/online/entries.h"

using namespace netchan;

namespace {
constexpr u32 CHECKSUM_MAX = 2048;
constexpr u32 RAW_DISCONNECT = 10;  // sequence, checksum, kind, version, reason
constexpr u32 RESERVED_SEQS = 3;

u32 now() { return entry::unit_count.get(); }
u32 version(CpuContext& ctx) { return gcall<entry::net_protocol_version>(ctx) & 0xFFFFu; }

u32 channel_alloc(CpuContext& ctx, u32 ch, u32 size) {
    if (const u32 hook = get(ch, alloc_hook)) return gcall_addr(ctx, hook, size);
    return gcall<entry::cxx_operator_new_array>(ctx, size);
}
void channel_free(CpuContext& ctx, u32 ch, u32 p) {
    if (const u32 hook = get(ch, free_hook)) gcall_addr(ctx, hook, p);
    else gcall<entry::cxx_operator_delete_array>(ctx, p);
}

// Closes the channel with `reason` and gives the result of telling the peer.
u32 close_with(CpuContext& ctx, u32 ch, u32 reason) {
    gcall<entry::netchan_close>(ctx, ch, 0u, reason);
    return ctx.v0();
}
}  // namespace

// The numbers a sender passes over: the image's table of three where the start-up found it, and
// none otherwise (our choice, CONTRIBUTING.md lists it). Written as "the image's value where a
// rule finds it, else ours", asked of the row here until the toolkit's row form for that case
// takes it over.
bool netchan_seq_reserved(u32 s) {
    if (!entry::net_reserved_seqs.known()) return false;
    for (u32 i = 0; i < RESERVED_SEQS; ++i)
        if (rd16(entry::net_reserved_seqs + 2 * i) == s) return true;
    return false;
}

// ---- Construction --------------------------------------------------------------------------------

// a0 channel.
GUEST_FUNCTION_DIRECT(netchan_construct) {
    const u32 ch = ctx.a0();
    gcall<entry::resendq_construct>(ctx, ch + queue);
    set(ch, active, 0);
    set(ch, alloc_hook, 0u);
    set(ch, free_hook, 0u);
}

// a0 channel, a1 allocation hook, a2 free hook (both also serve the resend queue).
GUEST_FUNCTION_DIRECT(netchan_construct_hooks) {
    const u32 ch = ctx.a0(), a = ctx.a1(), f = ctx.a2();
    set(ch, alloc_hook, a);
    set(ch, free_hook, f);
    gcall<entry::resendq_construct_hooks>(ctx, ch + queue, a, f);
    set(ch, active, 0);
}

GUEST_FUNCTION_DIRECT(netchan_destroy) { gcall<entry::resendq_destroy>(ctx, ctx.a0() + queue); }

GUEST_FUNCTION_DIRECT(netchan_reset) {
    const u32 ch = ctx.a0();
    gcall<entry::resendq_clear>(ctx, ch + queue);
    set(ch, active, 0);
}

// a0 channel, a1 transport, a2 address (8 bytes), a3 port, t0 and t1 unused, t2 initiator byte.
// The initiator opens the connection with a probe.
GUEST_FUNCTION_DIRECT(netchan_init) {
    const u32 ch = ctx.a0(), tr = ctx.a1(), addr = ctx.a2();
    const u16 remote_port = (u16)ctx.a3();
    const u8 starts = (u8)ctx.r[R_T2];
    set(ch, address0, get(addr, netaddr::word0));
    set(ch, address1, get(addr, netaddr::word1));
    set(ch, port, remote_port);
    set(ch, transport, tr);
    set(ch, state, STATE_NEW);
    set(ch, link, 0u);
    set(ch, probe_result, 3u);
    set(ch, initiator, starts);
    set(ch, active, 1);
    set(ch, next_seq, 1);
    set(ch, last_receive, now());
    set(ch, last_keepalive, 0u);
    set(ch, last_pong, 0u);
    set(ch, ack_count, 0u);
    set(ch, last_ack_flush, 0u);
    set(ch, last_resend, 0u);
    set(ch, missing_count, 0u);
    set(ch, highest, 0);
    set(ch, linger, 0.0f);
    set(ch, ack_kind, KIND_ACKS);
    set(ch, ack_version, (u16)version(ctx));
    if (starts == 0) {
        set(ch, probe_result, 0u);
        netchan_join_opened(ch, false);
        return;
    }
    GuestFrame frame(ctx, 4);
    wr32(frame.base(), 0);
    const u32 sent = gcall<entry::netchan_send_msg>(ctx, ch, KIND_PROBE, 1u, frame.base(), 4u);
    set(ch, probe_result, sent != 0 ? 0u : 3u);
    netchan_join_opened(ch, sent != 0);
}

// ---- Control messages and closing ------------------------------------------------------------------

// a0 channel, a1 kind, a2 reliable byte, a3 payload, t0 its length (at most 252).
// v0 = 1 when it went out (or, reliable, was queued).
GUEST_FUNCTION_DIRECT(netchan_send_msg) {
    const u32 ch = ctx.a0(), payload = ctx.a3(), len = ctx.r[R_T0];
    const u16 msg_kind = (u16)ctx.a1();
    const u32 reliable = ctx.a2() & 0xFFu;
    constexpr u32 BUFFER = PAYLOAD_MAX + 4;
    GuestFrame frame(ctx, BUFFER);
    const u32 m = frame.base();
    set(m, netctl::kind, msg_kind);
    u32 length = 2;
    if (payload != 0 && len != 0) {
        if (len > PAYLOAD_MAX) {
            ctx.v0() = 0;
            return;
        }
        set(m, netctl::version, (u16)version(ctx));
        guest_move(m + netctl::payload, payload, len);
        length = len + netctl::payload;
    }
    ctx.v0() = gcall<entry::netchan_send_packet>(ctx, ch, m, length, reliable);
}

// a0 channel, a1 unused, a2 reason. Reason 0 tells the peer 1 through the channel; any other is
// sent raw, so it reaches the peer whatever state the channel is in. v0 = the send result.
GUEST_FUNCTION_DIRECT(netchan_close) {
    const u32 ch = ctx.a0(), reason = ctx.a2();
    set(ch, state, STATE_CLOSED);
    set(ch, close_reason, reason);
    gcall<entry::netchan_diag_print>(ctx, ch, 0u);
    if (reason == REASON_LOCAL) {
        ctx.v0() = gcall<entry::netchan_send_disconnect>(ctx, ch, REASON_PEER);
        return;
    }
    GuestFrame frame(ctx, 8);
    wr32(frame.at(0), get(ch, address0));
    wr32(frame.at(4), get(ch, address1));
    ctx.v0() = gcall<entry::netchan_send_raw_disconnect>(ctx, get(ch, transport), frame.base(), (u32)get(ch, port), reason);
}

// a0 channel, a1 reason (u16): unreliable, through the channel.
GUEST_FUNCTION_DIRECT(netchan_send_disconnect) {
    const u32 ch = ctx.a0();
    const u16 reason = (u16)ctx.a1();
    gcall<entry::netchan_diag_print>(ctx, ch, 0u);
    GuestFrame frame(ctx, 4);
    wr16(frame.base(), reason);
    ctx.v0() = gcall<entry::netchan_send_msg>(ctx, ch, KIND_DISCONNECT, 0u, frame.base(), 2u);
}

// a0 transport, a1 address, a2 port, a3 reason (u16): a datagram outside any channel. The bytes
// count as sent outside channels whether or not it went out.
GUEST_FUNCTION_DIRECT(netchan_send_raw_disconnect) {
    const u32 tr = ctx.a0(), addr = ctx.a1(), remote_port = ctx.a2() & 0xFFFFu;
    const u16 reason = (u16)ctx.a3();
    GuestFrame frame(ctx, RAW_DISCONNECT + 2);
    const u32 d = frame.base();
    set(d, netdgram::sequence, (u16)0);
    set(d, netdgram::kind, KIND_DISCONNECT);
    set(d, netdgram::version, (u16)version(ctx));
    set(d, netdgram::reason, reason);
    set(d, netdgram::checksum, (u16)gcall<entry::net_checksum16>(ctx, d + HEADER, RAW_DISCONNECT - HEADER));
    const u32 sent = gcall<entry::net_datagram_send>(ctx, tr, addr, remote_port, d, RAW_DISCONNECT, 1u);
    entry::net_loose_bytes_sent.set(entry::net_loose_bytes_sent.get() + RAW_DISCONNECT + UDP_OVERHEAD);
    ctx.v0() = sent;
}

// ---- Accessors and empty operations ----------------------------------------------------------------
GUEST_FUNCTION_DIRECT(netchan_link_get) { ctx.v0() = get(ctx.a0(), link); }
GUEST_FUNCTION_DIRECT(netchan_ms_since_receive) { ctx.v0() = now() - get(ctx.a0(), last_receive); }
GUEST_FUNCTION_DIRECT(net_empty_op) {}
GUEST_FUNCTION_DIRECT(netchan_queue_hook) { gcall<entry::net_empty_op>(ctx, ctx.a0() + queue); }
GUEST_FUNCTION_DIRECT(netchan_false) { ctx.v0() = 0; }
GUEST_FUNCTION_DIRECT(netchan_true) { ctx.v0() = 1; }
// The progress callback a NAT negotiation is given: nothing to show.
GUEST_FUNCTION_ENTRY_UNKNOWN(net_natneg_progress_none) {}
// The channel code's diagnostics print nothing in this game.
GUEST_FUNCTION_DIRECT(netchan_diag_print) {}

// ---- Datagrams -------------------------------------------------------------------------------------

// a0 buffer, a1 length: v0 = the 16-bit fold of the byte hash, 0 for more than 2048 bytes.
GUEST_FUNCTION_DIRECT(net_checksum16) {
    const u32 buf = ctx.a0(), len = ctx.a1();
    if (len > CHECKSUM_MAX) {
        ctx.v0() = 0;
        return;
    }
    const u32 h = gcall<entry::hash_bytes>(ctx, buf, len);
    ctx.v0() = (h >> 16) ^ (h & 0xFFFFu);
}

// a0 transport, a1 address, a2 port, a3 buffer, t0 length, t1 flag byte: v0 = 1 when the transport
// sent it. No buffer or fewer than 3 bytes: nothing is handed over, and the answer is 1 all the
// same (there was nothing worth sending). A missing transport answers 0 instead of calling
// through a null object.
GUEST_FUNCTION_DIRECT(net_datagram_send) {
    const u32 tr = ctx.a0(), addr = ctx.a1(), buf = ctx.a3(), len = ctx.r[R_T0];
    const u16 remote_port = (u16)ctx.a2();
    const u8 flag = (u8)ctx.r[R_T1];
    if (buf == 0 || len < 3) return void(ctx.v0() = 1);
    ctx.v0() = 0;
    if (tr == 0) return;
    GuestFrame frame(ctx, dgramreq::record_size);
    const u32 req = frame.base();
    set(req, dgramreq::address0, get(addr, netaddr::word0));
    set(req, dgramreq::address1, get(addr, netaddr::word1));
    set(req, dgramreq::port, remote_port);
    set(req, dgramreq::buffer, buf);
    set(req, dgramreq::length, len);
    set(req, dgramreq::flag, flag);
    ctx.v0() = gcall_virtual(ctx, tr, nettransport_ops::send, req) & 0xFFu;
}

// a0 channel: v0 = the next reliable number. 0 is never used (after 0xFFFF comes 1) and neither
// is a reserved number.
GUEST_FUNCTION_DIRECT(netchan_next_seq) {
    const u32 ch = ctx.a0();
    u32 s = get(ch, next_seq);
    for (u32 round = 0; round <= RESERVED_SEQS; ++round) {
        if (s == 0xFFFF) s = 0;
        s += 1;
        set(ch, next_seq, (u16)s);
        if (!netchan_seq_reserved(s)) break;
    }
    ctx.v0() = s;
}

// a0 channel, a1 message, a2 its length, a3 reliable byte. v0 = 1 when it went out or is kept for
// resending, 0 otherwise.
GUEST_FUNCTION_DIRECT(netchan_send_packet) {
    const u32 ch = ctx.a0(), m = ctx.a1(), len = ctx.a2();
    const bool reliable = (ctx.a3() & 0xFFu) != 0;
    ctx.v0() = 0;
    if (m == 0 || (i32)len < 0) return;
    const u32 total = len + HEADER;
    const u32 packet = channel_alloc(ctx, ch, total);
    if (packet == 0) {
        if (reliable) {
            gcall<entry::netchan_diag_print>(ctx, ch, 0u);
            close_with(ctx, ch, REASON_NO_ROOM);
        }
        ctx.v0() = 0;
        return;
    }
    set(packet, netdgram::checksum, (u16)gcall<entry::net_checksum16>(ctx, m, len));
    guest_move(packet + HEADER, m, len);
    if (reliable) {
        set(packet, netdgram::sequence, (u16)gcall<entry::netchan_next_seq>(ctx, ch));
        if (gcall<entry::resendq_add>(ctx, ch + queue, now(), packet, total) == 0) {
            channel_free(ctx, ch, packet);
            gcall<entry::netchan_diag_print>(ctx, ch, 0u);
            close_with(ctx, ch, REASON_NO_ROOM);
            ctx.v0() = 0;
            return;
        }
    } else {
        set(packet, netdgram::sequence, (u16)0);
    }
    const u32 tr = get(ch, transport);
    if (gcall<entry::net_datagram_send>(ctx, tr, address0.at(ch), (u32)get(ch, port), packet, total, 1u) != 0) {
        if (const u32 rec = get(ch, link)) set(rec, netlink::bytes_sent, get(rec, netlink::bytes_sent) + total + UDP_OVERHEAD);
        channel_free(ctx, ch, packet);
        ctx.v0() = 1;
        return;
    }
    channel_free(ctx, ch, packet);
    const u32 error = tr != 0 ? gcall_virtual(ctx, tr, nettransport_ops::last_error) : 0u;
    u32 result = 0;
    switch (error) {
    case 0:
    case nettransport_ops::ERR_NO_BUFFERS:  // a reliable copy stays queued for the resend pass
        break;
    case nettransport_ops::ERR_CONN_RESET:
        result = 1;
        break;
    case nettransport_ops::ERR_HOST_UNREACHABLE:
        gcall<entry::netchan_diag_print>(ctx, ch, 0u);
        result = close_with(ctx, ch, REASON_UNREACHABLE);
        break;
    case nettransport_ops::ERR_TOO_LONG:
        gcall<entry::netchan_diag_print>(ctx, ch, 0u);
        result = close_with(ctx, ch, REASON_TOO_LONG);
        break;
    default:
        result = close_with(ctx, ch, REASON_SEND_ERROR);
        break;
    }
    ctx.v0() = result;
}
