// Tests of an axis-aligned box (six floats, each axis as a low then high bound) against planes
// (normal x, y, z, then d; a point is beyond when n . p > d), used by the world mesh culling.
#include "game/render/entries.h"
#include "game/render/shapes.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 PLANES = 4, PLANE_SIZE = 16;
constexpr u32 REJECT_CODE[PLANES] = {4, 8, 1, 2};
constexpr u32 CLIP_BIT[PLANES] = {0x40, 0x80, 0x10, 0x20};

// n . corner > d, where `far` picks the corner farthest along the normal, else the nearest one.
// A zero component always takes the minimum.
bool beyond(u32 box, u32 plane, bool far) {
    float dot = 0.0f;
    for (u32 axis = 0; axis < 3; ++axis) {
        const float n = rdf(plane + plane4::normal(axis));
        const bool take_max = far ? n > 0.0f : n < 0.0f;
        dot += n * rdf(box + (take_max ? mmbox::hi(axis) : mmbox::lo(axis)));
    }
    return dot > get(plane, plane4::d);
}

u32 clip_mask(CpuContext& ctx, u32 box, u32 planes, u32 wanted) {
    u32 mask = 0;
    for (u32 i = 0; i < PLANES; ++i)
        if ((wanted & CLIP_BIT[i]) != 0 && gcall<entry::box_reaches_plane>(ctx, box, planes + PLANE_SIZE * i) != 0)
            mask |= CLIP_BIT[i];
    return mask;
}
}  // namespace

// a0 box, a1 plane: v0 = 1 when part of the box lies beyond the plane.
GUEST_FUNCTION(box_reaches_plane, 0x0894B10C) { ctx.v0() = beyond(ctx.a0(), ctx.a1(), true) ? 1u : 0u; }

// a0 box, a1 four planes: v0 = the reject code of the first plane the whole box lies beyond, or 0.
GUEST_FUNCTION(box_outside_planes, 0x0894ADAC) {
    const u32 box = ctx.a0(), planes = ctx.a1();
    ctx.v0() = 0;
    for (u32 i = 0; i < PLANES; ++i)
        if (beyond(box, planes + PLANE_SIZE * i, false)) return void(ctx.v0() = REJECT_CODE[i]);
}

GUEST_FUNCTION(box_cull_test, 0x0894B0F0) {
    const u32 box = ctx.a0(), planes = ctx.a1();
    ctx.v0() = gcall<entry::box_outside_planes>(ctx, box, planes);
}

// a0 box, a1 four planes: v0 = the clip bits of the planes the box reaches beyond.
GUEST_FUNCTION(box_clip_mask, 0x0894B1D8) {
    const u32 box = ctx.a0(), planes = ctx.a1();
    ctx.v0() = clip_mask(ctx, box, planes, 0xF0u);
}

// As above, testing only the planes whose bit is set in a2.
GUEST_FUNCTION(box_clip_mask_subset, 0x0894B25C) {
    const u32 box = ctx.a0(), planes = ctx.a1(), wanted = ctx.a2();
    ctx.v0() = clip_mask(ctx, box, planes, wanted);
}
