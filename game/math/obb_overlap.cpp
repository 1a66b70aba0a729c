// The guest entry of the turned-box overlap test and its form with the image's floor.
#include "game/math/obb_overlap.h"
#include "game/math/entries.h"

bool oriented_boxes_overlap(const OrientedBox& a, const OrientedBox& b) {
    return oriented_boxes_overlap(a, b, entry::obb_axis_epsilon.get());
}

// a0 box A, a1 box B (80-byte records; neither is written); v0 = 1 when they overlap or touch,
// 0 when some direction separates them.
GUEST_FUNCTION(vfpu_geom_routine_b, 0x08BAF2E0) {
    ctx.v0() = oriented_boxes_overlap(oriented_box_at(ctx.a0()), oriented_box_at(ctx.a1())) ? 1u : 0u;
}
