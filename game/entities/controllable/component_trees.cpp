// The keyed trees of 16-byte nodes (key, one word, left, right) that the component holder keeps
// its components in: insert, unlink, the children-first walks, and the removals that waited while
// a tree was walked. Lookup and freeing a subtree are the engine's copies of the same routines.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/controllable/action_component.h"
#include "game/entities/controllable/component_trees.h"
#include "game/entities/controllable/entries.h"
#include <optional>
#include "game/toolkit/scratch.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 NODE_SIZE = 16;
constexpr u32 VALUE = 4;
// No tree chain of a real run is near this long; a parent chain that loops ends here.
constexpr u32 PARENT_CHAIN_LIMIT = 1u << 16;

constexpr u32 LEFT = LINKS_V4, RIGHT = LINKS_V4 + 4;
constexpr u32 SHORT_STACK = 48;      // deep enough for every tree the holder keeps
constexpr u32 WALK_LIMIT = 1u << 22;  // no real tree has this many nodes: a cycle ends here

// The pending nodes of a walk: a short host array, moved to a kept list should a tree be deeper.
class WalkStack {
public:
    void push(u32 n) {
        if (big_) return (*big_)->push_back(n);
        if (size_ < SHORT_STACK) {
            small_[size_++] = n;
            return;
        }
        big_.emplace();
        (*big_)->assign(small_, small_ + size_);
        (*big_)->push_back(n);
    }
    u32 top() { return big_ ? (*big_)->back() : small_[size_ - 1]; }
    void pop() {
        if (big_)
            (*big_)->pop_back();
        else
            --size_;
    }
    bool empty() { return big_ ? (*big_)->empty() : size_ == 0; }

private:
    u32 small_[SHORT_STACK];
    u32 size_ = 0;
    std::optional<ScratchList<u32>> big_;
};

// Calls `visit(n)` for the nodes of the subtree at `node` children first (left, right, node)
// while it answers true. The links are read as the walk goes, as the game's recursive walk does.
template <typename V>
void for_each_post_order(u32 node, V visit, u32 limit = WALK_LIMIT) {
    WalkStack stack;
    u32 last = 0;
    LoopBound bound("keyed tree walk", limit);
    while (node != 0 || !stack.empty()) {
        bound.step();
        if (node != 0) {
            stack.push(node);
            node = rd32(node + LEFT);
            continue;
        }
        const u32 top = stack.top();
        const u32 right = rd32(top + RIGHT);
        if (right != 0 && right != last) {
            node = right;
            continue;
        }
        stack.pop();
        last = top;
        if (!visit(top)) return;
    }
}

void walk_every(CpuContext& ctx, u32 node, u32 fn) {
    for_each_post_order(node, [&](u32 n) {
        gcall_addr(ctx, fn, rd32(n), n + VALUE);
        return true;
    });
}
}  // namespace

// a0 tree, a1 key: v0 the new node's value word, or 0 while the tree is walked or locked, for a
// key already in it (its parents are not asked) and when the allocation routine gives nothing.
GUEST_FUNCTION(keyed_tree_insert_e, 0x08BDF53C) {
    const u32 tree = ctx.a0();
    if (tree_busy(tree)) return void(ctx.v0() = 0);
    const u32 node = tree_add(ctx, tree, ctx.a1(), NODE_SIZE, LINKS_V4);
    ctx.v0() = node == 0 ? 0u : node + VALUE;
}

// a0 tree, a1 key: v0 the unlinked node (not freed, links cleared) or 0.
GUEST_FUNCTION(keyed_tree_unlink, 0x08BDF098) { ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), LINKS_V4); }

// a0 tree (unused), a1 subtree, a2 routine (key, value address): children first.
GUEST_FUNCTION(keyed_tree_walk_nodes_e, 0x08BDF2E4) { walk_every(ctx, ctx.a1(), ctx.a2()); }

// a0 tree, a1 subtree, a2 routine (key, value address, user), a3 user: v0 0 as soon as the
// routine answers 0 (nothing further is visited), else the last answer (0 for an empty subtree).
GUEST_FUNCTION(keyed_tree_walk_until, 0x08BDF41C) {
    const u32 fn = ctx.a2(), user = ctx.a3();
    u32 last = 0;
    for_each_post_order(ctx.a1(), [&](u32 n) {
        last = gcall_addr(ctx, fn, rd32(n), n + VALUE, user);
        return last != 0;
    });
    ctx.v0() = last;
}

// a0 tree: every key waiting for removal is unlinked and its node freed, then the list goes.
GUEST_FUNCTION(keyed_tree_purge_deferred, 0x08BDF368) { keyed_tree_apply_deferred(ctx, ctx.a0(), LINKS_V4, nullptr); }

// a0 tree, a1 routine (key, value address), a2 follow the parent chain (u8). Each tree is held
// busy while its nodes are visited, and its waiting removals are done before the next one.
GUEST_FUNCTION(keyed_tree_walk_b, 0x08BDF20C) {
    const u32 fn = ctx.a1();
    const bool follow = (ctx.a2() & 0xFF) != 0;
    LoopBound bound("keyed tree parent chain", PARENT_CHAIN_LIMIT);
    ScratchList<u32> held;  // the trees marked busy, cleared again once the walk is done
    for (u32 tree = ctx.a0(); tree != 0; tree = follow ? get(tree, ktree::parent) : 0u) {
        bound.step();
        set(tree, ktree::busy_flag, u8{1});
        held->push_back(tree);
        if (const u32 root = get(tree, ktree::root)) walk_every(ctx, root, fn);
        gcall<entry::keyed_tree_purge_deferred>(ctx, tree);
    }
    for (auto it = held->rbegin(); it != held->rend(); ++it) set(*it, ktree::busy_flag, u8{0});
}

u32 component_tree_first_starter(CpuContext& ctx, u32 node, u32 nodes) {
    u32 found = 0;
    // A node takes at most three steps of the walk: its push, the turn to its right child, its visit.
    const u32 limit = nodes == 0 || nodes >= WALK_LIMIT / 3 ? WALK_LIMIT : 3 * nodes;
    for_each_post_order(
        node,
        [&](u32 n) {
            const u32 comp = get(n, ktnode4::value);
            if (comp != 0 && (gcall_virtual(ctx, comp, action_comp::vslot::wants_start) & 0xFF) != 0) found = comp;
            return found == 0;
        },
        limit);
    return found;
}
