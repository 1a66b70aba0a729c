// Named points of a model: places on the model that gameplay asks for by name hash. A point is
// looked up in the model's own definition first, then in the models its attached nodes hold, and
// its transform comes back in model or world space.
#include "game/animation/skeletal/skeletal.h"
#include "game/math/transform.h"
#include "game/engine/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

namespace {
// No node list of a real model comes near this.
constexpr u32 NODE_STEP_LIMIT = 1u << 20;
// How far a search follows models held by nodes of models held by nodes. Real attachments go
// two or three levels; a model that ends up holding itself would otherwise recurse until the
// host stack runs out.
constexpr u32 HELD_DEPTH_LIMIT = 8;
constexpr i32 ANY_NODE = -1;

u32 g_depth = 0;

struct DepthGuard : HeldDepthGuard {
    explicit DepthGuard(const char* what) : HeldDepthGuard(g_depth, HELD_DEPTH_LIMIT, what, ", not searched") {}
};

// Index of the first named point of `def` with `key`, or -1.
i32 find_point(u32 def, u32 key) {
    const i32 count = get(def, mdef::point_count);
    const u32 points = get(def, mdef::points);
    for (i32 i = 0; i < count; ++i) {
        if (rd32(points + (u32)i * mdef::point_stride + mdef::point_key) == key) return i;
    }
    return -1;
}

void store(u32 pos_out, u32 rot_out, Vec3 p, const Mat3& r) {
    if (pos_out != 0) vec3_put(pos_out, p);
    if (rot_out != 0) mat3_put(rot_out, r);
}
}  // namespace

HeldDepthGuard::HeldDepthGuard(u32& depth, u32 limit, const char* what, const char* outcome)
    : ok(depth < limit), depth_(depth) {
    if (ok)
        ++depth_;
    else
        log_printf("%s: models held deeper than %u levels%s", what, limit, outcome);
}

// a0 = instance, a1 = point index, a2 = definition slot, a3 = position out (or 0),
// t0 = rotation matrix out (or 0), t1 = world flag (byte). v0 = 1, or 0 when there is no such point.
GUEST_FUNCTION(model_named_point_transform, 0x08816088) {
    const u32 inst = ctx.a0(), slot = ctx.a2(), pos_out = ctx.a3(), rot_out = ctx.t0();
    const i32 index = (i32)ctx.a1();
    const bool world = (ctx.t1() & 0xFF) != 0;
    // The instance has one definition word; further slots would read past it.
    const u32 def = slot == 0 ? get(inst, minst::def) : 0u;
    if (slot != 0) log_printf("model_named_point_transform: slot %u is outside the instance", slot);
    if (def == 0 || index < 0 || index >= get(def, mdef::point_count)) {
        ctx.v0() = 0;
        return;
    }
    const u32 layer = get(inst, minst::root_layer);
    const u32 pose_at = alayer::pose_word.at(layer);
    if ((rd32(pose_at) & alayer::POSE_VALID) == 0) {
        GuestFrame f(ctx, 36);
        mat3_put(f.at(0), mat3_of_quat(quat_at(inst + minst::rotation)));
        gcall<entry::model_instance_update_bounds>(ctx, inst, inst + minst::position, f.at(0));
        gcall<entry::model_instance_evaluate_pose>(ctx, inst, 0u, (u32)get(def, mdef::bone_count) - 1u);
        wr32(pose_at, (rd32(pose_at) | alayer::POSE_VALID) & ~alayer::POSE_WORLD);
    }
    const u32 entry_at = get(def, mdef::points) + (u32)index * mdef::point_stride;
    BoneXf xf;
    xf.t = vec3_at(entry_at + mpoint::position);
    {
        GuestFrame f(ctx, 16);
        gcall<entry::quat_from_matrix>(ctx, f.at(0), entry_at + mpoint::rotation);
        xf.q = quat_at(f.at(0));
    }
    const u32 pose = rd32(pose_at);
    const bool world_pose = (pose & alayer::POSE_WORLD) != 0;
    const u32 records = get(layer, alayer::pose);
    const i32 bone = get(entry_at, mpoint::bone);
    const bool has_bone = bone != -1;
    if (has_bone && bone >= 0 && (u32)bone < (pose & alayer::POSE_COUNT_MASK)) {
        if (world_pose) {
            xf = bone_apply_parent(bone_at(records + BONE_RECORD_SIZE * (u32)bone), xf);
        } else {
            // Climb the parents to the root; a parent table that loops is cut off by the bound.
            const i32 bones = get(def, mdef::bone_count);
            const u32 parents = get(def, mdef::parents);
            LoopBound bound("named point bone chain", 0x10000);
            for (i32 b = bone; b >= 0 && (u32)b < (pose & alayer::POSE_COUNT_MASK);) {
                bound.step();
                xf = bone_apply_parent(bone_at(records + BONE_RECORD_SIZE * (u32)b), xf);
                if (b == 0 || b >= bones) break;
                b = (i32)rd32(parents + 4 * (u32)b);
            }
        }
    }
    if (world && (!world_pose || !has_bone))
        xf = bone_apply_parent(BoneXf{vec3_at(inst + minst::position), quat_at(inst + minst::rotation)}, xf);
    store(pos_out, rot_out, xf.t, mat3_of_quat(xf.q));
    ctx.v0() = 1;
}

// a0 = instance, a1 = point key, a2 = position out (or 0), a3 = rotation matrix out (or 0),
// t0 = world flag (byte), t1 = node key filter (-1 = any node, and the definition first).
GUEST_FUNCTION(model_query_bone_transform, 0x088167E4) {
    const u32 inst = ctx.a0(), key = ctx.a1(), pos_out = ctx.a2(), rot_out = ctx.a3();
    const u32 world = ctx.t0() & 0xFF;
    const i32 filter = (i32)ctx.t1();
    const u32 def = get(inst, minst::def);
    ctx.v0() = 0;
    if (def == 0) return;
    if (filter == ANY_NODE) {
        const i32 index = find_point(def, key);
        if (index >= 0) {
            ctx.v0() = gcall<entry::model_named_point_transform>(ctx, inst, (u32)index, 0u, pos_out, rot_out, world);
            return;
        }
    }
    DepthGuard depth("model_query_bone_transform");
    if (!depth.ok) return;
    GuestFrame f(ctx, 16 + 36 + 16 + 36);
    const u32 held_pos = f.at(0), held_rot = f.at(16), node_pos = f.at(52), node_rot = f.at(68);
    LoopBound bound("model point node search", NODE_STEP_LIMIT);
    bool found = false;
    Vec3 p{};
    Mat3 r{};
    for (u32 n = get(inst, minst::nodes); n != 0 && !found; n = get(n, anode::next)) {
        bound.step();
        if (filter != ANY_NODE && get(n, anode::key) != (u32)filter) continue;
        const u32 held = gcall_virtual(ctx, n, anode::vslot::held_model);
        if (held == 0) continue;
        if (gcall<entry::model_query_bone_transform>(ctx, held, key, held_pos, held_rot, 0u, (u32)ANY_NODE) == 0)
            continue;
        if (gcall<entry::animnode_get_model_transform>(ctx, n, node_pos, node_rot) == 0) continue;
        const Mat3 nr = mat3_at(node_rot);
        p = vec3_at(node_pos) + mat3_apply(nr, vec3_at(held_pos));
        r = mat3_mul(nr, mat3_at(held_rot));
        found = true;
    }
    if (!found) return;
    if (world != 0) {
        const Quat q = quat_at(inst + minst::rotation);
        p = vec3_at(inst + minst::position) + quat_rotate(q, p);
        r = mat3_mul(mat3_of_quat(q), r);
    }
    store(pos_out, rot_out, p, r);
    ctx.v0() = 1;
}

// As model_query_bone_transform, with a1 = the point's name instead of its key.
GUEST_FUNCTION(model_query_bone_transform_by_name, 0x08816770) {
    const u32 inst = ctx.a0(), name = ctx.a1(), pos_out = ctx.a2(), rot_out = ctx.a3();
    const u32 world = ctx.t0(), filter = ctx.t1();
    const u32 key = gcall<entry::hash_path>(ctx, name);
    ctx.v0() = gcall<entry::model_query_bone_transform>(ctx, inst, key, pos_out, rot_out, world, filter);
}

// a0 = instance, a1 = point key. v0 = 1 when the model or any model its nodes hold has the point.
GUEST_FUNCTION(model_has_named_point, 0x08817780) {
    const u32 inst = ctx.a0(), key = ctx.a1();
    const u32 def = get(inst, minst::def);
    ctx.v0() = 0;
    if (def != 0 && find_point(def, key) >= 0) {
        ctx.v0() = 1;
        return;
    }
    DepthGuard depth("model_has_named_point");
    if (!depth.ok) return;
    LoopBound bound("model point node search", NODE_STEP_LIMIT);
    for (u32 n = get(inst, minst::nodes); n != 0; n = get(n, anode::next)) {
        bound.step();
        const u32 held = gcall_virtual(ctx, n, anode::vslot::held_model);
        if (held != 0 && gcall<entry::model_has_named_point>(ctx, held, key) != 0) {
            ctx.v0() = 1;
            return;
        }
    }
}
