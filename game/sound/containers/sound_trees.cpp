// The sound classes' keyed trees. One tree algorithm (game/engine/keyed_tree.h) serves every
// value kind; the guest has a separate copy of each operation per kind, so each kind gets its own
// set of thin entry points below. The kinds differ only in the node size (hence where the two
// child links sit), in what a fresh value holds and in how a value is let go.
//
// Every walk of a subtree runs over a host list of its nodes, so a long chain of nodes (ids
// inserted in ascending order give one) costs no host or guest stack.
#include "game/sound/manager/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/sound/containers/entries.h"
#include "game/sound/entries.h"
#include "game/toolkit/scratch.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 VALUE = 4;  // the value sits right behind the key

// How one value kind lays out its nodes and treats its values.
struct Kind {
    u32 node_size;
    u32 left;  // offset of the left link; the right one follows it
    void (*build)(CpuContext& ctx, u32 value, u32 arg);
    void (*release)(CpuContext& ctx, u32 value);
};

void no_build(CpuContext&, u32, u32) {}
void no_release(CpuContext&, u32) {}
void copy_word(CpuContext&, u32 value, u32 from) { wr32(value, rd32(from)); }
void registry_build(CpuContext& ctx, u32 value, u32) { gcall<entry::sound_registry_init>(ctx, value); }
void registry_release(CpuContext& ctx, u32 value) { gcall<entry::sound_registry_destroy>(ctx, value); }
void emitter_release(CpuContext& ctx, u32 value) { gcall<entry::sound_emitter_destroy>(ctx, value); }
void emitter_set_release(CpuContext& ctx, u32 value);
void bank_release(CpuContext& ctx, u32 value);
void def_release(CpuContext& ctx, u32 value);

// word: 16-byte nodes; word and flag: 20; an emitter set (a nested tree): 48; an emitter
// record: 132; a registry (two word trees): 84; a bank (two trees): 84; a definition entry
// (three word trees and a word): 124.
constexpr Kind WORD{16, 8, copy_word, no_release};
constexpr Kind FLAG{20, 12, no_build, no_release};
constexpr Kind EMITTER_SET{48, 40, no_build, emitter_set_release};
constexpr Kind EMITTER{132, 124, no_build, emitter_release};
constexpr Kind REGISTRY{84, 76, registry_build, registry_release};
constexpr Kind BANK{84, 76, no_build, bank_release};
constexpr Kind DEF{124, 116, no_build, def_release};

// Member trees inside the larger values.
constexpr u32 MEMBER_2 = 36, MEMBER_3 = 72;

u32 value_of(u32 node) { return node != 0 ? node + VALUE : 0u; }

u32 find(const Kind& k, u32 tree, u32 key, bool parents) { return value_of(tree_find(tree, key, k.left, parents)); }

// The tree's allocator may fail (it is a function of the game's choosing); the tree then stays
// as it was and the caller gets 0.
u32 insert(CpuContext& ctx, const Kind& k, u32 tree, u32 key, u32 arg) {
    if (tree_busy(tree)) return 0;
    const u32 node = tree_add(ctx, tree, key, k.node_size, k.left);
    if (node == 0) return 0;
    k.build(ctx, node + VALUE, arg);
    return node + VALUE;
}

u32 find_or_insert(CpuContext& ctx, const Kind& k, u32 tree, u32 key, u32 existed, bool parents) {
    if (tree_busy(tree)) return 0;
    if (const u32 node = tree_find(tree, key, k.left, false)) {
        if (existed != 0) wr8(existed, 1);
        return node + VALUE;
    }
    const u32 parent = get(tree, ktree::parent);
    if (parents && parent != 0) {
        if (const u32 found = find(k, parent, key, true)) return found;
    }
    const u32 node = tree_add(ctx, tree, key, k.node_size, k.left);
    if (node == 0) return 0;
    if (existed != 0) wr8(existed, 0);
    return node + VALUE;
}

u32 remove(CpuContext& ctx, const Kind& k, u32 tree, u32 key) {
    if (!tree_busy(tree)) {
        const u32 node = tree_unlink(tree, key, k.left);
        if (node == 0) return 0;
        tree_release(ctx, tree, node);
        return 1;
    }
    // The key waits for the purge that ends the walk. The waiting list grows as needed and
    // takes neither a key the tree does not hold nor one already waiting.
    tree_defer(ctx, tree, key, k.left);
    return 1;
}

void drop_node(CpuContext& ctx, const Kind& k, u32 tree, u32 node) {
    k.release(ctx, node + VALUE);
    tree_release(ctx, tree, node);
}

void purge(CpuContext& ctx, const Kind& k, u32 tree) {
    const u32 keys = get(tree, ktree::deferred);
    if (keys == 0) return;
    const i32 stored = get(tree, ktree::deferred_count);
    const u32 n = stored > 0 ? (u32)stored : 0u;
    for (u32 i = 0; i < n; ++i) {
        const u32 node = tree_unlink(tree, rd32(keys + 4 * i), k.left);
        if (node != 0) drop_node(ctx, k, tree, node);
    }
    gcall<entry::cxx_operator_delete_array>(ctx, keys);
    set(tree, ktree::deferred_count, 0);
    set(tree, ktree::deferred, 0u);
}

// Post-order: both subtrees of a node before the node itself.
void visit_nodes(CpuContext& ctx, const Kind& k, u32 top, u32 callback) {
    ScratchList<u32> list;
    std::vector<u32>& nodes = *list;
    tree_post_order(top, k.left, nodes);
    for (const u32 node : nodes) gcall_addr(ctx, callback, rd32(node), node + VALUE);
}

// The tree and, when asked, each tree of its parent chain stay busy until the whole chain has
// been walked; each one's waiting removals run right after its own walk.
void visit(CpuContext& ctx, const Kind& k, u32 tree, u32 callback, bool parents) {
    ScratchList<u32> list;
    std::vector<u32>& chain = *list;
    LoopBound bound("sound tree parent chain", 1u << 16);
    for (u32 t = tree; t != 0; t = parents ? get(t, ktree::parent) : 0u) {
        bound.step();
        chain.push_back(t);
        set(t, ktree::busy_flag, 1);
        if (const u32 root = get(t, ktree::root)) visit_nodes(ctx, k, root, callback);
        purge(ctx, k, t);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) set(*it, ktree::busy_flag, 0);
}

void destroy_nodes(CpuContext& ctx, const Kind& k, u32 tree, u32 top) {
    ScratchList<u32> list;
    std::vector<u32>& nodes = *list;
    tree_post_order(top, k.left, nodes);
    for (const u32 node : nodes) drop_node(ctx, k, tree, node);
}

// Ends a tree whose owner goes away: root and count are left for the owner to clear.
void destroy(CpuContext& ctx, const Kind& k, u32 tree) {
    if (const u32 root = get(tree, ktree::root)) destroy_nodes(ctx, k, tree, root);
    if (const u32 keys = get(tree, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, keys);
    set(tree, ktree::deferred_count, 0);
    set(tree, ktree::deferred, 0u);
}

void emitter_set_release(CpuContext& ctx, u32 value) {
    visit(ctx, EMITTER, value, guest_entry_address(entry::sound_emitter_stop_cb), false);
    destroy(ctx, EMITTER, value);
}

void bank_release(CpuContext& ctx, u32 value) {
    gcall<entry::sound_bank_clear>(ctx, value);
    destroy(ctx, WORD, value + MEMBER_2);
    destroy(ctx, FLAG, value);
}

void def_release(CpuContext& ctx, u32 value) {
    gcall<entry::sound_def_value_release>(ctx, value);
    destroy(ctx, WORD, value + MEMBER_3);
    destroy(ctx, WORD, value + MEMBER_2);
    destroy(ctx, WORD, value);
}

bool flag_arg(u32 reg) { return (reg & 0xFFu) != 0; }
}  // namespace

// Register use of every entry below: a0 tree, a1 key (or node for the subtree walks), then as
// the comment says. Lookups answer the value's address (node + 4) or 0.

// ---- Word trees (16-byte nodes) --------------------------------------------------------------
// a2 search the parent chain on a miss.
GUEST_COPIES(sound_keyed_tree_find, 0x08BBDF08, 0x08BBE8B4, 0x08BBE92C, 0x08BBE9A4, 0x08BC108C) {
    ctx.v0() = find(WORD, ctx.a0(), ctx.a1(), flag_arg(ctx.a2()));
}
// a2 address of the word to store.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_word_tree_insert) { ctx.v0() = insert(ctx, WORD, ctx.a0(), ctx.a1(), ctx.a2()); }
// a2 address of the "was there" byte or 0, a3 search the parent chain.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_word_tree_find_or_insert) {
    ctx.v0() = find_or_insert(ctx, WORD, ctx.a0(), ctx.a1(), ctx.a2(), flag_arg(ctx.a3()));
}
// v0 the unlinked node (not freed) or 0.
GUEST_COPIES(sound_word_tree_erase, 0x08BBDC78, 0x08BBDD60) { ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), WORD.left); }
// v0 1 when removed now or put off until the walk ends, 0 when the key is absent.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_word_tree_remove) { ctx.v0() = remove(ctx, WORD, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_word_tree_purge) { purge(ctx, WORD, ctx.a0()); }
// a1 callback (a0 key, a1 value), a2 walk the parent chain too.
GUEST_FUNCTION(sound_word_tree_visit, 0x08BBE650) { visit(ctx, WORD, ctx.a0(), ctx.a1(), flag_arg(ctx.a2())); }
// a1 subtree, a2 callback.
GUEST_COPIES(sound_word_tree_visit_nodes, 0x08BBE728, 0x08BBE7AC, 0x08BBE830) { visit_nodes(ctx, WORD, ctx.a1(), ctx.a2()); }
// a1 subtree.
GUEST_COPIES(sound_word_tree_destroy_nodes, 0x08BBE210, 0x08BBE2FC, 0x08BBE3E8) {
    destroy_nodes(ctx, WORD, ctx.a0(), ctx.a1());
}
GUEST_COPIES(sound_word_tree_destroy, 0x08BBE1B0, 0x08BBE29C, 0x08BBE388) { destroy(ctx, WORD, ctx.a0()); }

// ---- Word-and-flag trees (20-byte nodes): a bank's definitions ------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_flag_tree_find) { ctx.v0() = find(FLAG, ctx.a0(), ctx.a1(), flag_arg(ctx.a2())); }
// A new node's flag byte starts clear (the whole node does).
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_flag_tree_find_or_insert) {
    ctx.v0() = find_or_insert(ctx, FLAG, ctx.a0(), ctx.a1(), ctx.a2(), flag_arg(ctx.a3()));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_flag_tree_erase) { ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), FLAG.left); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_flag_tree_visit_nodes) { visit_nodes(ctx, FLAG, ctx.a1(), ctx.a2()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_flag_tree_destroy_nodes) { destroy_nodes(ctx, FLAG, ctx.a0(), ctx.a1()); }

// ---- Emitter sets (48-byte nodes holding a tree of emitters) --------------------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_sets_find) {
    ctx.v0() = find(EMITTER_SET, ctx.a0(), ctx.a1(), flag_arg(ctx.a2()));
}
// a1 key: a new set (an empty nested tree), or 0 while the tree is busy or has the key.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_sets_insert) { ctx.v0() = insert(ctx, EMITTER_SET, ctx.a0(), ctx.a1(), 0u); }
// a1 key: the set and its emitters go now, or once the walk that holds the tree ends. v0 = 0 for
// an unknown key.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_sets_remove) {
    const u32 tree = ctx.a0(), key = ctx.a1();
    if (tree_busy(tree)) {
        const u32 held = tree_find(tree, key, EMITTER_SET.left, false) != 0 ? 1u : 0u;
        tree_defer(ctx, tree, key, EMITTER_SET.left);  // may make or grow the waiting list
        return void(ctx.v0() = held);
    }
    const u32 node = tree_unlink(tree, key, EMITTER_SET.left);
    if (node != 0) drop_node(ctx, EMITTER_SET, tree, node);
    ctx.v0() = node != 0 ? 1u : 0u;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_sets_purge) { purge(ctx, EMITTER_SET, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_sets_erase) { ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), EMITTER_SET.left); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_sets_visit_nodes) { visit_nodes(ctx, EMITTER_SET, ctx.a1(), ctx.a2()); }
// Each set's emitters are stopped and destroyed before its node goes.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_sets_destroy_nodes) { destroy_nodes(ctx, EMITTER_SET, ctx.a0(), ctx.a1()); }
// a0 tree: an empty tree with no parent and the default allocator.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_sets_init) {
    const u32 tree = ctx.a0();
    set(tree, ktree::root, 0u);
    set(tree, ktree::count, 0);
    set(tree, ktree::busy_flag, 0);
    set(tree, ktree::busy_word, 0u);
    set(tree, ktree::deferred, 0u);
    set(tree, ktree::deferred_count, 0);
    set(tree, ktree::parent, 0u);
    set(tree, ktree::alloc_fn, 0u);
    set(tree, ktree::release_fn, 0u);
}

// ---- Emitters of one set (132-byte nodes) ----------------------------------------------------
// a1 id: a new zeroed emitter record, or 0 while the tree is busy or has the id.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_tree_insert) { ctx.v0() = insert(ctx, EMITTER, ctx.a0(), ctx.a1(), 0u); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_tree_erase) { ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), EMITTER.left); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_tree_visit) { visit(ctx, EMITTER, ctx.a0(), ctx.a1(), flag_arg(ctx.a2())); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_tree_visit_nodes) { visit_nodes(ctx, EMITTER, ctx.a1(), ctx.a2()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_tree_purge) { purge(ctx, EMITTER, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_tree_destroy_nodes) { destroy_nodes(ctx, EMITTER, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_emitter_tree_destroy) { destroy(ctx, EMITTER, ctx.a0()); }

// ---- Registries by context (84-byte nodes, built by the registry's constructor) -------------
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_registry_tree_find) {
    ctx.v0() = find(REGISTRY, ctx.a0(), ctx.a1(), flag_arg(ctx.a2()));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_registry_tree_erase) { ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), REGISTRY.left); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_registry_tree_insert) { ctx.v0() = insert(ctx, REGISTRY, ctx.a0(), ctx.a1(), 0u); }
// a2 walk the parent chain too. Removals asked for during the walk run at its end.
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_registry_tree_visit) { visit(ctx, REGISTRY, ctx.a0(), ctx.a1(), flag_arg(ctx.a2())); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_registry_tree_visit_nodes) { visit_nodes(ctx, REGISTRY, ctx.a1(), ctx.a2()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_registry_tree_destroy_nodes) { destroy_nodes(ctx, REGISTRY, ctx.a0(), ctx.a1()); }

// ---- The bank registry (84-byte nodes; a bank is two empty trees when new) ------------------
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_bank_tree_find) { ctx.v0() = find(BANK, ctx.a0(), ctx.a1(), flag_arg(ctx.a2())); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_bank_tree_erase) { ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), BANK.left); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_bank_tree_insert) { ctx.v0() = insert(ctx, BANK, ctx.a0(), ctx.a1(), 0u); }
GUEST_FUNCTION_ENTRY_UNKNOWN(sound_bank_tree_destroy_nodes) { destroy_nodes(ctx, BANK, ctx.a0(), ctx.a1()); }

// ---- The definition tree (124-byte nodes; three empty word trees when new) ------------------
GUEST_FUNCTION(sound_def_tree_erase, 0x08BBDB90) { ctx.v0() = tree_unlink(ctx.a0(), ctx.a1(), DEF.left); }
GUEST_FUNCTION(sound_def_tree_find, 0x08BBDE48) { ctx.v0() = find(DEF, ctx.a0(), ctx.a1(), flag_arg(ctx.a2())); }
// A definition node goes after its two subtrees (a call each, when present): the value's release
// is the third call, before the three member trees are destroyed and the node is freed (through
// the tree's free routine or operator delete, one call on each way).
GUEST_ENTRY_RULE(sound_def_value_release, call sound_def_tree_destroy_nodes 3, call sound_def_tree_destroy_nodes -6)
GUEST_FUNCTION(sound_def_tree_destroy_nodes, 0x08BBDF80) { destroy_nodes(ctx, DEF, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(sound_def_tree_insert, 0x08BBE474) { ctx.v0() = insert(ctx, DEF, ctx.a0(), ctx.a1(), 0u); }
