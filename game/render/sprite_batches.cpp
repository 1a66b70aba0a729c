// Sprite batches: rectangles that stay the same from frame to frame (mostly text) are recorded
// once into a heap block of vertex pairs and replayed each frame. The leading K slots carry a
// texture each; the others share the batch's texture and are drawn with a single call.
#include "game/toolkit/toolkit.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/render/device.h"
#include "game/render/sprite_batches.h"
#include "game/sdk/gelib.h"

namespace {
constexpr u32 VTYPE_SHORT = 0x00800102u;  // 16-bit texture coordinates and position, screen space
constexpr u32 PRIM_SPRITES = 6;
constexpr u32 RENDER_MODE_FLAT = 5;
constexpr u32 MATERIAL_AMBIENT = 1;
constexpr u32 POOL_HALF_BYTES = 40960, POOL_VERTEX_BYTES = 10, POOL_VERTICES = 4096;

u32 slots_of(u32 batch) { return batch + sbatch::HEADER + 4 * get(batch, sbatch::own_texture_count); }

// The pool address of vertex `counter` in the half of the list being built.
u32 pool_vertex(u32 counter) {
    return entry::sprite_pool + (entry::list_index.get() & 1u) * POOL_HALF_BYTES + counter * POOL_VERTEX_BYTES;
}

void copy_and_draw(CpuContext& ctx, u32 dst, u32 src, u32 bytes, u32 vertices) {
    gcall<entry::vfpu_block_copy>(ctx, dst, src, bytes);
    gsyscall<sys::sceKernelDcacheWritebackRange>(ctx, dst, bytes);
    gcall<entry::gelib_draw_array>(ctx, PRIM_SPRITES, VTYPE_SHORT, vertices, 0u, dst);
}

LogOnce g_slot_refusal_logged;
}  // namespace

// a0 = N slots, a1 = K own-texture slots, a2 = the shared texture. A batch whose K exceeds N, or
// whose size does not fit a word, is refused: no batch is open afterwards, so the sprites that
// follow draw directly.
GUEST_FUNCTION(gfx_batch_begin, 0x08943D3C) {
    const u32 n = ctx.a0(), k = ctx.a1(), texture = ctx.a2();
    const std::optional<u32> size = sbatch::bytes_for(n, k);
    if (!size) {
        log_printf("gfx_batch_begin: refused a batch of %u slots with %u own textures", n, k);
        entry::batch_open.set(0);
        entry::batch_vertex_area.set(0);
        return;
    }
    const u32 b = gcall<entry::mem_alloc_checked>(ctx, *size);
    if (b == 0) {
        // The heap is out of room (the allocator has said so in the log): no batch is open, so
        // the sprites that follow draw one by one, and nothing is written through address 0.
        entry::batch_open.set(0);
        entry::batch_vertex_area.set(0);
        return;
    }
    const u32 slots = b + sbatch::HEADER + 4 * k;
    entry::batch_vertex_area.set(slots);
    entry::batch_open.set(b);
    gcall<entry::vfpu_block_fill>(ctx, slots, 0u, sbatch::SLOT_BYTES * n);
    set(b, sbatch::sprite_count, n);
    set(b, sbatch::texture, texture);
    set(b, sbatch::own_texture_count, k);
    for (u32 j = 0; j < k; ++j) wr32(b + sbatch::HEADER + 4 * j, 0xFFFFFFFFu);
    entry::batch_shared_used.set(0);
    entry::batch_own_used.set(0);
}

// a0 = texture of the sprite to record. v0 = its vertex pair, v1 = the index of its first
// vertex. When the batch has no slot of that kind left (or none is open) v0 = v1 = 0 and the
// sprite is dropped.
GUEST_FUNCTION(gfx_batch_slot, 0x08944088) {
    const u32 t = ctx.a0(), b = entry::batch_open.get();
    ctx.v0() = 0;
    ctx.v1() = 0;
    if (b == 0) return;
    const u32 n = get(b, sbatch::sprite_count), k = get(b, sbatch::own_texture_count);
    u32 s = 0;
    if (t == get(b, sbatch::texture)) {
        const u32 used = entry::batch_shared_used.get();
        if (k > n || used >= n - k) {
            if (!g_slot_refusal_logged) log_printf("gfx_batch_slot: batch %08X is full, sprite dropped", b);
            g_slot_refusal_logged = true;
            return;
        }
        s = k + used;
        entry::batch_shared_used.set(used + 1);
    } else {
        s = entry::batch_own_used.get();
        if (s >= k) {
            if (!g_slot_refusal_logged) log_printf("gfx_batch_slot: batch %08X has no own-texture slot left, sprite dropped", b);
            g_slot_refusal_logged = true;
            return;
        }
        wr32(b + sbatch::HEADER + 4 * s, t);
        entry::batch_own_used.set(s + 1);
    }
    ctx.v0() = slots_of(b) + sbatch::SLOT_BYTES * s;
    ctx.v1() = 2 * s;
}

// v0 = the batch that was open (0 when none); no batch is open afterwards.
GUEST_FUNCTION(gfx_batch_end, 0x08943E14) {
    const u32 b = entry::batch_open.get();
    entry::batch_open.set(0);
    entry::batch_vertex_area.set(0);
    if (b != 0) {
        const u32 size = sbatch::bytes_for(get(b, sbatch::sprite_count), get(b, sbatch::own_texture_count)).value_or(0);
        gsyscall<sys::sceKernelDcacheWritebackRange>(ctx, b, guest_clip_len(b, size));
    }
    ctx.v0() = b;
}

GUEST_FUNCTION(gfx_batch_free, 0x08943E70) { gcall<entry::mem_free>(ctx, ctx.a0()); }

// a0 = batch, a1 = colour (red in the low byte). A batch that does not fit into what is left of
// this frame's sprite pool is not drawn.
GUEST_FUNCTION(gfx_batch_draw, 0x08943E8C) {
    const u32 b = ctx.a0(), colour = ctx.a1();
    const u32 n = get(b, sbatch::sprite_count), k = get(b, sbatch::own_texture_count);
    const u64 counter = entry::sprite_pool_count.get();
    // In 64 bits: a count near 2^31 must not wrap past the test. A K above N only comes from a
    // damaged record and is not drawn either.
    if (counter + 2 * u64{n} > POOL_VERTICES || k > n) return;
    u32 u = (u32)counter;
    const u32 slots = slots_of(b);
    const u32 shared = n - k;
    const u32 dst = pool_vertex(u);
    gcall<entry::vfpu_block_copy>(ctx, dst, slots + sbatch::SLOT_BYTES * k, sbatch::SLOT_BYTES * shared);
    gsyscall<sys::sceKernelDcacheWritebackRange>(ctx, dst, sbatch::SLOT_BYTES * shared);
    gcall<entry::gfx_set_render_mode>(ctx, RENDER_MODE_FLAT, 0xFFFFFFFFu);
    gcall<entry::gelib_material>(ctx, MATERIAL_AMBIENT, colour);
    gcall<entry::gfx_bind_texture>(ctx, get(b, sbatch::texture));
    gcall<entry::gelib_draw_array>(ctx, PRIM_SPRITES, VTYPE_SHORT, 2 * shared, 0u, dst);
    u += 2 * shared;
    entry::sprite_pool_count.set(u);
    gcall<entry::gelib_material>(ctx, MATERIAL_AMBIENT, colour | 0x00FFFFFFu);
    for (u32 j = 0; j < k; ++j) {
        gcall<entry::gfx_bind_texture>(ctx, rd32(b + sbatch::HEADER + 4 * j));
        const u32 at = pool_vertex(u);
        copy_and_draw(ctx, at, slots + sbatch::SLOT_BYTES * j, sbatch::SLOT_BYTES, 2);
        u += 2;
        entry::sprite_pool_count.set(u);
    }
}

// a0 = batch, a1 = colour with red in bits 16-23: the 2D state, then the batch in the GE's
// colour order.
GUEST_FUNCTION(gfx_batch_draw_entry, 0x0893FA94) {
    const u32 b = ctx.a0(), colour = ctx.a1(), block = entry::render_state_block;
    gcall<entry::gfx_set_fragment_double>(ctx, 0u);
    gcall<entry::gfx_set_lighting>(ctx, 0u);
    if (get(block, rsb::cull_mode) != 0) gcall<entry::gfx_set_cull_mode>(ctx, block, 0u);
    if (get(block, rsb::draw_mode) != 1) gcall<entry::gfx_set_draw_mode>(ctx, block, 1u);
    render_depth_set(ctx, false);
    const u32 swapped = (colour & 0xFF000000u) | (colour & 0xFFu) << 16 | (colour & 0xFF00u) | (colour >> 16 & 0xFFu);
    gcall<entry::gfx_batch_draw>(ctx, b, swapped);
}
