// The effect layers' double-buffered vertex buffer: the layer draw's render-state bracket, the
// driver that hands each emitter's particles to a quad generator, and the flush that draws what
// was written since the last state change as one triangle strip.
#include "game/console/entries.h"
#include "game/effects/effect_instance.h"
#include "game/effects/entries.h"
#include "game/effects/render/particle_quads.h"
#include "game/math/entries.h"
#include "game/resources/util/entries.h"
#include "game/sdk/entries.h"

namespace {
using namespace fxlayer;
constexpr u32 PRIM_STRIP = 4, VTYPE_LAYER = 0x19F;
constexpr u32 RENDER_MODE_VERTEX_COLOUR = 2;
constexpr u32 DRAW_MODE_START = 10;
constexpr u32 DEPTH_ALWAYS_FLAG = 0x800;  // creator flag of the emitting object
constexpr u32 QUAD_VERTICES = 6, GRID_VERTICES = 26;  // what the generators write per quad
}  // namespace

// Draws the vertices written since the last flush in the pending draw mode and depth function.
GUEST_FUNCTION(fxlayer_buffer_flush, 0x08955900) {
    const u32 block = entry::render_state_block;
    u32 pending = entry::fxlayer_pending.get();
    const u32 start = entry::fxlayer_flush_start.get();
    if (pending != 0) {
        const i32 mode = (i32)entry::fxlayer_draw_mode.get();
        if (get(block, rsb::draw_mode) != mode) gcall<entry::gfx_set_draw_mode>(ctx, block, (u32)mode);
        const i32 depth = entry::fxlayer_depth_always.get() != 0 ? 1 : 0;
        if (get(block, rsb::depth_func_mode) != depth) gcall<entry::gfx_set_depth_func_mode>(ctx, block, (u32)depth);
        // The counters live in guest memory: never draw past the end of the half.
        if (start >= HALF_VERTICES) pending = 0;
        else if (pending > HALF_VERTICES - start) pending = HALF_VERTICES - start;
        const u32 first = vertex_at(start);
        gsyscall<sys::sceKernelDcacheWritebackRange>(ctx, first, VERTEX_BYTES * pending);
        // A set hook word is called through the dispatcher, whatever routine it names.
        if (const u32 hook = entry::fxlayer_flush_hook.get()) gcall_addr(ctx, hook);
        if (pending != 0) gcall<entry::matlib_draw_array>(ctx, PRIM_STRIP, VTYPE_LAYER, pending & 0xFFFFu, 0u, first);
    }
    entry::fxlayer_pending.set(0);
    entry::fxlayer_flush_start.set(entry::fxlayer_write_pos.get());
}

// Opens a layer draw: the layer texture (looked up by name once), the render state, the camera
// axes the quads face, and the counters (the write position starts again with each new frame).
GUEST_REGION(fxlayer_draw_begin, 0x0895574C, 0x0895576C, 0x08955784, 0x089557B0, 0x089557C4) {
    switch (GUEST_LABEL(fxlayer_draw_begin)) {
    case fxlayer_draw_begin_label::at_0895574C:
        break;
    // Continuation points between the render-state steps: which step each one resumes, and what the
    // registers hold there, is not known, so entering one is fatal.
    case fxlayer_draw_begin_label::at_0895576C:
    case fxlayer_draw_begin_label::at_08955784:
    case fxlayer_draw_begin_label::at_089557B0:
    case fxlayer_draw_begin_label::at_089557C4:
        region_label_fatal(ctx, entry::fxlayer_draw_begin, entry);
    }
    const u32 block = entry::render_state_block;
    if (entry::fxlayer_texture.get() == TEXTURE_UNKNOWN) {
        const u32 hash = gcall<entry::hash_path_stem>(ctx, entry::fxlayer_texture_name);
        entry::fxlayer_texture.set((i32)gcall<entry::idmap_lookup_banked>(ctx, hash));
    }
    if (get(block, rsb::plain_value_3) != 0) set(block, rsb::plain_value_3, 0);
    gcall<entry::gfx_set_render_mode>(ctx, RENDER_MODE_VERTEX_COLOUR, 0xFFFFFFFFu);
    if (get(block, rsb::depth_test) != 1) gcall<entry::gfx_set_depth_test>(ctx, block, 1u);
    if (get(block, rsb::depth_write) != 0) gcall<entry::gfx_set_depth_write>(ctx, block, 0u);
    gcall<entry::gfx_bind_texture>(ctx, (u32)entry::fxlayer_texture.get());
    if (get(block, rsb::cull_mode) != 0) gcall<entry::gfx_set_cull_mode>(ctx, block, 0u);
    gcall<entry::gfx_set_fragment_double>(ctx, 0u);
    gcall<entry::gfx_set_lighting>(ctx, 0u);
    // Axis A is the first column of the view's rotation, axis B the second.
    const u32 view = entry::view_current.get();
    store3(entry::fxlayer_axis_a, {rdf(view + rctx::rot(0, 0)), rdf(view + rctx::rot(1, 0)), rdf(view + rctx::rot(2, 0))});
    store3(entry::fxlayer_axis_b, {rdf(view + rctx::rot(0, 1)), rdf(view + rctx::rot(1, 1)), rdf(view + rctx::rot(2, 1))});
    entry::fxlayer_draw_mode.set(DRAW_MODE_START);
    entry::fxlayer_pending.set(0);
    const u32 frame = entry::frame_count.get();
    if (frame != entry::fxlayer_frame_seen.get()) {
        entry::fxlayer_frame_seen.set(frame);
        entry::fxlayer_flush_start.set(0);
        entry::fxlayer_write_pos.set(0);
    }
    entry::fxlayer_depth_always.set(0);
}

GUEST_FUNCTION(fxlayer_draw_end, 0x08955A3C) { gcall<entry::fxlayer_buffer_flush>(ctx); }

// a0 emitting object, a1 particles, a2 count, a3 particle definition, t0 tint. The room asked
// for covers every view the generator will write (the game asked for one view only, so a second
// view ran past the half); an emitter that does not fit is skipped whole.
GUEST_REGION(fxgen_emit, 0x08957744, 0x089577A4, 0x08957840, 0x08957870, 0x089578A8) {
    switch (GUEST_LABEL(fxgen_emit)) {
    case fxgen_emit_label::at_08957744:
        break;
    // Continuation points between the steps: which registers still hold the object, the particles,
    // the count, the definition and the tint there is not known, so entering one is fatal.
    case fxgen_emit_label::at_089577A4:
    case fxgen_emit_label::at_08957840:
    case fxgen_emit_label::at_08957870:
    case fxgen_emit_label::at_089578A8:
        region_label_fatal(ctx, entry::fxgen_emit, entry);
    }
    const u32 obj = ctx.a0(), parts = ctx.a1(), n = ctx.a2(), def = ctx.a3(), tint = ctx.t0();
    const u32 flags = get(def, pd::flags);
    const u8 mask = get(obj, fxbase::frustum_mask);
    const u64 per = (flags & pd::GRID) != 0 ? entry::fxgen_grid_vertices.get() : entry::fxgen_quad_vertices.get();
    const u64 m = (u64)n * ((flags & pd::CROSS_FADE) != 0 ? 2u : 1u);
    const u32 views = selected_views(mask);
    const u64 need = m * per * (views > 1 ? views : 1u);
    if (need + entry::fxlayer_write_pos.get() >= HALF_VERTICES) return;
    if (n == 0 || def == 0 || parts == 0) return;
    // A definition without texture frames has nothing to show.
    if (get(def, pd::frame_count) == 0) return;
    if (get(def, pd::texture) != entry::fxlayer_texture.get()) {
        gcall<entry::fxlayer_buffer_flush>(ctx);
        entry::fxlayer_texture.set(get(def, pd::texture));
        gcall<entry::gfx_bind_texture>(ctx, (u32)get(def, pd::texture));
    }
    const u8 f = (get(obj, fxbase::flags) & DEPTH_ALWAYS_FLAG) != 0 ? 1 : 0;
    if ((u32)get(def, pd::mode) != entry::fxlayer_draw_mode.get() || f != entry::fxlayer_depth_always.get()) {
        gcall<entry::fxlayer_buffer_flush>(ctx);
        entry::fxlayer_depth_always.set(f);
        entry::fxlayer_draw_mode.set((u32)get(def, pd::mode));
    }
    if (entry::fxlayer_console_flag.get() != 0 && (flags & pd::EXTENDED) != 0) {
        const float scale = (flags & pd::OWNER_SCALE) != 0 ? get(obj, fxbase::size_scale) : entry::fxgen_default_scale.get();
        const u32 basis = gcall_virtual(ctx, obj, 24_vb);
        gcall<entry::fxgen_particles_ext>(ctx, (u32)mask, basis, parts, n, def, tint, obj, scale);
        return;
    }
    gcall<entry::fxgen_particles_basic>(ctx, (u32)mask, parts, n, def, obj);
}

// The emitter draw deferral asks this; it never defers.
GUEST_FUNCTION(fxlayer_query_zero, 0x0895791C) { ctx.v0() = 0; }

GUEST_FUNCTION(fxlayer_forget_texture, 0x08957974) { entry::fxlayer_texture.set(TEXTURE_UNKNOWN); }

// Registers the console flag at render-effect start-up, and checks the image words the
// generators rely on: the per-quad vertex counts.
GUEST_REGION(fxlayer_register_cvars, 0x08957924, 0x08957958) {
    switch (GUEST_LABEL(fxlayer_register_cvars)) {
    case fxlayer_register_cvars_label::at_08957924: {
        const u32 name = entry::fxlayer_flag_name.get();
        if (gcall<entry::console_has>(ctx, name) == 0)
            gcall<entry::console_add_bool>(ctx, name, entry::fxlayer_console_flag.addr, 0u, 0u);
        if (entry::fxgen_quad_vertices.get() != QUAD_VERTICES || entry::fxgen_grid_vertices.get() != GRID_VERTICES)
            log_printf("fxlayer_register_cvars: vertices per quad are %u and %u, expected %u and %u",
                       entry::fxgen_quad_vertices.get(), entry::fxgen_grid_vertices.get(), QUAD_VERTICES, GRID_VERTICES);
        break;
    }
    // The shared return: it returns what the body has left in its own frame and registers, which an entry from
    // outside has not set up, so entering it is fatal.
    case fxlayer_register_cvars_label::at_08957958:
        region_label_fatal(ctx, entry::fxlayer_register_cvars, entry);
    }
}

GUEST_REGION(fxlayer_unregister_cvars, 0x08957984, 0x089579AC) {
    switch (GUEST_LABEL(fxlayer_unregister_cvars)) {
    case fxlayer_unregister_cvars_label::at_08957984: {
        const u32 name = entry::fxlayer_flag_name.get();
        if (gcall<entry::console_has>(ctx, name) != 0) gcall<entry::console_remove_variables>(ctx, name, 0u);
        break;
    }
    // The shared return: it returns what the body has left in its own frame and registers, which an entry from
    // outside has not set up, so entering it is fatal.
    case fxlayer_unregister_cvars_label::at_089579AC:
        region_label_fatal(ctx, entry::fxlayer_unregister_cvars, entry);
    }
}

// The file's static initialiser has nothing to build for any pair.
GUEST_FUNCTION(fxgen_static_init, 0x08958418) {}
GUEST_FUNCTION(fxgen_static_init_entry, 0x08958420) { gcall<entry::fxgen_static_init>(ctx, 1u, 0xFFFFu); }
