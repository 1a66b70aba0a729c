// Virtual methods of three small shape classes: a box shape (an axis-aligned box at +24: low
// and high x, then y, then z) and two point shapes (a point at +24).
// Only the image's virtual tables reach them.
#include "game/effects/render/entries.h"
#include "game/math/geometry.h"
#include "game/render/shapes.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 DATA_BLOCK = 8, PLACEMENT = 24;

// Adds (dx, dy, dz) to both corners of the box at `box`.
void move_box(u32 box, float dx, float dy, float dz) {
    const float d[3] = {dx, dy, dz};
    for (u32 axis = 0; axis < 3; ++axis) {
        const u32 lo = box + mmbox::lo(axis), hi = box + mmbox::hi(axis);
        wrf(lo, rdf(lo) + d[axis]);
        wrf(hi, rdf(hi) + d[axis]);
    }
}
}  // namespace

GUEST_FUNCTION(shape_returns_zero, 0x08BC7618) { ctx.v0() = 0; }

// a0 shape; v0 its data block.
GUEST_COPIES(shape_data_at_8, 0x08BC7620, 0x08BC775C, 0x08BC77BC) { ctx.v0() = ctx.a0() + DATA_BLOCK; }

// a0 box shape; v0 its box.
GUEST_FUNCTION(box_shape_box, 0x08BC7628) { ctx.v0() = ctx.a0() + PLACEMENT; }

// a0 box shape, a1 six floats in box order.
GUEST_FUNCTION(box_shape_set_box, 0x08BC7630) {
    const u32 box = ctx.a0() + PLACEMENT, src = ctx.a1();
    for (u32 i = 0; i < 6; ++i) wrf(box + 4u * i, rdf(src + 4u * i));
}

// a0 box shape, a1 point: the box moves, keeping its size, so that its centre is the point.
GUEST_FUNCTION(box_shape_centre_on, 0x08BC7664) {
    const u32 box = ctx.a0() + PLACEMENT, p = ctx.a1();
    const float h = entry::shape_centre_half.get();
    float d[3];
    for (u32 axis = 0; axis < 3; ++axis) {
        const float centre = (rdf(box + mmbox::lo(axis)) + rdf(box + mmbox::hi(axis))) * h;
        d[axis] = rdf(p + 4u * axis) - centre;
    }
    move_box(box, d[0], d[1], d[2]);
}

// a0 box shape, a1 vector.
GUEST_FUNCTION(box_shape_translate, 0x08BC76F4) {
    const Vec3 v = vec3_at(ctx.a1());
    move_box(ctx.a0() + PLACEMENT, v.x, v.y, v.z);
}

// a0 point shape, a1 point.
GUEST_COPIES(point_shape_set, 0x08BC7764, 0x08BC77C4) {
    const u32 dst = ctx.a0() + PLACEMENT, src = ctx.a1();
    for (u32 i = 0; i < 3; ++i) wrf(dst + 4u * i, rdf(src + 4u * i));
}

// a0 point shape, a1 vector.
GUEST_COPIES(point_shape_translate, 0x08BC7784, 0x08BC77E4) {
    const u32 dst = ctx.a0() + PLACEMENT, v = ctx.a1();
    for (u32 i = 0; i < 3; ++i) wrf(dst + 4u * i, rdf(dst + 4u * i) + rdf(v + 4u * i));
}
