// Members the kind-C node classes share: their instances of the id-table find and walk (objects
// stored directly, or through the id-carrying base named by the table word 16 bytes before the
// address point), the plain intermediate base and the simple destructor pairs, the lookup of a
// segment in an ascending list of float keys, and an empty method.
#include "game/effects/render/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/navigation/graph_query.h"
#include "game/objects/objects.h"
#include "game/logic/kind_c/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr Flavour VBASE = Flavour::id_vbase;
constexpr Flavour DIRECT = Flavour::game;

// A key list: its count and its ascending f32 keys (the last two are past the usable range).
namespace key_list {
constexpr Field<u32, 4> count;
constexpr Field<u32, 16> keys;
}  // namespace key_list
// More keys than any list of the game holds: a walk past this reads corrupt data.
constexpr u32 KEY_WALK_LIMIT = 1u << 16;

bool flag_byte(u32 v) { return (v & 0xFFu) != 0; }
void find(CpuContext& ctx, Flavour f) { ctx.v0() = id_table_find(ctx.a0(), ctx.a1(), flag_byte(ctx.a2()), f); }
void iter_next(CpuContext& ctx) {
    const u32 at = ctx.a0();
    IdIter it{get(at, iditer::table), get(at, iditer::bucket), get(at, iditer::node)};
    id_table_iter_step(it, flag_byte(ctx.a1()), DIRECT);
    set(at, iditer::bucket, it.bucket);
    set(at, iditer::node, it.node);
}

void node_plain_end(u32 node) { set(node, logic_node::vtable, u32{entry::node_base_vtable}); }

float key_segment(u32 list, u32 fraction_out, u32 index_out, float t) {
    const u32 n = get(list, key_list::count);
    const u32 k = get(list, key_list::keys);
    auto key = [&](u32 i) { return rdf(k + 4 * i); };
    if (t < 0.0f) t = 0.0f;
    // The last two keys lie past the usable range; a list too short to have them has no upper
    // bound to read.
    if (n >= 3 && t > key(n - 3)) t = key(n - 3);
    wr32(index_out, 0);
    if (n < 2) {
        wrf(fraction_out, 0.0f);
        return t;
    }
    u32 i = 0;
    if (n != 2) {
        LoopBound bound("key segment", KEY_WALK_LIMIT);
        while (key(i + 1) < t) {
            bound.step();
            wr32(index_out, ++i);
            if (i >= n - 2) break;
        }
    }
    const float span = key(i + 1) - key(i);
    wrf(fraction_out, span > 0.0f && key(i) < t ? (t - key(i)) / span : 0.0f);
    return t;
}
}  // namespace

// (The anonymous finds and walk of these classes carry a "kc" mark: the catalogue of the flow has
// its own, different routines under the plain names.)
// Finds: a0 table, a1 id, a2 skip-removing byte; v0 the stored object, or 0 (always for 999).
GUEST_FUNCTION_ENTRY_UNKNOWN(id_table_find_g) { find(ctx, DIRECT); }
GUEST_ENTRY_RULE(id_table_find_k, call session_player_exit_check 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(id_table_find_k) { find(ctx, VBASE); }
GUEST_FUNCTION(id_table_find_m, 0x08BCD4B0) { find(ctx, VBASE); }
GUEST_FUNCTION_ENTRY_UNKNOWN(id_table_find_kc_anon3) { find(ctx, VBASE); }
GUEST_FUNCTION_ENTRY_UNKNOWN(id_table_find_kc_anon4) { find(ctx, VBASE); }

// Walk steps: a0 iterator {table, bucket, node}, a1 skip-removing byte; node 0 and bucket =
// size once the table is done.
GUEST_FUNCTION_ENTRY_UNKNOWN(id_table_iter_next_anon1) { iter_next(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(id_table_iter_next_kc_anon7) { iter_next(ctx); }

// a0 node, a1 agent, a2 kind: the plain intermediate base over the kind-C base.
GUEST_FUNCTION(kind_c_plain_base_ctor, 0x089ABC3C) {
    const u32 node = ctx.a0();
    gcall<entry::node_base_ctor>(ctx, node, ctx.a2(), ctx.a1());
    set(node, logic_node::vtable, entry::kind_c_base_vtable);
    set(node, logic_node::vtable, entry::kind_c_plain_base_vtable);
}
// a0 node: back to a plain logic node.
GUEST_FUNCTION(kind_c_plain_base_dtor, 0x089ABC6C) { node_plain_end(ctx.a0()); }

// The destructor pair of the kind-C classes that own nothing to release.
GUEST_FUNCTION_ENTRY_UNKNOWN(kind_c_simple_dtor) { node_plain_end(ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(kind_c_simple_delete) {
    node_plain_end(ctx.a0());
    gcall<entry::cxx_operator_delete>(ctx, ctx.a0());
}

// a0 key list, a1 fraction output, a2 segment output, f12 value; f0 = the value limited to the
// usable range of the keys.
GUEST_FUNCTION(key_segment_find, 0x08BCD7A0) { ctx.setf(0, key_segment(ctx.a0(), ctx.a1(), ctx.a2(), ctx.getf(12))); }

// A slot of the kind-C classes that does nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(node_method_empty) {}

