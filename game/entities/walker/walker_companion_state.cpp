// The walker companion's traffic: the messages it takes (the gait bits of the controlling
// walker's snapshot among them), the 240-byte state record going out to every machine or to
// one, the field schema the network layer packs that record with, the access answer for members
// and the saved state (version 1).
//
// A snapshot comes from another machine: its gait word is taken only from a payload long enough
// to hold it.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/entities/companion/companion_state_record.h"
#include "game/entities/companion/entries.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker_companion.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/toolkit/entry_rule_form.h"

using namespace wcomp;

namespace {
constexpr u16 KIND_SETUP_OFF = 0x8064, KIND_SETUP_ON = 0x8065, KIND_NODE = 0x801f;
constexpr u16 KIND_SNAPSHOT = 0x8043, KIND_REMOVE = 0x80a1;
constexpr u32 KIND_STATE = 108, KIND_TO_ONE = 109;
constexpr u32 SEND_ROUTE = 2;
constexpr u32 SCHEMA_CAPACITY = 49;
constexpr u32 NET_ID_LOW = 1000, NET_ID_HIGH = 99999;
constexpr u32 ACCESS_MEMBER = 3;
// The walker's snapshot: its gait word follows the vehicle's words.
constexpr u32 SNAPSHOT_GAIT = 72, SNAPSHOT_BYTES = 76;

void fill(CpuContext& ctx, u32 r, u32 c) {
    gcall<entry::companion_vehicle_state_build>(ctx, r, c);
    set(r, rec::gait_bits, get(c, gait_bits));
}

u32 record_message(CpuContext& ctx, u32 c, u32 kind) {
    const u32 m = gcall<entry::netmsg_acquire>(ctx, kind, rec::size, TYPE_ID, 0u);
    if (m != 0)
        if (const u32 p = get(m, netmsg::payload)) fill(ctx, p, c);
    return m;
}

bool network_id(u32 id) { return id >= NET_ID_LOW && id <= NET_ID_HIGH; }

u32 handle(CpuContext& ctx, u32 c, u32 m) {
    switch (get(m, netmsg::kind)) {
    case KIND_SETUP_OFF:
    case KIND_SETUP_ON: {
        const bool on = get(m, netmsg::kind) == KIND_SETUP_ON;
        set(c, setup_flags, on ? get(c, setup_flags) | SETUP_BIT3 : get(c, setup_flags) & ~SETUP_BIT3);
        set(c, gait_bits, u8{0});
        return gcall<entry::companion_handle_message>(ctx, c, m);
    }
    case KIND_NODE:
        if (const u32 n = get(c, companion_node)) gcall<entry::msg_receiver_post>(ctx, n, m);
        return 1;
    case KIND_SNAPSHOT:
        // The active side drives the walker itself: it keeps its own bits.
        if (is_active(c)) return 1;
        if (netmsg::payload_holds(m, SNAPSHOT_BYTES))
            set(c, gait_bits, u8(rd32(get(m, netmsg::payload) + SNAPSHOT_GAIT) & GAIT_MASK));
        gcall<entry::companion_handle_message>(ctx, c, m);
        return 1;
    case KIND_REMOVE: gcall<entry::object_msg2_apply_and_post>(ctx, object_of(c)); return 1;
    default: return gcall<entry::companion_handle_message>(ctx, c, m);
    }
}

void send_state(CpuContext& ctx, u32 c) {
    if (gcall<entry::companion_first_replication>(ctx, c) == 0)
        if (const u32 m = record_message(ctx, c, KIND_STATE))
            gcall<entry::object_send_message>(ctx, object_of(c), m, SEND_ROUTE);
    // Whether or not a message went out, the bits have had their one journey, except on a
    // remote walker's companion still waiting for its own machine to pick them up.
    set(c, base_state_byte2, u8{1});
    if (is_active(c) || !network_id(get(c, entity_id))) set(c, gait_bits, u8{0});
}

u32 access(CpuContext& ctx, u32 c, u32 id, u32 b) {
    if ((get(c, status_flags) & SF_SAVED) != 0 && id != NONE) {
        const u32 o = id_table_find(entry::member_table, id, true, Flavour::id_vbase);
        if (o != 0 && gcall<entry::has_object_id>(ctx, o) != 0 && gcall<entry::id_in_high_range>(ctx, o) == 0)
            return ACCESS_MEMBER;
    }
    return gcall<entry::companion_vehicle_entry_check>(ctx, c, id, b);
}

void read_state(CpuContext& ctx, u32 c, u32 s) {
    GuestFrame frame(ctx, 8);
    const u32 at = frame.at(0);
    const u32 version = stream_word_in(ctx, s, at, 0);
    gcall<entry::companion_read_a>(ctx, c, s);
    if (version == 0) return;  // the first form kept nothing more
    wr32(at + 4, 0);
    gcall<entry::stream_read_u8>(ctx, s, at + 4);
    const u32 f = get(c, status_flags);
    set(c, status_flags, rd8(at + 4) != 0 ? f | SF_SAVED : f & ~SF_SAVED);
}
}  // namespace

// a0 companion, a1 message (0: v0 0); v0 1 when handled here, else the base's answer.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_companion_handle_message) {
    const u32 c = ctx.a0(), m = ctx.a1();
    ctx.v0() = m == 0 ? 0u : handle(ctx, c, m);
}

// a0 companion, a1 object id, a2 byte; v0 the access code.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_companion_access_query) { ctx.v0() = access(ctx, ctx.a0(), ctx.a1(), ctx.a2() & 0xFFu); }

// a0 companion: the record to every machine, except on the first call (the base's hand-over).
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_companion_send_state) { send_state(ctx, ctx.a0()); }

// a0 companion, a1 the target's id, a2 byte: reliable.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_companion_send_state_to) {
    const u32 c = ctx.a0(), to = ctx.a1();
    const bool reliable = (ctx.a2() & 0xFFu) != 0;
    const u32 m = record_message(ctx, c, KIND_TO_ONE);
    if (m == 0) return;
    companion_record_send_to(ctx, m, own_id(c), to, reliable);
}

// a0 payload, a1 companion.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_companion_fill_state) { fill(ctx, ctx.a0(), ctx.a1()); }

// a0, a1 the schema's two ids (16 bits each): the record's schema for registry A; v0 its packed
// size.
GUEST_ENTRY_RULE(walker_companion_schema_create, calls cxx_operator_new netschema_create * netschema_size)
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_companion_schema_create) {
    const u32 a = ctx.a0() & 0xFFFFu, b = ctx.a1() & 0xFFFFu;
    const u32 s = companion_schema_build<entry::walker_companion_schema_fields>(ctx, a, b, SCHEMA_CAPACITY, rec::size);
    ctx.v0() = get(s, netschema::encoded_size);
}

// a0 schema: the vehicle companion's fields, then the gait byte.
GUEST_ENTRY_RULE(walker_companion_schema_fields, calls vehicle_state_schema_fields netschema_add_repeated)
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_companion_schema_fields) {
    const u32 s = ctx.a0();
    gcall<entry::vehicle_state_schema_fields>(ctx, s);
    gcall<entry::netschema_add_repeated>(ctx, s, 0u, 13u, rec::gait_bits.offset, 8u, 5u, 1u, 1u);
}

// a0 companion, a1 stream: version 1.
GUEST_ENTRY_RULE(walker_companion_write_state, calls stream_write_u32 companion_write_a stream_write_u8)
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_companion_write_state) {
    const u32 c = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::companion_write_a>(ctx, c, s);
    gcall<entry::stream_write_u8>(ctx, s, (get(c, status_flags) & SF_SAVED) != 0 ? 1u : 0u);
}

// a0 companion, a1 stream: every version so far.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_companion_read_state) { read_state(ctx, ctx.a0(), ctx.a1()); }
