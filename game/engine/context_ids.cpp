// The engine core's first source file: the stack of context ids that tags allocations, the
// allocation and counted-array routines, the per-scope map lookups, the scope layers' base
// destructors and the file's statics.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr i32 CONTEXT_ID_DEPTH = 15;

// A counted array: the element count in the word in front of the elements.
constexpr u32 COUNT_WORD = 4;

// Zone records made by record_array_alloc140: only their first three words are set.
namespace zone_record {
constexpr Field<u32, 0> w0;
constexpr Field<u32, 4> w4;
constexpr Field<u32, 8> w8;
constexpr u32 size = 140;
static_assert(fields_fit(size, w0, w4, w8));
}  // namespace zone_record

namespace item16 {
constexpr u32 size = 16;
}

// Scope maps: a binary tree over 32-bit keys with a link to an enclosing map.
namespace scope_map {
constexpr Field<u32, 0> root;
constexpr Field<u32, 24> parent;
}  // namespace scope_map
namespace scope_node {
constexpr Field<u32, 0> key;
constexpr u32 data = 4;
}  // namespace scope_node
struct NodeLinks {
    u32 left, right;
};
constexpr NodeLinks FAMILY_A{148, 152};
constexpr NodeLinks FAMILY_B{40, 44};
// Far above any real tree depth or map nesting: only a corrupt (cyclic) map comes near it.
constexpr u32 SCOPE_MAP_WALK_LIMIT = 1u << 20;

// Bytes of a counted array of n elements, or nothing when that does not fit in 32 bits (a
// count from a damaged file would otherwise wrap to a small block and be written past).
bool counted_bytes(u32 n, u32 element_size, u32& bytes) {
    const u64 total = (u64)n * element_size + COUNT_WORD;
    if (total > 0xFFFFFFFFu) return false;
    bytes = (u32)total;
    return true;
}

// Allocates a counted array of n elements for *out; returns the first element or 0 (n = 0, or
// a size that cannot exist).
u32 counted_array_new(CpuContext& ctx, u32 out, u32 n, u32 element_size) {
    u32 bytes = 0;
    if (n == 0 || !counted_bytes(n, element_size, bytes)) {
        wr32(out, 0);
        return 0;
    }
    // operator new never returns 0 (its failure is fatal), so the game's test of the block is
    // not reached and is left out.
    const u32 block = gcall<entry::cxx_operator_new>(ctx, bytes);
    wr32(block, n);
    const u32 first = block + COUNT_WORD;
    wr32(out, first);
    return first;
}

void scope_map_find(CpuContext& ctx, NodeLinks links) {
    u32 map = ctx.a0();
    const u32 key = ctx.a1();
    const bool follow_parent = (ctx.a2() & 0xFFu) != 0;
    LoopBound bound("scope map find", SCOPE_MAP_WALK_LIMIT);
    for (;;) {
        u32 node = get(map, scope_map::root);
        while (node != 0) {
            bound.step();
            const u32 node_key = get(node, scope_node::key);
            if (key == node_key) {
                ctx.v0() = node + scope_node::data;
                return;
            }
            node = rd32(node + (key < node_key ? links.left : links.right));
        }
        const u32 parent = get(map, scope_map::parent);
        if (parent == 0 || !follow_parent) break;
        bound.step();
        map = parent;
    }
    ctx.v0() = 0;
}
}  // namespace

// a0 = id. A push onto a full stack is dropped.
GUEST_FUNCTION(context_id_push, 0x088451D0) {
    const i32 count = entry::context_id_count.get();
    if (count > CONTEXT_ID_DEPTH - 1) return;
    wr32(entry::context_id_slots + 4 * (u32)count, ctx.a0());
    entry::context_id_count.set(count + 1);
}

// v0 = the id on top, or 0 for an empty stack.
GUEST_FUNCTION(context_id_pop, 0x08845208) {
    const i32 count = entry::context_id_count.get();
    if (count <= 0) {
        ctx.v0() = 0;
        return;
    }
    entry::context_id_count.set(count - 1);
    ctx.v0() = rd32(entry::context_id_slots + 4 * (u32)(count - 1));
}

// Stores an aligned heap block of count × size bytes (0 for none) through the pointer in a0
// (count a1, size a2, alignment a3) and gives 1. A product that does not fit in 32 bits counts
// as a failed allocation (0 is stored) instead of wrapping.
GUEST_FUNCTION(mem_alloc_array_aligned, 0x0884513C) {
    const u32 out = ctx.a0(), count = ctx.a1(), element_size = ctx.a2(), alignment = ctx.a3();
    const i64 product = (i64)(i32)count * (i64)(i32)element_size;
    const u32 bytes = (u32)(u64)product;
    const bool fits = product == (i64)(i32)bytes || product == (i64)bytes;
    u32 block = 0;
    if (bytes != 0 && fits) block = gcall<entry::mem_alloc_aligned>(ctx, alignment, bytes);
    wr32(out, block);
    ctx.v0() = 1;
}

// a0 = address of a pointer; v0 = 1 when a block was freed, 0 for an empty pointer.
GUEST_FUNCTION(mem_free_and_null, 0x08845188) {
    const u32 slot = ctx.a0();
    const u32 block = rd32(slot);
    if (block == 0) {
        ctx.v0() = 0;
        return;
    }
    gcall<entry::mem_free>(ctx, block);
    wr32(slot, 0);
    ctx.v0() = 1;
}

// a0 = out pointer, a1 = n: a counted array of n zone records with their first three words clear.
GUEST_FUNCTION(record_array_alloc140, 0x08BA3B94) {
    const u32 out = ctx.a0(), n = ctx.a1();
    const u32 first = counted_array_new(ctx, out, n, zone_record::size);
    for (u32 i = 0; first != 0 && i < n; ++i) {
        const u32 r = first + i * zone_record::size;
        set(r, zone_record::w0, 0u);
        set(r, zone_record::w4, 0u);
        set(r, zone_record::w8, 0u);
    }
    ctx.v0() = 1;
}

// a0 = out pointer, a1 = n: a counted array of n 16-byte items, each made empty.
GUEST_FUNCTION(array_alloc_16, 0x08BA3C18) {
    const u32 out = ctx.a0(), n = ctx.a1();
    const u32 first = counted_array_new(ctx, out, n, item16::size);
    if (first != 0) guest_fill(first, 0, n * item16::size);
    ctx.v0() = 1;
}

// Looks key a1 up in map a0 (and its enclosing maps when the low byte of a2 is set); v0 is the
// data of the node found, or 0.
GUEST_FUNCTION(scope_map_find_a, 0x08BA3D90) { scope_map_find(ctx, FAMILY_A); }
GUEST_FUNCTION(scope_map_find_b1, 0x08BA3E08) { scope_map_find(ctx, FAMILY_B); }
GUEST_FUNCTION(scope_map_find_b2, 0x08BA3E80) { scope_map_find(ctx, FAMILY_B); }

// a0 = object: back to the scope layers' base class.
GUEST_COPIES(scope_layer_base_dtor, 0x08BA3D20, 0x08BA3D58) { wr32(ctx.a0(), entry::scope_layer_base_vtable); }

// a0 = object: the base destructor, then the object's memory goes back to the heap.
GUEST_COPIES(scope_layer_base_delete, 0x08BA3D30, 0x08BA3D68) {
    const u32 object = ctx.a0();
    wr32(object, entry::scope_layer_base_vtable);
    gcall<entry::mem_free>(ctx, object);
}

// Only the exact pair (1, 0xFFFF) writes the file's colours.
GUEST_FUNCTION(enginecore_static_init, 0x08846220) {
    if (ctx.a0() == 1 && ctx.a1() == STATIC_INIT_PRIORITY)
        store_scaled_colours(entry::enginecore_colours, entry::enginecore_colour_scale);
}
// Reached from the image's list of static constructors.
GUEST_FUNCTION(enginecore_static_init_call, 0x088462E0) {
    gcall<entry::enginecore_static_init>(ctx, 1u, STATIC_INIT_PRIORITY);
}
