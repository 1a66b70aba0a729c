// Records of the current record set by key: the set itself, then its parents, then the set's
// default entry, so that a definition naming no record (or one the set lacks) still gets one.
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/engine/keyed_tree.h"
#include "game/gameplay/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 RECORD_SIZE = 68;
constexpr u32 DEFAULT_KEY = 0x43AE1C5Du;
// Far more sets than any chain of the game holds: a chain that loops back on itself (the links
// come from data) ends here as a miss instead of hanging.
constexpr u32 SET_CHAIN_LIMIT = 64;

// The record under `key` in `set` or the first of its parents that has one, or 0.
u32 find_in_chain(u32 set, u32 key) {
    for (u32 depth = 0; set != 0 && depth < SET_CHAIN_LIMIT; ++depth) {
        if (const u32 r = ktree_find_value(set, key, RECORD_SIZE, false)) return r;
        set = get(set, ktree::parent);
    }
    return 0;
}
}  // namespace

// a0 key: v0 the 68-byte record of the current set (or its parents) under the key, else the
// chain's default record; 0 without a current set or a default.
GUEST_FUNCTION(record68_find_or_default, 0x089D5220) {
    const u32 set = entry::anim_set_current.get();
    if (set == 0) return void(ctx.v0() = 0);
    const u32 r = find_in_chain(set, ctx.a0());
    ctx.v0() = r != 0 ? r : find_in_chain(set, DEFAULT_KEY);
}
