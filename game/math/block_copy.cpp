// The game's own block copy and block fill, and the tiny shared routines that sit beside them:
// free-and-clear, allocate-into, box growth, two path-search thunks and one array destructor.
#include <algorithm>
#include <cstring>
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 BLOCK = 64;
constexpr u32 GROUP = 128;
constexpr u32 QUAD = 16;

// Copies one unit the way the game's quad loads and stores do: the whole source unit is read
// before any of its destination bytes is written. Callers keep [addr, addr + n) inside guest
// memory.
void copy_unit(u32 dst, u32 src, u32 n) {
    u8 staged[GROUP];
    std::memcpy(staged, gptr(src), n);
    std::memcpy(gptr(dst), staged, n);
}

// Single bytes, one read and one write at a time (an overlap sees bytes already copied).
void copy_bytes(u32& dst, u32& src, u32& n, u32 count) {
    for (u32 i = 0; i < count; ++i) wr8(dst++, rd8(src++));
    n -= count;
}

void copy_units(u32& dst, u32& src, u32& n, u32 unit) {
    copy_unit(dst, src, unit);
    dst += unit;
    src += unit;
    n -= unit;
}

namespace box {
constexpr Field<float, 0> min_x;
constexpr Field<float, 4> max_x;
constexpr Field<float, 8> min_y;
constexpr Field<float, 12> max_y;
constexpr Field<float, 16> min_z;
constexpr Field<float, 20> max_z;
}  // namespace box

// A counted array of 16-byte records (its count is the word in front).
namespace record16 {
constexpr Field<u32, 8> array;
constexpr Field<u32, 12> block;
constexpr u32 size = 16;
constexpr u32 count_word = 4;
}  // namespace record16
constexpr u32 HEAP_CONTEXT_ID = 2;

// pointer := operator new[](count × size) when count ≠ 0, else 0; v0 = 1. A product beyond 32
// bits is stored as 0 (a failed allocation) instead of wrapping to a small block.
void array_alloc_into(CpuContext& ctx, u32 element_size) {
    const u32 out = ctx.a0(), count = ctx.a1();
    const u64 bytes = (u64)count * element_size;
    u32 block = 0;
    if (count != 0 && bytes <= 0xFFFFFFFFu) block = gcall<entry::cxx_operator_new_array>(ctx, (u32)bytes);
    wr32(out, block);
    ctx.v0() = 1;
}
}  // namespace

// Copies a2 bytes from a1 to a0 and gives back a0. Runs forward: single bytes
// up to a 64-byte destination boundary, then whole units chosen by the source's alignment, then
// the tail as single bytes. Overlapping ranges give exactly what that order gives. The count is
// guest data: it is clipped so both ranges stay inside guest memory.
GUEST_FUNCTION(vfpu_block_copy, 0x08B9BED4) {
    const u32 result = ctx.a0();
    u32 dst = ctx.a0(), src = ctx.a1();
    u32 n = std::min(guest_clip_len(dst, ctx.a2()), guest_clip_len(src, ctx.a2()));
    ctx.v0() = result;
    if (n == 0) return;
    copy_bytes(dst, src, n, std::min(n, (BLOCK - (dst & (BLOCK - 1))) & (BLOCK - 1)));
    if (n >= BLOCK) {
        switch (src & (QUAD - 1)) {
        case 0:
            while (n >= GROUP) copy_units(dst, src, n, GROUP);
            if (n >= BLOCK) copy_units(dst, src, n, BLOCK);
            break;
        case 4:
        case 8:
        case 12:
            while (n >= BLOCK) copy_units(dst, src, n, BLOCK);
            break;
        default:
            while (n >= BLOCK)
                for (u32 q = 0; q < BLOCK / QUAD; ++q) copy_units(dst, src, n, QUAD);
            break;
        }
    }
    copy_bytes(dst, src, n, n);
}

// a0 = destination, a1 = value (its low byte), a2 = byte count; v0 = destination. Every byte
// gets the same value, so the block order does not show; the count is clipped to guest memory.
GUEST_FUNCTION(vfpu_block_fill, 0x08B9C1EC) {
    const u32 dst = ctx.a0();
    guest_fill(dst, (u8)ctx.a1(), ctx.a2());
    ctx.v0() = dst;
}

// a0 = address of a pointer; v0 = 1. A set pointer is given to operator delete[] and cleared.
GUEST_COPIES(mem_free_and_null_t1, 0x08B9C294, 0x08B9C2D4, 0x08B9C314, 0x08B9C354, 0x08B9C394, 0x08B9C3D4, 0x08B9C414, 0x08B9C454, 0x08B9C494, 0x08B9CB9C, 0x08BA435C, 0x08BB8F78, 0x08BBBDA4, 0x08BBBDE4, 0x08BBBE24, 0x08BBBE64, 0x08BBBEA4) {
    const u32 slot = ctx.a0();
    const u32 block = rd32(slot);
    if (block != 0) {
        gcall<entry::cxx_operator_delete_array>(ctx, block);
        wr32(slot, 0);
    }
    ctx.v0() = 1;
}

// Fills the pointer at a0 with a new array of a1 elements (or 0) and gives 1.
GUEST_FUNCTION(array_alloc_into_16, 0x08B9C4D4) { array_alloc_into(ctx, 16); }
GUEST_FUNCTION(array_alloc_into_2, 0x08B9C518) { array_alloc_into(ctx, 2); }
GUEST_FUNCTION(array_alloc_into_8, 0x08B9C55C) { array_alloc_into(ctx, 8); }

// a0 = box, a1 = point (x, y, z): each bound moves out to the point where it lies beyond it.
GUEST_FUNCTION(aabb_add_point, 0x08B9C5A0) {
    const u32 b = ctx.a0(), p = ctx.a1();
    const float x = get(p, vec3f::x), y = get(p, vec3f::y), z = get(p, vec3f::z);
    if (x > get(b, box::max_x)) set(b, box::max_x, x);
    if (x < get(b, box::min_x)) set(b, box::min_x, x);
    if (y > get(b, box::max_y)) set(b, box::max_y, y);
    if (y < get(b, box::min_y)) set(b, box::min_y, y);
    if (z > get(b, box::max_z)) set(b, box::max_z, z);
    if (z < get(b, box::min_z)) set(b, box::min_z, z);
}

// Callbacks that logic-node classes hand to their path searches: the default link cost and
// link filter of the level's node graph.
GUEST_FUNCTION(graph_link_cost_thunk, 0x08B9C638) {
    ctx.v0() = gcall<entry::graph_link_cost_default>(ctx, entry::node_graph_singleton, ctx.a0(), ctx.a1(), ctx.a2(),
                                                      ctx.a3());
}
GUEST_FUNCTION(graph_link_blocked_thunk, 0x08B9C674) {
    ctx.v0() = gcall<entry::graph_link_blocked_default>(ctx, entry::node_graph_singleton, ctx.a0() & 0xFFFFu, ctx.a1(),
                                                         ctx.a2());
}

// a0 = address of a pointer to a counted array of 16-byte records: each record's two buffers
// are freed (last record first, under heap context id 2), then the array itself.
GUEST_FUNCTION(record16_array_delete, 0x08B9C6A8) {
    const u32 slot = ctx.a0();
    const u32 first = rd32(slot);
    if (first != 0) {
        const u32 count = rd32(first - record16::count_word);
        // The count is guest data: no record outside guest memory is visited.
        const u32 visit = std::min<u32>(count, guest_clip_len(first, (u64)count * record16::size) / record16::size);
        for (u32 i = visit; i-- > 0;) {
            const u32 r = first + i * record16::size;
            gcall<entry::context_id_push>(ctx, HEAP_CONTEXT_ID);
            gcall<entry::mem_free_and_null_t1>(ctx, record16::array.at(r));
            gcall<entry::ptr_delete_and_null>(ctx, record16::block.at(r));
            gcall<entry::context_id_pop>(ctx);
        }
        gcall<entry::cxx_operator_delete_array>(ctx, first - record16::count_word);
        wr32(slot, 0);
    }
}
