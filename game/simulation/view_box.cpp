// Geometry helpers of the simulation that the zone set uses: the view test of a box against the
// current view's five planes, and the release of a spatial tree's node array.
#include "game/libcxx/entries.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/simulation/entries.h"
#include "game/toolkit/toolkit.h"

// a0 = box as three (low, high) float pairs. v0 = 0 when the box lies wholly outside
// one of the planes, else 1.
GUEST_FUNCTION(view_box_visible, 0x08BBCB2C) {
    const MinMaxBox b = box_at(ctx.a0());
    const float h = entry::view_box_half.get();
    const Vec3 c{(b.lo[0] + b.hi[0]) * h, (b.lo[1] + b.hi[1]) * h, (b.lo[2] + b.hi[2]) * h};
    const Vec3 e{b.hi[0] - c.x, b.hi[1] - c.y, b.hi[2] - c.z};
    const u32 rc = render_ctx_current();
    ctx.v0() = 1;
    for (u32 k = 0; k < rctx::PLANES; ++k) {
        const Vec3 n = vec3_at(rc + rctx::normal(k, 0)), a = vec3_at(rc + rctx::abs_normal(k, 0));
        const float f = dot3(a, e) + (rdf(rc + rctx::dist(k)) - dot3(n, c));
        if (f < 0.0f) {
            ctx.v0() = 0;
            return;
        }
    }
}

// a0 = address of the word holding a tree's node array: frees the array and clears the word.
GUEST_FUNCTION_DIRECT(spatial_tree_free_nodes) {
    const u32 holder = ctx.a0();
    if (const u32 nodes = rd32(holder)) gcall<entry::cxx_operator_delete_array>(ctx, nodes);
    wr32(holder, 0);
}
