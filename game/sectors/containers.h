// The containers of the sector module and its neighbouring files: the pooled queue's record and
// the id tables whose records carry their key in their own first word.
#pragma once
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

// The pooled queue: a pool of fixed-size elements with its free list, then the queued ones.
namespace pqueue {
constexpr Field<u32, 0> elements;
constexpr Field<u32, 4> free_head;
constexpr Field<u32, 8> element_size;
constexpr Field<u32, 12> capacity;
constexpr Field<u32, 16> in_use;
constexpr Field<u32, 20> front;
constexpr Field<u32, 24> back;
constexpr Field<u32, 28> queued;
constexpr u32 size = 32;
static_assert(fields_fit(size, elements, free_head, element_size, capacity, in_use, front, back, queued));
}  // namespace pqueue

// The bucket word of `key` in an id table.
inline u32 key0_bucket(u32 table, u32 key) { return get(table, idtab::buckets) + 4 * (key & (get(table, idtab::size) - 1)); }
// The live record of an id table keyed by its first word, or 0 (999 never matches).
u32 key0_table_find(u32 table, u32 id);
// Puts `rec` into an id table keyed by its first word, unless a live node already holds that id
// (999 is never held, so records with it always go in). False when it stays out.
bool key0_table_insert(CpuContext& ctx, u32 table, u32 rec);
// Takes the node holding this very record out of its id's bucket: only marked while a walk holds
// the table. False when no node holds it.
bool key0_table_remove(CpuContext& ctx, u32 table, u32 rec);

// Gives every value of a list (game/math/dlist.h) to operator delete, then frees its nodes; the
// list ends empty.
void dlist_delete_values(CpuContext& ctx, u32 list);
// The static start and end of a late file that keeps one list and the three colours (blue, red,
// white, four floats each, times the image's scale `k`): on construction the colours and an
// empty list, on destruction the list's nodes freed.
void late_list_file_statics(CpuContext& ctx, bool construct, u32 list, u32 colours, float k);
