// Effect batch list: an owner object keeps one strip batch per effect definition of the global
// definition set, creates the missing ones on a sync and draws them all in one see-through pass.
// The set is a keyed tree walked through a snapshot; removals asked for during a walk wait until
// the last walk ends.
#include "game/toolkit/toolkit.h"
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/entries.h"
#include "game/render/device.h"
#include "game/render/entries.h"
#include "game/sdk/entries.h"
#include "game/sdk/gelib.h"
#include "game/text/entries.h"

namespace {
namespace fxowner {
constexpr Field<u32, 4> head;
}
namespace fxbatch {
constexpr Field<u32, 4> next;
constexpr Field<u32, 8> key;
constexpr u32 size = 0xA01C;
}  // namespace fxbatch
// Set nodes: the definition from +4, its key at +32, children at +40 and +44.
namespace fxnode {
constexpr u32 definition = 4;
constexpr Field<u32, 32> key;
constexpr u32 left = 40;
constexpr Field<u32, 44> right;
}  // namespace fxnode
// The walk snapshot kept on the stack during a sync.
namespace fxsnap {
constexpr Field<u32, 0> set;
constexpr Field<u32, 4> array;
constexpr Field<u32, 8> capacity;
constexpr Field<u32, 12> count;
constexpr Field<u8, 16> owns;
constexpr u32 size = 20;
static_assert(fields_fit(size, set, array, capacity, count, owns));
}  // namespace fxsnap

// Definitions a set can hold; a larger node count is a damaged record and is not walked.
constexpr u32 MAX_SET_NODES = 0x10000;
// Batches an owner can carry before its list is taken as damaged (a loop in the links).
constexpr u32 MAX_BATCHES = 0x100000;
constexpr i32 EFFECT_DEPTH_OFFSET = -10;

void append(u32 snap, u32 node) {
    const u32 n = get(snap, fxsnap::count);
    if (n >= get(snap, fxsnap::capacity)) return;
    wr32(get(snap, fxsnap::array) + 4 * n, node);
    set(snap, fxsnap::count, n + 1);
}

bool has_batch(u32 owner, u32 key) {
    LoopBound bound("effect batch list", MAX_BATCHES);
    for (u32 b = get(owner, fxowner::head); b != 0; b = get(b, fxbatch::next)) {
        bound.step();
        if (get(b, fxbatch::key) == key) return true;
    }
    return false;
}
}  // namespace

void depth_offset_set_cached(CpuContext& ctx, i32 v) {
    if (entry::depth_offset_cache.get() == v) return;
    entry::depth_offset_cache.set(v);
    gcall<entry::gelib_depth_offset>(ctx, static_cast<u32>(v));
}

// a0 snapshot, a1 subtree: its nodes in key order, as many as the snapshot still has room for.
GUEST_FUNCTION(fx_set_collect, 0x08BFBBA0) {
    const u32 snap = ctx.a0();
    std::vector<u32> nodes;
    tree_in_order(ctx.a1(), fxnode::left, nodes);
    for (u32 n : nodes) append(snap, n);
}

// a0 set: the removals that waited (kept by tree key) are carried out, each node freed by the
// set's hook.
GUEST_FUNCTION(fx_set_flush_removals, 0x08BFBC4C) {
    const u32 s = ctx.a0();
    const u32 pending = get(s, ktree::deferred);
    const i32 n = get(s, ktree::deferred_count);
    for (i32 i = 0; pending != 0 && i < n; ++i) {
        const u32 node = gcall<entry::keyed_tree_detach_v36>(ctx, s, rd32(pending + 4 * static_cast<u32>(i)));
        if (node == 0) continue;
        if (const u32 hook = get(s, ktree::release_fn)) gcall_addr(ctx, hook, node);
        else gcall<entry::cxx_operator_delete>(ctx, node);
    }
    if (pending != 0) gcall<entry::cxx_operator_delete_array>(ctx, pending);
    set(s, ktree::deferred_count, 0);
    set(s, ktree::deferred, 0u);
}

// a0 set: one walk fewer; the last one lets the waiting removals happen.
GUEST_FUNCTION(fx_set_walk_end, 0x08BFBC14) {
    const u32 s = ctx.a0();
    const i32 walks = static_cast<i32>(get(s, ktree::busy_word));
    if (walks <= 0) return;
    set(s, ktree::busy_word, static_cast<u32>(walks - 1));
    if (walks == 1) gcall<entry::fx_set_flush_removals>(ctx, s);
}

// a0 owner: every definition of the set gets a batch, new ones at the head of the list.
GUEST_FUNCTION(fx_batch_list_sync, 0x08B5D048) {
    const u32 owner = ctx.a0(), s = entry::fx_definition_set;
    const i32 nodes = get(s, ktree::count);
    if (nodes <= 0) return;
    if (static_cast<u32>(nodes) > MAX_SET_NODES) return;
    set(s, ktree::busy_word, get(s, ktree::busy_word) + 1);
    GuestFrame frame(ctx, fxsnap::size);
    const u32 snap = frame.at(0);
    set(snap, fxsnap::set, s);
    set(snap, fxsnap::array, gcall<entry::cxx_operator_new_array>(ctx, 4 * static_cast<u32>(nodes)));
    set(snap, fxsnap::capacity, static_cast<u32>(nodes));
    set(snap, fxsnap::count, 0u);
    set(snap, fxsnap::owns, u8{1});
    if (const u32 root = get(s, ktree::root)) {
        gcall<entry::fx_set_collect>(ctx, snap, rd32(root + fxnode::left));
        append(snap, root);
        gcall<entry::fx_set_collect>(ctx, snap, get(root, fxnode::right));
    }
    const u32 arr = get(snap, fxsnap::array), taken = get(snap, fxsnap::count);
    for (u32 i = 0; i < taken; ++i) {
        const u32 node = rd32(arr + 4 * i);
        if (has_batch(owner, get(node, fxnode::key))) continue;
        const u32 batch = gcall<entry::cxx_operator_new>(ctx, fxbatch::size);
        gcall<entry::strip_batch_init>(ctx, batch, node + fxnode::definition);
        set(batch, fxbatch::next, get(owner, fxowner::head));
        set(owner, fxowner::head, batch);
    }
    gcall<entry::cxx_operator_delete_array>(ctx, arr);
    gcall<entry::fx_set_walk_end>(ctx, s);
}

// a0 owner: all batches with depth test on, depth writes off and an identity model matrix.
GUEST_FUNCTION(fx_batch_list_draw, 0x08B5D2DC) {
    const u32 owner = ctx.a0(), block = entry::render_state_block;
    const u32 head = get(owner, fxowner::head);
    if (head != 0) {
        gcall<entry::gfx_fog_disable>(ctx);
        depth_offset_set_cached(ctx, EFFECT_DEPTH_OFFSET);
        if (get(block, rsb::depth_test) != 1) gcall<entry::gfx_set_depth_test>(ctx, block, 1u);
        if (get(block, rsb::depth_write) != 0) gcall<entry::gfx_set_depth_write>(ctx, block, 0u);
        if (get(block, rsb::cull_mode) != 2) gcall<entry::gfx_set_cull_mode>(ctx, block, 2u);
        if (get(block, rsb::draw_mode) != 1) gcall<entry::gfx_set_draw_mode>(ctx, block, 1u);
        gcall<entry::gfx_set_fragment_double>(ctx, 0u);
        gcall<entry::gfx_set_lighting>(ctx, 0u);
        gcall<entry::gfx_set_render_mode>(ctx, 1u, 0xFFFFFFFFu);
        gcall<entry::matlib_matrix_mode>(ctx, mat_mode::MODEL);
        gcall<entry::matlib_push>(ctx);
        gcall<entry::matlib_load_identity>(ctx);
        gcall<entry::strip_batch_draw_list>(ctx, head);
        gcall<entry::matlib_pop>(ctx);
        depth_offset_set_cached(ctx, 0);
    }
    gcall<entry::gfx_fog_enable>(ctx);
}
