// Projection of a world point onto the current view: normalised screen coordinates (0 .. 1
// across the view) or whole-screen pixels, with a test whether it lies inside the view.
#include "game/toolkit/toolkit.h"
#include "game/math/geometry.h"
#include "game/render/device.h"
#include "game/render/render_context.h"
#include "game/text/entries.h"

// a0 = three floats (the point in, the result out), a1 = pixel flag (low byte). v0 = 1 inside.
// There is no depth test: a point behind the camera projects mirrored and may count as inside.
GUEST_FUNCTION(render_ctx_project_point, 0x0883018C) {
    const u32 p = ctx.a0();
    const bool pixels = (u8)ctx.a1() != 0;
    const u32 v = render_ctx_current();
    const Vec3 at = vec3_at(p);
    const float d[3] = {at.x - get(v, rctx::pos_x), at.y - get(v, rctx::pos_y), at.z - get(v, rctx::pos_z)};
    auto column = [&](u32 c) { return d[0] * rdf(v + rctx::rot(0, c)) + d[1] * rdf(v + rctx::rot(1, c)) + d[2] * rdf(v + rctx::rot(2, c)); };
    float vx = column(0);
    const float vy = column(1), vz = column(2);
    const float h = entry::project_centre.get(), x_max = entry::project_limit.get();
    float sx = h, sy = h;
    if (vz != 0.0f) {
        if (entry::screen_mirror.get() != 0) vx = -vx;
        const float i = h / vz;
        const float cot = get(v, rctx::cot_h);
        sx = (cot * vx) * i + h;
        sy = (get(v, rctx::aspect) * (cot * vy)) * i + h;
    }
    const bool inside = !(sx < 0.0f || x_max < sx || sy < 0.0f || x_max < sy);
    if (pixels) {
        sx = entry::screen_shift_x.get() + (get(v, rctx::rect_x) + sx * get(v, rctx::rect_w)) * i32_to_f32(entry::screen_width.get());
        sy = entry::screen_shift_y.get() + (get(v, rctx::rect_y) + get(v, rctx::rect_h) * sy) * i32_to_f32(entry::screen_height.get());
    }
    vec3_put(p, Vec3{sx, sy, vz});
    ctx.v0() = inside ? 1u : 0u;
}
