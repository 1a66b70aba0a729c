// Ray queries against an animated model: a coarse bounding-sphere check, then either a sphere hit
// or a pass over the bones (their shape objects or boxes in the current pose), and last the
// attached children, each placed at its node. Every stage only ever improves the caller's hit.
#include <cmath>
#include "game/animation/skeletal/skeletal.h"
#include "game/math/transform.h"
#include "game/math/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

namespace {
// Caller's ray record.
namespace ray {
constexpr u32 origin = 0;
constexpr u32 direction = 12;
constexpr u32 box_scale = 24;
constexpr Field<u32, 44> flags;
constexpr u32 SPHERE_ONLY = 0x2;
constexpr u32 SCALE_BOXES = 0x4;
}  // namespace ray
// Caller's hit record; its distance doubles as the limit.
namespace hit {
constexpr Field<float, 0> distance;
constexpr Field<i32, 8> part;
constexpr Field<i32, 12> child_key;
constexpr Field<u16, 16> word16;
constexpr Field<u16, 18> word18;
constexpr u32 normal = 20;
constexpr Field<u8, 33> inside;
}  // namespace hit
constexpr u32 HIDE_BONES = 0x1;
constexpr u32 RAY_POSE_FLAGS = 0x3000000;
constexpr u32 NODE_LIST_LIMIT = 1u << 16;
constexpr VOff SHAPE_RAY_TEST = 0x4_vb;
// Carried models can carry further models; real scenes stay a few levels deep.
constexpr u32 MAX_RAY_DEPTH = 8;
u32 g_ray_depth = 0;

void mark_hit(u32 h, float t, i32 part) {
    set(h, hit::distance, t);
    set(h, hit::part, part);
    set(h, hit::child_key, -1);
    set(h, hit::word16, 0);
    set(h, hit::word18, 0xFFFF);
}

// Tests the ray against bone b's box in the bone's own frame (`frame` is guest scratch for the
// kernel's arguments). True, with the hit filled in, when the box is met closer than the limit.
bool test_bone_box(CpuContext& ctx, u32 box_rec, u32 b, u32 r, u32 h, u32 frame) {
    float box[6];
    for (u32 i = 0; i < 6; ++i) box[i] = rdf(box_rec + 4 * i);
    if ((get(r, ray::flags) & ray::SCALE_BOXES) != 0)
        for (u32 i = 0; i < 6; ++i) box[i] *= rdf(r + ray::box_scale + 4 * (i / 2));
    const Vec3 bp = vec3_at(entry::bone_palette_positions + 12 * b);
    const Mat3 bm = mat3_at(entry::bone_palette_matrices + 36 * b);
    const u32 o = frame, d = frame + 12, bx = frame + 24, t = frame + 48, in = frame + 52, n = frame + 56;
    vec3_put(o, mat3_apply_transposed(bm, vec3_at(r + ray::origin) - bp));
    vec3_put(d, mat3_apply_transposed(bm, vec3_at(r + ray::direction)));
    for (u32 i = 0; i < 6; ++i) wrf(bx + 4 * i, box[i]);
    wr8(in, 0);
    if (gcall<entry::ray_box_intersect>(ctx, o, d, bx, t, 0u, in, n) == 0) return false;
    const float dist = rdf(t);
    if (!(dist < get(h, hit::distance))) return false;
    mark_hit(h, dist, (i32)b);
    vec3_put(h + hit::normal, mat3_apply(bm, vec3_at(n)));
    set(h, hit::inside, rd8(in));
    return true;
}
}  // namespace

// a0 = node, a1 = position out, a2 = rotation matrix out. The node's transform in whatever frame
// it is kept: world for nodes fixed in place or resolved from a world pose, else model space.
GUEST_FUNCTION(animnode_transform_in_owner, 0x0881DA9C) {
    const u32 node = ctx.a0(), pos = ctx.a1(), rot = ctx.a2();
    if ((get(node, anode::flags) & (anode::FIXED_POSITION | anode::FROM_WORLD_POSE)) != 0)
        ctx.v0() = gcall<entry::animnode_get_world_transform>(ctx, node, pos, rot);
    else
        ctx.v0() = gcall<entry::animnode_get_model_transform>(ctx, node, pos, rot);
}

// a0 = instance, a1 = world position, a2 = world rotation (9 floats), a3 = ray record, t0 = hit
// record. v0 = 1 when this call improved the hit.
GUEST_FUNCTION(model_instance_ray_test, 0x088181AC) {
    const u32 inst = ctx.a0(), p = ctx.a1(), rm = ctx.a2(), r = ctx.a3(), h = ctx.t0();
    ctx.v0() = 0;
    const u32 def = get(inst, minst::def);
    if (def == 0 || get(def, mdef::bone_boxes) == 0) return;
    if (g_ray_depth >= MAX_RAY_DEPTH) {
        log_printf("model ray test: carried models nest deeper than %u, rest skipped", MAX_RAY_DEPTH);
        return;
    }
    ++g_ray_depth;
    struct DepthGuard {
        ~DepthGuard() { --g_ray_depth; }
    } depth_guard;

    u32 layer = get(inst, minst::root_layer);
    if ((get(layer, alayer::pose_word) & alayer::POSE_VALID) == 0) {
        gcall<entry::model_instance_set_transform>(ctx, inst, p, rm, RAY_POSE_FLAGS, entry::ray_pose_step.get());
        layer = get(inst, minst::root_layer);
        // Still no pose (the advance may have put in a new root layer): no hit, whatever the
        // placement's calls answered.
        if ((get(layer, alayer::pose_word) & alayer::POSE_VALID) == 0) return void(ctx.v0() = 0);
    }
    bool found = false;
    GuestFrame frame(ctx, 128);
    const u32 tmp = frame.at(0), child_pos = frame.at(16), child_rot = frame.at(32), box_scratch = frame.at(68);
    const Vec3 centre = vec3_at(inst + minst::sphere_centre);
    wrf(tmp, 0.0f);
    const bool sphere = gcall<entry::ray_sphere_intersect>(ctx, r + ray::origin, r + ray::direction,
                                                           inst + minst::sphere_centre, tmp, 0u,
                                                           get(inst, minst::radius)) != 0;
    if (sphere && (get(r, ray::flags) & ray::SPHERE_ONLY) != 0) {
        const float t = rdf(tmp);
        if (t < get(h, hit::distance)) {
            mark_hit(h, t, -1);
            const Vec3 at = vec3_at(r + ray::origin) + vec3_at(r + ray::direction) * t - centre;
            const float len = std::sqrt(dot3(at, at));
            if (len != 0.0f) vec3_put(h + hit::normal, at * (1.0f / len));
            found = true;
        }
    } else if (sphere) {
        gcall<entry::skeleton_world_transforms>(ctx, inst, layer + 40u, p, rm);
        const u32 n = skeleton_fits_palette(def) ? pose_bone_limit(def, get(layer, alayer::pose_word)) : 0u;
        const u32 shapes = get(def, mdef::bone_shapes), boxes = get(def, mdef::bone_boxes);
        if ((get(inst, minst::hide_bits) & HIDE_BONES) == 0) {
            for (u32 b = 0; b < n; ++b) {
                const u32 shape = shapes == 0 ? 0u : rd32(shapes + 4 * b);
                if (shape != 0) {
                    // The shape decides alone and fills the rest of the hit itself.
                    const u32 pos_b = entry::bone_palette_positions + 12 * b;
                    const u32 mat_b = entry::bone_palette_matrices + 36 * b;
                    if (gcall_virtual(ctx, shape, SHAPE_RAY_TEST, pos_b, mat_b, r, h) != 0) {
                        found = true;
                        set(h, hit::part, (i32)b);
                        set(h, hit::child_key, -1);
                    }
                    continue;
                }
                const u32 rec = boxes + bonebox::size * b;
                if ((get(rec, bonebox::flags) & bonebox::HAS_SHAPE) != 0 && test_bone_box(ctx, rec, b, r, h, box_scratch))
                    found = true;
            }
        }
    }
    const Vec3 wp = vec3_at(p);
    const Mat3 wr = mat3_at(rm);
    LoopBound bound("model ray test node list", NODE_LIST_LIMIT);
    for (u32 node = get(inst, minst::nodes); node != 0; node = get(node, anode::next)) {
        bound.step();
        if ((get(node, anode::flags) & anode::RAY_TESTS) == 0) continue;
        if (gcall<entry::animnode_transform_in_owner>(ctx, node, child_pos, child_rot) == 0) continue;
        const Vec3 c = vec3_at(child_pos);
        vec3_put(child_pos, wp + mat3_apply(wr, c));
        mat3_put(child_rot, mat3_mul(wr, mat3_at(child_rot)));
        if (gcall_virtual(ctx, node, anode::vslot::ray_test, child_pos, child_rot, r, h) == 0) continue;
        set(h, hit::part, (i32)gcall_virtual(ctx, node, anode::vslot::ray_hit));
        if (get(h, hit::child_key) == -1) set(h, hit::child_key, (i32)get(node, anode::key));
        found = true;
    }
    ctx.v0() = found ? 1u : 0u;
}
