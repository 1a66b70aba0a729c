// Copy assignment of the keyed curves and the key insertion of the three- and four-float curves.
// An assignment gives the destination its own sample table, key-list header and key nodes: the
// old ones go first, then the source's keys are inserted one by one in their list order, which
// rebuilds the same list. The scalar curve's insertion lives with the fog settings.
#include "game/libcxx/cxx_new.h"
#include "game/render/entries.h"
#include "game/replicated/curves/entries.h"
#include "game/replicated/curves/keyed_curves.h"
#include "game/resources/util/table_curves.h"
#include "runtime/core/log.h"

namespace {
// More keys than any curve the game data or the game builds; only a cyclic list gets there.
constexpr u32 KEY_WALK_LIMIT = 0x100000;
constexpr u32 CLAMP_FLAGS = float_key_list::clamp_below | float_key_list::clamp_above;

LogLimit table_size_log("curve table size");

// What tells the three curve types apart.
struct CurveType {
    u32 value_size;   // bytes per sample and per key value
    u32 next_offset;  // of a key node's link to its successor
    u32 key_offset;   // of a key node's key
};
constexpr CurveType FLOAT_CURVE{4, float_key::next.offset, float_key::time.offset};
constexpr CurveType VEC3_CURVE{12, VEC3_KEY.next(), VEC3_KEY.key()};
constexpr CurveType VEC4_CURVE{16, VEC4_KEY.next(), VEC4_KEY.key()};

void insert_key(CpuContext& ctx, const CurveType& t, u32 curve, u32 node) {
    const float key = rdf(node + t.key_offset);
    if (t.value_size == 4) gcall<entry::float_keylist_insert>(ctx, curve, rdf(node), key);
    else if (t.value_size == 12) gcall<entry::vec3_keylist_insert>(ctx, curve, node, key);
    else gcall<entry::vec4_keylist_insert>(ctx, curve, node, key);
}

void release(CpuContext& ctx, const CurveType& t, u32 curve) {
    if (const u32 values = get(curve, table_curve::values)) gcall<entry::cxx_operator_delete_array>(ctx, values);
    set(curve, table_curve::values, 0u);
    if (const u32 header = get(curve, table_curve::keys)) {
        curve_key_chain_delete(ctx, get(header, float_key_list::first), t.next_offset);
        gcall<entry::cxx_operator_delete>(ctx, header);
    }
    set(curve, table_curve::keys, 0u);
}

void assign(CpuContext& ctx, const CurveType& t, u32 dst, u32 src) {
    release(ctx, t, dst);
    u32 count = get(src, table_curve::count);
    const u64 bytes = u64{count} * t.value_size;
    // A table too large to address cannot be a real one: the copy gets an empty table.
    if (bytes > 0xFFFFFFFFu) {
        table_size_log.printf("curve table of %u samples is too large to copy; the copy gets none\n", count);
        count = 0;
    }
    set(dst, table_curve::count, count);
    set(dst, table_curve::t0, get(src, table_curve::t0));
    set(dst, table_curve::t1, get(src, table_curve::t1));
    const u32 values = gcall<entry::cxx_operator_new_array>(ctx, count * t.value_size);
    set(dst, table_curve::values, values);
    if (const u32 from = get(src, table_curve::keys)) {
        const u32 header = gcall<entry::cxx_operator_new>(ctx, float_key_list::size);
        set(header, float_key_list::first, 0u);
        set(header, float_key_list::min, get(from, float_key_list::min));
        set(header, float_key_list::max, get(from, float_key_list::max));
        set(header, float_key_list::flags, get(from, float_key_list::flags) & CLAMP_FLAGS);
        set(dst, table_curve::keys, header);
        LoopBound bound("curve key copy", KEY_WALK_LIMIT);
        for (u32 n = get(from, float_key_list::first); n != 0; n = rd32(n + t.next_offset)) {
            bound.step();
            insert_key(ctx, t, dst, n);
        }
    }
    const u32 src_values = get(src, table_curve::values);
    for (u32 i = 0, words = count * (t.value_size / 4); i < words; ++i) wr32(values + 4 * i, rd32(src_values + 4 * i));
}

// The key goes after the last node from the first on whose key is not above it; the first node
// stays first whatever its key. The header is made on first use.
void vec_insert(CpuContext& ctx, const VecKeyShape& k, u32 holder, u32 value, float key) {
    u32 header = rd32(holder);
    if (header == 0) {
        header = gcall<entry::cxx_operator_new>(ctx, float_key_list::size);
        guest_fill(header, 0, float_key_list::size);
        wr32(holder, header);
    }
    const u32 node = gcall<entry::cxx_operator_new>(ctx, k.size());
    for (u32 i = 0; i < k.floats; ++i) wr32(node + 4 * i, rd32(value + 4 * i));
    wrf(node + k.key(), key);
    const u32 first = get(header, float_key_list::first);
    if (first == 0) {
        wr32(node + k.next(), 0);
        wr32(node + k.prev(), 0);
        set(header, float_key_list::first, node);
        return;
    }
    u32 at = first;
    LoopBound bound("vector key insert", KEY_WALK_LIMIT);
    for (u32 n = rd32(at + k.next()); n != 0 && rdf(n + k.key()) <= key; n = rd32(at + k.next())) {
        bound.step();
        at = n;
    }
    const u32 after = rd32(at + k.next());
    wr32(node + k.next(), after);
    wr32(node + k.prev(), at);
    if (after != 0) wr32(after + k.prev(), node);
    wr32(at + k.next(), node);
}
}  // namespace

// a0 destination curve, a1 source curve (never the same curve): the destination becomes an
// independent copy of the source.
GUEST_FUNCTION_ENTRY_UNKNOWN(float_curve_assign) { assign(ctx, FLOAT_CURVE, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(vec3_curve_assign) { assign(ctx, VEC3_CURVE, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(vec4_curve_assign) { assign(ctx, VEC4_CURVE, ctx.a0(), ctx.a1()); }

// a0 address of the curve's key-list word, a1 the value's floats, f12 its key. The later labels
// are the routine's return (nothing is left to do there) and the making of the first node, whose
// register contents nothing describes.
GUEST_REGION(vec4_keylist_insert, 0x08BE8448, 0x08BE852C, 0x08BE8550) {
    using L = vec4_keylist_insert_label;
    switch (const L at = GUEST_LABEL(vec4_keylist_insert)) {
    case L::at_08BE8448:
        vec_insert(ctx, VEC4_KEY, ctx.a0(), ctx.a1(), ctx.getf(12));
        break;
    case L::at_08BE852C:  // the return: the node is linked already
        break;
    case L::at_08BE8550:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(vec3_keylist_insert, 0x08BE85A8, 0x08BE8684, 0x08BE86A8) {
    using L = vec3_keylist_insert_label;
    switch (const L at = GUEST_LABEL(vec3_keylist_insert)) {
    case L::at_08BE85A8:
        vec_insert(ctx, VEC3_KEY, ctx.a0(), ctx.a1(), ctx.getf(12));
        break;
    case L::at_08BE8684:  // the return: the node is linked already
        break;
    case L::at_08BE86A8:
        label_fatal(ctx, at);
    }
}
