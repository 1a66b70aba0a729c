// A model definition's bounds: its box, grown from the per-bone boxes carried through the bind
// (or current skinning) matrices, the radius taken from the box, and the bounds object that
// other subsystems test against, either made here from the box or handed over by the loader.
#include <algorithm>
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/resources/anim/anim_chunks.h"
#include "game/toolkit/toolkit.h"

namespace {
// Bits of the bounds word (+128).
constexpr u32 BOUNDS_MADE = 0x1;      // the object was made here from the box
constexpr u32 BOUNDS_GIVEN = 0x2;     // the object was handed over
constexpr u32 BOX_SET = 0x4;          // the box was set explicitly
constexpr u32 BOUNDS_OBJECT_SIZE = 40;
constexpr u32 OBJECT_BOX = 4;
constexpr VOff BOUNDS_RELEASE = 0x10_vb;
constexpr u32 BONE_BOX_FLAGS = 24;    // after the six floats of a bone box
constexpr u32 BONE_CONTRIBUTES = 0x1;
constexpr u32 PALETTE_BONES = (u32)skeldef::MAX_BONES;

// The rotation part of a row-vector 4x4 matrix as the box routine takes it: row b holds
// column b of the matrix, so the box turns as the matrix turns a row vector.
void put_turn(u32 out, u32 matrix) {
    for (u32 b = 0; b < 3; ++b)
        for (u32 a = 0; a < 3; ++a) wrf(out + 12 * b + 4 * a, rdf(matrix + 16 * a + 4 * b));
}

// Adds the matrix's translation (row 3) to both limits of each axis, times `sign`.
void shift_box(u32 box, u32 matrix, float sign) {
    for (u32 axis = 0; axis < 3; ++axis) {
        const float t = sign * rdf(matrix + 48 + 4 * axis);
        wrf(box + 8 * axis, rdf(box + 8 * axis) + t);
        wrf(box + 8 * axis + 4, rdf(box + 8 * axis + 4) + t);
    }
}

void release_held(CpuContext& ctx, u32 d) {
    const u32 object = get(d, skeldef::bounds_object);
    if (object != 0 && (get(d, skeldef::bounds_flags) & (BOUNDS_MADE | BOUNDS_GIVEN)) != 0)
        gcall_virtual(ctx, object, BOUNDS_RELEASE);
}

u32 new_bounds_object(CpuContext& ctx, u32 box) {
    const u32 object = gcall<entry::cxx_operator_new>(ctx, BOUNDS_OBJECT_SIZE);
    gcall<entry::bounds_box_ctor>(ctx, object, box);
    return object;
}
}  // namespace

// a0 = definition, a1 = own-matrices byte (1: the bind matrices, 0: the current skinning
// matrices, with the box then put back relative to the model). The box covers every bone box
// marked as contributing (bone 0 skipped when +8 is set); with none it is all zeros. The radius
// follows from the box. A bounds object made here follows the box unless the box was set
// explicitly; a handed-over object is left alone; with none, one is made.
GUEST_FUNCTION(modeldef_compute_bounds, 0x08828514) {
    const u32 d = ctx.a0();
    const bool own = (ctx.a1() & 0xFFu) != 0;
    const u32 bone_boxes = get(d, skeldef::bone_boxes);
    if (bone_boxes == 0) return;
    const u32 box = d + skeldef::bounds;
    const float hi = entry::bounds_start_high.get(), lo = entry::bounds_start_low.get();
    for (u32 axis = 0; axis < 3; ++axis) {
        wrf(box + 8 * axis, hi);
        wrf(box + 8 * axis + 4, lo);
    }
    const i32 n = get(d, skeldef::bone_count);
    // Without their own matrices the bones read the skinning palette, which has a fixed size.
    const u32 count = n <= 0 ? 0u : own ? (u32)n : std::min((u32)n, PALETTE_BONES);
    const u32 matrices = own ? get(d, skeldef::matrices_a) : entry::skin_bone_matrices;
    GuestFrame frame(ctx, 36 + 24);
    const u32 turn = frame.at(0), moved = frame.at(36);
    bool any = false;
    LoopBound bound("model definition bone boxes", 0x01000000u);
    for (u32 i = get(d, skeldef::skipped_count) != 0 ? 1u : 0u; i < count; ++i) {
        bound.step();
        const u32 bone_box = bone_boxes + BONE_BOX_SIZE * i;
        if ((rd32(bone_box + BONE_BOX_FLAGS) & BONE_CONTRIBUTES) == 0) continue;
        const u32 m = matrices + MATRIX_SIZE * i;
        put_turn(turn, m);
        gcall<entry::aabb_transform>(ctx, moved, bone_box, turn, 0u);
        shift_box(moved, m, 1.0f);
        gcall<entry::aabb_add_box>(ctx, box, moved);
        any = true;
    }
    if (!any) guest_fill(box, 0, 24);
    if (!own) {
        if (entry::skin_pose_absolute.get() == 1) {
            shift_box(box, entry::skin_model_matrix, -1.0f);
        } else {
            put_turn(turn, entry::skin_model_matrix);
            gcall<entry::aabb_transform>(ctx, box, box, turn, 0u);
        }
    }
    const MinMaxBox m = box_at(box);
    const float dx = m.hi[0] - m.lo[0], dy = m.hi[1] - m.lo[1], dz = m.hi[2] - m.lo[2];
    set(d, skeldef::radius, entry::bounds_radius_scale.get() * std::sqrt(std::fabs(dx * dx + dy * dy + dz * dz)));
    const u32 flags = get(d, skeldef::bounds_flags);
    if (const u32 object = get(d, skeldef::bounds_object)) {
        if ((flags & (BOUNDS_MADE | BOX_SET)) == BOUNDS_MADE) gcall<entry::bounds_box_set>(ctx, object, box);
        return;
    }
    set(d, skeldef::bounds_flags, flags | BOUNDS_MADE);
    set(d, skeldef::bounds_object, new_bounds_object(ctx, box));
}

// a0 = definition; v0 = the bounds object's box when there is one, else the definition's own.
GUEST_FUNCTION(modeldef_get_box, 0x08828D04) {
    const u32 d = ctx.a0();
    const u32 object = get(d, skeldef::bounds_object);
    ctx.v0() = object != 0 ? object + OBJECT_BOX : d + skeldef::bounds;
}

// a0 = definition; v0 = its bounds object (0 = none).
GUEST_FUNCTION(obj_get_word124, 0x08828CFC) { ctx.v0() = get(ctx.a0(), skeldef::bounds_object); }

// a0 = definition, a1 = box: a new bounds object made from the box replaces the current one
// (released when it was made here or handed over). The definition's own box stays.
GUEST_FUNCTION(modeldef_set_box, 0x08828D18) {
    const u32 d = ctx.a0(), box = ctx.a1();
    release_held(ctx, d);
    set(d, skeldef::bounds_flags, (get(d, skeldef::bounds_flags) | BOUNDS_MADE | BOX_SET) & ~BOUNDS_GIVEN);
    set(d, skeldef::bounds_object, new_bounds_object(ctx, box));
}

// a0 = definition, a1 = bounds object: handed over, replacing the current one as above.
GUEST_FUNCTION(modeldef_set_bounds_object, 0x08828DD4) {
    const u32 d = ctx.a0(), object = ctx.a1();
    release_held(ctx, d);
    set(d, skeldef::bounds_flags, (get(d, skeldef::bounds_flags) & ~(BOUNDS_MADE | BOX_SET)) | BOUNDS_GIVEN);
    set(d, skeldef::bounds_object, object);
}
