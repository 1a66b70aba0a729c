// The registry of animation sets: parent links between sets, the records filed into a set, the
// slot a name hash stands for, and the registry's own start-up and shutdown.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/keyed_tree.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"

namespace {
// A set's record: its key again, then the two words the loader gives.
namespace set_record {
constexpr Field<u32, 0> key;
constexpr Field<u32, 60> word_a;
constexpr Field<u32, 64> word_b;
}  // namespace set_record

constexpr u32 NO_SLOT = 0xFFFFFFFFu;
}  // namespace

// a0 = a set's tree, a1 = parent key: the parent's set (found in the registry or the trees it
// falls back on) becomes the tree's fallback; an unknown key leaves the tree as it is.
GUEST_FUNCTION(anim_set_link_parent, 0x08827ACC) {
    const u32 set_tree = ctx.a0(), key = ctx.a1();
    const u32 node = tree_find(entry::anim_set_tree, key, ANIMSET_NODE_LEFT, true);
    if (node != 0) set(set_tree, ktree::parent, node + 4);
}

// a0 = a set's tree, a1 = key, a2 = word a, a3 = word b: v0 = the new record, or 0 when the set
// or one of its parents already holds the key, or when the tree takes no new node.
GUEST_FUNCTION(anim_set_add_entry, 0x088279CC) {
    const u32 set_tree = ctx.a0(), key = ctx.a1(), a = ctx.a2(), b = ctx.a3();
    GuestFrame frame(ctx, 8);
    const u32 existed = frame.at(0);
    wr8(existed, 1);  // a parent's record leaves the byte alone: it counts as present
    const u32 rec = gcall<entry::keyed_tree_find_or_insert_v68>(ctx, set_tree, key, existed, 1u);
    if (rec == 0 || rd8(existed) != 0) {
        ctx.v0() = 0;
        return;
    }
    set(rec, set_record::key, key);
    set(rec, set_record::word_a, a);
    set(rec, set_record::word_b, b);
    ctx.v0() = rec;
}

// a0 = name hash: v0 = the slot the game's name table gives it, or 0 for a name it does not hold.
GUEST_FUNCTION(anim_slot_of_name, 0x08827E70) {
    const u32 slot = gcall<entry::hash_to_slot_index>(ctx, ctx.a0());
    ctx.v0() = slot == NO_SLOT ? 0u : slot;
}

// The registry starts empty; at shutdown every set (and what it holds) goes back, then the array of
// keys waiting for removal. The tree is left empty, so nothing points at freed nodes.
GUEST_STATIC_INIT(anim_set_registry, 0x08827E94, 0x08827F4C, 0x08827F6C) {
    const u32 tree = entry::anim_set_tree;
    if (construct) {
        guest_fill(tree, 0, ktree::size);
        return;
    }
    if (const u32 root = get(tree, ktree::root)) gcall<entry::keyed_tree_clear_v36>(ctx, tree, root);
    set(tree, ktree::root, 0u);
    set(tree, ktree::count, 0);
    if (const u32 pending = get(tree, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, pending);
    set(tree, ktree::deferred, 0u);
    set(tree, ktree::deferred_count, 0);
}
