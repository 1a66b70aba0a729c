// The effect objects' shared records: the keyed table that owns every live effect by handle,
// its tree nodes, the sorted draw list, the resource registries with their binding and context
// trees, and the few fields of an effect object that the table and the passes touch.
#pragma once
#include "game/effects/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/toolkit/record.h"

// KeyedTable: a randomized search tree from handle to a slot of a dense element array.
namespace ktab {
constexpr Field<u32, 0> root;
constexpr Field<u32, 4> index_pool;
constexpr Field<i32, 8> node_count;
constexpr Field<u32, 12> limit;          // 0x7FFFFFFF after construction, read by nothing here
constexpr Field<u32, 16> element_count;
constexpr Field<u32, 20> elements;       // 1024 element words
constexpr Field<u32, 24> queue;          // 16 deferred draws
constexpr Field<u32, 88> queue_count;
constexpr u32 size = 96;
constexpr u32 SLOTS = 1024;
constexpr u32 QUEUE_SLOTS = 16;
static_assert(fields_fit(size, root, index_pool, node_count, limit, element_count, elements, queue, queue_count));
}  // namespace ktab

// A node of the keyed table's tree (20 bytes).
namespace ktnode {
constexpr Field<u32, 0> key;
constexpr Field<i32, 4> index;
constexpr Field<u32, 8> left;
constexpr Field<u32, 12> right;
constexpr Field<i32, 16> size_of;
constexpr u32 size = 20;
static_assert(fields_fit(size, key, index, left, right, size_of));
}  // namespace ktnode

// The node of the table's tree that carries `index`, other than the root, found as the image finds
// it (the root's left subtree searched node first, then its right one) but through a host array
// of nodes by index that the table's routines keep; 0 when none does.
u32 keyed_table_node_with_index(CpuContext& ctx, u32 table, i32 index);
// Gives `node` the index `to` (it carried `from`), on the guest node and in the host array.
void keyed_table_move_index(u32 table, u32 node, i32 from, i32 to);

// The fields of an effect object used by the table and the passes.
namespace fxobj {
constexpr Field<i32, 4> state;   // 0 running, 1 finishing, 2 kept, 3 dead
constexpr Field<u16, 20> flags;  // 0x1000: constructor finished; layer bits
constexpr Field<u32, 24> handle;
constexpr u32 size = 328;
constexpr i32 DEAD = 3;
constexpr u16 CONSTRUCTED = 0x1000;
static_assert(fields_fit(size, state, flags, handle));
}  // namespace fxobj

// SortedDrawList: a tree ordered by a comparison routine, emptied after each draw.
namespace sdl {
constexpr Field<u32, 0> root;
constexpr Field<u32, 4> count;
constexpr Field<u32, 8> compare;
constexpr Field<u32, 12> walks;
constexpr Field<u32, 16> removals;
constexpr Field<u32, 20> removal_count;
constexpr Field<u32, 24> pool_first;
constexpr Field<u32, 28> pool_word_a;
constexpr Field<u32, 32> pool_word_b;
constexpr u32 size = 36;
static_assert(fields_fit(size, root, count, compare, walks, removals, removal_count, pool_first, pool_word_a,
                         pool_word_b));
constexpr u32 LEFT = 12, RIGHT = 16;  // child links of a list node
}  // namespace sdl

// What `sorted_tree_flatten` appends to: the array at +4 and the count so far at +12.
namespace sdl_flat {
constexpr Field<u32, 4> array;
constexpr Field<u32, 12> count;
constexpr u32 size = 16;
static_assert(fields_fit(size, array, count));
}  // namespace sdl_flat

// NamedObject and the ResourceRegistry built on it.
namespace named {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> text;
constexpr Field<u32, 8> length;
constexpr Field<u32, 12> capacity;
constexpr Field<u32, 16> hash;
constexpr u32 size = 20;
static_assert(fields_fit(size, vtable, text, length, capacity, hash));
}  // namespace named

namespace resreg {
constexpr u32 BINDINGS = 20;  // KeyedTree: resource key -> head binding
constexpr u32 CONTEXTS = 56;  // KeyedTree: context key -> context table
constexpr u32 size = 92;
}  // namespace resreg

// RegistryBinding: one registration of a resource under a context.
namespace binding {
constexpr Field<u32, 0> context;
constexpr Field<u32, 4> resource;
constexpr Field<u32, 8> prev;
constexpr Field<u32, 12> next;
constexpr u32 size = 16;
static_assert(fields_fit(size, context, resource, prev, next));
}  // namespace binding

// Node layouts of the registries' trees (left link offsets; the right link follows).
constexpr u32 LINKS_BINDING = 20;  // key, 16-byte binding, left, right (28 bytes)
constexpr u32 LINKS_CONTEXT = 40;  // key, 36-byte table, left, right (48 bytes)
constexpr u32 BINDING_NODE = 28, CONTEXT_NODE = 48, TABLE_NODE = 16;

// Which registry an instance-specific routine works for: it picks the release steps of the
// records that a context table owns.
enum class FxKind { point, set, def };

// Helpers shared by the registry files.
void fx_context_table_purge(CpuContext& ctx, u32 table, FxKind kind);
void fx_context_tree_free_subtree(CpuContext& ctx, u32 tree, u32 node, FxKind kind);
void fx_context_table_destroy(CpuContext& ctx, u32 table);
void fx_binding_chain_destroy(CpuContext& ctx, u32 binding);
void fx_resreg_clear(CpuContext& ctx, u32 registry, FxKind kind);
u32 fx_resreg_context_remove(CpuContext& ctx, u32 registry, u32 context_key, FxKind kind);
void fx_resreg_destroy(CpuContext& ctx, u32 registry, FxKind kind, u32 own_vtable);
// Releases what the sorted draw list holds at program end.
void sorted_draw_list_teardown(CpuContext& ctx, u32 list);
