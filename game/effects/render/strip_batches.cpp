// Strip batches: one 2048-vertex ring per texture. A strip is framed by a repeated first and last
// vertex so that consecutive strips join through degenerate triangles; when the ring is full
// the next strip starts over at slot 0 and the tail of the strip it cut into is collapsed onto
// the new strip's last vertex, so the old remains draw nothing.
#include <algorithm>
#include <initializer_list>
#include "game/toolkit/toolkit.h"
#include "game/effects/render/entries.h"
#include "game/effects/render/strip_batches.h"
#include "game/libcxx/entries.h"
#include "game/platform/entries.h"
#include "game/render/device.h"
#include "game/render/entries.h"
#include "game/sdk/entries.h"
#include "game/sdk/gelib.h"
#include "game/text/entries.h"

namespace {
constexpr u32 PRIM_STRIP = 4;
constexpr u32 VTYPE_UV_XYZ = 0x183;
constexpr i32 STRIP_DEPTH_OFFSET = -10;
constexpr u32 CULL_STRIPS = 2, DRAW_MODE_STRIPS = 4, RENDER_MODE_STRIPS = 1;
// The two statistics words of the render-state block that count drawn triangles.
constexpr u32 STATS_A = 100, STATS_B = 104;
// Batches a list can hold before its links are taken as damaged (one per texture in practice).
constexpr u32 MAX_BATCHES = 0x10000;

u32 slot(u32 batch, u32 i) { return batch + sbatch::vertices + sbatch::VERTEX_BYTES * i; }

void copy_slot(u32 batch, u32 to, u32 from) { strip_vertex_copy(slot(batch, to), slot(batch, from)); }

bool slots_equal(u32 batch, u32 a, u32 b) {
    for (u32 k = 0; k < 5; ++k)
        if (!(rdf(slot(batch, a) + 4 * k) == rdf(slot(batch, b) + 4 * k))) return false;
    return true;
}

void construct(u32 batch, i32 texture) {
    set(batch, sbatch::vtable, entry::strip_batch_vtable);
    set(batch, sbatch::texture, texture);
    set(batch, sbatch::next, 0u);
    set(batch, sbatch::capacity, sbatch::CAPACITY);
    set(batch, sbatch::draw_count, 0u);
    set(batch, sbatch::write_pos, 0u);
    set(batch, sbatch::erase_limit, 0u);
}

void destroy(CpuContext& ctx, u32 batch) {
    set(batch, sbatch::vtable, entry::strip_batch_vtable);
    if (const u32 next = get(batch, sbatch::next)) gcall_virtual(ctx, next, 0x4_vb);
    set(batch, sbatch::vtable, entry::strip_node_vtable);
}

// The capacity word bounded by the array the record really has.
u32 capacity_of(u32 batch) { return std::min(get(batch, sbatch::capacity), sbatch::CAPACITY); }

void append(u32 batch, u32 src, u32 n) {
    const u32 cap = capacity_of(batch);
    // A strip that cannot fit even into an empty ring with its two repeated vertices is refused;
    // the sums are taken in 64 bits so a huge count cannot wrap past the tests.
    if (u64{n} + 2 > cap) return;
    u32 w = get(batch, sbatch::write_pos);
    if (u64{w} + n + 2 >= cap) w = 0;
    const u32 s = w;
    for (u32 i = 0; i < n; ++i) {
        strip_vertex_from_source(slot(batch, s + 1 + i), src + STRIP_SOURCE_VERTEX_BYTES * i);
    }
    copy_slot(batch, s, s + 1);
    const u32 e = s + n + 1;
    copy_slot(batch, e, e - 1);
    w = e + 1;
    // An odd strip gets one more copy so the next strip keeps its winding.
    if ((n & 1u) != 0 && e + 2 < cap) {
        copy_slot(batch, e + 1, e);
        w = e + 2;
    }
    set(batch, sbatch::write_pos, w);
    const u32 limit = std::min(get(batch, sbatch::erase_limit), cap);
    if (w >= limit) {
        set(batch, sbatch::erase_limit, w);
    } else {
        // Walk over what is left of the strip the new one cut into, up to its closing pair.
        for (u32 j = w; j + 1 < limit && !slots_equal(batch, j, j + 1); ++j) copy_slot(batch, j, j - 1);
    }
    if (w > get(batch, sbatch::draw_count)) set(batch, sbatch::draw_count, w);
}

void draw_chain(CpuContext& ctx, u32 first) {
    LoopBound bound("strip batch chain", MAX_BATCHES);
    for (u32 b = first; b != 0; b = get(b, sbatch::next)) {
        bound.step();
        const u32 count = std::min(get(b, sbatch::draw_count), sbatch::CAPACITY);
        gcall<entry::gfx_bind_texture>(ctx, static_cast<u32>(get(b, sbatch::texture)));
        gsyscall<sys::sceKernelDcacheWritebackRange>(ctx, b + sbatch::vertices, sbatch::VERTEX_BYTES * count);
        gcall<entry::matlib_draw_array>(ctx, PRIM_STRIP, VTYPE_UV_XYZ, count & 0xFFFFu, 0u, b + sbatch::vertices);
        for (const u32 at : {STATS_A, STATS_B}) {
            const u32 w = entry::render_state_block + at;
            wr32(w, rd32(w) + count - 2);
        }
    }
}

void list_draw(CpuContext& ctx, u32 list) {
    const u32 block = entry::render_state_block;
    if (const u32 first = get(list, sblist::first)) {
        gcall<entry::gfx_fog_disable>(ctx);
        depth_offset_set_cached(ctx, STRIP_DEPTH_OFFSET);
        if (get(block, rsb::depth_test) != 1) gcall<entry::gfx_set_depth_test>(ctx, block, 1u);
        if (get(block, rsb::depth_write) != 0) gcall<entry::gfx_set_depth_write>(ctx, block, 0u);
        if (get(block, rsb::cull_mode) != static_cast<i32>(CULL_STRIPS))
            gcall<entry::gfx_set_cull_mode>(ctx, block, CULL_STRIPS);
        if (get(block, rsb::draw_mode) != static_cast<i32>(DRAW_MODE_STRIPS))
            gcall<entry::gfx_set_draw_mode>(ctx, block, DRAW_MODE_STRIPS);
        gcall<entry::gfx_set_fragment_double>(ctx, 0u);
        gcall<entry::gfx_set_lighting>(ctx, 0u);
        gcall<entry::gfx_set_render_mode>(ctx, RENDER_MODE_STRIPS, 0xFFFFFFFFu);
        gcall<entry::matlib_matrix_mode>(ctx, mat_mode::MODEL);
        gcall<entry::matlib_push>(ctx);
        gcall<entry::matlib_load_identity>(ctx);
        gcall<entry::strip_batch_draw_list>(ctx, first);
        gcall<entry::matlib_pop>(ctx);
        depth_offset_set_cached(ctx, 0);
    }
    gcall<entry::gfx_fog_enable>(ctx);
}
}  // namespace

// a0 batch memory, a1 material record: an empty batch keyed by the material's texture.
GUEST_FUNCTION(strip_batch_init, 0x08955068) { construct(ctx.a0(), get(ctx.a1(), sbmaterial::texture)); }

// a0 batch: it and every batch after it in the chain.
GUEST_FUNCTION(strip_batch_destroy, 0x089550A0) { destroy(ctx, ctx.a0()); }

GUEST_FUNCTION(strip_batch_delete, 0x089550FC) {
    const u32 batch = ctx.a0();
    destroy(ctx, batch);
    gcall<entry::cxx_operator_delete>(ctx, batch);
}

// a0 batch, a1 source vertices (x, y, z, u, v), a2 count. The second address is a point inside
// the erase walk, which only the routine itself jumps to.
GUEST_REGION(strip_batch_append, 0x08955160, 0x08955318) {
    switch (GUEST_LABEL(strip_batch_append)) {
    case strip_batch_append_label::at_08955160:
        append(ctx.a0(), ctx.a1(), ctx.a2());
        break;
    // The erase loop: the loop's position and bounds are held in registers not known here, so entering it is
    // fatal.
    case strip_batch_append_label::at_08955318:
        region_label_fatal(ctx, entry::strip_batch_append, entry);
    }
}

// a0 first batch: one strip draw per batch of the chain.
GUEST_FUNCTION(strip_batch_draw_list, 0x089553F8) { draw_chain(ctx, ctx.a0()); }

// a0 list, a1 source vertices, a2 count, t0 material record: the strip goes into the batch of
// the material's texture; a texture seen for the first time gets a new batch at the head.
GUEST_FUNCTION(strip_batch_submit, 0x089554CC) {
    const u32 list = ctx.a0(), src = ctx.a1(), n = ctx.a2(), material = ctx.t0();
    const i32 texture = get(material, sbmaterial::texture);
    u32 batch = 0;
    LoopBound bound("strip batch chain", MAX_BATCHES);
    for (u32 b = get(list, sblist::first); b != 0; b = get(b, sbatch::next)) {
        bound.step();
        if (get(b, sbatch::texture) == texture) {
            batch = b;
            break;
        }
    }
    if (batch == 0) {
        batch = gcall<entry::cxx_operator_new>(ctx, sbatch::size);
        construct(batch, texture);
        set(batch, sbatch::next, get(list, sblist::first));
        set(list, sblist::first, batch);
    }
    gcall<entry::strip_batch_append>(ctx, batch, src, n);
}

// a0 list: see-through strips with depth test, no depth writes and an identity model matrix.
// The other two addresses are continuation points inside the render-state steps.
GUEST_REGION(strip_batch_list_draw, 0x08955570, 0x089555E0, 0x0895565C) {
    switch (GUEST_LABEL(strip_batch_list_draw)) {
    case strip_batch_list_draw_label::at_08955570:
        list_draw(ctx, ctx.a0());
        break;
    // Continuation points of the render-state steps: which step each one resumes and what the registers hold
    // there is not known, so entering one is fatal.
    case strip_batch_list_draw_label::at_089555E0:
    case strip_batch_list_draw_label::at_0895565C:
        region_label_fatal(ctx, entry::strip_batch_list_draw, entry);
    }
}

GUEST_FUNCTION(fx_decal_init_hook, 0x089554B4) {}
GUEST_FUNCTION(fx_decal_reset_hook, 0x089554BC) {}
GUEST_FUNCTION(fx_decal_shutdown_hook, 0x089554C4) {}

// a0 node: the base class's own destructors.
GUEST_FUNCTION(strip_node_destroy, 0x08BC96AC) { set(ctx.a0(), sbatch::vtable, entry::strip_node_vtable); }

GUEST_FUNCTION(strip_node_delete, 0x08BC96BC) {
    const u32 node = ctx.a0();
    set(node, sbatch::vtable, entry::strip_node_vtable);
    gcall<entry::cxx_operator_delete>(ctx, node);
}
