// Bounding volumes of an animated model: the world sphere taken from the pose box or from one
// box per bone, the element and bone box accessors, widening the sphere by attached nodes, and
// the axis-aligned box around the sphere.
#include <cmath>
#include "game/animation/skeletal/skeletal.h"
#include "game/math/transform.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/render/shapes.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 BOX_BYTES = 24;
constexpr u32 BONE_BOX_RECORD = 28;  // a box, then a flag word whose bit 0 says the box is there
constexpr u32 BONE_BOX_FLAGS = 24;
constexpr u32 FLAG_BONE_BOUNDS = 0x10;
// Far beyond any real chain of attached nodes; only a looped list reaches it.
constexpr u32 NODE_WALK_LIMIT = 1u << 16;

bool box_valid(u32 box) { return get(box, mmbox::x_lo) < get(box, mmbox::x_hi); }

float length3(Vec3 v) { return std::sqrt(dot3(v, v)); }

// Centre (min + max) * k and diagonal length * k of an interleaved box held in locals.
void sphere_of_box(const MinMaxBox& b, float k, Vec3& centre, float& radius) {
    centre = Vec3{(b.lo[0] + b.hi[0]) * k, (b.lo[1] + b.hi[1]) * k, (b.lo[2] + b.hi[2]) * k};
    radius = length3(Vec3{b.hi[0] - b.lo[0], b.hi[1] - b.lo[1], b.hi[2] - b.lo[2]}) * k;
}

// The sphere of the root layer's model-space box, placed by t and M.
void sphere_from_pose_box(u32 inst, Vec3 t, const Mat3& m) {
    const u32 layer = get(inst, minst::root_layer);
    Vec3 c;
    float r = 0.0f;
    sphere_of_box(box_at(layer + alayer::box), entry::bounds_half.get(), c, r);
    vec3_put(inst + minst::sphere_centre, t + mat3_apply(m, c));
    set(inst, minst::radius, r);
}

// The per-bone record i of the definition, or 0 when the index is outside the skeleton or the
// definition carries no records.
u32 bone_record(u32 def, i32 i) {
    const u32 records = get(def, mdef::bone_boxes);
    if (records == 0 || i < 0 || i >= get(def, mdef::bone_count)) return 0;
    return records + BONE_BOX_RECORD * (u32)i;
}
bool record_has_box(u32 rec) { return rec != 0 && (rd32(rec + BONE_BOX_FLAGS) & 1u) != 0; }
}  // namespace

// a0 = instance, a1 = element index. v0 = the element's box or 0.
GUEST_FUNCTION(model_element_box, 0x088175F0) {
    const u32 inst = ctx.a0();
    const i32 i = (i32)ctx.a1();
    ctx.v0() = 0;
    const u32 def = get(inst, minst::def);
    if (def == 0 || i < 0 || i >= get(def, mdef::bone_count)) return;
    if (get(inst, minst::slots_used) == 1) {
        const u32 shapes = get(def, mdef::bone_shapes);
        const u32 shape = shapes != 0 ? rd32(shapes + 4 * (u32)i) : 0u;
        if (shape != 0) {
            ctx.v0() = shape + 4;
            return;
        }
        const u32 rec = bone_record(def, i);
        if (record_has_box(rec)) ctx.v0() = rec;
        return;
    }
    const u32 own = get(inst, minst::own_boxes);
    if (own == 0) return;
    const u32 box = own + BOX_BYTES * (u32)i;
    if (box_valid(box)) ctx.v0() = box;
}

// a0 = instance, a1 = bone index. v0 = a box or 0; for instances that do not use the definition
// slot directly the answer is the shared scratch box, overwritten by the next call.
GUEST_FUNCTION(model_bone_box, 0x08817694) {
    const u32 inst = ctx.a0();
    const i32 i = (i32)ctx.a1();
    ctx.v0() = 0;
    const u32 def = get(inst, minst::def);
    if (def == 0) return;
    const u32 rec = bone_record(def, i);
    if (rec == 0) return;
    if (get(inst, minst::slots_used) == 1) {
        if (record_has_box(rec)) ctx.v0() = rec;
        return;
    }
    const u32 scratch = entry::bone_box_scratch;
    const float lo = entry::bounds_empty_min.get(), hi = entry::bounds_empty_max.get();
    for (u32 axis = 0; axis < 3; ++axis) {
        wrf(scratch + 8 * axis, lo);
        wrf(scratch + 8 * axis + 4, hi);
    }
    if (record_has_box(rec)) gcall<entry::aabb_add_box>(ctx, scratch, rec);
    if (box_valid(scratch)) ctx.v0() = scratch;
}

// a0 = node, a1 = sphere centre (in/out), a2 = sphere radius (in/out).
GUEST_FUNCTION(model_sphere_include_node, 0x0881E410) {
    const u32 node = ctx.a0(), c_at = ctx.a1(), r_at = ctx.a2();
    GuestFrame f(ctx, 16);
    const u32 c2_at = f.at(0), r2_at = f.at(12);
    if (gcall_virtual(ctx, node, anode::vslot::bounding_sphere, c2_at, r2_at) == 0) return;
    const Vec3 c1 = vec3_at(c_at);
    const float r1 = rdf(r_at), r2 = rdf(r2_at);
    const Vec3 d = vec3_at(c2_at) - c1;
    const float dist = std::sqrt(std::fabs(dot3(d, d)));
    if (!(dist + r2 > r1)) return;
    const float h = entry::sphere_merge_half.get();
    vec3_put(c_at, c1 + d * h);
    wrf(r_at, (r1 + dist + r2) * h);
}

// a0 = instance, a1 = world position, a2 = world rotation (nine floats by rows).
GUEST_FUNCTION(model_instance_update_bounds, 0x0881A910) {
    const u32 inst = ctx.a0(), pos_at = ctx.a1(), rot_at = ctx.a2();
    gcall<entry::slot_apply_value>(ctx, inst);
    const u32 def = get(inst, minst::def);
    if (def == 0) return;
    const Vec3 t = vec3_at(pos_at);
    const Mat3 m = mat3_at(rot_at);
    // The per-bone form reads the bone palette, which holds a limited number of bones: a larger
    // skeleton keeps to the pose box rather than read past the palette.
    const bool per_bone = (get(inst, minst::flags) & FLAG_BONE_BOUNDS) != 0 && get(def, mdef::bone_boxes) != 0 &&
                          skeleton_fits_palette(def);
    if (!per_bone) {
        sphere_from_pose_box(inst, t, m);
        return;
    }
    const u32 head = get(inst, minst::nodes);
    const i32 count = get(def, mdef::bone_count);
    gcall<entry::model_instance_evaluate_pose>(ctx, inst, 1u, (u32)count - 1u);
    gcall<entry::skeleton_world_transforms>(ctx, inst, alayer::pose_word.at(get(inst, minst::root_layer)), pos_at,
                                            rot_at);
    GuestFrame f(ctx, 2 * BOX_BYTES);
    const u32 merged = f.at(0), moved = f.at(BOX_BYTES);
    bool any = false;
    for (i32 b = 0; b < count; ++b) {
        const u32 box = gcall<entry::model_element_box>(ctx, inst, (u32)b);
        if (box == 0) continue;
        gcall<entry::aabb_transform>(ctx, moved, box, entry::bone_palette_matrices + 36 * (u32)b, 0u);
        const Vec3 p = vec3_at(entry::bone_palette_positions + 12 * (u32)b);
        for (u32 axis = 0; axis < 3; ++axis) {
            wrf(moved + 8 * axis, rdf(moved + 8 * axis) + p[axis]);
            wrf(moved + 8 * axis + 4, rdf(moved + 8 * axis + 4) + p[axis]);
        }
        if (!any) {
            box_put(merged, box_at(moved));
            any = true;
        } else {
            gcall<entry::aabb_add_box>(ctx, merged, moved);
        }
    }
    if (any) {
        Vec3 c;
        float r = 0.0f;
        sphere_of_box(box_at(merged), entry::bounds_half.get(), c, r);
        vec3_put(inst + minst::sphere_centre, c);
        set(inst, minst::radius, r);
    } else {
        sphere_from_pose_box(inst, t, m);
    }
    LoopBound bound("model bounds node list", NODE_WALK_LIMIT);
    for (u32 node = head; node != 0; node = get(node, anode::next)) {
        bound.step();
        gcall<entry::model_sphere_include_node>(ctx, node, inst + minst::sphere_centre, minst::radius.at(inst));
    }
}

// The bounds slot of the model classes: the update above, answering 1.
GUEST_FUNCTION(model_instance_update_bounds_slot, 0x0881B068) {
    gcall<entry::model_instance_update_bounds>(ctx, ctx.a0(), ctx.a1(), ctx.a2());
    ctx.v0() = 1;
}

// a0 = instance, a1 = output box, a2 = position, a3 = rotation, t0 = force byte.
GUEST_FUNCTION(model_instance_bounds_box, 0x0881B088) {
    const u32 inst = ctx.a0(), box = ctx.a1(), pos = ctx.a2(), rot = ctx.a3();
    const bool force = (u8)ctx.t0() != 0;
    if (force || get(inst, minst::radius) < 0.0f) gcall<entry::model_instance_update_bounds>(ctx, inst, pos, rot);
    const float lo = entry::bounds_box_empty_min.get(), hi = entry::bounds_box_empty_max.get();
    for (u32 axis = 0; axis < 3; ++axis) {
        wrf(box + 8 * axis, lo);
        wrf(box + 8 * axis + 4, hi);
    }
    gcall<entry::aabb_add_point>(ctx, box, inst + minst::sphere_centre);
    const float r = get(inst, minst::radius);
    if (!(r > 0.0f)) return;
    for (u32 axis = 0; axis < 3; ++axis) {
        wrf(box + 8 * axis, rdf(box + 8 * axis) - r);
        wrf(box + 8 * axis + 4, rdf(box + 8 * axis + 4) + r);
    }
}
