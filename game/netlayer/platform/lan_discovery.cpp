// Finding hosts on the local network: a searching machine broadcasts a 12-byte query to the game
// port, each host that answers queries sends back an announcement describing its session, and
// the searcher turns every announcement into a record of its LAN session list.
//
// Both datagrams come from machines we do not know, so their lengths are checked before any field
// is read: a query under 12 bytes, an announcement under 84 bytes or one whose description runs
// past the bytes received is dropped, and the announced name is cut at 31 units.
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/platform/adhoc.h"
#include "game/netlayer/platform/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/netlayer/transport/lan_list.h"
#include "game/session/online/entries.h"

namespace {
namespace query {
constexpr Field<u16, 0> sequence;
constexpr Field<u16, 2> checksum;
constexpr Field<u16, 4> kind;
constexpr Field<u16, 6> protocol;
constexpr Field<u32, 8> version;
constexpr u32 size = 12;
static_assert(fields_fit(size, sequence, checksum, kind, protocol, version));
}  // namespace query

namespace announce {
constexpr Field<u16, 0> sequence;
constexpr Field<u16, 2> checksum;
constexpr Field<u16, 4> kind;
constexpr Field<u16, 6> protocol;
constexpr Field<u32, 8> version;
constexpr Field<u32, 12> session;
constexpr Field<u16, 16> desc_length;
constexpr u32 name = 18;  // 32 UTF-16 units
constexpr Field<u8, 82> players;
constexpr Field<u8, 83> max_players;
constexpr u32 size = 84;  // the description follows
static_assert(fields_fit(size, sequence, checksum, kind, protocol, version, session, desc_length, players, max_players));
}  // namespace announce

constexpr u16 KIND_QUERY = 0xF000, KIND_ANNOUNCE = 0xF001;
constexpr u32 CHECKSUM_FROM = 4;  // the checksum covers everything after itself

u32 protocol_version(CpuContext& ctx) { return gcall<entry::net_protocol_version>(ctx) & 0xFFFFu; }
u32 version_word(CpuContext& ctx) { return gcall<entry::net_version_word>(ctx); }

// True when a received query or announcement comes from this game and build.
bool same_game(CpuContext& ctx, u32 d) {
    // The datagram's word, then ours, for the version and then for the protocol.
    const u32 version = get(d, query::version);
    if (version != version_word(ctx)) return false;
    const u32 protocol = get(d, query::protocol);
    return protocol == protocol_version(ctx);
}
}  // namespace

// Broadcasts a discovery query on the current transport. v0 = 1 when the transport took it; the
// query time is noted either way.
GUEST_FUNCTION_DIRECT(netplat_lan_query_send) {
    GuestFrame frame(ctx, query::size + netaddr::size);
    const u32 q = frame.base(), to = frame.at(query::size);
    set(q, query::sequence, (u16)0);
    set(q, query::kind, KIND_QUERY);
    set(q, query::protocol, (u16)protocol_version(ctx));
    set(q, query::version, version_word(ctx));
    set(q, query::checksum, (u16)gcall<entry::net_checksum16>(ctx, q + CHECKSUM_FROM, query::size - CHECKSUM_FROM));
    set(to, netaddr::word0, 0xFFFFFFFFu);
    set(to, netaddr::half4, (u16)0xFFFF);
    set(to, netaddr::unused6, (u16)0);
    u32 sent = 0;
    if (const u32 tr = entry::net_current_transport.get(); tr != 0)
        sent = (gcall<entry::net_datagram_send>(ctx, tr, to, (u32)NETPLAT_GAME_PORT, q, query::size, 1u) & 0xFFu) != 0;
    entry::net_lan_query_time.set(entry::real_time.get());
    ctx.v0() = sent;
}

// a0 sender address, a1 port, a2 query, a3 its length: a query of this game and build is
// answered with an announcement.
GUEST_FUNCTION_DIRECT(netplat_lan_query_answer) {
    const u32 from = ctx.a0(), from_port = ctx.a1() & 0xFFFFu, d = ctx.a2(), len = ctx.a3();
    if (len < query::size || !same_game(ctx, d)) return;
    GuestFrame frame(ctx, netaddr::size);
    netaddr::copy(frame.base(), from);
    gcall<entry::netplat_lan_announce>(ctx, frame.base(), from_port);
}

// a0 address, a1 port: sends this host's announcement there.
GUEST_FUNCTION_DIRECT(netplat_lan_announce) {
    const u32 to = ctx.a0(), to_port = ctx.a1() & 0xFFFFu;
    gcall<entry::net_session_desc_ensure>(ctx);
    const u32 desc_len = entry::net_session_desc_length.get();
    const u32 size = announce::size + desc_len;
    const u32 a = gcall<entry::cxx_operator_new_array>(ctx, size);
    set(a, announce::sequence, (u16)0);
    set(a, announce::kind, KIND_ANNOUNCE);
    set(a, announce::protocol, (u16)protocol_version(ctx));
    set(a, announce::version, version_word(ctx));
    set(a, announce::session, entry::net_variant_word.get());
    set(a, announce::desc_length, (u16)desc_len);
    // The whole name field is cleared first, so no stale heap bytes go out behind the text.
    guest_fill(a + announce::name, 0, 2 * LAN_NAME_UNITS);
    gcall<entry::text_printf_alt>(ctx, a + announce::name, entry::lan_name_format, LAN_NAME_UNITS, 1u,
                                  entry::net_name_text);
    set(a, announce::players, (u8)entry::net_local_players.get());
    set(a, announce::max_players, (u8)entry::online_report_word.get());
    gcall<entry::vfpu_block_copy>(ctx, a + announce::size, entry::net_session_desc_buffer.get(), desc_len);
    set(a, announce::checksum, (u16)gcall<entry::net_checksum16>(ctx, a + CHECKSUM_FROM, announce::size - CHECKSUM_FROM));
    gcall<entry::net_datagram_send>(ctx, entry::net_current_transport.get(), to, to_port, a, size, 1u);
    gcall<entry::cxx_operator_delete_array>(ctx, a);
}

// a0 sender address, a1 port, a2 announcement, a3 its length: while the LAN list is open, the
// announcing host gets a record, replacing the one of the same address and port.
GUEST_FUNCTION_DIRECT(netplat_lan_announce_intake) {
    const u32 d = ctx.a2(), len = ctx.a3(), from_port = ctx.a1() & 0xFFFFu;
    GuestFrame frame(ctx, netaddr::size + 2 * LAN_NAME_UNITS);
    const u32 from = frame.base(), name = frame.at(netaddr::size);
    netaddr::copy(from, ctx.a0());
    if (len < announce::size) return;
    if (!same_game(ctx, d) || entry::net_lan_array.get() == 0) return;
    const u32 desc_len = get(d, announce::desc_length);
    if (desc_len > len - announce::size) return;
    const float x = (entry::real_time.get() - entry::net_lan_query_time.get()) * entry::lan_rtt_scale.get();
    const float c = entry::lan_rtt_round.get();
    const i32 round_trip = f32_to_i32(x > 0.0f ? x + c : x - c);
    // The sender may leave the name unterminated: at most 31 units are taken.
    for (u32 i = 0; i < LAN_NAME_UNITS; ++i) wr16(name + 2 * i, 0);
    for (u32 i = 0; i + 1 < LAN_NAME_UNITS; ++i) {
        const u16 unit = rd16(d + announce::name + 2 * i);
        if (unit == 0) break;
        wr16(name + 2 * i, unit);
    }
    const u32 rec = gcall<entry::cxx_operator_new>(ctx, lanrec::size);
    gcall<entry::lan_record_fill>(ctx, rec, from, from_port, (u32)round_trip, get(d, announce::session), 0u, 0u,
                                  d + announce::size, desc_len, name, (u32)get(d, announce::players),
                                  (u32)get(d, announce::max_players));
    const u32 array = entry::net_lan_array.get();
    const u32 count = entry::net_lan_count.get() < LAN_LIST_MAX ? entry::net_lan_count.get() : LAN_LIST_MAX;
    for (u32 i = 0; i < count; ++i) {
        const u32 old = rd32(array + 4 * i);
        if (old == 0 || gcall<entry::netplat_addr_equal>(ctx, old, rec) == 0) continue;
        gcall<entry::lan_record_free_buffers>(ctx, old);
        gcall<entry::cxx_operator_delete>(ctx, old);
        wr32(array + 4 * i, rec);
        return;
    }
    if (count < LAN_LIST_MAX) {
        wr32(array + 4 * count, rec);
        entry::net_lan_count.set(count + 1);
        return;
    }
    gcall<entry::lan_record_free_buffers>(ctx, rec);
    gcall<entry::cxx_operator_delete>(ctx, rec);
}
