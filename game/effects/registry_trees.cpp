// The resource registries' tree operations: finds, unlinks, the snapshot walk over a context
// table, and the routines that empty the trees and delete the records a context owns. Each
// registry has its own copy of every routine at its own entry; the copies that other modules'
// trees share (unlinking, walking and freeing one-word trees) are registered with those bodies.
#include <vector>
#include "game/effects/effects.h"
#include "game/engine/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/resources/entries.h"
#include "game/resources/util/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
// The snapshot of a context table's nodes that a walk visits (a local record of the walker).
constexpr u32 HEAP_CONTEXT_EFFECTS = 14;

// An effect definition record: what its release reads of it, the extra record at +56.
namespace fxdef_rec {
constexpr Field<u32, 56> extra;
}  // namespace fxdef_rec

// Clears all ktree::size bytes, one word at a time. Zero root, count and deferred fields are what
// the routines below read as an empty tree, so no separate empty marker is needed.
void zero_tree(u32 tree) {
    for (u32 off = 0; off < ktree::size; off += 4) wr32(tree + off, 0u);
}

// Requires s to have its tree set and its owned word zero; a snapshot already begun is left alone.
// Position serves twice: first as the fill cursor while nodes are collected, then, reset to 0, as
// the walk's cursor. An empty table is marked owned as well, but with a null array.
void snapshot_begin(CpuContext& ctx, u32 s) {
    if (get(s, tree_snapshot::owned) != 0) return;
    const u32 table = get(s, tree_snapshot::tree);
    const i32 n = get(table, ktree::count);
    // A negative count is taken as 0, so it cannot turn into a huge unsigned allocation size.
    const u32 count = n > 0 ? (u32)n : 0u;
    set(s, tree_snapshot::position, 0u);
    set(s, tree_snapshot::count, count);
    // Only a non-empty table raises busy_word. The matching registry_walk_end in snapshot_end
    // depends on a non-null array, so an empty snapshot neither opens nor closes a walk.
    if (count != 0) {
        set(table, ktree::busy_word, get(table, ktree::busy_word) + 1);
        set(s, tree_snapshot::array, gcall<entry::cxx_operator_new_array>(ctx, count * 4u));
        if (const u32 root = get(table, ktree::root)) gcall<entry::registry_tree_collect16>(ctx, s, root);
        // Only the slots the fill reached hold nodes; the walk visits no further.
        if (get(s, tree_snapshot::position) < count) set(s, tree_snapshot::count, get(s, tree_snapshot::position));
        set(s, tree_snapshot::position, 0u);
    } else {
        set(s, tree_snapshot::array, 0u);
    }
    set(s, tree_snapshot::owned, 1);
}

// Does its work once per snapshot: afterwards array and owned are 0, so a second call returns at
// the first test. The tree word is kept, as the walk still has to be closed on it.
void snapshot_end(CpuContext& ctx, u32 s) {
    if (get(s, tree_snapshot::owned) == 0 || get(s, tree_snapshot::array) == 0) return;
    gcall<entry::cxx_operator_delete_array>(ctx, get(s, tree_snapshot::array));
    set(s, tree_snapshot::array, 0u);
    set(s, tree_snapshot::count, 0u);
    set(s, tree_snapshot::position, 0u);
    gcall<entry::registry_walk_end>(ctx, get(s, tree_snapshot::tree));
    set(s, tree_snapshot::owned, 0);
}

// Frees what the record holds before the record itself, since the offsets are read from rec. The
// layout depends on kind, so a wrong kind would free unrelated words. Each heap context push has
// its own pop on the same path.
void release_record(CpuContext& ctx, u32 rec, FxKind kind) {
    switch (kind) {
    case FxKind::point:
        gcall<entry::context_id_push>(ctx, HEAP_CONTEXT_EFFECTS);
        gcall<entry::ptr_delete_and_null>(ctx, rec + 136);
        gcall<entry::context_id_pop>(ctx);
        for (const u32 off : {60u, 40u, 20u}) gcall<entry::node_list_free>(ctx, rec + off);
        gcall<entry::vec4_curve_free>(ctx, rec);
        break;
    case FxKind::set:
        for (const u32 off : {140u, 120u, 100u, 80u}) gcall<entry::node_list_free>(ctx, rec + off);
        gcall<entry::vec3_curve_free>(ctx, rec + 60);
        gcall<entry::node_list_free>(ctx, rec + 40);
        gcall<entry::vec3_curve_free>(ctx, rec + 20);
        gcall<entry::node_list_free>(ctx, rec);
        break;
    case FxKind::def:
        gcall<entry::context_id_push>(ctx, HEAP_CONTEXT_EFFECTS);
        gcall<entry::ptr_delete_and_null>(ctx, rec + 4);
        // The extra record is optional. Its own pointer at +4 goes first, then the record, while
        // the outer context is still pushed; the inner push and pop leave that outer one in place.
        if (const u32 extra = get(rec, fxdef_rec::extra)) {
            gcall<entry::context_id_push>(ctx, HEAP_CONTEXT_EFFECTS);
            gcall<entry::ptr_delete_and_null>(ctx, extra + 4);
            gcall<entry::context_id_pop>(ctx);
            gcall<entry::cxx_operator_delete>(ctx, extra);
        }
        gcall<entry::context_id_pop>(ctx);
        gcall<entry::node_list_free>(ctx, rec + 28);
        gcall<entry::vec4_curve_free>(ctx, rec + 8);
        break;
    }
    gcall<entry::cxx_operator_delete>(ctx, rec);
}
}  // namespace

// ---- Shared steps -------------------------------------------------------------------------
void fx_context_table_purge(CpuContext& ctx, u32 table, FxKind kind) {
    {
        GuestFrame frame(ctx, tree_snapshot::size);
        const u32 s = frame.base();
        // The frame's words are cleared before use because snapshot_begin does nothing when owned
        // is non-zero.
        for (u32 off = 0; off < tree_snapshot::size; off += 4) wr32(s + off, 0u);
        set(s, tree_snapshot::tree, table);
        snapshot_begin(ctx, s);
        // With three nodes the array takes 12 bytes and position runs 0, 1, 2. It is advanced
        // before the release, so after the third record it is 3, snapshot_end nulls the array and
        // the loop stops on that test.
        while (get(s, tree_snapshot::array) != 0 && get(s, tree_snapshot::position) < get(s, tree_snapshot::count)) {
            const u32 at = get(s, tree_snapshot::position);
            const u32 node = rd32(get(s, tree_snapshot::array) + 4 * at);
            set(s, tree_snapshot::position, at + 1);
            // A node without a record is skipped. The node itself stays allocated here and is
            // freed with the whole tree after the walk.
            if (const u32 rec = get(node, ktnode4::value)) release_record(ctx, rec, kind);
            if (get(s, tree_snapshot::position) >= get(s, tree_snapshot::count)) snapshot_end(ctx, s);
        }
        // Matters when the count was positive but no node was collected: the loop body is not
        // entered, yet an array exists and busy_word was raised. After a normal walk this call
        // returns at once.
        snapshot_end(ctx, s);
    }
    if (const u32 root = get(table, ktree::root)) gcall<entry::registry_tree_free16>(ctx, table, root);
    if (const u32 arr = get(table, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, arr);
    set(table, ktree::root, 0u);
    set(table, ktree::deferred, 0u);
    set(table, ktree::deferred_count, 0);
    set(table, ktree::count, 0);
}

// Frees nodes and the deferred array but not the records the nodes point to, so a purge has to
// come first where those are owned. After a purge root and deferred are 0 and both frees are
// skipped.
void fx_context_table_destroy(CpuContext& ctx, u32 table) {
    if (const u32 root = get(table, ktree::root)) gcall<entry::registry_tree_free16>(ctx, table, root);
    if (const u32 arr = get(table, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, arr);
    set(table, ktree::deferred_count, 0);
    set(table, ktree::deferred, 0u);
}

void fx_context_tree_free_subtree(CpuContext& ctx, u32 tree, u32 node, FxKind kind) {
    std::vector<u32> order;
    // The order is gathered before anything is released, so no link is read from a node that is
    // already gone, and children come before their parent.
    tree_post_order(node, LINKS_CONTEXT, order);
    for (const u32 n : order) {
        // The context table is embedded in the node at +4, so it must be emptied before
        // tree_release gives up the node.
        fx_context_table_purge(ctx, n + 4, kind);
        fx_context_table_destroy(ctx, n + 4);
        tree_release(ctx, tree, n);
    }
}

void fx_binding_chain_destroy(CpuContext& ctx, u32 b) {
    // Every binding behind `b` goes, the last one first; `b` and its next word stay.
    std::vector<u32> chain;
    // Stops a chain that loops back on itself from being followed without end; the limit is
    // 4194304 steps.
    LoopBound bound("binding chain", 1u << 22);
    for (u32 n = get(b, binding::next); n != 0; n = get(n, binding::next)) {
        bound.step();
        chain.push_back(n);
    }
    // For b followed by x, y and z, the deletes run z, y, x. The addresses were collected
    // beforehand because each next word lies inside a binding being deleted.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) gcall<entry::cxx_operator_delete>(ctx, *it);
}

// ---- Entries ------------------------------------------------------------------------------
GUEST_COPIES(context_table_find, 0x08BC5D70, 0x08BC5CD0, 0x08BC5C30) {
    // Only the low byte of a2 is the flag, so 0x100 counts as false. The result is the table
    // inside the node, and a miss is tested separately so that it gives 0 and not 4.
    const u32 n = tree_find(ctx.a0(), ctx.a1(), LINKS_CONTEXT, (ctx.a2() & 0xFF) != 0);
    ctx.v0() = n != 0 ? n + 4 : 0u;
}

GUEST_COPIES(binding_tree_find, 0x08BC5F00, 0x08BC5E88, 0x08BC5E10) {
    const u32 n = tree_find(ctx.a0(), ctx.a1(), LINKS_BINDING, (ctx.a2() & 0xFF) != 0);
    ctx.v0() = n != 0 ? n + 4 : 0u;
}

GUEST_COPIES(binding_tree_unlink, 0x08BC5B48, 0x08BC59E8, 0x08BC5888) {
    ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), LINKS_BINDING);
}

GUEST_COPIES(context_table_snapshot_begin, 0x08BC3184, 0x08BC32A0, 0x08BC33BC) { snapshot_begin(ctx, ctx.a0()); }

GUEST_COPIES(context_table_init, 0x08BC5DE8, 0x08BC5D48, 0x08BC5CA8) { zero_tree(ctx.a0()); }

GUEST_COPIES(keyed_tree_init, 0x08BC23A4, 0x08BC23CC, 0x08BC23F4) { zero_tree(ctx.a0()); }

GUEST_FUNCTION(context_table_purge_pt, 0x08BC2B70) { fx_context_table_purge(ctx, ctx.a0(), FxKind::point); }
GUEST_FUNCTION(context_table_purge_st, 0x08BC2D4C) { fx_context_table_purge(ctx, ctx.a0(), FxKind::set); }
GUEST_FUNCTION(context_table_purge_et, 0x08BC2F30) { fx_context_table_purge(ctx, ctx.a0(), FxKind::def); }

GUEST_FUNCTION(context_tree_free_subtree_pt, 0x08BC25C0) {
    fx_context_tree_free_subtree(ctx, ctx.a0(), ctx.a1(), FxKind::point);
}
GUEST_FUNCTION(context_tree_free_subtree_st, 0x08BC26E8) {
    fx_context_tree_free_subtree(ctx, ctx.a0(), ctx.a1(), FxKind::set);
}
GUEST_FUNCTION(context_tree_free_subtree_et, 0x08BC2810) {
    fx_context_tree_free_subtree(ctx, ctx.a0(), ctx.a1(), FxKind::def);
}

GUEST_COPIES(binding_tree_free_subtree, 0x08BC2938, 0x08BC29E0, 0x08BC2A88) {
    const u32 tree = ctx.a0();
    std::vector<u32> order;
    tree_post_order(ctx.a1(), LINKS_BINDING, order);
    for (const u32 n : order) {
        // The first binding is part of the node at +4 and goes with it; only the bindings chained
        // behind it need deleting on their own.
        fx_binding_chain_destroy(ctx, n + 4);
        tree_release(ctx, tree, n);
    }
}

GUEST_COPIES(registry_binding_destroy, 0x08BC2B30, 0x08BC2D0C, 0x08BC2EF0) { fx_binding_chain_destroy(ctx, ctx.a0()); }

// Copies resource and context but not next, so dst keeps its own place in a chain. The result in
// v0 is the copied context, not dst.
GUEST_COPIES(registry_binding_copy_pair, 0x08BC5AD0, 0x08BC5970, 0x08BC5810) {
    const u32 dst = ctx.a0(), src = ctx.a1();
    set(dst, binding::resource, get(src, binding::resource));
    set(dst, binding::context, get(src, binding::context));
    ctx.v0() = get(src, binding::context);
}
