// Setting the GE up for the current view: scissor, viewport and screen offset from the view's
// rectangle, the view and projection matrices from its camera, and the fog of the current view.
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"
#include "game/render/mesh_math.h"
#include "game/render/render_context.h"
#include "game/engine/fog_settings.h"
#include "game/sdk/gelib.h"

namespace {
constexpr u32 MATRIX_BYTES = 64;
constexpr u32 VIEWPORT_CENTRE = 2048;

// A float truncated to a word, of which the GE commands keep the low 16 bits.
u32 low16(float x) { return f32_to_word(x) & 0xFFFFu; }

bool fog_wanted() {
    const u32 f = entry::fog_settings;
    return get(f, fog::on) != 0 && rdf(f + fog::density_of(entry::view_index.get())) > 0.0f;
}

// A colour channel between 0 and 1 as a byte.
u32 channel(float c) {
    const float clamped = c < 0.0f ? 0.0f : c > 1.0f ? 1.0f : c;
    const u32 v = f32_to_word(256.0f * clamped);
    return v < 255u ? v : 255u;
}
}  // namespace

// a0 rotation (nine floats by rows), a1 position: the view matrix of that camera, and an
// identity model matrix.
GUEST_FUNCTION(gfx_set_view_matrix, 0x089428DC) {
    const u32 rot = ctx.a0(), pos = ctx.a1();
    gcall<entry::matlib_matrix_mode>(ctx, mat_mode::VIEW);
    GuestFrame frame(ctx, MATRIX_BYTES + 16);
    const u32 m = frame.at(0), t = frame.at(MATRIX_BYTES);
    for (u32 row = 0; row < 3; ++row) {
        wrf(m + 16 * row, rdf(rot + 12 * row));
        wrf(m + 16 * row + 4, -rdf(rot + 12 * row + 4));
        wrf(m + 16 * row + 8, -rdf(rot + 12 * row + 8));
        wrf(m + 16 * row + 12, 0.0f);
    }
    for (u32 i = 12; i < 15; ++i) wrf(m + 4 * i, 0.0f);
    wrf(m + mat4_offset(3, 3), entry::view_matrix_w.get());
    gcall<entry::matlib_load_matrix>(ctx, m);
    for (u32 i = 0; i < 3; ++i) wrf(t + 4 * i, -rdf(pos + 4 * i));
    gcall<entry::matlib_translate>(ctx, t);
    gcall<entry::matlib_matrix_mode>(ctx, mat_mode::MODEL);
    gcall<entry::matlib_load_identity>(ctx);
}

// f12 full vertical field of view, f13 extra near distance: the projection of the current view,
// and the two depth coefficients for turning distances into depth values.
GUEST_FUNCTION(gfx_set_projection, 0x08943B04) {
    const float fov = ctx.getf(12), bias = ctx.getf(13);
    const u32 r = render_ctx_current();
    GuestFrame frame(ctx, MATRIX_BYTES + 16);
    const u32 m = frame.at(0), t = frame.at(MATRIX_BYTES);
    vec3_put(t, Vec3{entry::shift_scale_x.get() * entry::screen_shift_x.get(),
                     -(entry::shift_scale_y.get() * entry::screen_shift_y.get()), 0.0f});
    const float near = get(r, rctx::near) + bias, far = get(r, rctx::far);
    gcall<entry::matlib_matrix_mode>(ctx, mat_mode::PROJECTION);
    gcall<entry::matlib_load_identity>(ctx);
    gcall<entry::matlib_translate>(ctx, t);
    gcall<entry::matlib_perspective>(ctx, fov, entry::projection_aspect.get(), near, far);
    gcall<entry::matlib_store_matrix>(ctx, m);
    const float z14 = entry::projection_z14.get();
    wrf(m + mat4_offset(2, 2), entry::projection_z10.get());
    wrf(m + mat4_offset(3, 2), z14 * near);
    gcall<entry::matlib_load_matrix>(ctx, m);
    const float q = entry::projection_k.get() / (far - near);
    entry::depth_coeff_a.set((far + near) * q);
    entry::depth_coeff_b.set(far * near * z14 * q);
    gcall<entry::matlib_update>(ctx);
}

// f12 extra near distance. No caller in the game.
GUEST_FUNCTION(gfx_apply_projection, 0x08943C20) {
    gcall<entry::gfx_set_projection>(ctx, 2.0f * get(render_ctx_current(), rctx::half_angle_v), ctx.getf(12));
}

// The selected-views walk makes two calls in its loop: the view's device set-up (below), then the
// draw of that view.
GUEST_ENTRY_RULE(view_draw, call views_draw_selected 2, call views_draw_selected -1)
GUEST_FUNCTION(gfx_apply_view, 0x0893FC2C) {
    const u32 r = render_ctx_current();
    const float w = entry::view_scale_w.get(), h = entry::view_scale_h.get(), x = entry::view_rect_x_term.get();
    const float rw = get(r, rctx::rect_w), rh = get(r, rctx::rect_h), rx = get(r, rctx::rect_x), ry = get(r, rctx::rect_y);
    gcall<entry::gelib_scissor>(ctx, low16(w * rx), low16(h * ry), low16(w * rw), low16(h * rh));
    gcall<entry::gelib_viewport>(ctx, VIEWPORT_CENTRE, VIEWPORT_CENTRE, low16(w * rw), low16(h * rh));
    gcall<entry::gelib_offset>(ctx, low16(entry::view_offset_x.get() - w * (rx + rw * x - x)),
                               low16(entry::view_offset_y.get() - h * (ry + rh * x - x)));
    gcall<entry::gfx_set_view_matrix>(ctx, r + rctx::ROTATION, r);
    gcall<entry::gfx_set_projection>(ctx, 2.0f * get(r, rctx::half_angle_v), 0.0f);
}

// The fog of the current view; fog itself is left off until gfx_fog_enable.
GUEST_FUNCTION(gfx_setup_fog, 0x08941F34) {
    const u32 f = entry::fog_settings;
    const u32 colour = channel(get(f, fog::red)) | channel(get(f, fog::green)) << 8 | channel(get(f, fog::blue)) << 16;
    if (fog_wanted()) {
        const float a = get(f, fog::dist_a), b = get(f, fog::dist_b);
        const float d = rdf(f + fog::density_of(entry::view_index.get()));
        gcall<entry::gelib_fog>(ctx, 0.0f, a + (b - a) / d, colour);
    }
    gcall<entry::gelib_disable>(ctx, ge_state::FOG);
}

GUEST_FUNCTION(gfx_fog_enable, 0x08941FF8) {
    if (fog_wanted()) gcall<entry::gelib_enable>(ctx, ge_state::FOG);
}

GUEST_FUNCTION(gfx_fog_disable, 0x08942058) {
    if (get(entry::fog_settings, fog::on) != 0) gcall<entry::gelib_disable>(ctx, ge_state::FOG);
}

// f12 distance in front of the camera; f0 = its depth value, 0 up to the near distance.
GUEST_FUNCTION(gfx_depth_of_distance, 0x089429D8) {
    const float d = ctx.getf(12);
    float z = 0.0f;
    if (d > get(render_ctx_current(), rctx::near))
        z = entry::depth_d3.get() *
            (entry::depth_d2.get() * (entry::depth_d1.get() + (entry::depth_coeff_a.get() + entry::depth_coeff_b.get() / d)));
    ctx.setf(0, z);
}
