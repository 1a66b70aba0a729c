// DList: the game's doubly linked list of 32-bit values, embedded in its owner, with optional
// guest callbacks that hand out and take back its 12-byte nodes.
#pragma once
#include "game/math/entries.h"
#include "game/toolkit/toolkit.h"

namespace dlist {
constexpr Field<u32, 0> head;
constexpr Field<u32, 4> tail;
constexpr Field<u32, 8> node_alloc;  // guest function -> node; 0 = operator new(12)
constexpr Field<u32, 12> node_free;  // guest function (node); 0 = operator delete
constexpr Field<u32, 16> count;
constexpr u32 size = 20;
static_assert(fields_fit(size, head, tail, node_alloc, node_free, count));
}  // namespace dlist

namespace dlist_node {
constexpr Field<u32, 0> value;
constexpr Field<u32, 4> prev;
constexpr Field<u32, 8> next;
constexpr u32 size = 12;
static_assert(fields_fit(size, value, prev, next));
}  // namespace dlist_node

namespace dlist_iter {
constexpr Field<u32, 0> list;
constexpr Field<u32, 4> current;  // 0 = before the head
constexpr u32 size = 8;
static_assert(fields_fit(size, list, current));
}  // namespace dlist_iter

// A list far longer than guest memory could hold nodes for: only corrupt links reach it.
constexpr u32 DLIST_WALK_LIMIT = 1u << 24;

// An empty list with the given node callbacks (0 for the heap).
inline void dlist_init(u32 list, u32 alloc_fn, u32 free_fn) {
    set(list, dlist::head, 0u);
    set(list, dlist::tail, 0u);
    set(list, dlist::node_alloc, alloc_fn);
    set(list, dlist::node_free, free_fn);
    set(list, dlist::count, 0u);
}

// What an allocation callback is handed in a0. The game's copies of the insert differ: some hand
// it the node's size, others the list itself; each caller names the one its own copy hands over.
// The callbacks installed so far read neither.
enum class DListHookArg : u8 { size, list };

// A node from the list's allocation callback (handed `arg`), else from operator new.
u32 dlist_node_new(CpuContext& ctx, u32 list, DListHookArg arg = DListHookArg::size);
// Puts `value` in front of the head: the push the game writes inline where it needs one.
void dlist_push_front(CpuContext& ctx, u32 list, u32 value, DListHookArg arg = DListHookArg::size);

// Operations shared by every user of the list (bodies in dlist.cpp).
void dlist_insert_value(CpuContext& ctx, u32 list, u32 value, bool at_front, DListHookArg arg = DListHookArg::size);
u32 dlist_pop_front_value(CpuContext& ctx, u32 list);  // 0 for an empty list
u32 dlist_pop_back_value(CpuContext& ctx, u32 list);   // 0 for an empty list
void dlist_free_all(CpuContext& ctx, u32 list);         // frees every node; the list ends empty
void dlist_unlink_node(CpuContext& ctx, u32 list, u32 node);  // node 0 does nothing
bool dlist_remove_first(CpuContext& ctx, u32 list, u32 value);  // the node nearest the head
u32 dlist_iter_step(u32 it);  // moves the iterator on by one node and answers that node
