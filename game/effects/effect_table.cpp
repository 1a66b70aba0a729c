// The effect table: every live effect owned by handle. A randomized search tree (random root
// insertion, random joins, each subtree knowing its size) maps a handle to the effect's slot
// in a dense array; the per-frame passes walk the array and never the tree.
#include <algorithm>
#include <vector>
#include "game/effects/effects.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/game_rng.h"
#include "game/toolkit/scratch.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/guest_memory_generation.h"

namespace {
// Far deeper than any tree the random insertions build; only corrupt links get there.
constexpr u32 DEPTH_LIMIT = 4096;
constexpr u32 STEP_LIMIT = 1u << 22;

void too_deep(u32 depth) {
    if (depth > DEPTH_LIMIT) runtime_fatal("keyed table: guest data loop did not end");  // guard: loop
}
i32 size_at(u32 node) { return node == 0 ? 0 : get(node, ktnode::size_of); }
void resize(u32 node) { set(node, ktnode::size_of, size_at(get(node, ktnode::left)) + size_at(get(node, ktnode::right)) + 1); }
u32 side(u32 node, u32 key) { return key < get(node, ktnode::key) ? ktnode::left.at(node) : ktnode::right.at(node); }

// ---- Nodes by index -------------------------------------------------------------------------------
// Beside each table the host keeps which node carries each index below SLOTS, so the dead-effect
// pass finds the node whose index moves without searching the tree. An entry is a hint: it is
// used only when the node still carries that index and a search by its key from the root reaches
// it (so it is in the tree); anything else falls back to the image's search, whose answer is noted.
struct IndexNodes {
    u32 table = 0, generation = 0;
    std::vector<u32> node;  // SLOTS entries, 0 = not known
};
constexpr u32 INDEX_TABLES = 4;
IndexNodes g_index_nodes[INDEX_TABLES];

// The table's array (taking the least recently made slot for a new table), or nullptr.
IndexNodes* index_nodes(u32 table, bool make) {
    static u32 next_slot = 0;
    for (IndexNodes& t : g_index_nodes)
        if (t.table == table && t.generation == guest_mem_generation()) return &t;
    if (!make) return nullptr;
    IndexNodes& t = g_index_nodes[next_slot++ % INDEX_TABLES];
    t.table = table;
    t.generation = guest_mem_generation();
    t.node.assign(ktab::SLOTS, 0u);
    return &t;
}

void note_index(u32 table, i32 index, u32 node) {
    if (index < 0 || (u32)index >= ktab::SLOTS) return;
    if (IndexNodes* t = index_nodes(table, true)) t->node[(u32)index] = node;
}

void forget_index(u32 table, i32 index, u32 node) {
    IndexNodes* t = index_nodes(table, false);
    if (t == nullptr || index < 0 || (u32)index >= ktab::SLOTS) return;
    if (t->node[(u32)index] == node) t->node[(u32)index] = 0;
}

void forget_table(u32 table) {
    if (IndexNodes* t = index_nodes(table, false)) std::fill(t->node.begin(), t->node.end(), 0u);
}

// One step of the shared generator, scaled by the image's float at `scale`.
float draw(GuestVar<float> scale) {
    const float drawn = u32_to_f32(game_rng_draw(entry::rng_main));
    return drawn * scale.get();
}

// A fresh leaf at `link`: index from the node count, or from the table's pool when it has one.
u32 new_node(CpuContext& ctx, u32 table, u32 link, u32 key, u32 index_out) {
    const u32 node = gcall<entry::cxx_operator_new>(ctx, ktnode::size);
    set(node, ktnode::left, 0u);
    set(node, ktnode::right, 0u);
    set(node, ktnode::key, key);
    const i32 n = get(table, ktab::node_count);
    set(node, ktnode::index, n);
    set(table, ktab::node_count, n + 1);
    set(node, ktnode::size_of, 1);
    wr32(link, node);
    if (const u32 pool = get(table, ktab::index_pool)) set(node, ktnode::index, index_pool_take(pool));
    wr32(index_out, (u32)get(node, ktnode::index));
    note_index(table, get(node, ktnode::index), node);
    return 0;
}

u32 insert_at_root(CpuContext& ctx, u32 table, u32 link, u32 key, u32 out, u32 depth) {
    too_deep(depth);
    const u32 node = rd32(link);
    if (node == 0) return new_node(ctx, table, link, key, out);
    const u32 k = get(node, ktnode::key);
    if (key == k) {
        wr32(out, (u32)get(node, ktnode::index));
        return 1;
    }
    const bool go_left = key < k;
    if (insert_at_root(ctx, table, go_left ? ktnode::left.at(node) : ktnode::right.at(node), key, out, depth + 1) != 0)
        return 1;
    // Rotate the new subtree root up over this node.
    const u32 up = go_left ? get(node, ktnode::left) : get(node, ktnode::right);
    if (go_left) {
        set(node, ktnode::left, get(up, ktnode::right));
        set(up, ktnode::right, node);
    } else {
        set(node, ktnode::right, get(up, ktnode::left));
        set(up, ktnode::left, node);
    }
    wr32(link, up);
    resize(node);
    resize(up);
    return 0;
}

u32 insert_random(CpuContext& ctx, u32 table, u32 link, u32 key, u32 out, GuestVar<float> chance,
                  GuestVar<float> scale, u32 depth) {
    too_deep(depth);
    const u32 node = rd32(link);
    if (node == 0) return new_node(ctx, table, link, key, out);
    if (key == get(node, ktnode::key)) {
        wr32(out, (u32)get(node, ktnode::index));
        return 1;
    }
    const float p = chance.get() / u32_to_f32((u32)get(node, ktnode::size_of) + 1u);
    if (draw(scale) < p) return insert_at_root(ctx, table, link, key, out, depth);
    const u32 r = insert_random(ctx, table, side(node, key), key, out, entry::keyed_table_insert_chance,
                                entry::keyed_table_insert_scale, depth + 1);
    if (r == 0) set(node, ktnode::size_of, get(node, ktnode::size_of) + 1);
    return r;
}

u32 join(u32 a, u32 b, u32 depth) {
    too_deep(depth);
    if (a == 0) return b;
    if (b == 0) return a;
    const i32 sa = get(a, ktnode::size_of), sb = get(b, ktnode::size_of);
    const float p = i32_to_f32(sa) / i32_to_f32(sa + sb);
    if (draw(entry::keyed_table_join_scale) < p) {
        set(a, ktnode::right, join(get(a, ktnode::right), b, depth + 1));
        resize(a);
        return a;
    }
    set(b, ktnode::left, join(a, get(b, ktnode::left), depth + 1));
    resize(b);
    return b;
}

u32 remove_at(CpuContext& ctx, u32 table, u32 link, u32 key, u32 out, u32 depth) {
    too_deep(depth);
    const u32 node = rd32(link);
    if (node == 0) return 0;
    if (key != get(node, ktnode::key)) {
        if (remove_at(ctx, table, side(node, key), key, out, depth + 1) == 0) return 0;
        resize(node);
        return 1;
    }
    wr32(out, (u32)get(node, ktnode::index));
    const u32 l = get(node, ktnode::left), r = get(node, ktnode::right);
    u32 replacement = l != 0 ? l : r;
    if (l != 0 && r != 0) {
        const i32 sl = get(l, ktnode::size_of), sr = get(r, ktnode::size_of);
        const float p = i32_to_f32(sl) / i32_to_f32(sl + sr);
        if (draw(entry::keyed_table_remove_scale) < p) {
            replacement = l;
            set(l, ktnode::right, join(get(l, ktnode::right), r, depth + 1));
        } else {
            replacement = r;
            set(r, ktnode::left, join(l, get(r, ktnode::left), depth + 1));
        }
        resize(replacement);
    }
    forget_index(table, get(node, ktnode::index), node);
    gcall<entry::cxx_operator_delete>(ctx, node);
    set(table, ktab::node_count, get(table, ktab::node_count) - 1);
    wr32(link, replacement);
    if (replacement != 0) resize(replacement);
    return 1;
}

i32 search(u32 node, u32 key) {
    LoopBound bound("keyed table search", STEP_LIMIT);
    for (; node != 0; node = rd32(side(node, key))) {
        bound.step();
        if (get(node, ktnode::key) == key) return get(node, ktnode::index);
    }
    return -1;
}

u32 element_at(u32 table, i32 index) {
    // Indexes come from the tree; one outside the array names nothing.
    if (index < 0 || (u32)index >= ktab::SLOTS) return 0;
    return rd32(get(table, ktab::elements) + 4u * (u32)index);
}

u32 table_get(u32 table, u32 handle) {
    const u32 root = get(table, ktab::root);
    if (handle == 0 || root == 0) return 0;
    return element_at(table, search(root, handle));
}

void free_nodes(CpuContext& ctx, u32 node) {
    ScratchList<u32> order;
    tree_post_order(node, ktnode::left.offset, *order);
    for (const u32 n : *order) gcall<entry::cxx_operator_delete>(ctx, n);
}

void tree_reset(CpuContext& ctx, u32 table) {
    forget_table(table);
    free_nodes(ctx, get(table, ktab::root));
    set(table, ktab::node_count, 0);
    set(table, ktab::root, 0u);
    if (const u32 pool = get(table, ktab::index_pool)) {
        const i32 cap = get(pool, ipool::capacity);
        const u32 arr = get(pool, ipool::array);
        const u32 n = cap > 0 ? guest_clip_len(arr, (u64)(u32)cap * 4u) / 4u : 0u;
        for (u32 i = 0; i < n; ++i) wr32(arr + 4 * i, i);
        set(pool, ipool::taken, 0);
    }
}

void table_clear(CpuContext& ctx, u32 table) {
    LoopBound bound("keyed table clear", STEP_LIMIT);
    for (u32 n = get(table, ktab::element_count); n != 0; n = get(table, ktab::element_count)) {
        bound.step();
        set(table, ktab::element_count, n - 1);
        const u32 slot_index = (n - 1) < ktab::SLOTS ? n - 1 : ktab::SLOTS - 1;
        const u32 e = rd32(get(table, ktab::elements) + 4 * slot_index);
        if (e != 0) gcall_virtual(ctx, e, 0x4_vb);
        const u32 now = get(table, ktab::element_count);
        if (now < ktab::SLOTS) wr32(get(table, ktab::elements) + 4 * now, 0u);
    }
    tree_reset(ctx, table);
    set(table, ktab::queue_count, 0u);
}
}  // namespace

GUEST_FUNCTION(keyed_table_construct, 0x08924204) {
    const u32 table = ctx.a0();
    set(table, ktab::root, 0u);
    set(table, ktab::index_pool, 0u);
    set(table, ktab::node_count, 0);
    set(table, ktab::limit, 0x7FFFFFFFu);
    set(table, ktab::element_count, 0u);
    set(table, ktab::elements, gcall<entry::cxx_operator_new_array>(ctx, ktab::SLOTS * 4u));
    tree_reset(ctx, table);
    set(table, ktab::queue_count, 0u);
}

GUEST_FUNCTION(keyed_table_destroy, 0x08924258) {
    const u32 table = ctx.a0();
    table_clear(ctx, table);
    if (const u32 arr = get(table, ktab::elements)) gcall<entry::cxx_operator_delete_array>(ctx, arr);
    gcall<entry::keyed_table_tree_destroy>(ctx, table);
}

GUEST_FUNCTION(keyed_table_clear, 0x089242BC) { table_clear(ctx, ctx.a0()); }
GUEST_FUNCTION(keyed_table_clear_entry, 0x089242A0) { table_clear(ctx, ctx.a0()); }

GUEST_FUNCTION(effect_table_has_room, 0x08924590) {
    ctx.v0() = get(ctx.a0(), ktab::element_count) < ktab::SLOTS ? 1u : 0u;
}

GUEST_FUNCTION(keyed_table_get, 0x0892459C) { ctx.v0() = table_get(ctx.a0(), ctx.a1()); }

// Like keyed_table_get, but an effect still inside its constructor is not handed out.
GUEST_FUNCTION(keyed_table_get_constructed, 0x08924610) {
    const u32 e = table_get(ctx.a0(), ctx.a1());
    ctx.v0() = e != 0 && (get(e, fxobj::flags) & fxobj::CONSTRUCTED) != 0 ? e : 0u;
}

// a0 table, a1 address of a handle word: the effect dies at its layer's next draw pass; the
// word is cleared in any case.
GUEST_FUNCTION(keyed_table_mark_stop, 0x08924694) {
    const u32 slot = ctx.a1();
    if (const u32 e = table_get(ctx.a0(), rd32(slot))) set(e, fxobj::state, fxobj::DEAD);
    wr32(slot, 0u);
}

// a0 table, a1 element, a2 key; the element learns its key first. A key that is already there, or a table whose array is full,
// takes nothing: the array stays dense and is never written past its end.
GUEST_REGION(keyed_table_insert, 0x089246D0, 0x08924724, 0x08924824, 0x0892482C, 0x08924970) {
    switch (GUEST_LABEL(keyed_table_insert)) {
    case keyed_table_insert_label::at_089246D0:
        break;
    // Points inside the insertion (after the draw, the root insertion and its rotation, the
    // final store): the drawn value, the side taken and the index found are in registers not
    // known here, so entering one is fatal.
    case keyed_table_insert_label::at_08924724:
    case keyed_table_insert_label::at_08924824:
    case keyed_table_insert_label::at_0892482C:
    case keyed_table_insert_label::at_08924970:
        region_label_fatal(ctx, entry::keyed_table_insert, entry);
    }
    const u32 table = ctx.a0(), element = ctx.a1(), key = ctx.a2();
    set(element, fxobj::handle, key);
    const u32 count = get(table, ktab::element_count);
    if (count >= ktab::SLOTS) {
        log_printf("keyed_table_insert: table full, handle %u not inserted", key);
        return;
    }
    GuestFrame frame(ctx, 4);
    const u32 out = frame.base();
    wr32(out, 0xFFFFFFFFu);
    if (insert_random(ctx, table, ktab::root.at(table), key, out, entry::keyed_table_top_chance,
                      entry::keyed_table_top_scale, 0) != 0)
        return;
    const i32 index = (i32)rd32(out);
    if (index < 0 || (u32)index >= ktab::SLOTS) return;
    wr32(get(table, ktab::elements) + 4u * (u32)index, element);
    set(table, ktab::element_count, count + 1);
}

GUEST_FUNCTION(keyed_table_search, 0x08BC1F90) { ctx.v0() = (u32)search(ctx.a1(), ctx.a2()); }

GUEST_FUNCTION(keyed_table_insert_random, 0x08BC1FC4) {
    ctx.v0() = insert_random(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), entry::keyed_table_insert_chance,
                             entry::keyed_table_insert_scale, 0);
}

GUEST_FUNCTION(keyed_table_insert_at_root, 0x08BC219C) {
    ctx.v0() = insert_at_root(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), 0);
}

GUEST_FUNCTION(keyed_table_remove, 0x08BC1A60) { ctx.v0() = remove_at(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), 0); }

GUEST_FUNCTION(keyed_table_join, 0x08BC241C) { ctx.v0() = join(rd32(ctx.a1()), rd32(ctx.a2()), 0); }

// a0 table (unused), a1 node, a2 index: the node with that index, searched node first, then
// the left subtree, then the right one.
GUEST_FUNCTION(keyed_table_find_by_index, 0x08BC1EFC) {
    const i32 index = (i32)ctx.a2();
    LoopBound bound("keyed table index search", STEP_LIMIT);
    ScratchList<u32> pending;
    std::vector<u32>& stack = *pending;
    if (ctx.a1() != 0) stack.push_back(ctx.a1());
    ctx.v0() = 0;
    while (!stack.empty()) {
        bound.step();
        const u32 n = stack.back();
        stack.pop_back();
        if (get(n, ktnode::index) == index) {
            ctx.v0() = n;
            return;
        }
        if (const u32 r = get(n, ktnode::right)) stack.push_back(r);
        if (const u32 l = get(n, ktnode::left)) stack.push_back(l);
    }
}

GUEST_FUNCTION(keyed_table_tree_reset, 0x08BC1DD8) { tree_reset(ctx, ctx.a0()); }

GUEST_FUNCTION(keyed_table_tree_destroy, 0x08BC1D40) {
    const u32 table = ctx.a0();
    forget_table(table);
    free_nodes(ctx, get(table, ktab::root));
    if (const u32 pool = get(table, ktab::index_pool)) gcall_virtual(ctx, pool, 0x4_vb);
}

GUEST_FUNCTION(keyed_table_free_subtree, 0x08BC1E84) {
    forget_table(ctx.a0());
    free_nodes(ctx, ctx.a1());
}

u32 keyed_table_node_with_index(CpuContext& ctx, u32 table, i32 index) {
    const u32 root = get(table, ktab::root);
    u32 found = 0;
    if (const IndexNodes* t = index_nodes(table, false); t != nullptr && index >= 0 && (u32)index < ktab::SLOTS) {
        const u32 node = t->node[(u32)index];
        if (node != 0 && node != root && get(node, ktnode::index) == index) {
            const u32 key = get(node, ktnode::key);
            LoopBound bound("keyed table search", STEP_LIMIT);
            u32 at = root;
            while (at != 0 && get(at, ktnode::key) != key) {
                bound.step();
                at = rd32(side(at, key));
            }
            if (at == node) found = node;
        }
    }
#ifndef NDEBUG
    const bool hinted = found != 0;
#endif
    if (found == 0 && root != 0) {
        found = gcall<entry::keyed_table_find_by_index>(ctx, table, get(root, ktnode::left), (u32)index);
        if (found == 0) found = gcall<entry::keyed_table_find_by_index>(ctx, table, get(root, ktnode::right), (u32)index);
        if (found != 0) note_index(table, index, found);
    }
#ifndef NDEBUG
    if (hinted && root != 0) {
        u32 scan = gcall<entry::keyed_table_find_by_index>(ctx, table, get(root, ktnode::left), (u32)index);
        if (scan == 0) scan = gcall<entry::keyed_table_find_by_index>(ctx, table, get(root, ktnode::right), (u32)index);
        // guard: link
        if (scan != found) runtime_fatal("keyed table %08x: host node %08x for index %d, the tree's %08x", table, found, index, scan);
    }
#endif
    return found;
}

void keyed_table_move_index(u32 table, u32 node, i32 from, i32 to) {
    set(node, ktnode::index, to);
    forget_index(table, from, node);
    note_index(table, to, node);
}
