// The id-keyed trees of the widget system: lookups that may go on into a parent tree, removal of
// one node (which parity of the node count decides the shape of), and the post-order walks that
// visit or free a subtree. The widget classes' tables keep one word beside each key, the UI id
// map two, so the routines that reach a node's links come once per node shape.
#include "game/engine/keyed_tree.h"
#include "game/ui/widgets/widget_anim.h"

namespace {
constexpr u32 LINKS_PAIR = 12;  // key, two words, left, right (20-byte nodes)
constexpr u32 VALUE = 4;        // a node's value follows its key

// The address of the value under `key`, or 0; with `fall_back`, a miss goes on in the parent tree.
u32 find_value(u32 tree, u32 key, u32 left, bool fall_back) {
    const u32 node = tree_find(tree, key, left, fall_back);
    return node != 0 ? node + VALUE : 0u;
}
void destroy_below(CpuContext& ctx, u32 tree, u32 node, u32 left) {
    std::vector<u32> order;
    tree_post_order(node, left, order);
    for (u32 n : order) tree_release(ctx, tree, n);
}
}  // namespace

// a0 tree, a1 key, a2 fall back (its low byte): v0 the address of the word kept under the key
// (one-word nodes), or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(id_tree_find) { ctx.v0() = find_value(ctx.a0(), ctx.a1(), LINKS_V4, (ctx.a2() & 0xFF) != 0); }
// The same for the two-word nodes.
GUEST_FUNCTION_ENTRY_UNKNOWN(id_tree_find_pair) { ctx.v0() = find_value(ctx.a0(), ctx.a1(), LINKS_PAIR, (ctx.a2() & 0xFF) != 0); }

// a0 tree, a1 key: v0 the node taken out of the tree (its links cleared, not freed), or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(id_tree_erase) { ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), LINKS_V4); }
GUEST_FUNCTION_ENTRY_UNKNOWN(id_tree_erase_pair) { ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), LINKS_PAIR); }

// a0 tree, a1 node, a2 function: the function is called with (key, address of the value) for
// each node of the subtree, children before their node, the left before the right.
GUEST_FUNCTION_ENTRY_UNKNOWN(id_tree_visit) {
    const u32 fn = ctx.a2();
    std::vector<u32> order;
    tree_post_order(ctx.a1(), LINKS_V4, order);
    for (u32 n : order) gcall_addr(ctx, fn, rd32(n), n + VALUE);
}

// a0 tree, a1 node: every node of the subtree freed, children first, through the tree's own
// release function or the ordinary delete.
GUEST_FUNCTION_ENTRY_UNKNOWN(id_tree_destroy) { destroy_below(ctx, ctx.a0(), ctx.a1(), LINKS_V4); }
GUEST_FUNCTION_ENTRY_UNKNOWN(id_tree_destroy_pair) { destroy_below(ctx, ctx.a0(), ctx.a1(), LINKS_PAIR); }
