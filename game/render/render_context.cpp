// The four per-view camera records: their construction, the plain setters of the current one,
// the selection of the current view, the scene module's engine hooks and the two console items
// kept in the same source file.
#include <bit>
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/models/entries.h"
#include "game/platform/entries.h"
#include "game/math/geometry.h"
#include "game/render/render_context.h"
#include "game/toolkit/conv.h"

bool render_view_select(u32 index) {
    if (index >= entry::view_count.get() || index >= rctx::VIEWS || index == entry::view_index.get()) return false;
    entry::view_select_bit.set((u8)(1u << index));
    entry::view_dirty.set(1);
    entry::view_index.set(index);
    entry::view_current.set(render_ctx_record(index));
    return true;
}

// ---- Engine hooks of the scene module (each body also stands at an uncalled second address) -------
GUEST_COPIES(render_engine_init, 0x0882F004, 0x0882EE34) { gcall<entry::scene_module_init>(ctx); }
GUEST_COPIES(render_engine_shutdown, 0x0882F020, 0x0882EE50) { gcall<entry::scene_module_shutdown>(ctx); }
GUEST_COPIES(render_engine_release, 0x0882F03C, 0x0882EEBC) { gcall<entry::scene_module_release>(ctx); }
GUEST_FUNCTION(render_engine_hook_true, 0x0882EE2C) { ctx.v0() = 1; }

// Draws the scene while it is switched on and its gate value is above 0.
GUEST_FUNCTION(render_scene_draw, 0x0882EE6C) {
    const float gate = entry::scene_draw_gate.get();
    if (entry::scene_draw_enabled.get() == 0 || !(gate > 0.0f)) return;
    gcall<entry::scene_module_draw>(ctx, gate);
}

// ---- Console items ---------------------------------------------------------------------------------
namespace {
u64 as_double_bits(float x) { return std::bit_cast<u64>(f32_to_f64(x)); }

void print_gate(CpuContext& ctx) {
    gcall<entry::console_output>(ctx, entry::scene_gate_query_format, as_double_bits(entry::scene_draw_gate.get()));
}
}  // namespace

GUEST_FUNCTION(render_console_register, 0x0882EED8) {
    gcall<entry::console_add_command_kind4>(ctx, entry::scene_gate_command_name,
                                            guest_entry_address(entry::render_console_scene_gate), 0u, 0u);
}

// a0 query flag, a1 help flag, f12 the value typed; v0 = 0 when the value is refused, else 1.
GUEST_FUNCTION(render_console_scene_gate, 0x0882EF08) {
    const u8 query = (u8)ctx.a0(), help = (u8)ctx.a1();
    const float value = ctx.getf(12);
    if (help != 0) {
        gcall<entry::console_output>(ctx, entry::scene_gate_help_1);
        gcall<entry::console_output>(ctx, entry::scene_gate_help_2);
        ctx.v0() = 1;
        return;
    }
    if (query == 0) {
        if (value < 0.0f || value > entry::scene_gate_max.get()) {
            gcall<entry::console_output>(ctx, entry::scene_gate_reject_format, as_double_bits(value));
            ctx.v0() = 0;
            return;
        }
        entry::scene_draw_gate.set(value);
        gcall<entry::console_output>(ctx, entry::scene_gate_set_format, as_double_bits(value));
    }
    print_gate(ctx);
    ctx.v0() = 1;
}

GUEST_FUNCTION(render_console_register_float, 0x088303E8) {
    gcall<entry::console_add_float>(ctx, entry::lod_scale_var_name, entry::lod_distance_scale.addr, 1u, 0u,
                                    entry::lod_scale_min.get(), entry::lod_scale_max.get());
}

// ---- Construction -------------------------------------------------------------------------------------
GUEST_FUNCTION(view_frustum_ctor, 0x08BA03B0) { wr32(ctx.a0(), entry::view_frustum_vtable); }
GUEST_FUNCTION(view_frustum_dtor, 0x08BA03C0) { wr32(ctx.a0(), entry::view_frustum_vtable); }
GUEST_FUNCTION(view_frustum_delete, 0x08BA03D0) {
    const u32 f = ctx.a0();
    if (f == 0) return;
    wr32(f, entry::view_frustum_vtable);
    gcall<entry::mem_free>(ctx, f);
}

// a0 record: the default view rectangle, an identity camera at the origin and the default
// distances. Planes and projection terms stay as they are until a builder runs.
GUEST_FUNCTION(render_ctx_init, 0x0882F058) {
    const u32 r = ctx.a0();
    const float l = entry::view_rect_default.get();
    set(r, rctx::rect_w, l);
    set(r, rctx::rect_h, l);
    set(r, rctx::rect_x, 0.0f);
    set(r, rctx::rect_y, 0.0f);
    gcall<entry::view_frustum_ctor>(ctx, r + rctx::FRUSTUM);
    set(r, rctx::view_tag, rctx::NO_TAG);
    set(r, rctx::draw_world, 1);
    set(r, rctx::viewer_id, 0u);
    set(r, rctx::pos_x, 0.0f);
    set(r, rctx::pos_y, 0.0f);
    set(r, rctx::pos_z, 0.0f);
    for (u32 row = 0; row < 3; ++row)
        for (u32 col = 0; col < 3; ++col) wrf(r + rctx::rot(row, col), row == col ? 1.0f : 0.0f);
    for (u32 i = 0; i < 3; ++i) wrf(r + rctx::EULER + 4 * i, 0.0f);
    gcall<entry::render_ctx_set_default_ranges>(ctx, r);
}

GUEST_STATIC_INIT(render_ctx_static_init, 0x08830428, 0x088304E4, 0x08830504) {
    if (construct) {
        for (u32 i = 0; i < rctx::VIEWS; ++i) gcall<entry::render_ctx_init>(ctx, render_ctx_record(i));
    } else {
        for (u32 i = rctx::VIEWS; i-- > 0;) set(render_ctx_record(i), rctx::frustum_table, entry::view_frustum_vtable);
    }
}

// ---- Setters -------------------------------------------------------------------------------------------
// a0 record, a1 three floats: the new position, with the plane distances kept in step.
GUEST_FUNCTION(render_ctx_position_update, 0x0882F184) {
    const u32 r = ctx.a0(), p = ctx.a1();
    const Vec3 at = vec3_at(p);
    const float x = at.x, y = at.y, z = at.z;
    set(r, rctx::pos_x, x);
    set(r, rctx::pos_y, y);
    set(r, rctx::pos_z, z);
    for (u32 k = 0; k < rctx::PLANES; ++k) {
        float d = 0.0f;
        d += x * rdf(r + rctx::normal(k, 0));
        d += y * rdf(r + rctx::normal(k, 1));
        d += z * rdf(r + rctx::normal(k, 2));
        wrf(r + rctx::dist(k), d);
    }
}

GUEST_FUNCTION(render_ctx_set_position, 0x0882F900) {
    gcall<entry::render_ctx_position_update>(ctx, render_ctx_current(), ctx.a0());
    entry::view_dirty.set(1);
}

// a0 four floats: width, height, x and y of the view.
GUEST_FUNCTION(render_ctx_set_words60, 0x088300B4) {
    const u32 r = render_ctx_current(), v = ctx.a0();
    for (u32 i = 0; i < 4; ++i) wrf(r + rctx::VIEW_RECT + 4 * i, rdf(v + 4 * i));
    entry::view_dirty.set(1);
}

GUEST_FUNCTION(render_ctx_set_far, 0x0882FDD0) {
    set(render_ctx_current(), rctx::far, ctx.getf(12));
    entry::view_dirty.set(1);
}

GUEST_FUNCTION(render_ctx_set_near, 0x0882FDEC) {
    set(render_ctx_current(), rctx::near, ctx.getf(12));
    entry::view_dirty.set(1);
}

GUEST_FUNCTION(render_ctx_set_view_tag, 0x08830160) { set(render_ctx_current(), rctx::view_tag, (u8)ctx.a0()); }
GUEST_FUNCTION(render_ctx_set_viewer_id, 0x08830170) { set(render_ctx_current(), rctx::viewer_id, ctx.a0()); }

// Only four records exist, so a larger count is kept at four: every per-view loop runs up to it.
GUEST_FUNCTION(render_view_count_set, 0x08830180) {
    const u32 n = ctx.a0();
    entry::view_count.set(n < rctx::VIEWS ? n : rctx::VIEWS);
}

// f12 the extra factor of the aspect ratio; used by the next view build.
GUEST_FUNCTION(render_ctx_set_aspect_scale, 0x0882F8D0) {
    const float s = ctx.getf(12);
    entry::aspect_rect_denominator.set(s);
    entry::render_aspect_is_unit.set(s == entry::aspect_scale_unit.get() ? 1 : 0);
}
