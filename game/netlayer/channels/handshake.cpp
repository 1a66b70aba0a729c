// Opening a connection on a channel. The joining machine answers the host's challenge with a
// request (its player record and a digest of the key it was given); the host checks the request
// against its limits and either admits the players (ids, a peer slot, player slots and one
// "player joined" message each) or sends a refusal code; the joining machine records which of the
// two happened where the front end looks. Everything read from a request or a refusal comes from
// the network: its length and its counts are checked before they are used.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_layer.h"
#include "game/netlayer/peers/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/netproto/entries.h"
#include "game/session/online/entries.h"
#include "game/platform/entries.h"
#include "game/session/online/entries.h"

using namespace netchan;

namespace {
// Lines a remote machine's messages can cause, limited per kind (runtime/core/log.h).
LogLimit g_no_peer_slot_log("net: no peer slot");
}  // namespace

// The request body that follows the version word of a connection request.
namespace netrequest {
constexpr Field<u16, 0> version;
constexpr Field<u16, 2> players;
constexpr Field<u32, 4> session_id;
constexpr Field<u32, 8> session_number;
constexpr Field<u32, 12> key_digest;
constexpr Field<u32, 16> record_size;
constexpr u32 record = 20;  // the player record
}  // namespace netrequest

namespace {
constexpr u32 BODY_HEAD = 2;         // the version word before a control message's payload
constexpr u32 LOCAL_PLAYERS = 1;     // a joining machine always brings one player
constexpr u32 PLAYERS_PER_PEER = peerslot::IDS;  // a peer slot has room for this many ids
constexpr u16 KIND_PLAYER_JOINED = 113;
constexpr u32 CLIENT_CONNECTED = 4;

// Refusal codes.
constexpr u32 REFUSE_FULL = 8, REFUSE_OTHER_SESSION = 9, REFUSE_MALFORMED = 10, REFUSE_KEY = 14;
constexpr u32 RESULT_REFUSED = 2;  // what the joining machine records a refusal as

// Player record: the name (UTF-16) starts at +8 and must end inside the record.
constexpr u32 NAME_AT = 8;
constexpr u32 NAME_UNITS_MAX = 21;  // the last unit that fits before the record's end is a terminator

// Where this machine's own join stands (see netchan_join_opened in channels.h).
enum class JoinStep : u32 { NONE, PROBED, REQUESTED, CONNECTED };
struct Join {
    u32 channel = 0;  // the channel of the join, 0 when none
    JoinStep step = JoinStep::NONE;
    u32 address0 = 0, address1 = 0;  // where the request went
    u16 port = 0;
};
Join g_join;
u32 g_handshake_dropped = 0;

bool join_at(u32 ch, JoinStep step) { return ch != 0 && g_join.channel == ch && g_join.step == step; }
// The channel still leads to where the request went.
bool join_address_kept(u32 ch) {
    return get(ch, address0) == g_join.address0 && get(ch, address1) == g_join.address1 && get(ch, port) == g_join.port;
}

u32 version(CpuContext& ctx) { return gcall<entry::net_protocol_version>(ctx) & 0xFFFFu; }
u32 digest_of(CpuContext& ctx, u32 word) { return gcall<entry::hash_bytes>(ctx, word, 4u); }

u32 refuse_with(CpuContext& ctx, u32 ch, u32 code) {
    GuestFrame frame(ctx, 4);
    wr32(frame.base(), code);
    gcall<entry::netchan_refuse>(ctx, ch, frame.base(), 4u);
    return 1;
}

// The first check of a request that fails gives its refusal code; 0 when it passes them all.
u32 request_fault(CpuContext& ctx, u32 b, u32 n) {
    const u32 proto = version(ctx);
    if (n < BODY_HEAD || rd16(b) != proto) return REFUSE_MALFORMED;
    if (entry::net_slots_in_use.get() >= entry::net_slot_count.get()) return REFUSE_FULL;
    const u32 body_len = n - BODY_HEAD;
    if (body_len < netrequest::record) return REFUSE_MALFORMED;
    if (body_len != gcall<entry::net_request_size>(ctx)) return REFUSE_MALFORMED;
    const u32 r = b + BODY_HEAD;
    if (get(r, netrequest::version) != proto) return REFUSE_MALFORMED;
    // The count sizes the peer slot and drives the admission loop: a machine brings at least one
    // player and never more than a peer slot holds, whatever the image's limit says.
    const u32 count = get(r, netrequest::players);
    const u32 image_max = entry::net_players_per_peer.get();
    const u32 max = image_max < PLAYERS_PER_PEER ? image_max : PLAYERS_PER_PEER;
    if (count < 1 || count > max) return REFUSE_MALFORMED;
    if ((u64)(u32)entry::net_local_players.get() + count > (u64)entry::online_report_word.get()) return REFUSE_FULL;
    const u32 ident = entry::net_session_ident.get();
    if (ident != 0 && ident != get(r, netrequest::session_id)) return REFUSE_OTHER_SESSION;
    const u32 digest = get(r, netrequest::key_digest);
    if (digest != digest_of(ctx, entry::net_session_key.addr) && digest != digest_of(ctx, entry::net_previous_key.addr))
        return REFUSE_KEY;
    return 0;
}
}  // namespace

void netchan_join_opened(u32 ch, bool probe_sent) {
    if (probe_sent) g_join = Join{ch, JoinStep::PROBED};
    else if (g_join.channel == ch) g_join = Join{};
}

u32 netchan_handshake_dropped() { return g_handshake_dropped; }

// v0 = the bytes of a request body: the player record and what goes before it.
GUEST_FUNCTION_DIRECT(net_request_size) { ctx.v0() = gcall<entry::join_body_size>(ctx) + netrequest::record; }

// a0 buffer (net_request_size bytes): this machine's request.
GUEST_FUNCTION_DIRECT(net_request_build) {
    const u32 out = ctx.a0();
    set(out, netrequest::version, (u16)version(ctx));
    set(out, netrequest::players, (u16)LOCAL_PLAYERS);
    set(out, netrequest::session_id, entry::net_session_ident.get());
    set(out, netrequest::session_number, entry::net_variant_word.get());
    set(out, netrequest::key_digest, digest_of(ctx, entry::net_session_key.addr));
    set(out, netrequest::record_size, gcall<entry::join_body_size>(ctx));
    gcall<entry::player_record_fill>(ctx, out + netrequest::record);
}

// a0 channel, a1 body (version word first), a2 its length: the host's challenge carries the key
// to hash into the request, which goes back reliably. Only the channel of this machine's join
// takes it, after its probe and before the host's answer (a repeated challenge sends the request
// again); anywhere else it is dropped. v0 = 1.
GUEST_FUNCTION_DIRECT(netchan_on_challenge) {
    const u32 ch = ctx.a0(), b = ctx.a1(), n = ctx.a2();
    ctx.v0() = 1;
    if (!join_at(ch, JoinStep::PROBED) && !join_at(ch, JoinStep::REQUESTED)) return void(++g_handshake_dropped);
    if (n != BODY_HEAD + 4) return;
    entry::net_session_key.set(rd32(b + BODY_HEAD));
    const u32 size = gcall<entry::net_request_size>(ctx);
    // operator new[] never hands back 0 (a failed allocation is fatal), so there is no empty case.
    const u32 body = gcall<entry::cxx_operator_new_array>(ctx, size);
    gcall<entry::net_request_build>(ctx, body);
    gcall<entry::netchan_send_msg>(ctx, ch, (u32)KIND_REQUEST, 1u, body, size);
    gcall<entry::cxx_operator_delete_array>(ctx, body);
    g_join.step = JoinStep::REQUESTED;
    g_join.address0 = get(ch, address0);
    g_join.address1 = get(ch, address1);
    g_join.port = get(ch, port);
    ctx.v0() = 1;
}

// a0 channel, a1 body (version word first), a2 its length: a joining machine's request on the
// host. A channel past its first state has answered already and ignores it. v0 = 1.
GUEST_FUNCTION_DIRECT(netchan_on_request) {
    const u32 ch = ctx.a0(), b = ctx.a1(), n = ctx.a2();
    if (get(ch, state) != STATE_NEW) return void(ctx.v0() = 1);
    if (const u32 code = request_fault(ctx, b, n)) return void(ctx.v0() = refuse_with(ctx, ch, code));
    const u32 r = b + BODY_HEAD;
    const u32 record = r + netrequest::record;
    GuestFrame frame(ctx, 4);
    wr32(frame.base(), 0u);
    if (gcall<entry::player_record_check>(ctx, record, frame.base()) == 0)
        return void(ctx.v0() = refuse_with(ctx, ch, rd32(frame.base())));
    gcall<entry::netchan_diag_print>(ctx, ch, 0u);
    if (gcall<entry::netchan_accept>(ctx, ch) != 0)
        gcall<entry::netchan_admit_players>(ctx, ch, (u32)get(r, netrequest::players), 1u, record);
    ctx.v0() = 1;
}

// a0 channel: the accept goes out once, reliably, from the first state. v0 = the send result, or
// 0 when the channel had answered already.
GUEST_FUNCTION_DIRECT(netchan_accept) {
    const u32 ch = ctx.a0();
    if (get(ch, state) != STATE_NEW) return void(ctx.v0() = 0);
    set(ch, state, STATE_ACCEPTED);
    ctx.v0() = gcall<entry::netchan_send_msg>(ctx, ch, (u32)KIND_ACCEPT, 1u, 0u, 0u);
}

// a0 channel, a1 payload, a2 its length: the refusal goes out unreliably, then the channel closes
// in order (the peer hears a disconnect after it).
GUEST_FUNCTION_DIRECT(netchan_refuse) {
    const u32 ch = ctx.a0();
    gcall<entry::netchan_send_msg>(ctx, ch, (u32)KIND_REFUSAL, 0u, ctx.a1(), ctx.a2());
    gcall<entry::netchan_close>(ctx, ch, 0u, REASON_LOCAL);
}

// a0 channel, a1 player count, a2 first round-trip value, a3 player record: the joining machine
// gets a peer slot and its link; each player a network id, a place in the slot, a player slot
// and a "player joined" message.
GUEST_FUNCTION_DIRECT(netchan_admit_players) {
    const u32 ch = ctx.a0(), count = ctx.a1(), rtt = ctx.a2(), record = ctx.a3();
    const u32 before = (u32)entry::net_local_players.get();
    const u32 slot = gcall<entry::peer_slot_open>(ctx, count);
    // The request's checks leave a slot free; should none be, nothing can be attached.
    if (slot >= entry::net_link_count.get() || entry::net_link_records_word.get() == 0) {
        g_no_peer_slot_log.printf("net: no peer slot for a joining machine");
        return;
    }
    const u32 rec = entry::net_link_records_word.get() + slot * netlink::record_size;
    set(ch, link, rec);
    set(rec, netlink::channel, ch);
    set(rec, netlink::rtt, rtt);
    for (u32 i = 0; i < netlink::SAMPLES; ++i) wr32(rec + netlink::samples + 4 * i, rtt);
    // The name is formatted later as a terminated text: it must end inside the record.
    wr16(record + NAME_AT + 2 * NAME_UNITS_MAX, 0);
    for (u32 i = 0; i < count; ++i) {
        const u32 id = gcall<entry::net_id_allocate>(ctx, slot, netmsg::ID_NONE);
        gcall<entry::peer_slot_add_player>(ctx, id, slot);
        if (const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)KIND_PLAYER_JOINED, 4u, 0u, 0u)) {
            wr32(get(m, netmsg::payload), id);
            set(m, netmsg::route, netmsg::ROUTE_OWNER_MACHINE);
            set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
            set(m, netmsg::id, id);
            gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
        }
        gcall<entry::player_slot_assign>(ctx, address0.at(ch), (u32)get(ch, port), id, record);
    }
    const u32 max = entry::online_report_word.get();
    if ((before == 0 || before + count == max) && entry::report_active.get() != 0)
        gcall<entry::report_state_changed>(ctx, 0u);
}

// a0 channel, a1 code (0 accepted), a2 payload, a3 its length: the joining machine records the
// outcome of its request.
GUEST_FUNCTION_DIRECT(netchan_connect_result) {
    const u32 ch = ctx.a0(), code = ctx.a1(), payload = ctx.a2(), len = ctx.a3();
    entry::net_connecting.set(0);
    if (code == 0) {
        entry::net_connected.set(1);
        if (const u32 rec = entry::net_link_records_word.get()) {
            set(ch, link, rec);
            set(rec, netlink::channel, ch);
            set(rec, netlink::rtt, 0u);
            for (u32 i = 0; i < netlink::SAMPLES; ++i) wr32(rec + netlink::samples + 4 * i, 0u);
        }
        entry::net_client_state.set(CLIENT_CONNECTED);
    } else {
        entry::net_step_word.set(len == 4 ? rd32(payload) : REFUSE_MALFORMED);
        entry::net_client_state.set(0u);
    }
    gcall<entry::netplat_connect_notify>(ctx);
}

// a0 channel, a1 body (version word first), a2 its length: the host refused. Recorded only on
// the channel of this machine's join while it is connecting (probe or request sent, no answer
// yet), in its first state, and when the answering disconnect could be sent; a refusal anywhere
// else is dropped. v0 = 1 when recorded, else 0.
GUEST_FUNCTION_DIRECT(netchan_on_refused) {
    const u32 ch = ctx.a0(), b = ctx.a1(), n = ctx.a2();
    ctx.v0() = 0;
    if (!join_at(ch, JoinStep::PROBED) && !join_at(ch, JoinStep::REQUESTED)) return void(++g_handshake_dropped);
    if (get(ch, state) != STATE_NEW) return;
    g_join = Join{};
    set(ch, state, STATE_CLOSED);
    gcall<entry::netchan_diag_print>(ctx, ch, 0u);
    if (gcall<entry::netchan_send_disconnect>(ctx, ch, 2u) == 0) return;
    const u32 len = n >= BODY_HEAD ? n - BODY_HEAD : 0u;
    gcall<entry::netchan_connect_result>(ctx, ch, RESULT_REFUSED, b + BODY_HEAD, len);
    ctx.v0() = 1;
}

// a0 channel: the host accepted. Taken only on the channel of this machine's join once its
// request went out, from the address the request went to; any other accept is dropped. v0 = 1.
GUEST_FUNCTION_DIRECT(netchan_on_accepted) {
    const u32 ch = ctx.a0();
    ctx.v0() = 1;
    if (!join_at(ch, JoinStep::REQUESTED) || !join_address_kept(ch)) return void(++g_handshake_dropped);
    g_join.step = JoinStep::CONNECTED;
    gcall<entry::netchan_connect_result>(ctx, ch, 0u, 0u, 0u);
    ctx.v0() = 1;
}

// a0 channel, a1 body (version word first, then the reason; the caller made sure both are
// there): the peer closed the connection. v0 = 1.
GUEST_FUNCTION_DIRECT(netchan_on_disconnect) {
    const u32 ch = ctx.a0(), b = ctx.a1();
    set(ch, state, STATE_CLOSED);
    set(ch, close_reason, (u32)rd16(b + BODY_HEAD));
    gcall<entry::netchan_diag_print>(ctx, ch, 0u);
    ctx.v0() = 1;
}
