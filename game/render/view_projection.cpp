// The current view's projection terms: both half-angles of its field of view with their sine,
// tangent and cotangent forms, and its aspect ratio, from one angle and an aspect ratio.
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/libc/entries.h"
#include "game/render/render_context.h"

namespace {
// The rectangle's own shape times the ratio asked for and the global extra factor.
float view_aspect(u32 r, float ratio) {
    return ratio * entry::aspect_rect_denominator.get() * (get(r, rctx::rect_w) / get(r, rctx::rect_h));
}
}  // namespace

// f12 horizontal angle, f13 aspect ratio.
GUEST_FUNCTION(render_ctx_build_view, 0x0882FE08) {
    const float angle = ctx.getf(12), ratio = ctx.getf(13);
    const u32 r = render_ctx_current();
    const float unit = entry::view_unit_h.get();
    entry::view_dirty.set(1);
    const float th = angle * entry::view_angle_scale_h.get();
    set(r, rctx::half_angle_h, th);
    const float s = vq::sin_q(th * vq::TURNS_PER_RADIAN), c = vq::cos_q(th * vq::TURNS_PER_RADIAN);
    const float aspect = view_aspect(r, ratio);
    set(r, rctx::aspect, aspect);
    const float tan_h = s / c;
    set(r, rctx::tan_h, tan_h);
    set(r, rctx::sec_h, unit / c);
    set(r, rctx::inv_aspect, unit / aspect);
    const float cot_h = unit / tan_h;
    set(r, rctx::cot_h, cot_h);
    const float tv = gcall_f<entry::libc_atan2f>(ctx, tan_h, aspect);
    set(r, rctx::half_angle_v, tv);
    const float s2 = vq::sin_q(tv * vq::TURNS_PER_RADIAN), c2 = vq::cos_q(tv * vq::TURNS_PER_RADIAN);
    const float tan_v = s2 / c2;
    set(r, rctx::tan_v, tan_v);
    set(r, rctx::cot_v, unit / tan_v);
    set(r, rctx::sec_v, unit / c2);
    set(r, rctx::tan_h_scaled, entry::render_tan_scale.get() * (unit / cot_h));
    gcall<entry::render_ctx_build_frustum>(ctx, r);
}

// f12 vertical angle, f13 aspect ratio.
GUEST_FUNCTION(render_ctx_build_view_v, 0x0882FF60) {
    const float angle = ctx.getf(12), ratio = ctx.getf(13);
    const u32 r = render_ctx_current();
    const float unit = entry::view_unit_v.get();
    entry::view_dirty.set(1);
    const float tv = angle * entry::view_angle_scale_v.get();
    set(r, rctx::half_angle_v, tv);
    const float s = vq::sin_q(tv * vq::TURNS_PER_RADIAN), c = vq::cos_q(tv * vq::TURNS_PER_RADIAN);
    const float aspect = view_aspect(r, ratio);
    set(r, rctx::aspect, aspect);
    const float tan_v = s / c;
    set(r, rctx::tan_v, tan_v);
    const float inv_aspect = unit / aspect;
    set(r, rctx::inv_aspect, inv_aspect);
    set(r, rctx::sec_v, unit / c);
    set(r, rctx::cot_v, unit / tan_v);
    const float th = gcall_f<entry::libc_atan2f>(ctx, tan_v, inv_aspect);
    set(r, rctx::half_angle_h, th);
    const float s2 = vq::sin_q(th * vq::TURNS_PER_RADIAN), c2 = vq::cos_q(th * vq::TURNS_PER_RADIAN);
    const float tan_h = s2 / c2;
    set(r, rctx::tan_h, tan_h);
    set(r, rctx::sec_h, unit / c2);
    const float cot_h = unit / tan_h;
    set(r, rctx::cot_h, cot_h);
    set(r, rctx::tan_h_scaled, entry::render_tan_scale.get() * (unit / cot_h));
    gcall<entry::render_ctx_build_frustum>(ctx, r);
}

// The start-up view of the current record: the default rectangle and vertical angle.
GUEST_FUNCTION(render_ctx_reset_default, 0x088300EC) {
    const u32 r = render_ctx_current();
    const float d = entry::view_default_size.get();
    set(r, rctx::rect_w, d);
    set(r, rctx::rect_h, d);
    set(r, rctx::rect_x, 0.0f);
    set(r, rctx::rect_y, 0.0f);
    entry::view_dirty.set(1);
    gcall<entry::render_ctx_build_view_v>(ctx, entry::view_default_angle.get(), d);
    set(r, rctx::view_tag, rctx::NO_TAG);
    set(r, rctx::viewer_id, 0u);
    gcall<entry::render_ctx_build_frustum>(ctx, r);
}
