// Projection of a world point onto the current view: normalised screen coordinates (0 .. 1
// across the view) or whole-screen pixels, with a test whether it lies inside the view.
#include "game/toolkit/toolkit.h"
#include "game/math/geometry.h"
#include "game/render/device.h"
#include "game/render/render_context.h"
#include "game/text/entries.h"

// a0 = three floats (the point in, the result out), a1 = pixel flag (low byte). v0 = 1 inside.
GUEST_FUNCTION(render_ctx_project_point, 0x0883018C) {
    const u32 p = ctx.a0();
    const ViewProjection r = render_view_project(render_ctx_current(), vec3_at(p), (u8)ctx.a1() != 0);
    vec3_put(p, r.at);
    ctx.v0() = r.inside ? 1u : 0u;
}
