// What happens to each datagram a transport's poll takes in: its bytes are counted, the online
// library gets its own packets, a datagram from a machine with a channel goes to that channel
// once its checksum holds, and the few connectionless datagrams (LAN discovery, the probe that
// opens a connection, the keyed connection request) are answered here.
#include "game/engine/entries.h"
#include "game/netlayer/channels/channels.h"
#include "game/netlayer/channels/entries.h"
#include "game/netlib/netlib.h"
#include "game/session/online/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/transport.h"
#include "game/netlayer/platform/adhoc.h"
#include "game/netlayer/platform/entries.h"
#include "game/netproto/entries.h"

using namespace netchan;

namespace {
constexpr u8 NAT_MAGIC[6] = {0xFD, 0xFC, 0x1E, 0x66, 0x6A, 0xB2};
constexpr u8 QUERY_MAGIC[2] = {0xFE, 0xFD};
constexpr u32 AF_INET = 2;
constexpr u32 REQUEST_KEY = 20;  // the hashed session key in a connection request
constexpr u32 PSP_SOCKADDR = 16;

bool starts_with(u32 d, const u8* magic, u32 n) {
    for (u32 i = 0; i < n; ++i)
        if (rd8(d + i) != magic[i]) return false;
    return true;
}

u32 checksum(CpuContext& ctx, u32 d, u32 len) { return gcall<entry::net_checksum16>(ctx, d + HEADER, len - HEADER) & 0xFFFFu; }

u32 protocol_version(CpuContext& ctx) { return gcall<entry::net_protocol_version>(ctx) & 0xFFFFu; }

// The online library's view of the sender: family, port in network order, IPv4 word; the length
// byte and the trailing eight bytes cleared.
void put_library_address(CpuContext& ctx, u32 at, u32 sender, u32 port) {
    set(at, net_sockaddr::length, (u8)0);
    set(at, net_sockaddr::family, (u8)AF_INET);
    net_be16_put(net_sockaddr::port.at(at), (u16)port);
    set(at, net_sockaddr::addr, gcall<entry::netplat_addr_ipv4>(ctx, sender));
    for (u32 off = net_sockaddr::addr.offset + 4; off < net_sockaddr::size; off += 4) wr32(at + off, 0u);
}

// A 12-byte answer outside any channel: kind, version word and one value. The bytes count as
// sent outside links whether or not they went out.
void answer(CpuContext& ctx, u32 tr, u32 sender, u32 port, u16 kind, u32 version, u32 value) {
    GuestFrame frame(ctx, netwire::ANSWER);
    const u32 d = frame.base();
    set(d, netdgram::sequence, (u16)0);
    set(d, netdgram::kind, kind);
    set(d, netdgram::version, (u16)version);
    set(d, netdgram::value, value);
    set(d, netdgram::checksum, (u16)checksum(ctx, d, netwire::ANSWER));
    gcall<entry::net_datagram_send>(ctx, tr, sender, port, d, netwire::ANSWER, 1u);
    entry::net_loose_bytes_sent.set(entry::net_loose_bytes_sent.get() + netwire::ANSWER + UDP_OVERHEAD);
}

// A datagram of the channel `ch`, checked against its checksum first.
u32 to_channel(CpuContext& ctx, u32 ch, u32 d, u32 len) {
    const u16 stored = get(d, netdgram::checksum);
    if (stored != checksum(ctx, d, len)) {
        gcall<entry::netchan_close>(ctx, ch, 1u, netwire::DISCONNECT_BAD_CHECKSUM);
        return 1;
    }
    if (get(ch, state) == STATE_CLOSED) {
        if (get(d, netdgram::kind) == KIND_DISCONNECT) return 1;
        return gcall<entry::netchan_send_disconnect>(ctx, ch, netwire::DISCONNECT_CLOSED) & 0xFFu;
    }
    return gcall<entry::netchan_receive>(ctx, ch, d, len) & 0xFFu;
}

// True when `key` is the hash of the current or the previous session key.
bool key_valid(CpuContext& ctx, u32 key) {
    for (const u32 word : {entry::net_session_key.addr, entry::net_previous_key.addr})
        if (gcall<entry::hash_bytes>(ctx, word, 4u) == key) return true;
    return false;
}

// A keyed request to open a channel, from a machine that has none yet.
u32 request(CpuContext& ctx, u32 tr, u32 d, u32 len, u32 sender, u32 port) {
    if (get(tr, nettransport::accepting) == 0) return 1;
    if (len - 8 != gcall<entry::join_body_size>(ctx) + netwire::REQUEST_PREFIX) return 1;
    const u16 stored = get(d, netdgram::checksum);
    if (stored != checksum(ctx, d, len)) return 1;
    if (!key_valid(ctx, rd32(d + REQUEST_KEY))) {
        answer(ctx, tr, sender, port, KIND_REFUSAL, protocol_version(ctx), netwire::REFUSE_BAD_KEY);
        return 1;
    }
    const u32 ch = gcall<entry::nettransport_connect>(ctx, tr, sender, port, 0u, 0u, 0u);
    if (ch == 0) {
        gcall<entry::netchan_send_raw_disconnect>(ctx, tr, sender, port, netwire::DISCONNECT_NO_ROOM);
        return 1;
    }
    const u32 probe = get(ch, probe_result);
    if (probe == 0) return to_channel(ctx, ch, d, len);
    if (probe == netwire::PROBE_REFUSED) return 1;
    return gcall<entry::netchan_send_raw_disconnect>(ctx, tr, sender, port, netwire::DISCONNECT_FAILED) & 0xFFu;
}

// A probe from a machine without a channel: answered with the challenge and the session key.
u32 probe(CpuContext& ctx, u32 tr, u32 d, u32 len, u32 sender, u32 port) {
    if (len - 8 != 4) return 1;
    const u32 version = get(d, netdgram::version);
    if (version != protocol_version(ctx)) {
        gcall<entry::netchan_send_raw_disconnect>(ctx, tr, sender, port, netwire::DISCONNECT_VERSION);
        return 1;
    }
    answer(ctx, tr, sender, port, KIND_CHALLENGE, version, entry::net_session_key.get());
    return 1;
}
}  // namespace

// a0 transport, a1 datagram, a2 its length, a3 sender address (8 bytes), t0 sender port.
// v0 = 1 to go on with the next datagram; anything else asks the poll to stop.
GUEST_FUNCTION_DIRECT(net_datagram_receive) {
    const u32 tr = ctx.a0(), sender = ctx.a3(), port = ctx.r[R_T0] & 0xFFFFu;
    ctx.v0() = 0;
    if (ctx.a1() == 0) return;
    GuestFrame frame(ctx, 8 + PSP_SOCKADDR);
    const u32 data_at = frame.at(0), len_at = frame.at(4), library_address = frame.at(8);
    wr32(data_at, ctx.a1());
    wr32(len_at, ctx.a2());
    if ((gcall<entry::netplat_receive_filter>(ctx, tr, data_at, len_at) & 0xFFu) == 0) return void(ctx.v0() = 0);
    const u32 d = rd32(data_at), len = guest_clip_len(d, rd32(len_at));
    const u32 ch = gcall<entry::nettransport_find_channel>(ctx, tr, sender, port);
    const u32 rec = ch != 0 ? get(ch, link) : 0u;
    if (rec != 0) set(rec, netlink::bytes_received, get(rec, netlink::bytes_received) + len + UDP_OVERHEAD);
    else entry::net_loose_bytes_received.set(entry::net_loose_bytes_received.get() + len + UDP_OVERHEAD);
    ctx.v0() = 1;
    // Nothing under a header and a kind is read: it is dropped once counted.
    if (len < netwire::SHORTEST) return;
    if (starts_with(d, NAT_MAGIC, sizeof NAT_MAGIC)) {
        put_library_address(ctx, library_address, sender, port);
        gcall<entry::punch_handle_packet>(ctx, d, len, library_address);
        return void(ctx.v0() = 1);
    }
    if (ch != 0) {
        ctx.v0() = to_channel(ctx, ch, d, len);
        return;
    }
    if (starts_with(d, QUERY_MAGIC, sizeof QUERY_MAGIC) && entry::report_active.get() != 0) {
        put_library_address(ctx, library_address, sender, port);
        gcall<entry::report_handle_datagram>(ctx, 0u, d, len, library_address);
        return void(ctx.v0() = 1);
    }
    switch (get(d, netdgram::kind)) {
    case KIND_LAN_QUERY:
        if (entry::net_lan_answer.get() == 0) {
            ctx.v0() = 0;
            return;
        }
        gcall<entry::net_lan_query_receive>(ctx, sender, port, d, len);
        return void(ctx.v0() = 1);
    case KIND_LAN_ANNOUNCE:
        gcall<entry::net_lan_reply_receive>(ctx, sender, port, d, len);
        return void(ctx.v0() = 1);
    case KIND_REQUEST:
        ctx.v0() = request(ctx, tr, d, len, sender, port);
        return;
    case KIND_DISCONNECT:
    case KIND_KEEPALIVE:
        return;
    case KIND_PROBE:
        ctx.v0() = probe(ctx, tr, d, len, sender, port);
        return;
    default:
        // The hook's answer says whether it took the datagram; the poll goes on either way.
        gcall<entry::net_unknown_datagram>(ctx, sender, port, d + HEADER, len - HEADER);
        return void(ctx.v0() = 1);
    }
}

// a0 sender address, a1 port, a2 datagram, a3 length: a LAN discovery request for the platform
// layer, with its own copy of the address.
GUEST_FUNCTION_DIRECT(net_lan_query_receive) {
    GuestFrame frame(ctx, 8);
    netaddr::copy(frame.base(), ctx.a0());
    gcall<entry::netplat_lan_query_answer>(ctx, frame.base(), ctx.a1() & 0xFFFFu, ctx.a2(), ctx.a3());
}

// The same for a LAN announcement.
GUEST_FUNCTION_DIRECT(net_lan_reply_receive) {
    GuestFrame frame(ctx, 8);
    netaddr::copy(frame.base(), ctx.a0());
    gcall<entry::netplat_lan_announce_intake>(ctx, frame.base(), ctx.a1() & 0xFFFFu, ctx.a2(), ctx.a3());
}
