// The shared tree algorithm over guest nodes and the IndexPool class.
#include "game/engine/keyed_tree.h"
#include <algorithm>
#include <unordered_map>
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/toolkit/scratch.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/guest_memory_generation.h"

namespace {
// No real tree comes near this many steps; a cycle in corrupt links ends here.
constexpr u32 TREE_STEP_LIMIT = 1u << 22;

u32 right_of(u32 left) { return left + 4; }
}  // namespace

bool tree_busy(u32 tree) { return get(tree, ktree::busy_flag) != 0 || get(tree, ktree::busy_word) != 0; }

u32 tree_find(u32 tree, u32 key, u32 left, bool follow) {
    LoopBound bound("tree search", TREE_STEP_LIMIT);
    while (tree != 0) {
        u32 n = get(tree, ktree::root);
        while (n != 0) {
            bound.step();
            const u32 k = rd32(n);
            if (k == key) return n;
            n = rd32(n + (key < k ? left : right_of(left)));
        }
        if (!follow) return 0;
        tree = get(tree, ktree::parent);
        bound.step();  // a parent chain of empty trees that loops ends too
    }
    return 0;
}

// ---- The max-key shortcut ----------------------------------------------------------------------
// Ids are handed out rising, and a tree fed rising keys is a list down its right links: every
// insert would walk all of it. Beside each recently used tree the host keeps its largest node and
// the link that holds it, so a key above it goes straight to that node's empty right link, and the
// largest key is unlinked without a walk. The guest tree is exactly what the full walk would
// build. An entry is used only while the guest words still agree with it (same fresh guest memory,
// same root and node count, the link still holds the node, which still holds its key and has no
// right child), so a tree cleared, rebuilt or changed by other routines leaves at most an entry
// that is dropped.
namespace {
struct MaxEntry {
    u32 tree = 0, generation = 0, left = 0, root = 0;
    i32 count = 0;
    u32 node = 0, key = 0;
    u32 link = 0;  // the word holding `node`
};
constexpr u32 MAX_ENTRIES = 64;
MaxEntry g_max[MAX_ENTRIES];

MaxEntry& max_slot(u32 tree) { return g_max[((tree >> 2) * 2654435761u) >> 26]; }
static_assert(MAX_ENTRIES == 64, "max_slot takes the top six bits");

// The entry for `tree`, or nullptr when it does not hold or no longer agrees with the guest tree.
MaxEntry* max_entry(u32 tree, u32 left) {
    MaxEntry& e = max_slot(tree);
    if (e.tree != tree || e.generation != guest_mem_generation() || e.left != left || e.node == 0) return nullptr;
    if (get(tree, ktree::root) != e.root || get(tree, ktree::count) != e.count || rd32(e.node) != e.key ||
        rd32(e.node + right_of(left)) != 0)
        return nullptr;
    // The word that held the node still does: no routine took the node out meanwhile.
    if (rd32(e.link) != e.node) return nullptr;
    return &e;
}

void max_set(u32 tree, u32 left, u32 node, u32 link) {
    MaxEntry& e = max_slot(tree);
    e = {tree, guest_mem_generation(), left, get(tree, ktree::root), get(tree, ktree::count), node, node != 0 ? rd32(node) : 0u,
         link};
}

void max_drop(u32 tree) {
    MaxEntry& e = max_slot(tree);
    if (e.tree == tree) e = {};
}

// Debug builds check a usable entry against the tree's right spine.
void max_check([[maybe_unused]] u32 tree, [[maybe_unused]] u32 left) {
#ifndef NDEBUG
    const MaxEntry* e = max_entry(tree, left);
    if (e == nullptr) return;
    LoopBound bound("tree max check", TREE_STEP_LIMIT);
    u32 link = ktree::root.at(tree);
    while (rd32(rd32(link) + right_of(left)) != 0) {
        bound.step();
        link = rd32(link) + right_of(left);
    }
    if (rd32(link) != e->node || e->link != link)
        runtime_fatal("keyed tree %08x: host max node %08x, the tree's is %08x", tree, e->node, rd32(link));  // guard: link
#endif
}
}  // namespace

// ---- The key index ---------------------------------------------------------------------------
// A tree fed rising keys is a list, so a search for one of its later keys walks all of it. For
// the trees searched through tree_find_indexed the host keeps every key with the word that holds
// its node (the root word or a parent's link), so a search, and the removal that follows it,
// start at the node. tree_add and tree_unlink keep it up to date; the guest tree is exactly what
// they write without it. It is used only in the guest memory it was made in while the tree's
// root, count and link offset agree with it, and it answers only where the word it names still
// holds a node with the key: a key it does not have, or a word that changed, is searched by the
// walk as before. A change by other routines makes it disagree, and the next indexed search
// walks the tree once to make it again. A tree that is not a strict search tree (corrupt links:
// a cycle, a key out of order) gets no index, and its searches walk as before.
namespace {
struct KeyIndex {
    u32 tree = 0, generation = 0, left = 0, root = 0;
    i32 count = 0;
    std::unordered_map<u32, u32> links;  // key -> the word that holds its node
};
constexpr u32 KEY_INDEXES = 8;
KeyIndex g_key_index[KEY_INDEXES];
u32 g_key_index_next = 0;  // the entry a new tree takes

KeyIndex* key_index_of(u32 tree) {
    for (KeyIndex& e : g_key_index)
        if (e.tree == tree && tree != 0) return &e;
    return nullptr;
}
bool key_index_agrees(const KeyIndex& e, u32 left) {
    return e.generation == guest_mem_generation() && e.left == left && get(e.tree, ktree::root) == e.root &&
           get(e.tree, ktree::count) == e.count;
}
void key_index_drop(KeyIndex& e) {
    e.tree = 0;
    e.links.clear();
}
// The entry of `tree` when it agrees with the guest tree; one that does not is dropped, so a
// later change cannot make it seem to agree again.
KeyIndex* key_index_usable(u32 tree, u32 left) {
    KeyIndex* e = key_index_of(tree);
    if (e == nullptr) return nullptr;
    if (key_index_agrees(*e, left)) return e;
    key_index_drop(*e);
    return nullptr;
}
void key_index_note(KeyIndex& e) {
    e.root = get(e.tree, ktree::root);
    e.count = get(e.tree, ktree::count);
}
// The node the entry gives `key`, when the word it names still holds a node with that key; else
// 0 (and an entry whose word no longer agrees is dropped).
u32 key_index_hit(KeyIndex& e, u32 key) {
    const auto it = e.links.find(key);
    if (it == e.links.end()) return 0;
    const u32 node = rd32(it->second);
    if (node != 0 && rd32(node) == key) return node;
    key_index_drop(e);
    return 0;
}
// Makes the entry from the guest tree: false (no entry) when the walk meets more nodes than
// the bound, or keys that are not strictly rising in order.
bool key_index_build(KeyIndex& e, u32 tree, u32 left) {
    e.links.clear();
    e.tree = tree;
    e.left = left;
    e.generation = guest_mem_generation();
    key_index_note(e);
    ScratchList<u32> pending;
    std::vector<u32>& stack = *pending;  // links still to visit below
    u32 link = ktree::root.at(tree);
    bool any = false;
    u32 last = 0, steps = 0;
    while (rd32(link) != 0 || !stack.empty()) {
        while (rd32(link) != 0) {
            if (++steps > TREE_STEP_LIMIT) return key_index_drop(e), false;
            stack.push_back(link);
            link = rd32(link) + left;
        }
        link = stack.back();
        stack.pop_back();
        const u32 node = rd32(link), key = rd32(node);
        if (any && key <= last) return key_index_drop(e), false;
        any = true;
        last = key;
        e.links[key] = link;
        link = node + right_of(left);
    }
    return true;
}
}  // namespace

u32 tree_find_indexed(u32 tree, u32 key, u32 left, bool follow) {
    KeyIndex* e = key_index_usable(tree, left);
    if (e == nullptr && tree != 0) {
        for (KeyIndex& free : g_key_index)  // a free entry, else the next in turn
            if (free.tree == 0) e = &free;
        if (e == nullptr) {
            e = &g_key_index[g_key_index_next];
            g_key_index_next = (g_key_index_next + 1) % KEY_INDEXES;
        }
        if (!key_index_build(*e, tree, left)) e = nullptr;
    }
    if (e == nullptr) return tree_find(tree, key, left, follow);
    if (const u32 node = key_index_hit(*e, key)) {
#ifndef NDEBUG
        if (node != tree_find(tree, key, left, false))
            // guard: link
            runtime_fatal("keyed tree %08x: host index answers %08x for key %08x, the walk %08x", tree, node, key,
                          tree_find(tree, key, left, false));
#endif
        return node;
    }
    return tree_find(tree, key, left, follow);
}

u32 tree_add(CpuContext& ctx, u32 tree, u32 key, u32 node_size, u32 left) {
    LoopBound bound("tree insert", TREE_STEP_LIMIT);
    u32 link = ktree::root.at(tree);
    const MaxEntry* top = max_entry(tree, left);
    // An entry that no longer agrees is dropped, so it cannot seem to agree again later.
    if (top == nullptr) max_drop(tree);
    const u32 top_node = top != nullptr ? top->node : 0u;
    KeyIndex* keys = key_index_usable(tree, left);
    bool rightmost = true;  // every step so far went right: the new node becomes the largest
    if (top != nullptr && key > top->key) {
        link = top->node + right_of(left);
    } else {
        for (u32 n = rd32(link); n != 0; n = rd32(link)) {
            bound.step();
            const u32 k = rd32(n);
            if (k == key) return 0;
            rightmost = rightmost && key > k;
            link = n + (key < k ? left : right_of(left));
        }
    }
    const u32 fn = get(tree, ktree::alloc_fn);
    const u32 node = fn != 0 ? gcall_addr(ctx, fn, node_size) : gcall<entry::cxx_operator_new>(ctx, node_size);
    // An installed allocator that fails leaves the tree as it was.
    if (node == 0) return 0;
    for (u32 off = 0; off < node_size; off += 4) wr32(node + off, 0);
    wr32(node, key);
    wr32(link, node);
    set(tree, ktree::count, get(tree, ktree::count) + 1);
    if (keys != nullptr && keys->tree == tree) {
        keys->links[key] = link;
        key_index_note(*keys);
    }
    // Anything else leaves the largest node, its link and the root as they were; the entry takes
    // the new count. (The allocator may have used the host entries meanwhile, so the entry is
    // looked up again.)
    if (rightmost) {
        max_set(tree, left, node, link);
    } else if (MaxEntry& e = max_slot(tree); top_node != 0 && e.tree == tree && e.node == top_node) {
        e.count = get(tree, ktree::count);
    }
    max_check(tree, left);
    return node;
}

u32 tree_unlink(u32 tree, u32 key, u32 left, u32 count_off) {
    LoopBound bound("tree removal", TREE_STEP_LIMIT);
    // Only trees that keep their count in the header's usual word have an entry.
    MaxEntry* top = count_off == ktree::count.offset ? max_entry(tree, left) : nullptr;
    if (top == nullptr) max_drop(tree);
    if (top != nullptr && key > top->key) return 0;  // above the largest key: the walk would find nothing
    KeyIndex* keys = key_index_usable(tree, left);
    if (keys != nullptr && count_off != ktree::count.offset) {
        key_index_drop(*keys);
        keys = nullptr;
    }
    u32 link = ktree::root.at(tree);
    u32 n = rd32(link);
    if (top != nullptr && key == top->key) {
        link = top->link;
        n = top->node;
    } else if (const u32 hit = keys != nullptr ? key_index_hit(*keys, key) : 0u) {
        link = keys->links.find(key)->second;
        n = hit;
    } else {
        // The index had no word for the key (or one that no longer held it): it is kept only
        // where the walk finds nothing either.
        if (keys != nullptr && keys->tree != tree) keys = nullptr;
        while (n != 0) {
            bound.step();
            const u32 k = rd32(n);
            if (k == key) break;
            link = n + (key < k ? left : right_of(left));
            n = rd32(link);
        }
    }
    if (n == 0) return 0;
    if (keys != nullptr) {
        // The index must have named the word the node was found at.
        const auto it = keys->tree == tree ? keys->links.find(key) : keys->links.end();
        if (it == keys->links.end() || it->second != link) {
            if (keys->tree == tree) key_index_drop(*keys);
            keys = nullptr;
        }
    }
    const u32 l = rd32(n + left), r = rd32(n + right_of(left));
    u32 lifted = l == 0 ? r : l;
    u32 aside = 0, aside_slot = 0;
    if (l != 0 && r != 0) {
        const bool odd = (rd32(tree + count_off) & 1) != 0;
        lifted = odd ? l : r;
        aside = odd ? r : l;
        const u32 aside_key = rd32(aside);
        for (u32 cur = lifted;;) {
            bound.step();
            const u32 slot = cur + (rd32(cur) < aside_key ? right_of(left) : left);
            const u32 next = rd32(slot);
            if (next == 0) {
                wr32(slot, aside);
                aside_slot = slot;
                break;
            }
            cur = next;
        }
    }
    wr32(link, lifted);
    wr32(tree + count_off, rd32(tree + count_off) - 1);
    wr32(n + left, 0);
    wr32(n + right_of(left), 0);
    if (keys != nullptr) {
        keys->links.erase(key);
        if (lifted != 0) keys->links[rd32(lifted)] = link;
        if (aside != 0) keys->links[rd32(aside)] = aside_slot;
        key_index_note(*keys);
    }
    if (top != nullptr) {
        if (n == top->node) {
            // The largest node had no right child, so its left subtree took its place: the new
            // largest is that subtree's rightmost node, found with its link on the way down.
            if (lifted != 0) {
                u32 at = link;
                while (rd32(rd32(at) + right_of(left)) != 0) {
                    bound.step();
                    at = rd32(at) + right_of(left);
                }
                max_set(tree, left, rd32(at), at);
            } else {
                // The node above is the largest now; the link holding it is learnt by the next
                // insert that walks down the right links.
                max_drop(tree);
            }
        } else {
            top->root = get(tree, ktree::root);
            top->count = get(tree, ktree::count);
            if (top->node == lifted) top->link = link;
            if (top->node == aside) top->link = aside_slot;
        }
    }
    max_check(tree, left);
    return n;
}

void tree_release(CpuContext& ctx, u32 tree, u32 node, u32 release_off) {
    const u32 fn = rd32(tree + release_off);
    if (fn != 0)
        gcall_addr(ctx, fn, node);
    else
        gcall<entry::cxx_operator_delete>(ctx, node);
}

void tree_defer(CpuContext& ctx, u32 tree, u32 key, u32 left) {
    const bool found = key_index_of(tree) != nullptr ? tree_find_indexed(tree, key, left, false) != 0
                                                     : tree_find(tree, key, left, false) != 0;
    if (!found) return;
    u32 arr = get(tree, ktree::deferred);
    const i32 stored = get(tree, ktree::deferred_count);
    const u32 n = arr == 0 || stored < 0 ? 0u : (u32)stored;
    for (u32 i = 0; i < n; ++i)
        if (rd32(arr + 4 * i) == key) return;
    // Our arrays hold a power of two of keys, at least as many as the tree had nodes when the
    // first one was made: so an array whose count is a power of two may be full and is moved
    // to one twice its size, and any other count has room left.
    const bool full = n != 0 && (n & (n - 1)) == 0;
    if (arr == 0) {
        const i32 nodes = get(tree, ktree::count);
        u32 room = 1;
        while (room < (u32)std::max(nodes, 1) && room < (1u << 24)) room <<= 1;
        arr = gcall<entry::cxx_operator_new_array>(ctx, room * 4u);
        set(tree, ktree::deferred, arr);
    } else if (full) {
        const u32 bigger = gcall<entry::cxx_operator_new_array>(ctx, 2 * n * 4u);
        for (u32 i = 0; i < n; ++i) wr32(bigger + 4 * i, rd32(arr + 4 * i));
        gcall<entry::cxx_operator_delete_array>(ctx, arr);
        arr = bigger;
        set(tree, ktree::deferred, arr);
    }
    wr32(arr + 4 * n, key);
    set(tree, ktree::deferred_count, (i32)(n + 1));
}

void tree_post_order(u32 node, u32 left, std::vector<u32>& out) {
    if (node == 0) return;
    LoopBound bound("tree walk", TREE_STEP_LIMIT);
    const size_t first = out.size();
    ScratchList<u32> pending;
    std::vector<u32>& stack = *pending;
    stack.push_back(node);
    while (!stack.empty()) {
        bound.step();
        const u32 n = stack.back();
        stack.pop_back();
        out.push_back(n);
        if (const u32 l = rd32(n + left)) stack.push_back(l);
        if (const u32 r = rd32(n + right_of(left))) stack.push_back(r);
    }
    // Collected as node, right, left: reversed that is left, right, node.
    std::reverse(out.begin() + (std::ptrdiff_t)first, out.end());
}

void tree_in_order(u32 node, u32 left, std::vector<u32>& out) {
    LoopBound bound("tree walk", TREE_STEP_LIMIT);
    ScratchList<u32> pending;
    std::vector<u32>& stack = *pending;
    while (node != 0 || !stack.empty()) {
        bound.step();
        while (node != 0) {
            bound.step();
            stack.push_back(node);
            node = rd32(node + left);
        }
        node = stack.back();
        stack.pop_back();
        out.push_back(node);
        node = rd32(node + right_of(left));
    }
}

// ---- IndexPool ------------------------------------------------------------------------------
u32 index_pool_create(CpuContext& ctx, i32 capacity) {
    const u32 pool = gcall<entry::cxx_operator_new>(ctx, ipool::size);
    const u32 n = capacity > 0 ? (u32)capacity : 0u;
    const u32 arr = gcall<entry::cxx_operator_new_array>(ctx, n * 4u);
    for (u32 i = 0; i < n; ++i) wr32(arr + 4 * i, i);
    set(pool, ipool::vtable, entry::index_pool_vtable);
    set(pool, ipool::array, arr);
    set(pool, ipool::capacity, capacity);
    set(pool, ipool::taken, 0);
    set(pool, ipool::owns_array, 1);
    return pool;
}

i32 index_pool_take(u32 pool) {
    const i32 taken = get(pool, ipool::taken);
    if (taken < 0 || taken >= get(pool, ipool::capacity)) return -1;
    set(pool, ipool::taken, taken + 1);
    return (i32)rd32(get(pool, ipool::array) + 4u * (u32)taken);
}

bool index_pool_holds(u32 pool, i32 index) {
    const i32 taken = get(pool, ipool::taken);
    const u32 arr = get(pool, ipool::array);
    for (i32 i = 0; i < taken; ++i)
        if ((i32)rd32(arr + 4u * (u32)i) == index) return true;
    return false;
}

// a0 = pool. Puts the class's table back and frees the array when the pool owns it.
GUEST_FUNCTION(index_pool_dtor, 0x08BA5394) {
    const u32 pool = ctx.a0();
    set(pool, ipool::vtable, entry::index_pool_vtable);
    if (get(pool, ipool::owns_array) != 0) gcall<entry::mem_free>(ctx, get(pool, ipool::array));
    ctx.v0() = pool;
}

// a0 = pool: the destructor, then the object itself goes back to the heap.
GUEST_FUNCTION(index_pool_delete, 0x08BA53D8) {
    const u32 pool = ctx.a0();
    gcall<entry::index_pool_dtor>(ctx, pool);
    if (pool != 0) gcall<entry::mem_free>(ctx, pool);
    ctx.v0() = pool;
}

// a0 = pool, a1 = index: the index becomes the next one handed out. Nothing happens for -1 or
// when nothing is out, so the array is never written outside its taken part.
GUEST_FUNCTION(index_pool_give_back, 0x08BA5430) {
    const u32 pool = ctx.a0();
    const i32 index = (i32)ctx.a1();
    const i32 taken = get(pool, ipool::taken);
    if (index == -1 || taken <= 0) return;
    set(pool, ipool::taken, taken - 1);
    wr32(get(pool, ipool::array) + 4u * (u32)(taken - 1), (u32)index);
}
