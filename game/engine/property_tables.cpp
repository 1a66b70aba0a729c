// Property tables: typed values and their arithmetic, the value lists kept in a shared node
// pool, lookups that inherit from a parent table and apply modifiers on the way down, and the
// walk over properties named with a running number.
#include "game/engine/property_tables.h"
#include <vector>
#include "game/libcxx/cxx_new.h"
#include "game/math/fixed_pool.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 VALUE_NODES_PER_CHUNK = 32;
constexpr u32 NAME_BUFFER = 256;
constexpr u32 COUNT_WORD = 4;
// Far more values than one list can hold in guest memory: only a corrupt link chain reaches it.
constexpr u32 VALUE_WALK_LIMIT = 1u << 24;

using property_detail::find_from;
using property_detail::find_raw;
using property_detail::found_at;
using property_detail::record_at;
using property_detail::resolve;

// The guest's float-to-integer rounding of modifier results: half away from zero by the
// image's constant, then truncation.
i32 round_value(float x) {
    const float half = entry::property_round_half.get();
    return f32_to_i32(x > 0.0f ? x + half : x - half);
}

// The modifier arithmetic on a value held on the host; the guest entry loads and stores around it.
void apply(PropertyValue& d, u32 op, const PropertyValue& s) {
    using namespace typed_value;
    const bool di = d.type == INT, df = d.type == FLOAT, si = s.type == INT, sf = s.type == FLOAT;
    const i32 dv = (i32)d.word, sv = (i32)s.word;
    const float dr = u2f(d.word), sr = u2f(s.word);
    switch (op) {
    case property_record::OP_MUL:
        if (di && si) d.word = (u32)guest_mul_i32(dv, sv);
        else if (di && sf) d.word = (u32)round_value(sr * i32_to_f32(dv));
        else if (df && si) d.word = f2u(dr * i32_to_f32(sv));
        else if (df && sf) d.word = f2u(dr * sr);
        break;
    case property_record::OP_ADD:
        if (di && si) d.word = (u32)guest_add_i32(dv, sv);
        else if (di && sf) d.word = (u32)round_value(sr + i32_to_f32(dv));
        else if (df && si) d.word = f2u(dr + i32_to_f32(sv));
        else if (df && sf) d.word = f2u(dr + sr);
        break;
    case property_record::OP_SET:
        if (di && si) d.word = (u32)sv;
        else if (di && sf) d.word = (u32)round_value(sr);
        else if (df && si) d.word = f2u(i32_to_f32(sv));
        else if (df && sf) d.word = s.word;
        else if (d.type == BOOL && s.type == BOOL) d.word = (d.word & ~0xFFu) | (s.word & 0xFFu);  // the flag byte only
        else if (d.type == REF && s.type == REF) d.word = s.word;
        break;
    default:
        break;
    }
}

PropertyValue load_value(u32 src) { return {get(src, typed_value::type), get(src, typed_value::word)}; }
u64 pack(const PropertyValue& v) { return (u64)v.type | (u64)v.word << 32; }

// A found value as the guest receives it: the value with no next node.
void store_result(u32 result, const PropertyValue& v) {
    set(result, typed_value::type, v.type);
    set(result, typed_value::word, v.word);
    set(result, value_node::next, 0u);
}

void copy_value(u32 dst, u32 src) {
    set(dst, typed_value::type, get(src, typed_value::type));
    set(dst, typed_value::word, get(src, typed_value::word));
}

// The nodes go back to the pool in list order. The links can all be read first: a free writes
// only the node's first word, and a chunk goes only once every node in it has gone.
void values_clear(CpuContext& ctx, u32 rec) {
    std::vector<u32> nodes;
    LoopBound bound("property value list", VALUE_WALK_LIMIT);
    for (u32 node = get(rec, property_record::first); node != 0; node = get(node, value_node::next)) {
        bound.step();
        nodes.push_back(node);
    }
    fixed_pool_free_each(ctx, u32{entry::value_pool}, nodes);
    set(rec, property_record::first, 0u);
    set(rec, property_record::count, 0u);
}

u32 nth_node(u32 rec, u32 n) {
    u32 node = get(rec, property_record::first);
    LoopBound bound("property value list", VALUE_WALK_LIMIT);
    for (u32 i = 0; i < n && node != 0; ++i) {
        bound.step();
        node = get(node, value_node::next);
    }
    return node;
}

void drop_chunks(CpuContext& ctx, u32 pool) { fixed_pool_release_all(ctx, pool); }
}  // namespace

// ---- Typed values ------------------------------------------------------------------------------
GUEST_FUNCTION(typed_value_set_int, 0x0882D144) {
    set(ctx.a0(), typed_value::type, typed_value::INT);
    set(ctx.a0(), typed_value::word, ctx.a1());
}
GUEST_FUNCTION(typed_value_set_float, 0x0882D150) {
    set(ctx.a0(), typed_value::type, typed_value::FLOAT);
    set(ctx.a0(), typed_value::real, ctx.getf(12));
    ctx.v0() = typed_value::FLOAT;
}
GUEST_FUNCTION(typed_value_set_bool, 0x0882D160) {
    set(ctx.a0(), typed_value::type, typed_value::BOOL);
    set(ctx.a0(), typed_value::flag, (u8)ctx.a1());
    ctx.v0() = typed_value::BOOL;
}
GUEST_FUNCTION(typed_value_set_ref, 0x0882D170) {
    set(ctx.a0(), typed_value::type, typed_value::REF);
    set(ctx.a0(), typed_value::word, ctx.a1());
    ctx.v0() = typed_value::REF;
}
// a0 destination, a1 source.
GUEST_FUNCTION(typed_value_copy, 0x0882D180) { copy_value(ctx.a0(), ctx.a1()); }
// a0 destination, a1 op, a2 operand: see apply; unknown pairs leave the destination alone.
GUEST_FUNCTION(typed_value_apply, 0x0882D194) {
    const u32 dst = ctx.a0();
    PropertyValue d = load_value(dst);
    const u32 before = d.word;
    apply(d, ctx.a1(), load_value(ctx.a2()));
    if (d.word != before) set(dst, typed_value::word, d.word);
}

// ---- Value lists -------------------------------------------------------------------------------
// a0 record, a1 n: the node n steps from the first (the caller keeps n below the count).
GUEST_FUNCTION(list_nth_node, 0x0882D3B0) { ctx.v0() = nth_node(ctx.a0(), ctx.a1()); }

// a0 record, a1 n: the list becomes n zeroed values.
GUEST_FUNCTION(property_values_resize, 0x0882D3CC) {
    const u32 rec = ctx.a0(), n = ctx.a1();
    values_clear(ctx, rec);
    set(rec, property_record::count, n);
    u32 link = property_record::first.at(rec);
    for (u32 i = 0; i < n; ++i) {
        const u32 node = gcall<entry::pool_alloc>(ctx, u32{entry::value_pool});
        if (node == 0) runtime_fatal("out of game memory: no node for a property value");  // guard: memory
        for (u32 off = 0; off < value_node::size; off += 4) wr32(node + off, 0);
        wr32(link, node);
        link = value_node::next.at(node);
    }
}

// a0 record, a1 source value, a2 n.
GUEST_FUNCTION(property_value_set_nth, 0x0882D468) {
    const u32 node = nth_node(ctx.a0(), ctx.a2());
    if (node != 0) copy_value(node, ctx.a1());
}

GUEST_FUNCTION(property_values_clear, 0x0882D498) { values_clear(ctx, ctx.a0()); }

// ---- Lookups -----------------------------------------------------------------------------------
// Looks the key up with inheritance; on success v0 is 1 and the value sits in the record at a2.
GUEST_FUNCTION(table_find, 0x0882D544) {
    const u32 result = ctx.a2();
    const PropertyFound r = property_find(ctx.a0(), ctx.a1());
    if (r.found) store_result(result, r.value());
    ctx.v0() = r.found ? 1u : 0u;
}

// a0 table, a1 index, a2 result record: the index-th record of the array, resolved.
GUEST_FUNCTION(table_get_at, 0x0882D670) {
    const u32 table = ctx.a0(), index = ctx.a1();
    const HashedTable t = eight_bucket_table(table + registry_entry::table);
    const PropertyFound r = index < t.count() ? resolve(table, record_at(t.array(), index), 0) : PropertyFound{};
    if (r.found) store_result(ctx.a2(), r.value());
    ctx.v0() = r.found ? 1u : 0u;
}

// a0 table, a1 index; v0 = the record, 0 when index >= count.
GUEST_FUNCTION(table_entry_at, 0x0882D850) {
    const HashedTable t = eight_bucket_table(ctx.a0() + registry_entry::table);
    ctx.v0() = ctx.a1() < t.count() ? record_at(t.array(), ctx.a1()) : 0u;
}

// a0 table, a1 key, a2 inherit flag (low byte); v0 = the record itself (modifiers unresolved).
GUEST_FUNCTION(table_find_entry, 0x0882D880) {
    u32 table = ctx.a0();
    const u32 key = ctx.a1();
    const bool inherit = (ctx.a2() & 0xFFu) != 0;
    ctx.v0() = 0;
    for (u32 depth = 0; table != 0 && depth < REGISTRY_MAX_DEPTH; ++depth) {
        if (const u32 rec = find_raw(table + registry_entry::table, key)) {
            ctx.v0() = rec;
            return;
        }
        if (!inherit) return;
        table = get(table, registry_entry::parent);
    }
}

// a0 table, a1 and a2 values for the name format, a3 visitor. Names carry the numbers 1, 2, 3 ...
// and the walk ends at the first one the table does not hold or when the visitor says stop.
GUEST_FUNCTION(table_visit_numbered_names, 0x0882E0D8) {
    const u32 table = ctx.a0(), p = ctx.a1(), q = ctx.a2(), visitor = ctx.a3();
    GuestFrame frame(ctx, NAME_BUFFER + 16);
    const u32 name = frame.at(0), result = frame.at(NAME_BUFFER);
    guest_fill(name, 0, NAME_BUFFER + 16);
    gcall_virtual(ctx, visitor, 0x8_vb);
    for (u32 i = 0;; ++i) {
        gcall<entry::text_printf>(ctx, name, u32{entry::numbered_name_format}, NAME_BUFFER, 1u, p, q, i + 1);
        const u32 hash = gcall<entry::hash_path>(ctx, name);
        guest_fill(result, 0, value_node::size);
        const PropertyFound r = find_from(table, hash, 0);
        if (!r.found) {
            gcall_virtual(ctx, visitor, 0x10_vb, 1u);
            ctx.v0() = i;
            return;
        }
        store_result(result, r.value());
        if (gcall_virtual(ctx, visitor, 0xC_vb, i, name, result) == 0) {
            gcall_virtual(ctx, visitor, 0x10_vb, 0u);
            ctx.v0() = i;
            return;
        }
    }
}

// ---- The hashed table itself (given entry + 16) ------------------------------------------------
GUEST_FUNCTION(property_table_init, 0x08BA00A8) {
    const HashedTable t = eight_bucket_table(ctx.a0());
    t.set_array(0);
    t.set_count(0);
    for (u32 k = 0; k <= 8; ++k) t.set_start(k, 0);
}

// Clears every record's values (last first, over the count stored before the array) and frees
// the counted array.
GUEST_FUNCTION(property_table_destroy, 0x08BA00D0) {
    const HashedTable t = eight_bucket_table(ctx.a0());
    if (const u32 array = t.array()) {
        const u32 n = rd32(array - COUNT_WORD);
        for (u32 i = n; i-- > 0;) values_clear(ctx, record_at(array, i));
        gcall<entry::cxx_operator_delete_array>(ctx, array - COUNT_WORD);
    }
    t.set_array(0);
    t.set_count(0);
    for (u32 k = 0; k <= 8; ++k) t.set_start(k, 0);
}

GUEST_FUNCTION(property_table_find_raw, 0x08BA015C) { ctx.v0() = find_raw(ctx.a0(), ctx.a1()); }

// ---- Visitor and small-interface bases ---------------------------------------------------------
GUEST_FUNCTION(name_visitor_destroy, 0x08BA01BC) { wr32(ctx.a0(), entry::name_visitor_base_vtable); }
GUEST_FUNCTION(name_visitor_delete, 0x08BA01CC) {
    const u32 obj = ctx.a0();
    wr32(obj, entry::name_visitor_base_vtable);
    if (obj != 0) gcall<entry::mem_free>(ctx, obj);
}
GUEST_FUNCTION(small_interface_destroy, 0x08BA0368) { wr32(ctx.a0(), entry::small_interface_vtable); }
GUEST_FUNCTION(small_interface_delete, 0x08BA0378) {
    const u32 obj = ctx.a0();
    wr32(obj, entry::small_interface_vtable);
    if (obj != 0) gcall<entry::mem_free>(ctx, obj);
}
GUEST_FUNCTION(small_interface_nop, 0x08BA03A0) {}
GUEST_FUNCTION(small_interface_zero, 0x08BA03A8) { ctx.v0() = 0; }

// ---- The value node pool's statics -------------------------------------------------------------
GUEST_STATIC_INIT(value_pool_static, 0x0882E1FC, 0x0882E2BC, 0x0882E2DC) {
    const u32 pool = entry::value_pool;
    if (construct) {
        set(pool, fpool::first_chunk, 0u);
        set(pool, fpool::per_chunk, VALUE_NODES_PER_CHUNK);
        set(pool, fpool::elem_size, value_node::size);
    } else {
        drop_chunks(ctx, pool);
    }
}

// ---- Host-side lookup ---------------------------------------------------------------------------
// Steps 3 and 4 of a lookup: a plain value is copied out, a modifier is applied to the value
// its key has in the parent.
PropertyFound property_detail::resolve(u32 table, u32 rec, u32 depth) {
    const u32 op = get(rec, property_record::op), first = get(rec, property_record::first);
    if (op == property_record::OP_PLAIN) return found_at(first);
    const u32 parent = get(table, registry_entry::parent);
    if (parent == 0) return {};
    PropertyFound r = find_from(parent, get(rec, property_record::key), depth + 1);
    if (r.found) {
        PropertyValue v = r.value();
        apply(v, op, load_value(first));
        r.bits = pack(v);
    }
    return r;
}

// ---- Shared with the registry loader -----------------------------------------------------------
// Copies record `src` into `dst` with its own value list (the destination's old values go).
void property_record_copy(CpuContext& ctx, u32 dst, u32 src) {
    values_clear(ctx, dst);
    set(dst, property_record::key, get(src, property_record::key));
    set(dst, property_record::op, get(src, property_record::op));
    set(dst, property_record::extra, get(src, property_record::extra));
    const u32 n = get(src, property_record::count);
    gcall<entry::property_values_resize>(ctx, dst, n);
    u32 from = get(src, property_record::first), to = get(dst, property_record::first);
    for (u32 i = 0; i < n && from != 0 && to != 0; ++i) {
        copy_value(to, from);
        from = get(from, value_node::next);
        to = get(to, value_node::next);
    }
}

// Inserts a copy of `rec` into the property table of `entry_addr`, whose array has room: after
// the records of its bucket, so a bucket keeps insertion order.
void property_table_insert(CpuContext& ctx, u32 entry_addr, u32 rec) {
    const HashedTable t = eight_bucket_table(entry_addr + registry_entry::table);
    const u32 k = get(rec, property_record::key) & 7u, at = t.start(k + 1), count = t.count(), array = t.array();
    for (u32 j = k + 1; j <= 8; ++j) t.set_start(j, t.start(j) + 1);
    for (u32 i = count; i > at; --i) property_record_copy(ctx, record_at(array, i), record_at(array, i - 1));
    property_record_copy(ctx, record_at(array, at), rec);
    t.set_count(count + 1);
}

// A fresh record as the game constructs one: key 0 with a single integer value 0.
void property_record_construct(CpuContext& ctx, u32 rec) {
    set(rec, property_record::key, 0u);
    set(rec, property_record::op, 0u);
    set(rec, property_record::extra, 0u);
    set(rec, property_record::count, 0u);
    set(rec, property_record::first, 0u);
    gcall<entry::property_values_resize>(ctx, rec, 1u);
}
