// Drop-shadow strip pool. Every strip lands behind the previous one framed by a copy of its first
// and of its last vertex, so the whole pool draws as one strip whose joints are degenerate
// triangles. The pool never wraps: a strip that does not fit is left out for the frame.
#include <algorithm>
#include <initializer_list>
#include "game/toolkit/toolkit.h"
#include "game/effects/render/entries.h"
#include "game/effects/render/shadow_strip_pool.h"
#include "game/effects/render/strip_batches.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/render/device.h"
#include "game/render/entries.h"
#include "game/engine/fog_settings.h"
#include "game/sdk/entries.h"
#include "game/sdk/gelib.h"

namespace {
constexpr u32 PRIM_STRIP = 4;
constexpr u32 VTYPE_UV_XYZ = 0x183;
constexpr i32 POOL_DEPTH_OFFSET = -100;
constexpr i32 TEXTURE_UNSET = -1, TEXTURE_NONE = -2;
constexpr i32 DRAW_MODE_POOL = 1, RENDER_MODE_POOL = 1;
// The render-state words the pool reads besides the device's own fields: the bound texture and
// the two counters of drawn triangles.
constexpr Field<i32, 0> bound_texture;
constexpr u32 STATS_A = 92, STATS_B = 104;

u32 slot(u32 pool, u32 i) { return pool + spool::vertices + spool::VERTEX_BYTES * i; }

void copy_slot(u32 pool, u32 to, u32 from) { strip_vertex_copy(slot(pool, to), slot(pool, from)); }

void clear_counters() {
    const u32 pool = entry::shadow_strip_pool;
    set(pool, spool::write_pos, 0u);
    set(pool, spool::draw_count, 0u);
}

void forget_texture_and_clear(CpuContext& ctx) {
    entry::shadow_texture.set(TEXTURE_UNSET);
    clear_counters();
    gcall<entry::idmap_flush_dirty>(ctx);
}

void append(u32 pool, u32 src, u32 n) {
    const u32 w = get(pool, spool::write_pos);
    // Taken in 64 bits so that neither a huge count nor a damaged write position wraps the test.
    if (u64{n} + w + 2 > spool::CAPACITY) return;
    for (u32 i = 0; i < n; ++i) {
        strip_vertex_from_source(slot(pool, w + 1 + i), src + SHADOW_SOURCE_VERTEX_BYTES * i);
    }
    copy_slot(pool, w, w + 1);
    const u32 e = w + n + 1;
    copy_slot(pool, e, e - 1);
    set(pool, spool::write_pos, e + 1);
    if (get(pool, spool::draw_count) < e + 1) set(pool, spool::draw_count, e + 1);
}

void draw(CpuContext& ctx) {
    const u32 pool = entry::shadow_strip_pool, block = entry::render_state_block;
    // The count is bounded by the array so a damaged word cannot send the GE past it.
    const u32 count = std::min(get(pool, spool::draw_count), spool::CAPACITY);
    if (count == 0) return;
    if (entry::shadow_texture.get() == TEXTURE_UNSET) {
        const u32 bank = static_cast<u32>(entry::idmap_current_bank.get());
        entry::shadow_texture.set(static_cast<i32>(gcall<entry::idmap_acquire_by_name>(ctx, entry::shadow_texture_name, bank, 0u)));
    }
    if (get(entry::fog_settings, fog::on) != 0) gcall<entry::gelib_disable>(ctx, ge_state::FOG);
    depth_offset_set_cached(ctx, POOL_DEPTH_OFFSET);
    if (get(block, rsb::depth_write) != 0) gcall<entry::gfx_set_depth_write>(ctx, block, 0u);
    if (get(block, rsb::cull_mode) != 0) gcall<entry::gfx_set_cull_mode>(ctx, block, 0u);
    const i32 texture = entry::shadow_texture.get();
    if (texture == TEXTURE_NONE) {
        set(block, bound_texture, TEXTURE_NONE);
    } else if (texture != get(block, bound_texture)) {
        gcall<entry::gfx_apply_texture_state>(ctx, static_cast<u32>(texture), 1u);
    }
    if (get(block, rsb::draw_mode) != DRAW_MODE_POOL) gcall<entry::gfx_set_draw_mode>(ctx, block, static_cast<u32>(DRAW_MODE_POOL));
    gcall<entry::gfx_set_fragment_double>(ctx, 0u);
    gcall<entry::gfx_set_lighting>(ctx, 0u);
    gcall<entry::gfx_set_render_mode>(ctx, static_cast<u32>(RENDER_MODE_POOL), 0xFFFFFFFFu);
    gsyscall<sys::sceKernelDcacheWritebackRange>(ctx, pool + spool::vertices, spool::VERTEX_BYTES * count);
    gcall<entry::matlib_draw_array>(ctx, PRIM_STRIP, VTYPE_UV_XYZ, count & 0xFFFFu, 0u, pool + spool::vertices);
    for (const u32 at : {STATS_A, STATS_B}) {
        const u32 word = block + at;
        wr32(word, rd32(word) + count - 2);
    }
    depth_offset_set_cached(ctx, 0);
    clear_counters();
}
}  // namespace

GUEST_FUNCTION(strip_pool_init, 0x08958440) { forget_texture_and_clear(ctx); }

// World reset: as init, so the texture is looked up again for the new level.
GUEST_FUNCTION(strip_pool_reset, 0x08958480) { forget_texture_and_clear(ctx); }

GUEST_FUNCTION(strip_pool_shutdown, 0x0895849C) { clear_counters(); }

// a0 source vertices (x, y, z, u, v), a1 count.
GUEST_FUNCTION(strip_pool_add, 0x089584B8) {
    gcall<entry::strip_pool_append>(ctx, entry::shadow_strip_pool, ctx.a0(), ctx.a1());
}

// a0 pool, a1 source vertices, a2 count.
GUEST_FUNCTION(strip_pool_append, 0x08BC9864) { append(ctx.a0(), ctx.a1(), ctx.a2()); }

// Draws the frame's strips (nothing when empty) and empties the pool. The further addresses are
// continuation points between the render-state steps, reached only from inside the routine.
GUEST_REGION(strip_pool_draw, 0x089584E4, 0x08958530, 0x0895863C) {
    switch (GUEST_LABEL(strip_pool_draw)) {
    case strip_pool_draw_label::at_089584E4:
        draw(ctx);
        break;
    // Continuation points of the render-state steps: which step each one resumes and what the registers hold
    // there is not known, so entering one is fatal.
    case strip_pool_draw_label::at_08958530:
    case strip_pool_draw_label::at_0895863C:
        region_label_fatal(ctx, entry::strip_pool_draw, entry);
    }
}

// Start-up empties the counters; the exit entry has nothing to undo.
GUEST_STATIC_INIT(strip_pool_static_init, 0x089586B8, 0x089586F0, 0x08958710) {
    if (construct) clear_counters();
}
