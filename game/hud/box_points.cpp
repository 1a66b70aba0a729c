// Two helpers over the box of an object's simulation body: a point moved onto the face its
// dominant axis points at, and a point scaled by the box's scale; and the colours of their file.
#include <cmath>
#include "game/engine/engine.h"
#include "game/hud/entries.h"
#include "game/replicated/base/entries.h"

namespace {
// The box record a body handle keeps at +16: each axis's negative and positive face, then the
// scale.
constexpr Field<u32, 16> HANDLE_BOX;
constexpr u32 FACE_X = 4, FACE_Y = 12, FACE_Z = 20;  // negative face; the positive follows
constexpr Field<float, 28> BOX_SCALE;

u32 box_of(CpuContext& ctx, u32 obj) {
    if (obj == 0) return 0;
    const u32 handle = gcall<entry::object_sim_handle>(ctx, obj);
    return handle != 0 ? get(handle, HANDLE_BOX) : 0u;
}

void face_snap(CpuContext& ctx, u32 out, u32 obj, u32 in) {
    const u32 box = box_of(ctx, obj);
    if (box == 0) return;
    float p[3] = {rdf(in), rdf(in + 4), rdf(in + 8)};
    const float ax = std::fabs(p[0]), ay = std::fabs(p[1]), az = std::fabs(p[2]);
    // Only a strict winner takes x or y; every tie goes to z.
    const u32 axis = ax > ay && ax > az ? 0u : ay > ax && ay > az ? 1u : 2u;
    const u32 face = (axis == 0 ? FACE_X : axis == 1 ? FACE_Y : FACE_Z) + (p[axis] > 0.0f ? 4u : 0u);
    p[axis] = rdf(box + face);
    for (u32 i = 0; i < 3; ++i) wrf(out + 4 * i, p[i]);
}

void scale_point(CpuContext& ctx, u32 out, u32 obj, u32 in) {
    const u32 box = box_of(ctx, obj);
    if (box == 0) return;
    const float s = get(box, BOX_SCALE);
    for (u32 i = 0; i < 3; ++i) wrf(out + 4 * i, rdf(in + 4 * i) * s);
}
}  // namespace

// a0 out point, a1 object (may be 0), a2 in point; v0 = a0. Without a body's box the out point
// stays as it was. The label is the epilogue.
GUEST_REGION(box_face_snap, 0x08B312BC, 0x08B312F0) {
    using L = box_face_snap_label;
    switch (GUEST_LABEL(box_face_snap)) {
    case L::at_08B312BC: {
        const u32 out = ctx.a0();
        face_snap(ctx, out, ctx.a1(), ctx.a2());
        ctx.v0() = out;
        break;
    }
    case L::at_08B312F0: break;  // the answer is in v0 already
    }
}

// a0 out point, a1 object (may be 0), a2 in point; v0 = a0. The label is the epilogue.
GUEST_REGION(box_scale_point, 0x08B31424, 0x08B3145C) {
    using L = box_scale_point_label;
    switch (GUEST_LABEL(box_scale_point)) {
    case L::at_08B31424: {
        const u32 out = ctx.a0();
        scale_point(ctx, out, ctx.a1(), ctx.a2());
        ctx.v0() = out;
        break;
    }
    case L::at_08B3145C: break;  // the answer is in v0 already
    }
}

GUEST_STATIC_INIT(hud_values_file_colours, 0x08B314D0, 0x08B31590, -) {
    if (construct) store_scaled_colours(entry::hud_values_colours, entry::hud_values_colour_scale);
}
