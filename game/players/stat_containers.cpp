// A file whose only content is ten colours and two containers that start empty: a binary tree
// and a singly linked list. The colours are made at start-up from the game's channel bytes and
// scale. Nothing fills the containers; the shutdown still frees whatever they hold, node by node,
// through each container's own free routine when it has one.
#include "game/toolkit/toolkit.h"
#include "game/toolkit/scratch.h"
#include "game/libcxx/entries.h"
#include "game/players/entries.h"

namespace {
namespace tree {
constexpr Field<u32, 0> root;
constexpr Field<u32, 4> count;
constexpr Field<u8, 8> flag;
constexpr Field<float, 12> load;
constexpr Field<u32, 16> array;
constexpr Field<u32, 20> array_size;
constexpr Field<u32, 24> word_a;
constexpr Field<u32, 28> word_b;
constexpr Field<u32, 32> free_hook;
constexpr u32 size = 36;
static_assert(fields_fit(size, root, count, flag, load, array, array_size, word_a, word_b, free_hook));
}  // namespace tree

namespace tnode {
constexpr Field<u32, 8> left;
constexpr Field<u32, 12> right;
}  // namespace tnode

namespace list {
constexpr Field<u32, 0> head;
constexpr Field<u32, 4> tail;
constexpr Field<u32, 8> word;
constexpr Field<u32, 12> free_hook;
constexpr Field<u32, 16> count;
constexpr u32 size = 20;
static_assert(fields_fit(size, head, tail, word, free_hook, count));
}  // namespace list

// Each colour: red, green, blue and alpha as floats.
constexpr u32 COLOURS = 10, CHANNELS = 4, COLOUR_BYTES = 16;
constexpr u32 CHANNEL_BITS = 8, CHANNEL_MASK = 0xFF;

constexpr u32 LNODE_NEXT = 8;
// Far more nodes than guest memory could hold: a link loop ends the run instead of spinning.
constexpr u32 MAX_NODES = 1u << 24;

void free_node(CpuContext& ctx, u32 hook, u32 node) {
    if (hook != 0) gcall_addr(ctx, hook, node);
    else gcall<entry::cxx_operator_delete>(ctx, node);
}

// Frees `node` and everything under it, each node after its children.
void free_subtree(CpuContext& ctx, u32 container, u32 node) {
    ScratchList<u32> order;
    ScratchList<u32> pending;
    pending->push_back(node);
    LoopBound bound("tree nodes", MAX_NODES);
    while (!pending->empty()) {
        bound.step();
        const u32 n = pending->back();
        pending->pop_back();
        order->push_back(n);
        if (const u32 l = get(n, tnode::left)) pending->push_back(l);
        if (const u32 r = get(n, tnode::right)) pending->push_back(r);
    }
    // A node always comes before its children in `order`, so the reverse frees children first.
    const u32 hook = get(container, tree::free_hook);
    for (auto it = order->rbegin(); it != order->rend(); ++it) free_node(ctx, hook, *it);
}

void free_list(CpuContext& ctx, u32 l) {
    LoopBound bound("list nodes", MAX_NODES);
    for (u32 n = get(l, list::head); n != 0;) {
        bound.step();
        const u32 next = rd32(n + LNODE_NEXT);
        free_node(ctx, get(l, list::free_hook), n);
        n = next;
    }
    set(l, list::head, 0u);
    set(l, list::tail, 0u);
    set(l, list::count, 0u);
}

void free_tree(CpuContext& ctx, u32 t) {
    if (const u32 root = get(t, tree::root)) free_subtree(ctx, t, root);
    gcall<entry::cxx_operator_delete_array>(ctx, get(t, tree::array));
    set(t, tree::array, 0u);
    set(t, tree::array_size, 0u);
}
}  // namespace

// a0 tree container, a1 node: frees the node's subtree.
GUEST_REGION(tree_destroy, 0x08BD234C, 0x08BD2374, 0x08BD2384, 0x08BD2398) {
    using L = tree_destroy_label;
    switch (const L at = GUEST_LABEL(tree_destroy)) {
    case L::at_08BD234C:
        if (ctx.a1() != 0) free_subtree(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08BD2374:  // mid-body points whose register contents are not described
    case L::at_08BD2384:
    case L::at_08BD2398:
        label_fatal(ctx, at);
    }
}

// a0 tree node: v0 = its right child.
GUEST_FUNCTION(tree_node_right, 0x08BD23D8) { ctx.v0() = get(ctx.a0(), tnode::right); }

GUEST_STATIC_INIT(container_file_statics, 0x089F5380, 0x089F56D4, 0x089F56F4, 0x089F55E4, 0x089F5628, 0x089F5634, 0x089F5648, 0x089F5654) {
    const u32 t = entry::stat_tree_container, l = entry::stat_list_container;
    if (construct) {
        // The game's bytes of each colour, red in the low byte.
        const GuestVar<u32>* const bytes[COLOURS] = {
            &entry::stat_container_colour_0, &entry::stat_container_colour_1, &entry::stat_container_colour_2,
            &entry::stat_container_colour_3, &entry::stat_container_colour_4, &entry::stat_container_colour_5,
            &entry::stat_container_colour_6, &entry::stat_container_colour_7, &entry::stat_container_colour_8,
            &entry::stat_container_colour_9,
        };
        const float k = entry::stat_container_colour_scale.get();
        for (u32 i = 0; i < COLOURS; ++i) {
            const u32 rgba = bytes[i]->get();
            for (u32 ch = 0; ch < CHANNELS; ++ch) {
                const u32 byte = (rgba >> (CHANNEL_BITS * ch)) & CHANNEL_MASK;
                wrf(entry::stat_container_colours + COLOUR_BYTES * i + 4 * ch, i32_to_f32((i32)byte) * k);
            }
        }
        for (u32 off = 0; off < tree::size; off += 4) wr32(t + off, 0);
        for (u32 off = 0; off < list::size; off += 4) wr32(l + off, 0);
        return;
    }
    free_list(ctx, l);
    free_tree(ctx, t);
}
