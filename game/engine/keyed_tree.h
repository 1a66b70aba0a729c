// The engine's ordered trees over 32-bit keys and its pool of small indices.
//
// Several record families share one tree algorithm and differ only in where the child links sit
// inside a node (after a value of 4, 20 or more bytes). The helpers below take the offset of the
// left link; the right link always follows it. The header record (36 bytes) is common to the
// named table, the id map's entry tree and the keyed registries.
#pragma once
#include <vector>
#include "game/engine/entries.h"
#include "game/toolkit/record.h"

namespace ktree {
constexpr Field<u32, 0> root;            // 0 when empty
constexpr Field<i32, 4> count;           // nodes in the tree
constexpr Field<u8, 8> busy_flag;        // non-zero: no inserts, removals wait
constexpr Field<u32, 12> busy_word;      // same effect (the registries' walk depth)
constexpr Field<u32, 16> deferred;       // array of keys waiting for removal, 0 = none
constexpr Field<i32, 20> deferred_count;
constexpr Field<u32, 24> parent;         // searched by lookups that ask for it
constexpr Field<u32, 28> alloc_fn;       // 0 = operator new (a0 = node size)
constexpr Field<u32, 32> release_fn;     // 0 = operator delete (a0 = node)
constexpr u32 size = 36;
static_assert(fields_fit(size, root, count, busy_flag, busy_word, deferred, deferred_count, parent, alloc_fn,
                         release_fn));
}  // namespace ktree

// A walk over a snapshot of a tree's nodes: the tree, an array of its node addresses in key order
// with their count, the position of the next node to visit (also where the array is being
// filled), and a byte that says the walk holds its place in the tree's walk count.
namespace tree_snapshot {
constexpr Field<u32, 0> tree;
constexpr Field<u32, 4> array;
constexpr Field<u32, 8> count;
constexpr Field<u32, 12> position;
constexpr Field<u8, 16> owned;
constexpr u32 size = 20;
static_assert(fields_fit(size, tree, array, count, position, owned));
}  // namespace tree_snapshot

// Link offsets of the node families.
constexpr u32 LINKS_V4 = 8;    // key, one word, left, right (16-byte nodes)
constexpr u32 LINKS_V20 = 24;  // key, 20 bytes, left, right (32-byte nodes)
// A node of the one-word family (LINKS_V4): its key and its word.
namespace ktnode4 {
constexpr Field<u32, 0> key;
constexpr Field<u32, 4> value;
}  // namespace ktnode4

// True while the tree refuses inserts and defers removals.
bool tree_busy(u32 tree);
// The node holding `key`, or 0. With `follow`, a miss goes on through the parent chain.
u32 tree_find(u32 tree, u32 key, u32 left, bool follow);
// The same answer through a host index of the tree's keys (made on first use, kept by tree_add
// and tree_unlink, which then also start a removal at the node): for a tree that grows long,
// such as one fed rising keys.
u32 tree_find_indexed(u32 tree, u32 key, u32 left, bool follow);
// Hangs a fresh node of `node_size` bytes (all zero but its key) at the empty link where `key`
// belongs and counts it. 0 when the key is already there. The tree's allocation function (or
// operator new) provides the node.
u32 tree_add(CpuContext& ctx, u32 tree, u32 key, u32 node_size, u32 left);
// Unlinks the node with `key` and returns it (links cleared), or 0. Where the node has two
// children, the parity of the node count picks which child takes its place; the other subtree
// is hung whole below it. `count_off` is where the header keeps its node count (the 24-byte index
// header keeps it at +8).
u32 tree_unlink(u32 tree, u32 key, u32 left, u32 count_off = ktree::count.offset);
// Gives a node back through the release function at `release_off` of the header, or operator delete.
void tree_release(CpuContext& ctx, u32 tree, u32 node, u32 release_off = ktree::release_fn.offset);
// Records `key` for removal once the tree is no longer busy. A key that is not in the tree or
// already waiting is ignored, and the array grows rather than being written past its end.
void tree_defer(CpuContext& ctx, u32 tree, u32 key, u32 left);
// The nodes of the subtree at `node` in post-order (left, right, node). Bounded against loops.
void tree_post_order(u32 node, u32 left, std::vector<u32>& out);
// The nodes of the subtree in ascending key order.
void tree_in_order(u32 node, u32 left, std::vector<u32>& out);

// ---- IndexPool: small integer indices handed out from an array ------------------------------
namespace ipool {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> array;
constexpr Field<i32, 8> capacity;
constexpr Field<i32, 12> taken;
constexpr Field<u8, 16> owns_array;
constexpr u32 size = 20;
static_assert(fields_fit(size, vtable, array, capacity, taken, owns_array));
}  // namespace ipool

// Makes a pool object of `capacity` indices 0, 1, ... in its own array (operator new/new[]).
u32 index_pool_create(CpuContext& ctx, i32 capacity);
// Takes the next index in place, as the pool's users do: -1 when every index is out.
i32 index_pool_take(u32 pool);
// Whether `index` is among the ones handed out (the taken part of the array).
bool index_pool_holds(u32 pool, i32 index);

// Carries out the removals that waited while the tree was busy (`before_release`, when given,
// sees each unlinked node first) and drops the waiting list.
void keyed_tree_apply_deferred(CpuContext& ctx, u32 tree, u32 left, void (*before_release)(CpuContext&, u32));
