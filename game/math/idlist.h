// IdList: the game's doubly linked list of 32-bit words whose 12-byte nodes keep their two links
// before the word (the DList of dlist.h keeps the word first). The list is embedded in its
// owner; two optional guest callbacks hand out and take back its nodes.
#pragma once
#include "game/math/entries.h"
#include "game/toolkit/toolkit.h"

namespace idlist {
constexpr Field<u32, 0> head;
constexpr Field<u32, 4> tail;
constexpr Field<u32, 8> node_alloc;  // guest function (node size) -> node; 0 = operator new(12)
constexpr Field<u32, 12> node_free;  // guest function (node); 0 = operator delete
constexpr u32 size = 16;
static_assert(fields_fit(size, head, tail, node_alloc, node_free));
}  // namespace idlist

namespace idlist_node {
constexpr Field<u32, 0> next;
constexpr Field<u32, 4> prev;
constexpr Field<u32, 8> value;
constexpr u32 size = 12;
static_assert(fields_fit(size, next, prev, value));
}  // namespace idlist_node

// An empty list that takes its nodes from the heap.
inline void idlist_init(u32 list) {
    set(list, idlist::head, 0u);
    set(list, idlist::tail, 0u);
    set(list, idlist::node_alloc, 0u);
    set(list, idlist::node_free, 0u);
}
