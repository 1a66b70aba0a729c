// The game flow's keyed trees: the configuration-record tree (68-byte nodes holding a 56-byte
// record), the unlock-progress tree whose nodes carry two words, and a tree whose nodes carry
// one word. Searches, inserts, removal, snapshots for walking and the queued removals that run
// once the last snapshot is let go.
//
// Nothing says what the registers hold at these routines' inner labels: entering at one is fatal.
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/engine/keyed_tree.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/save/entries.h"
#include "game/libcxx/cxx_new.h"

namespace {
constexpr u32 CFG_LEFT = 60;  // key, 56-byte record, left, right
constexpr u32 CFG_NODE_SIZE = 68;
constexpr u32 V8_LEFT = 12;
constexpr u32 V8_NODE_SIZE = 20;
constexpr u32 VALUE = 4;

u32 value_of(u32 node) { return node != 0 ? node + VALUE : 0u; }

u32 find_value(u32 tree, u32 key, u32 left, bool parents) { return value_of(tree_find(tree, key, left, parents)); }

// Appends the subtree's nodes in key order. The array was sized from the tree's count, so the
// fill stops there even when the links hold more nodes than the count says.
void collect(u32 it, u32 top) {
    std::vector<u32> nodes;
    tree_in_order(top, CFG_LEFT, nodes);
    const u32 array = get(it, tree_snapshot::array), room = get(it, tree_snapshot::count);
    for (u32 node : nodes) {
        const u32 at = get(it, tree_snapshot::position);
        if (at >= room) break;
        wr32(array + 4 * at, node);
        set(it, tree_snapshot::position, at + 1);
    }
}

void release_cfg_node(CpuContext& ctx, u32 tree, u32 node) {
    gcall<entry::cfg_payload_release>(ctx, node + VALUE);
    tree_release(ctx, tree, node);
}

// Keys that are no longer in the tree are skipped.
void flush_removals(CpuContext& ctx, u32 tree) {
    if (const u32 keys = get(tree, ktree::deferred)) {
        const i32 stored = get(tree, ktree::deferred_count);
        const u32 n = stored > 0 ? (u32)stored : 0u;
        for (u32 i = 0; i < n; ++i) {
            const u32 node = tree_unlink(tree, rd32(keys + 4 * i), CFG_LEFT);
            if (node != 0) release_cfg_node(ctx, tree, node);
        }
        gcall<entry::cxx_operator_delete_array>(ctx, keys);
        set(tree, ktree::deferred_count, 0);
    }
    set(tree, ktree::deferred, 0u);
}

void unlock(CpuContext& ctx, u32 tree) {
    const u32 locks = get(tree, ktree::busy_word);
    if (locks == 0) return;
    set(tree, ktree::busy_word, locks - 1);
    if (locks == 1) flush_removals(ctx, tree);
}

void snapshot(CpuContext& ctx, u32 it) {
    const u32 tree = get(it, tree_snapshot::tree);
    const i32 nodes = get(tree, ktree::count);
    const u32 count = nodes > 0 ? (u32)nodes : 0u;
    set(it, tree_snapshot::position, 0u);
    set(it, tree_snapshot::count, count);
    if (count == 0) {
        set(it, tree_snapshot::array, 0u);
        return;
    }
    set(tree, ktree::busy_word, get(tree, ktree::busy_word) + 1);
    set(it, tree_snapshot::array, gcall<entry::cxx_operator_new_array>(ctx, 4 * count));
    if (const u32 root = get(tree, ktree::root)) collect(it, root);
    set(it, tree_snapshot::position, 0u);
}

void destroy(CpuContext& ctx, u32 tree, u32 top, u32 left, bool cfg_values) {
    std::vector<u32> nodes;
    tree_post_order(top, left, nodes);
    for (u32 node : nodes) {
        if (cfg_values) release_cfg_node(ctx, tree, node);
        else tree_release(ctx, tree, node);
    }
}
}  // namespace

// a0 tree, a1 key, a2 search parents: v0 the record or 0.
GUEST_REGION(cfg_tree_find_chained, 0x08BD16E4, 0x08BD173C) {
    switch (const cfg_tree_find_chained_label at = GUEST_LABEL(cfg_tree_find_chained)) {
    case cfg_tree_find_chained_label::at_08BD16E4:
        break;
    case cfg_tree_find_chained_label::at_08BD173C:
        label_fatal(ctx, at);
    }
    ctx.v0() = find_value(ctx.a0(), ctx.a1(), CFG_LEFT, (ctx.a2() & 0xFFu) != 0);
}

// a0 tree, a1 key, a2 address of a byte told whether the key existed (or 0), a3 search parents.
GUEST_REGION(cfg_tree_find_or_insert, 0x08BD120C, 0x08BD129C, 0x08BD12D4, 0x08BD12F0) {
    switch (const cfg_tree_find_or_insert_label at = GUEST_LABEL(cfg_tree_find_or_insert)) {
    case cfg_tree_find_or_insert_label::at_08BD120C:
        break;
    case cfg_tree_find_or_insert_label::at_08BD129C:
    case cfg_tree_find_or_insert_label::at_08BD12D4:
    case cfg_tree_find_or_insert_label::at_08BD12F0:
        label_fatal(ctx, at);
    }
    const u32 tree = ctx.a0(), key = ctx.a1(), existed = ctx.a2();
    const bool parents = (ctx.a3() & 0xFFu) != 0;
    ctx.v0() = 0;
    if (tree_busy(tree)) return;
    if (const u32 node = tree_find(tree, key, CFG_LEFT, false)) {
        if (existed != 0) wr8(existed, 1);
        ctx.v0() = node + VALUE;
        return;
    }
    const u32 parent = get(tree, ktree::parent);
    if (parents && parent != 0) {
        if (const u32 found = find_value(parent, key, CFG_LEFT, true)) {
            ctx.v0() = found;
            return;
        }
    }
    // A failing allocation hook leaves the tree unchanged and answers 0.
    const u32 node = tree_add(ctx, tree, key, CFG_NODE_SIZE, CFG_LEFT);
    if (node == 0) return;
    gcall<entry::cfg_record_init>(ctx, node + VALUE);
    if (existed != 0) wr8(existed, 0);
    ctx.v0() = node + VALUE;
}

// a0 tree, a1 key: v0 the unlinked node (not freed) or 0.
GUEST_REGION(cfg_tree_remove, 0x08BD1124, 0x08BD1160, 0x08BD119C, 0x08BD11A4, 0x08BD11C8) {
    switch (const cfg_tree_remove_label at = GUEST_LABEL(cfg_tree_remove)) {
    case cfg_tree_remove_label::at_08BD1124:
        break;
    case cfg_tree_remove_label::at_08BD1160:
    case cfg_tree_remove_label::at_08BD119C:
    case cfg_tree_remove_label::at_08BD11A4:
    case cfg_tree_remove_label::at_08BD11C8:
        label_fatal(ctx, at);
    }
    ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), CFG_LEFT);
}

GUEST_COPIES(cfg_tree_collect, 0x08BD1558, 0x08BD17DC) { collect(ctx.a0(), ctx.a1()); }

GUEST_REGION(cfg_iter_snapshot, 0x08BD175C, 0x08BD1784) {
    switch (const cfg_iter_snapshot_label at = GUEST_LABEL(cfg_iter_snapshot)) {
    case cfg_iter_snapshot_label::at_08BD175C:
        break;
    case cfg_iter_snapshot_label::at_08BD1784:
        label_fatal(ctx, at);
    }
    snapshot(ctx, ctx.a0());
}

GUEST_REGION(cfg_tree_unlock, 0x08BD15CC, 0x08BD15EC) {
    switch (const cfg_tree_unlock_label at = GUEST_LABEL(cfg_tree_unlock)) {
    case cfg_tree_unlock_label::at_08BD15CC:
        break;
    case cfg_tree_unlock_label::at_08BD15EC:
        label_fatal(ctx, at);
    }
    unlock(ctx, ctx.a0());
}

GUEST_REGION(cfg_tree_flush_removals, 0x08BD1604, 0x08BD1638, 0x08BD1678, 0x08BD169C) {
    switch (const cfg_tree_flush_removals_label at = GUEST_LABEL(cfg_tree_flush_removals)) {
    case cfg_tree_flush_removals_label::at_08BD1604:
        break;
    case cfg_tree_flush_removals_label::at_08BD1638:
    case cfg_tree_flush_removals_label::at_08BD1678:
    case cfg_tree_flush_removals_label::at_08BD169C:
        label_fatal(ctx, at);
    }
    flush_removals(ctx, ctx.a0());
}

// a0 tree, a1 subtree root: children first, then each record's texts and its node.
GUEST_REGION(tree_destroy_subtree, 0x08BD14B0, 0x08BD14D8, 0x08BD14E8, 0x08BD150C) {
    switch (const tree_destroy_subtree_label at = GUEST_LABEL(tree_destroy_subtree)) {
    case tree_destroy_subtree_label::at_08BD14B0:
        break;
    case tree_destroy_subtree_label::at_08BD14D8:
    case tree_destroy_subtree_label::at_08BD14E8:
    case tree_destroy_subtree_label::at_08BD150C:
        label_fatal(ctx, at);
    }
    destroy(ctx, ctx.a0(), ctx.a1(), CFG_LEFT, true);
}

GUEST_REGION(keyed_tree_find_v8, 0x08BD1B74, 0x08BD1BCC) {
    switch (const keyed_tree_find_v8_label at = GUEST_LABEL(keyed_tree_find_v8)) {
    case keyed_tree_find_v8_label::at_08BD1B74:
        break;
    case keyed_tree_find_v8_label::at_08BD1BCC:
        label_fatal(ctx, at);
    }
    ctx.v0() = find_value(ctx.a0(), ctx.a1(), V8_LEFT, (ctx.a2() & 0xFFu) != 0);
}

// a0 tree, a1 key: v0 the new node's value (left for the caller), or 0 when the key is there or
// the tree is busy.
GUEST_REGION(keyed_tree_insert_v8, 0x08BD1BEC, 0x08BD1C88) {
    switch (const keyed_tree_insert_v8_label at = GUEST_LABEL(keyed_tree_insert_v8)) {
    case keyed_tree_insert_v8_label::at_08BD1BEC:
        break;
    case keyed_tree_insert_v8_label::at_08BD1C88:
        label_fatal(ctx, at);
    }
    const u32 tree = ctx.a0(), key = ctx.a1();
    ctx.v0() = tree_busy(tree) ? 0u : value_of(tree_add(ctx, tree, key, V8_NODE_SIZE, V8_LEFT));
}

GUEST_REGION(keyed_tree_find_e_b, 0x08BD0ED0, 0x08BD0F28) {
    switch (const keyed_tree_find_e_b_label at = GUEST_LABEL(keyed_tree_find_e_b)) {
    case keyed_tree_find_e_b_label::at_08BD0ED0:
        break;
    case keyed_tree_find_e_b_label::at_08BD0F28:
        label_fatal(ctx, at);
    }
    ctx.v0() = find_value(ctx.a0(), ctx.a1(), LINKS_V4, (ctx.a2() & 0xFFu) != 0);
}

GUEST_REGION(keyed_tree_destroy_v4, 0x08BD0E44, 0x08BD0E6C, 0x08BD0E7C, 0x08BD0E90) {
    switch (const keyed_tree_destroy_v4_label at = GUEST_LABEL(keyed_tree_destroy_v4)) {
    case keyed_tree_destroy_v4_label::at_08BD0E44:
        break;
    case keyed_tree_destroy_v4_label::at_08BD0E6C:
    case keyed_tree_destroy_v4_label::at_08BD0E7C:
    case keyed_tree_destroy_v4_label::at_08BD0E90:
        label_fatal(ctx, at);
    }
    destroy(ctx, ctx.a0(), ctx.a1(), LINKS_V4, false);
}
