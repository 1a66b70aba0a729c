// The three effect resource registries (point lists, sets and definitions): registration under
// the current resource context, lookup by key, and the per-context tables that let a released
// context take exactly its own records with it.
#include "game/effects/effects.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/geometry.h"
#include "game/text/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
// Bound for the chain walk in binding_remove, 4,194,304 steps; a chain linked back on itself would
// have no end of its own.
constexpr u32 STEP_LIMIT = 1u << 22;

// The point-list record the scaling walks: a count of entries (104 bytes each, an effect set's
// key first) and their address.
namespace scale_list {
constexpr Field<u32, 0> count;
constexpr Field<u32, 4> entries;
constexpr Field<u32, 0> set_key;  // of an entry
constexpr u32 ENTRY_SIZE = 104;
}  // namespace scale_list

// What the scaling reads of an effect set record (the key of its point record) and of a point
// record (its point count and points, four floats each).
namespace fxst_rec {
constexpr Field<u32, 172> points_key;
}  // namespace fxst_rec
namespace fxpt_rec {
constexpr Field<u32, 4> count;
constexpr Field<u32, 8> points;
}  // namespace fxpt_rec

// A tree node holds its first binding inline from offset 4, and the answer is that head's
// resource, whatever else is chained behind it. A result of 0 covers both a missing key and a
// binding that holds 0, so callers treat the two alike.
u32 lookup(u32 tree, u32 key) {
    const u32 node = tree_find(tree, key, LINKS_BINDING, true);
    return node != 0 ? get(node + 4, binding::resource) : 0u;
}

// Adds one row, resource key to record, to a context's table. A busy table is refused with 0
// instead of being queued, because a new node would change the tree under the walk.
u32 context_table_insert(CpuContext& ctx, u32 table, u32 key, u32 value) {
    if (tree_busy(table)) return 0;
    const u32 node = tree_add(ctx, table, key, TABLE_NODE, LINKS_V4);
    if (node == 0) return 0;
    set(node, ktnode4::value, value);
    return 1;
}

// Links a new binding directly behind the head, so the head keeps answering lookups. With H -> X
// in place, adding Y gives H -> Y -> X, and Y is the one promoted when H's binding is removed.
u32 bind_chain(CpuContext& ctx, u32 head, u32 context_key, u32 resource) {
    const u32 b = gcall<entry::cxx_operator_new>(ctx, binding::size);
    const u32 old = get(head, binding::next);
    set(b, binding::context, context_key);
    set(b, binding::resource, resource);
    set(b, binding::prev, head);
    set(b, binding::next, old);
    if (old != 0) set(old, binding::prev, b);
    set(head, binding::next, b);
    return b;
}

// A known key gets a chained binding, which leaves the tree's shape alone and so works even while
// the tree is busy. Only a new key needs a node, and that is refused with 0 during a walk.
u32 bind(CpuContext& ctx, u32 tree, u32 key, u32 context_key, u32 resource) {
    if (const u32 found = tree_find(tree, key, LINKS_BINDING, true)) {
        bind_chain(ctx, found + 4, context_key, resource);
        return 1;
    }
    if (tree_busy(tree)) return 0;
    const u32 node = tree_add(ctx, tree, key, BINDING_NODE, LINKS_BINDING);
    if (node == 0) return 0;
    set(node + 4, binding::context, context_key);
    set(node + 4, binding::resource, resource);
    return 1;
}

// Registers in a fixed order: the current context must exist in the bank registry, its table is
// found or made, the table gets its row, and the binding comes last. The row is what later leads
// fx_resreg_context_remove to this binding.
u32 resreg_add(CpuContext& ctx, u32 registry, u32 key, u32 record) {
    const u32 context_key = entry::bank_registry_last_key.get();
    if (gcall<entry::keyed_tree_find_v20>(ctx, entry::bank_registry, context_key, 1u) == 0) return 0;
    const u32 contexts = registry + resreg::CONTEXTS;
    u32 table = gcall<entry::context_table_find>(ctx, contexts, context_key, 1u);
    // The virtual call's answer is tested only for being nonzero; the table's address comes from
    // searching again.
    if (table == 0 && gcall_virtual(ctx, registry, 0x8_vb, context_key) != 0)
        table = gcall<entry::context_table_find>(ctx, contexts, context_key, 1u);
    if (table == 0) return 0;
    if (context_table_insert(ctx, table, key, record) == 0) return 0;
    return bind(ctx, registry + resreg::BINDINGS, key, context_key, record);
}

// Refuses a key that already answers with a resource. resreg_add has no such test, so calling it
// directly can chain a second context's binding under the same key.
u32 registry_add(CpuContext& ctx, u32 registry, u32 key, u32 record) {
    if (lookup(registry + resreg::BINDINGS, key) != 0) return 0;
    return resreg_add(ctx, registry, key, record);
}

// Unlinks and frees the binding after p, never p itself, which lets p be a head stored inside a
// tree node. The successor is read before the delete because b's memory is gone afterwards.
// Returns 0 when nothing follows p.
u32 erase_next(CpuContext& ctx, u32 p) {
    const u32 b = get(p, binding::next);
    if (b == 0) return 0;
    const u32 n = get(b, binding::next);
    gcall<entry::cxx_operator_delete>(ctx, b);
    if (n != 0) set(n, binding::prev, p);
    set(p, binding::next, n);
    return 1;
}
}  // namespace

GUEST_COPIES(resreg_lookup, 0x08BC5F78, 0x08BC5FEC, 0x08BC6060) { ctx.v0() = lookup(ctx.a0(), ctx.a1()); }

GUEST_FUNCTION(fxpt_registry_absent, 0x08925410) {
    ctx.v0() = lookup(entry::fxpt_registry + resreg::BINDINGS, ctx.a0()) == 0 ? 1u : 0u;
}
GUEST_FUNCTION(fxst_registry_absent, 0x0892543C) {
    ctx.v0() = lookup(entry::fxst_registry + resreg::BINDINGS, ctx.a0()) == 0 ? 1u : 0u;
}
GUEST_FUNCTION(fxet_registry_absent, 0x08925468) {
    ctx.v0() = lookup(entry::fxet_registry + resreg::BINDINGS, ctx.a0()) == 0 ? 1u : 0u;
}
GUEST_FUNCTION(fxst_registry_has, 0x08925620) {
    ctx.v0() = lookup(entry::fxst_registry + resreg::BINDINGS, ctx.a0()) != 0 ? 1u : 0u;
}

GUEST_FUNCTION(fxpt_registry_add, 0x08925494) { ctx.v0() = registry_add(ctx, entry::fxpt_registry, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(fxst_registry_add, 0x089254F0) { ctx.v0() = registry_add(ctx, entry::fxst_registry, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(fxet_registry_add, 0x0892554C) { ctx.v0() = registry_add(ctx, entry::fxet_registry, ctx.a0(), ctx.a1()); }

GUEST_COPIES(resreg_add, 0x08BC60D4, 0x08BC6214, 0x08BC6354) { ctx.v0() = resreg_add(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

GUEST_COPIES(context_table_insert, 0x08BC6494, 0x08BC6700, 0x08BC696C) {
    ctx.v0() = context_table_insert(ctx, ctx.a0(), ctx.a1(), ctx.a2());
}

GUEST_COPIES(resreg_bind, 0x08BC65A8, 0x08BC6814, 0x08BC6A80) { ctx.v0() = bind(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); }

GUEST_COPIES(resreg_bind_chain, 0x08BC6BE4, 0x08BC6C7C, 0x08BC6D14) { ctx.v0() = bind_chain(ctx, ctx.a0(), ctx.a1(), ctx.a2()); }

GUEST_COPIES(registry_binding_clear, 0x08BC6C5C, 0x08BC6CF4, 0x08BC6D8C) {
    for (u32 off = 0; off < binding::size; off += 4) wr32(ctx.a0() + off, 0u);
}

GUEST_COPIES(registry_binding_set_pair, 0x08BC6BD8, 0x08BC6C70, 0x08BC6D08) {
    set(ctx.a0(), binding::resource, ctx.a2());
    set(ctx.a0(), binding::context, ctx.a1());
}

// The arguments run context, resource, prev, next, with next arriving in t0 as the fifth.
GUEST_COPIES(registry_binding_set, 0x08BC6DA0, 0x08BC6DB4, 0x08BC6DC8) {
    const u32 b = ctx.a0();
    set(b, binding::next, ctx.t0());
    set(b, binding::context, ctx.a1());
    set(b, binding::resource, ctx.a2());
    set(b, binding::prev, ctx.a3());
}

// a0 point-list record {count, entries of 104 bytes}, a1 scale vector (3 floats): scales the
// points of every FXPT record that the list's FXST records name. The counts come from
// resource files, so the walks stop at the end of guest memory.
GUEST_FUNCTION(fx_scale_points, 0x08925810) {
    const u32 list = ctx.a0(), scale = ctx.a1();
    const float sx = get(scale, vec3f::x), sy = get(scale, vec3f::y), sz = get(scale, vec3f::z);
    const u32 entries = get(list, scale_list::entries);
    // The product is taken in 64 bits: a count of 41,297,763 would wrap to 56 bytes in 32.
    // Dividing the clipped length rounds down to whole entries, so a count of 3 (312 bytes) with
    // 250 bytes left walks 2.
    const u32 n = guest_clip_len(entries, (u64)get(list, scale_list::count) * scale_list::ENTRY_SIZE) / scale_list::ENTRY_SIZE;
    // Points are scaled in place, once for each entry that leads to them: with a factor of 0.5, an
    // x of 8 reached through two entries ends as 2. Entries whose set or point record is not
    // registered are skipped.
    for (u32 i = 0; i < n; ++i) {
        const u32 set_rec = lookup(entry::fxst_registry + resreg::BINDINGS, get(entries + scale_list::ENTRY_SIZE * i, scale_list::set_key));
        if (set_rec == 0) continue;
        const u32 pts = lookup(entry::fxpt_registry + resreg::BINDINGS, get(set_rec, fxst_rec::points_key));
        if (pts == 0) continue;
        const u32 base = get(pts, fxpt_rec::points);
        const u32 m = guest_clip_len(base, (u64)get(pts, fxpt_rec::count) * vec4::size) / vec4::size;
        for (u32 k = 0; k < m; ++k) {
            // The fourth float of the point is left as it was.
            const u32 p = base + vec4::size * k;
            set(p, vec4::x, get(p, vec4::x) * sx);
            set(p, vec4::y, get(p, vec4::y) * sy);
            set(p, vec4::z, get(p, vec4::z) * sz);
        }
    }
}

// ---- Context tables -----------------------------------------------------------------------
GUEST_COPIES(resreg_context_get, 0x08BC4C5C, 0x08BC4858, 0x08BC4454) {
    // Looks in this registry's own tree, then in the parent's, and only then creates a table,
    // which goes into the own tree. The result is the table's address inside its node, or 0.
    const u32 tree = ctx.a0() + resreg::CONTEXTS, key = ctx.a1();
    ctx.v0() = 0;
    if (const u32 own = tree_find(tree, key, LINKS_CONTEXT, false)) {
        ctx.v0() = own + 4;
        return;
    }
    if (const u32 parent = get(tree, ktree::parent)) {
        if (const u32 t = gcall<entry::context_table_find>(ctx, parent, key, 1u)) {
            ctx.v0() = t;
            return;
        }
    }
    // Creating a node would change the tree under a running walk, so the caller gets 0 here.
    if (tree_busy(tree)) return;
    // The fresh node is all zero: an empty table under the key.
    const u32 node = tree_add(ctx, tree, key, CONTEXT_NODE, LINKS_CONTEXT);
    ctx.v0() = node != 0 ? node + 4 : 0u;
}

// Bindings go first, while the table's rows can still be read for their keys; the table follows.
// The result is 1 also when the table's removal is only queued.
u32 fx_resreg_context_remove(CpuContext& ctx, u32 registry, u32 context_key, FxKind kind) {
    const u32 contexts = registry + resreg::CONTEXTS;
    const u32 table = gcall<entry::context_table_find>(ctx, contexts, context_key, 1u);
    if (table == 0) return 0;
    // Unbind every resource of the context, over a snapshot of the table.
    {
        GuestFrame frame(ctx, tree_snapshot::size);
        const u32 s = frame.base();
        for (u32 off = 0; off < tree_snapshot::size; off += 4) wr32(s + off, 0u);
        set(s, tree_snapshot::tree, table);
        gcall<entry::context_table_snapshot_begin>(ctx, s);
        // The array holds node addresses, 4 bytes each. The position is moved on before the
        // binding is removed, and a snapshot without an array skips the loop.
        while (get(s, tree_snapshot::array) != 0 && get(s, tree_snapshot::position) < get(s, tree_snapshot::count)) {
            const u32 at = get(s, tree_snapshot::position);
            const u32 node = rd32(get(s, tree_snapshot::array) + 4 * at);
            set(s, tree_snapshot::position, at + 1);
            gcall<entry::binding_remove>(ctx, registry + resreg::BINDINGS, get(node, ktnode4::key), context_key);
            if (get(s, tree_snapshot::position) >= get(s, tree_snapshot::count)) break;
        }
        if (get(s, tree_snapshot::owned) != 0 && get(s, tree_snapshot::array) != 0) {
            gcall<entry::cxx_operator_delete_array>(ctx, get(s, tree_snapshot::array));
            set(s, tree_snapshot::array, 0u);
            set(s, tree_snapshot::count, 0u);
            set(s, tree_snapshot::position, 0u);
            gcall<entry::registry_walk_end>(ctx, table);
            set(s, tree_snapshot::owned, (u8)0);
        }
    }
    if (tree_busy(contexts)) {
        // The removal waits for the walks to end; the waiting list grows as needed.
        tree_defer(ctx, contexts, context_key, LINKS_CONTEXT);
        return 1;
    }
    // The table lives inside the detached node, so its contents are purged and destroyed before
    // the node itself is released.
    const u32 node = gcall<entry::keyed_tree_detach_v36>(ctx, contexts, context_key);
    if (node == 0) return 0;
    fx_context_table_purge(ctx, node + 4, kind);
    fx_context_table_destroy(ctx, node + 4);
    tree_release(ctx, contexts, node);
    return 1;
}

GUEST_FUNCTION(resreg_context_remove_pt, 0x08BC4DE8) {
    ctx.v0() = fx_resreg_context_remove(ctx, ctx.a0(), ctx.a1(), FxKind::point);
}
GUEST_FUNCTION(resreg_context_remove_st, 0x08BC49E4) {
    ctx.v0() = fx_resreg_context_remove(ctx, ctx.a0(), ctx.a1(), FxKind::set);
}
GUEST_FUNCTION(resreg_context_remove_et, 0x08BC45E0) {
    ctx.v0() = fx_resreg_context_remove(ctx, ctx.a0(), ctx.a1(), FxKind::def);
}

// a0 binding tree, a1 resource key, a2 context key -> the resource that binding held, or 0.
GUEST_COPIES(binding_remove, 0x08BC5580, 0x08BC52F0, 0x08BC5060) {
    // Removes the binding of one context for a key. What happens depends on its place: a chained
    // binding is cut out, a head with followers is overwritten by the next one, and a lone head
    // takes its tree node with it.
    const u32 tree = ctx.a0(), key = ctx.a1(), context_key = ctx.a2();
    ctx.v0() = 0;
    const u32 own = tree_find(tree, key, LINKS_BINDING, false);
    u32 head = own != 0 ? own + 4 : 0u;
    if (head == 0 && get(tree, ktree::parent) != 0)
        head = gcall<entry::binding_tree_find>(ctx, get(tree, ktree::parent), key, 1u);
    if (head == 0) return;
    if (get(head, binding::context) != context_key) {
        LoopBound bound("binding chain", STEP_LIMIT);
        for (u32 prev = head, b = get(head, binding::next); b != 0; prev = b, b = get(b, binding::next)) {
            bound.step();
            if (get(b, binding::context) == context_key) {
                // Read before erase_next frees b, and put in v0 only afterwards, since the guest
                // delete call runs on the same registers.
                const u32 found = get(b, binding::resource);
                erase_next(ctx, prev);
                ctx.v0() = found;
                return;
            }
        }
        ctx.v0() = 0;  // the parent tree's search answered the head in v0
        return;
    }
    const u32 result = get(head, binding::resource);
    // The head is part of the tree node and cannot be freed alone, so the next binding's pair is
    // copied into it and that binding is erased. From (context 1, A) -> (context 2, B), removing
    // context 1 leaves (context 2, B), and lookups now answer B.
    if (const u32 b = get(head, binding::next)) {
        set(head, binding::resource, get(b, binding::resource));
        set(head, binding::context, get(b, binding::context));
        erase_next(ctx, head);
    } else if (tree_busy(tree)) {
        // Waits for the walks to end; the waiting list grows as needed.
        tree_defer(ctx, tree, key, LINKS_BINDING);
    } else if (const u32 node = gcall<entry::binding_tree_unlink>(ctx, tree, key)) {
        // The chain hangs off the node's inline head, so it is destroyed before the node is
        // released.
        fx_binding_chain_destroy(ctx, node + 4);
        tree_release(ctx, tree, node);
    }
    // Set last because the guest calls above may leave their own answers in v0.
    ctx.v0() = result;
}

GUEST_COPIES(binding_erase_next, 0x08BC5AE4, 0x08BC5984, 0x08BC5824) { ctx.v0() = erase_next(ctx, ctx.a0()); }
