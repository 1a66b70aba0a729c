// Replicated state on a client: a kind-111 batch is walked record by record; each record names
// its schema and object, and its field codes are decoded into the object's receiving replica,
// whose new state reaches the object as a message. Records of unknown objects are decoded into
// scratch memory so the stream stays aligned. Also the end of replicas when objects go.
#include "game/engine/bit_buffer.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "runtime/core/log.h"

namespace {
// Lines a remote machine's messages can cause, limited per kind (runtime/core/log.h).
LogLimit g_replicas_full_log("net: receiving replicas full");
LogLimit g_bad_field_log("net: batch names an unknown field");
}  // namespace

namespace {
constexpr u32 KIND_DEFAULT = 108;
constexpr u32 SHORT_ID_BASE = 1000;
constexpr u32 SHORT_ID_BITS = 5;
constexpr u32 TIME_BITS = 10;
constexpr u32 CHAIN_MAX = 1u << 20;

u32 take(CpuContext& ctx, u32 reader, u32 n) { return gcall<entry::bitbuf_read_bits>(ctx, reader, n); }
u32 bits_left(u32 reader) { return get(reader, bitbuf::bits); }

u32 zeroed_array(CpuContext& ctx, u32 bytes) {
    const u32 p = gcall<entry::cxx_operator_new_array>(ctx, bytes);
    for (u32 i = 0; i < bytes; ++i) wr8(p + i, 0);
    return p;
}

void forget_in(CpuContext& ctx, u32 schema, u32 id) {
    if (const u32 s = gcall<entry::net_sending_replica_find>(ctx, schema, id)) {
        gcall<entry::sending_replica_destroy>(ctx, s);
        gcall<entry::cxx_operator_delete>(ctx, s);
    }
    if (const u32 r = gcall<entry::net_receiving_replica_find>(ctx, schema, id)) {
        gcall<entry::receiving_replica_destroy>(ctx, r);
        gcall<entry::cxx_operator_delete>(ctx, r);
    }
}
}  // namespace

void net_schemas_each(CpuContext& ctx, void (*act)(CpuContext&, u32, u32), u32 arg) {
    const u32 reg = entry::net_schema_registry;
    const u32 size = get(reg, idtab::size);
    if (get(reg, idtab::buckets) == 0 || size == 0) return;
    set(reg, idtab::walks, get(reg, idtab::walks) + 1);
    LoopBound bound("schema registry walk", CHAIN_MAX);
    for (u32 b = 0; b < size; ++b)
        for (u32 n = rd32(get(reg, idtab::buckets) + 4 * b); n != 0;) {
            bound.step();
            const u32 next = get(n, idnode::next);
            if (get(n, idnode::deleted) == 0) act(ctx, get(n, idnode::item), arg);
            n = next;
        }
    const u32 walks = get(reg, idtab::walks) - 1;
    set(reg, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, reg);
}

// a0 schema, a1 object id: v0 = its receiving replica, or 0 (999 finds nothing).
GUEST_FUNCTION_DIRECT(net_receiving_replica_find) {
    const u32 table = get(ctx.a0(), netschema::receivers), id = ctx.a1();
    ctx.v0() = 0;
    if (table == 0 || id == netmsg::ID_NONE || get(table, idtab::size) == 0) return;
    LoopBound bound("receiving replica bucket", CHAIN_MAX);
    for (u32 n = rd32(get(table, idtab::buckets) + 4 * (id & (get(table, idtab::size) - 1))); n != 0; n = get(n, idnode::next)) {
        bound.step();
        if (get(n, idnode::deleted) == 0 && get(get(n, idnode::item), recvrep::id) == id) {
            ctx.v0() = get(n, idnode::item);
            return;
        }
    }
}

// a0 record (12 bytes), a1 object id, a2 schema: a zeroed state, then into the schema's table.
GUEST_FUNCTION_DIRECT(net_receiving_replica_init) {
    const u32 rep = ctx.a0(), schema = ctx.a2();
    set(rep, recvrep::id, ctx.a1());
    set(rep, recvrep::schema, schema);
    set(rep, recvrep::state, zeroed_array(ctx, get(schema, netschema::state_size)));
    gcall<entry::netschema_instance_add_b>(ctx, schema, rep);
    entry::net_receivers_live.set(entry::net_receivers_live.get() + 1);
}

// a0 receiving replica: its state goes and it leaves its schema's table (the record is the caller's).
GUEST_FUNCTION_DIRECT(receiving_replica_destroy) {
    const u32 rep = ctx.a0();
    if (const u32 p = get(rep, recvrep::state)) gcall<entry::cxx_operator_delete_array>(ctx, p);
    gcall<entry::netschema_instance_remove_b>(ctx, get(rep, recvrep::schema), rep);
    const u32 live = entry::net_receivers_live.get();
    entry::net_receivers_live.set(live > 0 ? live - 1 : 0u);
}

// a0 schema, a1 state record, a2 continuity byte out, a3 reader: one record body. v0 = 1 when
// it was read whole, 0 when a field code names no field of the schema (the caller must give up
// on the rest of the batch, which can no longer be parsed).
GUEST_FUNCTION_DIRECT(net_replica_decode) {
    const u32 schema = ctx.a0(), state = ctx.a1(), out = ctx.a2(), reader = ctx.a3();
    const u32 fields = get(schema, netschema::count), desc = get(schema, netschema::descriptors);
    u32 whole = 1;
    // Every round takes 6 bits or empties the reader, so the loop ends with the payload.
    while (bits_left(reader) >= 2) {
        const u32 code = take(ctx, reader, statecode::BITS);
        if (code == statecode::END) break;
        if (code == statecode::ALL) {
            for (u32 i = 0; i < fields; ++i) gcall<entry::netfield_read>(ctx, desc + netfield::record_size * i, state, reader);
            break;
        }
        if (code >= fields) {
            whole = 0;
            break;
        }
        gcall<entry::netfield_read>(ctx, desc + netfield::record_size * code, state, reader);
    }
    wr8(out, take(ctx, reader, 1) != 0 ? 1u : 0u);
    ctx.v0() = whole;
}

// a0 replica, a1 reader, a2 low byte: the replica is new, f12 time. v0 as net_replica_decode.
GUEST_FUNCTION_DIRECT(net_replica_read) {
    const u32 rep = ctx.a0(), reader = ctx.a1();
    const bool fresh = (ctx.a2() & 0xFFu) != 0;
    const float time = ctx.getf(12);
    const u32 schema = get(rep, recvrep::schema), state = get(rep, recvrep::state);
    const u32 size = get(schema, netschema::state_size);
    const u32 before = gcall<entry::cxx_operator_new_array>(ctx, size);
    for (u32 i = 0; i < size; ++i) wr8(before + i, rd8(state + i));
    GuestFrame frame(ctx, 4);
    const u32 whole = gcall<entry::net_replica_decode>(ctx, schema, state, frame.base(), reader);
    if (whole != 0) {
        // The hold interval is read only for the earlier state it places.
        if (rd8(frame.base()) != 0 && !fresh)
            gcall<entry::replica_deliver_local>(ctx, rep, before, time - entry::net_hold_interval.get());
        gcall<entry::replica_deliver_local>(ctx, rep, state, time);
    } else {
        for (u32 i = 0; i < size; ++i) wr8(state + i, rd8(before + i));  // a broken record changes nothing
    }
    gcall<entry::cxx_operator_delete_array>(ctx, before);
    ctx.v0() = whole;
}

// a0 schema, a1 reader: one record body decoded into scratch memory and dropped. v0 as above.
GUEST_FUNCTION_DIRECT(net_replica_skip) {
    const u32 schema = ctx.a0(), reader = ctx.a1();
    const u32 scratch = gcall<entry::cxx_operator_new_array>(ctx, get(schema, netschema::state_size));
    GuestFrame frame(ctx, 4);
    // The answer is held across the release: freeing the scratch state leaves v0 undefined.
    const u32 whole = gcall<entry::net_replica_decode>(ctx, schema, scratch, frame.base(), reader);
    gcall<entry::cxx_operator_delete_array>(ctx, scratch);
    ctx.v0() = whole;
}

// a0 object id: its sending and receiving replicas of every schema go.
GUEST_FUNCTION_DIRECT(net_id_release) { net_schemas_each(ctx, forget_in, ctx.a0()); }

// a0 payload, a1 size in bytes (low 16 bits), f12 the message's time stamp.
GUEST_FUNCTION_DIRECT(net_object_batch_read) {
    const u32 payload = ctx.a0(), size = ctx.a1() & 0xFFFFu;
    const float stamp = ctx.getf(12);
    if (size == 0 || payload == 0) return;
    GuestFrame frame(ctx, bitbuf::size);
    const u32 r = frame.base();
    gcall<entry::bitbuf_attach>(ctx, r, payload, guest_clip_len(payload, size));
    float time = stamp;
    const u32 count = take(ctx, r, 8);
    for (u32 k = 0; k < count; ++k) {
        u32 kind = KIND_DEFAULT;
        if (take(ctx, r, 1) != 0) kind = gcall<entry::netmsg_get_kind>(ctx, r) & 0xFFFFu;
        if (kind == 0) {
            time = stamp + u32_to_f32(take(ctx, r, TIME_BITS)) * entry::net_batch_time_unit.get();
            continue;
        }
        u32 flags = entry::net_object_type_id.get();
        if (take(ctx, r, 1) != 0) flags = gcall<entry::netmsg_get_flags>(ctx, r) & 0xFFFFu;
        const u32 id = take(ctx, r, 1) != 0 ? gcall<entry::netmsg_get_id>(ctx, r) : SHORT_ID_BASE + take(ctx, r, SHORT_ID_BITS);
        u32 schema = gcall<entry::net_state_schema_find>(ctx, kind, flags);
        if (schema == 0 && gcall<entry::net_schema_request>(ctx, kind, flags) != 0)
            schema = gcall<entry::net_state_schema_find>(ctx, kind, flags);
        if (schema == 0) return;
        u32 whole = 1;
        if (const u32 rep = gcall<entry::net_receiving_replica_find>(ctx, schema, id)) {
            whole = gcall<entry::net_replica_read>(ctx, rep, r, 0u, time);
        } else if (gcall<entry::bitbuf_peek_bits>(ctx, r, statecode::BITS) != statecode::ALL || id == netmsg::ID_NONE) {
            whole = gcall<entry::net_replica_skip>(ctx, schema, r);
        } else if (entry::net_receivers_live.get() >= recvrep::LIMIT) {
            g_replicas_full_log.printf("net_object_batch_read: %u receiving replicas already, object %u of kind %u skipped", recvrep::LIMIT, id, kind);
            whole = gcall<entry::net_replica_skip>(ctx, schema, r);
        } else {
            const u32 rep = gcall<entry::cxx_operator_new>(ctx, recvrep::record_size);
            gcall<entry::net_receiving_replica_init>(ctx, rep, id, schema);
            whole = gcall<entry::net_replica_read>(ctx, rep, r, 1u, time);
        }
        if (whole == 0) {
            g_bad_field_log.printf("net_object_batch_read: object %u of kind %u names a field its schema does not have; rest of the batch dropped", id, kind);
            return;
        }
    }
}
