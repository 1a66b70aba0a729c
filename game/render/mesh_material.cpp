// Batch material binding of the skinned and rigid mesh families, and the small bits of GE state
// handling that all three mesh draws share.
#include <initializer_list>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/render/device.h"
#include "game/render/mesh_tables.h"
#include "game/render/shapes.h"
#include "game/sdk/gelib.h"
#include "game/text/entries.h"

// Both binders turn a batch's material id into GE state: they settle the texture, look up the
// flags value, send the texture offset, apply the material state and finish with the texture and
// palette. The offset, slope and render-state helpers compare with values held in guest memory and
// make no call when nothing differs, so those values must match what was last sent. The skinned
// binder can skip a batch entirely, while the rigid one runs in full for each.
u32 texture_flags_of(i32 handle) {
    // The sign test comes first, so the cast never turns -1 into an index: handle 499 reads the
    // word at byte 1996, handle 500 gives 0.
    if (handle < 0 || (u32)handle >= TEXTURE_HANDLES) return 0;
    return rd32(entry::idmap_attributes + 4 * (u32)handle);
}

u32 material_value(CpuContext& ctx, u32 id, u32* record) {
    const u32 rec = gcall<entry::idrec_lookup>(ctx, id);
    // Stored before the zero test, so the caller's record is set even when the lookup finds
    // nothing.
    if (record != nullptr) *record = rec;
    if (rec == 0) return 0;
    // An animated record yields its current value in place of the stored flags.
    if (get(rec, matrec::anim) != 0) return gcall<entry::idrec_current_value>(ctx, rec);
    return get(rec, matrec::flags);
}

void tex_offset_reset(CpuContext& ctx) {
    const u32 cache = entry::tex_offset_cache;
    if (get(cache, uvpair::u) == 0.0f && get(cache, uvpair::v) == 0.0f) return;  // -0 counts as zero
    set(cache, uvpair::u, 0.0f);
    set(cache, uvpair::v, 0.0f);
    gcall<entry::gelib_tex_offset>(ctx, 0.0f, 0.0f);
}

void tex_offset_apply(CpuContext& ctx, u32 id, u32 state) {
    // The query takes a guest address for its result, so the pair lives in a guest stack frame,
    // zeroed beforehand.
    GuestFrame frame(ctx, uvpair::size);
    const u32 out = frame.at(0);
    set(out, uvpair::u, 0.0f);
    set(out, uvpair::v, 0.0f);
    // Without an animated offset the cache goes back to zero, otherwise the previous material's
    // offset would carry over to this one.
    if (gcall<entry::idrec_anim_query>(ctx, id, state, out) == 0) return tex_offset_reset(ctx);
    const float u = get(out, uvpair::u), v = get(out, uvpair::v);
    const u32 cache = entry::tex_offset_cache;
    if (u == get(cache, uvpair::u) && v == get(cache, uvpair::v)) return;  // a NaN on either side counts as a change
    set(cache, uvpair::u, u);
    set(cache, uvpair::v, v);
    gcall<entry::gelib_tex_offset>(ctx, u, v);
}

void triangles_add(u32 which, u32 n) {
    // Counters are consecutive words, so `which` 2 lands 8 bytes in; the index is not checked
    // here.
    const u32 at = entry::frame_draw_counters + 4 * which;
    wr32(at, rd32(at) + n);
    wr32(entry::frame_counters_b, rd32(entry::frame_counters_b) + n);
}

void matlib_mark_changed(CpuContext& ctx) {
    // VIEW must stay last, because callers are left in that mode.
    for (u32 mode : {mat_mode::MODEL, mat_mode::VIEW}) {
        gcall<entry::matlib_matrix_mode>(ctx, mode);
        gcall<entry::matlib_push>(ctx);
        gcall<entry::matlib_pop>(ctx);
    }
}

void depth_test_on(CpuContext& ctx) {
    if (get(entry::render_state_block, rsb::depth_test) != 1)
        gcall<entry::gfx_set_depth_test>(ctx, entry::render_state_block, 1u);
}
void depth_write_on(CpuContext& ctx) {
    if (get(entry::render_state_block, rsb::depth_write) != 1)
        gcall<entry::gfx_set_depth_write>(ctx, entry::render_state_block, 1u);
}
void cull_mode_1(CpuContext& ctx) {
    if (get(entry::render_state_block, rsb::cull_mode) != 1)
        gcall<entry::gfx_set_cull_mode>(ctx, entry::render_state_block, 1u);
}
void draw_mode_5(CpuContext& ctx) {
    if (get(entry::render_state_block, rsb::draw_mode) != 5)
        gcall<entry::gfx_set_draw_mode>(ctx, entry::render_state_block, 5u);
}

namespace {
// Texture with its own palette, or with the caller's palette in its place.
void bind_texture(CpuContext& ctx, i32 texture, u32 palette) {
    // Zero means no override, so a palette can't be passed as address 0.
    if (palette == 0) {
        gcall<entry::gfx_bind_texture>(ctx, (u32)texture);
        return;
    }
    gcall<entry::gfx_bind_texture_keep_palette>(ctx, (u32)texture);
    gcall<entry::gfx_bind_palette_for>(ctx, (u32)texture, palette);
}
}  // namespace

// a0 batch, a1 texture (-1: the material's), a2 palette (0: the texture's), f12 fade -> v0 the
// batch's material id. A material equal to the last one bound sends nothing.
GUEST_FUNCTION(skinned_mesh_bind_material, 0x08940D08) {
    const u32 batch = ctx.a0(), palette = ctx.a2();
    i32 texture = (i32)ctx.a1();
    const float fade = ctx.getf(12);
    const u32 id = get(batch, skbatch::material);
    ctx.v0() = id;
    // Only the id is compared: a repeat with another texture, palette or fade keeps the earlier
    // binding. v0 is already set for this exit.
    if (entry::last_material_id.get() == id) return;
    if (texture == -1) texture = (i32)gcall<entry::idrec_get_word>(ctx, id, 0u);
    tex_offset_apply(ctx, id, 0);
    const u32 flags_word = texture_flags_of(texture);
    u32 rec = 0;
    const u32 value = material_value(ctx, id, &rec);
    // The comparison is strict: with a threshold of 0.5, a fade of 0.4 gives 1 and 0.5 gives 0.
    const u32 translucent = entry::skinned_fade_threshold.get() > fade ? 1u : 0u;
    gcall<entry::gfx_apply_material_state>(ctx, value, flags_word, translucent, rec != 0 ? get(rec, matrec::hook_arg) : 0u);
    bind_texture(ctx, texture, palette);
    // Set again because the calls above may have overwritten v0.
    ctx.v0() = id;
}

// a0 instance, a1 batch, a2 texture, a3 palette, f12 fade -> v0 bit 0 of the material's flags
// (the second-pass request). Binds on every call.
GUEST_FUNCTION(rigid_mesh_bind_material, 0x08944E40) {
    const u32 instance = ctx.a0(), batch = ctx.a1(), palette = ctx.a3();
    i32 texture = (i32)ctx.a2();
    const float fade = ctx.getf(12);
    const u32 id = get(batch, rgbatch::material);
    if (texture == -1) texture = (i32)gcall<entry::idrec_get_word>(ctx, id, 0u);
    u32 rec = 0;
    const u32 value = material_value(ctx, id, &rec);
    // Passes the address of this instance's clock, where the skinned binder passes 0.
    tex_offset_apply(ctx, id, instance + minst::clock);
    const u32 flags_word = texture_flags_of(texture);
    // The special draw wins over the texture's 0x40 bit, which matters only when that word is
    // zero.
    const float slope = entry::rigid_special_draw.get() != 0 ? entry::lod_slope_special.get()
                        : (flags_word & 0x40u) != 0         ? entry::lod_slope_flagged.get()
                                                            : entry::lod_slope_plain.get();
    // Written as a negated equality so that a NaN slope is sent too.
    if (!(slope == entry::tex_slope_cache.get())) {
        entry::tex_slope_cache.set(slope);
        gcall<entry::gelib_tex_slope>(ctx, slope);
    }
    gcall<entry::gfx_apply_object_lighting>(ctx, 0u, fade);
    const u32 translucent = entry::rigid_fade_threshold.get() > fade ? 1u : 0u;
    gcall<entry::gfx_apply_material_state>(ctx, value, flags_word, translucent, rec != 0 ? get(rec, matrec::hook_arg) : 0u);
    bind_texture(ctx, texture, palette);
    // Taken from the resolved value, so an animated material can change the answer: 7 gives 1, 6
    // gives 0.
    ctx.v0() = value & 1u;
}
