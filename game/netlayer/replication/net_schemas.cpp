// Replication schemas: per replicated class (message kind, type id) the list of plain fields of
// its state record, built once by the class's factory and kept in the layer's registry, with the
// two tables of the replica records that use it. Also the layer's replication globals.
#include <initializer_list>

#include "game/engine/bit_buffer.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/objects.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 NO_KEY = OBJECT_ID_NONE;
constexpr u32 INSTANCE_EXPONENT = 4;  // 16 buckets per replica table
constexpr u32 REGISTRY_EXPONENT = 2;
constexpr u32 CHAIN_MAX = 1u << 20;
constexpr u8 KINDS = 18;
// Which kinds compare squared distances, so their threshold is stored squared.
constexpr bool SQUARED[KINDS] = {false, false, false, false, false, false, false, false, false,
                                 false, false, true,  false, false, false, false, false, false};

u32 schema_key(u32 s) { return (u32)get(s, netschema::kind) << 16 | get(s, netschema::type_id); }

// A walk over one bucket that skips marked nodes: the first item whose key matches, or 0.
template <typename Key>
u32 bucket_find(u32 table, u32 key, Key&& key_of) {
    if (key == NO_KEY) return 0;
    const u32 size = get(table, idtab::size);
    if (size == 0) return 0;
    LoopBound bound("replication table bucket", CHAIN_MAX);
    for (u32 n = rd32(get(table, idtab::buckets) + 4 * (key & (size - 1))); n != 0; n = get(n, idnode::next)) {
        bound.step();
        if (get(n, idnode::deleted) == 0 && key_of(get(n, idnode::item)) == key) return get(n, idnode::item);
    }
    return 0;
}

// Takes out the node holding exactly `item` in the bucket of `key`: only marked during a walk.
bool bucket_remove(CpuContext& ctx, u32 table, u32 item, u32 key) {
    const u32 size = get(table, idtab::size);
    if (item == 0 || size == 0) return false;
    LoopBound bound("replication table bucket", CHAIN_MAX);
    u32 link = get(table, idtab::buckets) + 4 * (key & (size - 1));
    for (u32 n = rd32(link); n != 0; link = idnode::next.at(n), n = rd32(link)) {
        bound.step();
        if (get(n, idnode::item) != item) continue;
        if (get(table, idtab::walks) != 0) {
            set(n, idnode::deleted, u8{1});
            return true;
        }
        wr32(link, get(n, idnode::next));
        if (const u32 hook = get(table, idtab::release)) gcall_addr(ctx, hook, n);
        else gcall<entry::cxx_operator_delete>(ctx, n);
        set(table, idtab::count, get(table, idtab::count) - 1);
        return true;
    }
    return false;
}

u32 replica_id(u32 replica) { return rd32(replica); }

void instance_add(CpuContext& ctx, u32 table, u32 replica) {
    const u32 id = replica_id(replica);
    if (bucket_find(table, id, replica_id) != 0) return;
    id_table_push(ctx, table, replica, id);
}

u32 instance_table_new(CpuContext& ctx) {
    const u32 t = gcall<entry::cxx_operator_new>(ctx, idtab::record_size);
    id_table_init(ctx, t, INSTANCE_EXPONENT);
    return t;
}

// Every live replica of the table: its destructor, then its record freed. Removals that the
// destructors make while the walk runs only mark nodes.
void instances_drop(CpuContext& ctx, u32 table, bool sending) {
    const u32 size = get(table, idtab::size);
    LoopBound bound("replication table walk", CHAIN_MAX);
    for (u32 b = 0; b < size; ++b)
        for (u32 n = rd32(get(table, idtab::buckets) + 4 * b); n != 0;) {
            bound.step();
            const u32 next = get(n, idnode::next);
            if (get(n, idnode::deleted) == 0) {
                const u32 r = get(n, idnode::item);
                if (sending) gcall<entry::sending_replica_destroy>(ctx, r);
                else gcall<entry::receiving_replica_destroy>(ctx, r);
                gcall<entry::cxx_operator_delete>(ctx, r);
            }
            n = next;
        }
}

void walk_end(CpuContext& ctx, u32 table) {
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, table);
}

// The next descriptor, or 0 (logged) when the schema is full.
u32 append(u32 s, const char* who) {
    const u32 index = get(s, netschema::count);
    const u32 cap = get(s, netschema::capacity);
    if (index >= cap || index >= netschema::FIELDS_MAX || get(s, netschema::descriptors) == 0) {
        log_printf("%s: schema %u/%u is full (%u fields, room for %u); field not added", who, get(s, netschema::kind),
                   get(s, netschema::type_id), index, cap < netschema::FIELDS_MAX ? cap : netschema::FIELDS_MAX);
        return 0;
    }
    set(s, netschema::count, (u8)(index + 1));
    return get(s, netschema::descriptors) + netfield::record_size * index;
}

struct FieldSpec {
    u32 kind, offset, memory_bits, wire_bits, count, send_mode;
    float threshold, lo, hi;
};

// `count` descriptors (a byte), each memory_bits / 8 bytes after the previous one.
void append_run(u32 s, const FieldSpec& f, const char* who) {
    const u32 n = f.count & 0xFFu;
    u32 offset = f.offset + entry::net_field_base.get();
    for (u32 i = 0; i < n; ++i) {
        const u32 d = append(s, who);
        if (d == 0) return;
        set(d, netfield::kind, (u8)f.kind);
        set(d, netfield::shift, u8{0});
        set(d, netfield::offset, (u16)offset);
        set(d, netfield::memory_bits, (u8)f.memory_bits);
        set(d, netfield::wire_bits, (u8)f.wire_bits);
        set(d, netfield::send_mode, (u8)f.send_mode);
        set(d, netfield::capacity, (u8)f.memory_bits);
        set(d, netfield::threshold, f.threshold);
        set(d, netfield::range_min, f.lo);
        set(d, netfield::range_max, f.hi);
        offset += (f.memory_bits & 0xFFu) / 8;
    }
}
}  // namespace

// a0 schema, a1 kind, a2 type id, a3 capacity (fields), t0 state size. A schema whose key is
// already registered is built all the same but stays out of the registry.
GUEST_FUNCTION(netschema_create, 0x088D98CC) {
    const u32 s = ctx.a0(), capacity = ctx.a3() & 0xFFu;
    set(s, netschema::count, u8{0});
    set(s, netschema::capacity, (u8)capacity);
    set(s, netschema::kind, (u16)ctx.a1());
    set(s, netschema::type_id, (u16)ctx.a2());
    set(s, netschema::state_size, (u16)ctx.t0());
    set(s, netschema::encoded_size, u16{0});
    set(s, netschema::descriptors, gcall<entry::cxx_operator_new_array>(ctx, capacity * netfield::record_size));
    set(s, netschema::senders, instance_table_new(ctx));
    set(s, netschema::receivers, instance_table_new(ctx));
    const u32 key = schema_key(s);
    if (gcall<entry::schema_registry_find>(ctx, key) == 0) id_table_push(ctx, entry::net_schema_registry, s, key);
}

// a0 schema, a2 kind, a3 offset, t0 memory bits, t1 count, t2 send mode, f12 threshold.
GUEST_FUNCTION(netschema_add, 0x088D9B70) {
    const u32 k = ctx.a2();
    float threshold = ctx.getf(12);
    if (k < KINDS && SQUARED[k]) threshold = threshold * threshold;
    append_run(ctx.a0(), {k, ctx.a3(), ctx.t0(), ctx.t0(), ctx.t1(), ctx.t2(), threshold, 0.0f, 0.0f}, "netschema_add");
}

// a0 schema, a2 kind, a3 offset, t0 memory bits, t1 wire bits, t2 count, t3 send mode.
GUEST_FUNCTION(netschema_add_repeated, 0x088D9C18) {
    append_run(ctx.a0(), {ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1(), ctx.t2(), ctx.t3(), 0.0f, 0.0f, 0.0f}, "netschema_add_repeated");
}

// a0 schema, a3 offset, t0 memory bits, t1 width, t2 shift, t3 send mode: one bit field (kind
// 15 whatever a2 says).
GUEST_FUNCTION(netschema_add_bitfield, 0x088D9C98) {
    const u32 s = ctx.a0();
    append_run(s, {netfield::KIND_BITFIELD, ctx.a3(), ctx.t0(), ctx.t1(), 1u, ctx.t3(), 0.0f, 0.0f, 0.0f}, "netschema_add_bitfield");
    if (const u32 n = get(s, netschema::count); n != 0)
        set(get(s, netschema::descriptors) + netfield::record_size * (n - 1), netfield::shift, (u8)ctx.t2());
}

// As netschema_add_repeated, with f12 range minimum, f13 range maximum, f14 threshold.
GUEST_FUNCTION(netschema_add_repeated_ranged, 0x088D9D50) {
    append_run(ctx.a0(), {ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1(), ctx.t2(), ctx.t3(), ctx.getf(14), ctx.getf(12), ctx.getf(13)},
               "netschema_add_repeated_ranged");
}

// a0 schema, a2 kind, a3 offset, t0 characters, t1 send mode: one UTF-16 text field.
GUEST_FUNCTION_DIRECT(netschema_add_string) {
    const u32 s = ctx.a0();
    const u32 d = append(s, "netschema_add_string");
    if (d == 0) return;
    set(d, netfield::kind, (u8)ctx.a2());
    set(d, netfield::shift, u8{0});
    set(d, netfield::offset, (u16)(ctx.a3() + entry::net_field_base.get()));
    set(d, netfield::memory_bits, u8{0});
    set(d, netfield::wire_bits, u8{0});
    set(d, netfield::send_mode, (u8)ctx.t1());
    set(d, netfield::capacity, (u8)(2 * ctx.t0()));
    set(d, netfield::threshold, 0.0f);
    set(d, netfield::range_min, 0.0f);
    set(d, netfield::range_max, 0.0f);
}

// netschema_set_offset_base. a1 base (a0 is not read).
GUEST_FUNCTION(netschema_set_base, 0x088D9E80) { entry::net_field_base.set(ctx.a1()); }

// a0 descriptor, a1 out bytes, a2 out bits: the field's largest encoding.
GUEST_FUNCTION_DIRECT(netschema_field_size) {
    const u32 d = ctx.a0();
    u32 bytes = 0, bits = 0;
    const u32 wire = get(d, netfield::wire_bits);
    switch (get(d, netfield::kind)) {
    case 10: bytes = 2; break;
    case 11: {
        const u32 q = entry::net_quant_bits;
        bits = get(q, quant::x_bits) + get(q, quant::y_bits) + get(q, quant::z_bits) + 3 * (1 + get(q, quant::frac_bits));
        break;
    }
    case 14:
    case 17: bits = 32; break;
    case 16:
        bits = 9;
        bytes = get(d, netfield::capacity);
        break;
    default: bits = wire; break;  // raw kinds, 12, 13 and 15: the wire width
    }
    wr32(ctx.a1(), bytes);
    wr32(ctx.a2(), bits);
}

// a0 schema: its encoded size from the fields; the field base goes back to 0.
GUEST_FUNCTION(netschema_size, 0x088D9DD0) {
    const u32 s = ctx.a0();
    u32 count = get(s, netschema::count);
    if (count > netschema::FIELDS_MAX) count = netschema::FIELDS_MAX;
    u32 bytes = 0, bits = 0;
    GuestFrame frame(ctx, 8);
    for (u32 i = 0; i < count; ++i) {
        gcall<entry::netschema_field_size>(ctx, get(s, netschema::descriptors) + netfield::record_size * i, frame.at(0), frame.at(4));
        bytes += rd32(frame.at(0));
        bits += rd32(frame.at(4));
    }
    set(s, netschema::encoded_size, (u16)(bytes + (bits + 7) / 8));
    entry::net_field_base.set(0);
}

// a0 key (kind << 16 | type id): v0 = the registered schema, or 0.
GUEST_FUNCTION_DIRECT(schema_registry_find) { ctx.v0() = bucket_find(entry::net_schema_registry, ctx.a0(), schema_key); }

// a0 schema, a1 replica record (its first word is its object id).
GUEST_FUNCTION_DIRECT(netschema_instance_add_a) { instance_add(ctx, get(ctx.a0(), netschema::senders), ctx.a1()); }
GUEST_FUNCTION_DIRECT(netschema_instance_add_b) { instance_add(ctx, get(ctx.a0(), netschema::receivers), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(netschema_instance_remove_a) {
    const u32 r = ctx.a1();
    bucket_remove(ctx, get(ctx.a0(), netschema::senders), r, replica_id(r));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(netschema_instance_remove_b) {
    const u32 r = ctx.a1();
    bucket_remove(ctx, get(ctx.a0(), netschema::receivers), r, replica_id(r));
}

// a0 schema: its replicas, descriptors and tables go, and it leaves the registry (only marked
// while the registry is walked). The record itself is the caller's.
GUEST_FUNCTION_DIRECT(netschema_destroy) {
    const u32 s = ctx.a0();
    const u32 a = get(s, netschema::senders), b = get(s, netschema::receivers);
    if (a != 0) set(a, idtab::walks, get(a, idtab::walks) + 1);
    if (a != 0) instances_drop(ctx, a, true);
    if (b != 0) set(b, idtab::walks, get(b, idtab::walks) + 1);
    if (b != 0) instances_drop(ctx, b, false);
    if (b != 0) walk_end(ctx, b);
    if (a != 0) walk_end(ctx, a);
    if (const u32 d = get(s, netschema::descriptors)) gcall<entry::cxx_operator_delete_array>(ctx, d);
    set(s, netschema::descriptors, 0u);
    for (const u32 t : {a, b}) {
        if (t == 0) continue;
        id_table_destroy(ctx, t);
        gcall<entry::cxx_operator_delete>(ctx, t);
    }
    set(s, netschema::senders, 0u);
    set(s, netschema::receivers, 0u);
    bucket_remove(ctx, entry::net_schema_registry, s, schema_key(s));
}

// ---- The replication globals ---------------------------------------------------------------------

// Three colours, the writer list over the selection, the state streams (six at their fixed place,
// the rest for per-player mode with more players in one block) with 1024-byte writers and the
// empty schema registry; taken down at exit (schemas still registered are not destroyed).
GUEST_STATIC_INIT(net_replication_globals) {
    if (construct) {
        const float c = entry::net_colour_step.get();
        const float colours[3][4] = {{80, 108, 179, 255}, {179, 47, 47, 255}, {255, 255, 255, 255}};
        const u32 at[3] = {entry::net_colour_a, entry::net_colour_b, entry::net_colour_c};
        for (u32 i = 0; i < 3; ++i)
            for (u32 k = 0; k < 4; ++k) wrf(at[i] + 4 * k, colours[i][k] * c);
        entry::net_writer_list.set(entry::net_stream_selection);
        entry::net_writer_count.set(0);
        for (u32 i = 0; i < statestream::MAX; ++i) {
            const u32 st = net_state_stream(i);
            const u32 w = gcall<entry::cxx_operator_new>(ctx, bitbuf::size);
            gcall<entry::bitbuf_create>(ctx, w, statestream::WRITER_BYTES);
            set(st, statestream::writer, w);
            set(st, statestream::observer_known, u8{0});
            set(st, statestream::observer_cell, -1);
            set(st, statestream::player, OBJECT_ID_NONE);
        }
        id_table_init(ctx, entry::net_schema_registry, REGISTRY_EXPONENT);
        return;
    }
    const u32 reg = entry::net_schema_registry;
    if (get(reg, idtab::buckets) != 0) {
        id_table_destroy(ctx, reg);
        set(reg, idtab::buckets, 0u);
    }
    for (u32 i = statestream::MAX; i-- > 0;) {
        const u32 st = net_state_stream(i);
        if (const u32 w = get(st, statestream::writer)) {
            gcall<entry::bitbuf_destroy>(ctx, w);
            gcall<entry::cxx_operator_delete>(ctx, w);
            set(st, statestream::writer, 0u);
        }
    }
}
