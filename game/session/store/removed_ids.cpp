// The session store's record of destroyed level objects: an ordered tree of object ids, asked
// whether an id is in it (and, when the tree names one, its fallback tree).
#include "game/toolkit/toolkit.h"
#include "game/session/store/entries.h"

namespace {
// The tree header and its nodes.
namespace ktree {
constexpr Field<u32, 0> root;
constexpr Field<u32, 24> fallback;
constexpr u32 size = 36;
static_assert(fields_fit(size, root, fallback));
}  // namespace ktree
namespace knode {
constexpr Field<u32, 0> key;
constexpr u32 value = 4;
constexpr Field<u32, 8> left;
constexpr Field<u32, 12> right;
}  // namespace knode
// Where the store keeps its set of destroyed ids.
constexpr u32 STORE_REMOVED_IDS = 80;

// The address of the key's value word, or 0; a miss goes on in the fallback tree when asked to.
u32 key_tree_find(u32 tree, u32 key, bool follow) {
    LoopBound trees("key tree fallback chain", 1u << 16);
    while (tree != 0) {
        LoopBound nodes("key tree descent", 1u << 24);
        for (u32 n = get(tree, ktree::root); n != 0;) {
            const u32 k = get(n, knode::key);
            if (k == key) return n + knode::value;
            n = key < k ? get(n, knode::left) : get(n, knode::right);
            nodes.step();
        }
        if (!follow) return 0;
        tree = get(tree, ktree::fallback);
        trees.step();
    }
    return 0;
}
}  // namespace

// a0 store, a1 id: v0 1 when the id was recorded as destroyed.
GUEST_FUNCTION_ENTRY_UNKNOWN(id_map_find) {
    ctx.v0() = key_tree_find(ctx.a0() + STORE_REMOVED_IDS, ctx.a1(), true) != 0 ? 1u : 0u;
}
