// The sorted draw list: a search tree ordered by a comparison routine that the effect objects
// fill with items to draw in order. Removals asked for while a walk runs wait in an array until
// the last walk ends.
#include <vector>
#include "game/effects/effects.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/fixed_pool.h"
#include "game/toolkit/scratch.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 STEP_LIMIT = 1u << 22;

u32 find_link(CpuContext& ctx, u32 list, u32 key_object) {
    LoopBound bound("sorted draw list search", STEP_LIMIT);
    u32 link = sdl::root.at(list);
    for (u32 node = rd32(link); node != 0; node = rd32(link)) {
        bound.step();
        const i32 c = (i32)gcall_addr(ctx, get(list, sdl::compare), key_object, node);
        if (c == 0) break;
        link = node + (c < 0 ? sdl::LEFT : sdl::RIGHT);
    }
    return link;
}

u32 remove_node(CpuContext& ctx, u32 list, u32 key_object) {
    if (get(list, sdl::root) == 0) return 0;
    const u32 link = find_link(ctx, list, key_object);
    const u32 node = rd32(link);
    if (node == 0) return 0;
    const u32 l = rd32(node + sdl::LEFT), r = rd32(node + sdl::RIGHT);
    if (l != 0 && r != 0) {
        const bool odd = (get(list, sdl::count) & 1u) != 0;
        const u32 aside = odd ? r : l;
        wr32(link, odd ? l : r);
        wr32(node + sdl::LEFT, 0u);
        wr32(node + sdl::RIGHT, 0u);
        // The set-aside subtree's root orders like one of its own items: it goes to the empty
        // link where it belongs. Should the routine call it equal to a node on the way, it goes
        // below that node's free side instead of over it, so no subtree is lost.
        u32 at = find_link(ctx, list, aside);
        LoopBound bound("sorted draw list re-hang", STEP_LIMIT);
        while (rd32(at) != 0) {
            bound.step();
            const u32 n = rd32(at);
            at = n + (rd32(n + sdl::LEFT) == 0 ? sdl::LEFT : sdl::RIGHT);
        }
        wr32(at, aside);
    } else if (l != 0) {
        wr32(link, l);
        wr32(node + sdl::LEFT, 0u);
    } else {
        wr32(link, r);
        wr32(node + sdl::RIGHT, 0u);
    }
    set(list, sdl::count, get(list, sdl::count) - 1);
    return node;
}

void free_children(CpuContext& ctx, u32 node) {
    for (const u32 off : {sdl::LEFT, sdl::RIGHT}) {
        const u32 child = rd32(node + off);
        if (child == 0) continue;
        ScratchList<u32> order;
        tree_post_order(child, sdl::LEFT, *order);
        for (const u32 n : *order) gcall<entry::cxx_operator_delete>(ctx, n);
    }
}

void purge(CpuContext& ctx, u32 list) {
    const u32 arr = get(list, sdl::removals);
    if (arr == 0) return;
    for (u32 i = 0; i < get(list, sdl::removal_count); ++i) {
        if (const u32 n = remove_node(ctx, list, arr + 4 * i)) {
            free_children(ctx, n);
            gcall<entry::cxx_operator_delete>(ctx, n);
        }
    }
    gcall<entry::cxx_operator_delete_array>(ctx, arr);
    set(list, sdl::removal_count, 0u);
    set(list, sdl::removals, 0u);
}
}  // namespace

GUEST_FUNCTION(sorted_tree_find_link, 0x08BC1724) { ctx.v0() = find_link(ctx, ctx.a0(), ctx.a1()); }

GUEST_FUNCTION(sorted_tree_remove, 0x08BC15E8) { ctx.v0() = remove_node(ctx, ctx.a0(), ctx.a1()); }

GUEST_FUNCTION(sorted_tree_free_children, 0x08BC16B4) { free_children(ctx, ctx.a0()); }

// a0 output {+4 array, +12 count}, a1 node: the subtree's nodes appended in order.
GUEST_FUNCTION(sorted_tree_flatten, 0x08BC17A0) {
    const u32 out = ctx.a0();
    ScratchList<u32> nodes;
    tree_in_order(ctx.a1(), sdl::LEFT, *nodes);
    const u32 arr = get(out, sdl_flat::array);
    u32 count = get(out, sdl_flat::count);
    for (const u32 n : *nodes) wr32(arr + 4 * count++, n);
    set(out, sdl_flat::count, count);
}

GUEST_FUNCTION(sorted_list_release, 0x08BC1814) {
    const u32 list = ctx.a0();
    const u32 walks = get(list, sdl::walks);
    if (walks == 0) return;
    set(list, sdl::walks, walks - 1);
    if (walks == 1) purge(ctx, list);
}

GUEST_FUNCTION(sorted_list_purge, 0x08BC184C) { purge(ctx, ctx.a0()); }

void sorted_draw_list_teardown(CpuContext& ctx, u32 list) {
    if (const u32 chunk = get(list, sdl::pool_first)) {
        if (const u32 storage = get(chunk, fchunk::area)) gcall<entry::cxx_operator_delete_array>(ctx, storage);
        if (const u32 next = get(chunk, fchunk::next)) {
            gcall<entry::pool_release_all>(ctx, next);
            gcall<entry::cxx_operator_delete>(ctx, next);
        }
        gcall<entry::cxx_operator_delete>(ctx, chunk);
    }
    if (get(list, sdl::walks) != 0) return;
    if (const u32 root = get(list, sdl::root)) {
        free_children(ctx, root);
        gcall<entry::cxx_operator_delete>(ctx, root);
    }
    if (const u32 arr = get(list, sdl::removals)) gcall<entry::cxx_operator_delete_array>(ctx, arr);
    set(list, sdl::removal_count, 0u);
    set(list, sdl::root, 0u);
    set(list, sdl::removals, 0u);
}
