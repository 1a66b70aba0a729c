// The list's two command trees, by template child id: the content command and the visibility
// command of each child of the row template, each a console command binding (command text and
// argument text). The trees are the engine's keyed trees with 36-byte nodes (key, binding, left,
// right), written on the shared tree helpers as the other node sizes are.
//
// No entry is known for any of these routines: they are reached only from the list and its rows.
#include "game/ui/controls/list/ui_list.h"
#include "game/libcxx/cxx_new.h"
#include "game/ui/controls/list/entries.h"
#include "runtime/core/log.h"

namespace {
namespace bn = binding_node;
constexpr u32 LEFT = bn::LEFT, RIGHT = bn::LEFT + 4;

u32 value_of(u32 node) { return node != 0 ? node + bn::value : 0u; }

// Both texts of a binding freed (its argument first), each only when there is one.
void binding_free(CpuContext& ctx, u32 b) {
    ui_widgets::padded_free(ctx, b + ui_command::argument);
    ui_widgets::padded_free(ctx, b + ui_command::command);
}

// The node's texts, then the node through the tree's release hook (or operator delete).
void node_free(CpuContext& ctx, u32 tree, u32 node) {
    binding_free(ctx, node + bn::value);
    tree_release(ctx, tree, node);
}

u32 list_tree(u32 list, bool content) { return list + (content ? ui_list::content_commands : ui_list::visibility_commands); }
}  // namespace

// ---- The tree family ---------------------------------------------------------------------------
// a0 tree, a1 key, a2 search the parent trees on a miss (low byte): v0 the binding, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(keyed_tree_find_v24) {
    ctx.v0() = value_of(tree_find(ctx.a0(), ctx.a1(), LEFT, (ctx.a2() & 0xFFu) != 0));
}

// a0 tree, a1 key: v0 the new, empty binding; 0 while the tree is walked or locked, when the key
// is there already (the existing entry is not handed out) or when no node could be had.
GUEST_FUNCTION_ENTRY_UNKNOWN(keyed_tree_insert_v24) {
    const u32 tree = ctx.a0(), key = ctx.a1();
    if (tree_busy(tree)) return void(ctx.v0() = 0);
    ctx.v0() = value_of(tree_add(ctx, tree, key, bn::size, LEFT));
}

// a0 tree, a1 key: v0 the node taken out (its links cleared), or 0. The parity of the count picks
// which child of a node with two moves up, so repeated removals do not lengthen one side.
GUEST_FUNCTION_ENTRY_UNKNOWN(keyed_tree_unlink_v24) { ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), LEFT); }

// a0 tree, a1 key: v0 1 when removed, or queued while the tree is walked or locked; 0 when the key
// is not there. The queue grows as it fills, whatever the tree held when it was first made.
GUEST_FUNCTION_ENTRY_UNKNOWN(keyed_tree_remove_v24) {
    const u32 tree = ctx.a0(), key = ctx.a1();
    if (tree_busy(tree)) {
        tree_defer(ctx, tree, key, LEFT);
        return void(ctx.v0() = 1);
    }
    const u32 node = gcall<entry::keyed_tree_unlink_v24>(ctx, tree, key);
    if (node == 0) return void(ctx.v0() = 0);
    node_free(ctx, tree, node);
    ctx.v0() = 1;
}

// a0 tree, a1 old key, a2 new key: v0 1 when the node now stands under the new key, with its
// binding and the tree's count unchanged. Refused while walked or locked, when the new key is
// found (in the parent trees too) or the old one is not.
GUEST_FUNCTION_ENTRY_UNKNOWN(keyed_tree_rekey_v24) {
    const u32 tree = ctx.a0(), from = ctx.a1(), to = ctx.a2();
    ctx.v0() = 0;
    if (tree_busy(tree) || tree_find(tree, to, LEFT, true) != 0) return;
    const u32 node = gcall<entry::keyed_tree_unlink_v24>(ctx, tree, from);
    if (node == 0) return;
    wr32(node, to);
    LoopBound bound("list binding re-key", 1u << 20);
    u32 link = ktree::root.at(tree);
    for (u32 n = rd32(link); n != 0; n = rd32(link)) {
        bound.step();
        link = n + (rd32(n) >= to ? LEFT : RIGHT);
    }
    wr32(link, node);
    set(tree, ktree::count, get(tree, ktree::count) + 1);
    ctx.v0() = 1;
}

// a0 tree, a1 node: the subtree at the node freed, children before parents.
GUEST_FUNCTION_ENTRY_UNKNOWN(keyed_tree_free_nodes_v24) {
    const u32 tree = ctx.a0();
    std::vector<u32> nodes;
    tree_post_order(ctx.a1(), LEFT, nodes);
    for (u32 node : nodes) node_free(ctx, tree, node);
}

// ---- The list's two trees ------------------------------------------------------------------------
// a0 list, a1 child id: v0 the child's content binding, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_binding_a_find) {
    ctx.v0() = gcall<entry::keyed_tree_find_v24>(ctx, list_tree(ctx.a0(), true), ctx.a1(), 1u);
}
// a0 list, a1 child id: v0 a new, empty content binding, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_binding_a_insert) {
    ctx.v0() = gcall<entry::keyed_tree_insert_v24>(ctx, list_tree(ctx.a0(), true), ctx.a1());
}
// a0 list, a1 child id: v0 as the tree's removal answers.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_binding_a_remove) {
    ctx.v0() = gcall<entry::keyed_tree_remove_v24>(ctx, list_tree(ctx.a0(), true), ctx.a1());
}
// a0 list, a1 old id, a2 new id: v0 as the tree's re-key answers.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_binding_a_rekey) {
    ctx.v0() = gcall<entry::keyed_tree_rekey_v24>(ctx, list_tree(ctx.a0(), true), ctx.a1(), ctx.a2());
}
// The same four on the visibility tree.
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_binding_b_find) {
    ctx.v0() = gcall<entry::keyed_tree_find_v24>(ctx, list_tree(ctx.a0(), false), ctx.a1(), 1u);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_binding_b_insert) {
    ctx.v0() = gcall<entry::keyed_tree_insert_v24>(ctx, list_tree(ctx.a0(), false), ctx.a1());
}
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_binding_b_remove) {
    ctx.v0() = gcall<entry::keyed_tree_remove_v24>(ctx, list_tree(ctx.a0(), false), ctx.a1());
}
GUEST_FUNCTION_ENTRY_UNKNOWN(ui_list_binding_b_rekey) {
    ctx.v0() = gcall<entry::keyed_tree_rekey_v24>(ctx, list_tree(ctx.a0(), false), ctx.a1(), ctx.a2());
}
