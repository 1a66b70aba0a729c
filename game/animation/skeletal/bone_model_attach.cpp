// Hanging a model from one bone of an animated model so that it stays where it was put: the
// placement, given in the animated model's own space, is re-expressed in the bone's frame and
// becomes the offset of a new bone node that carries the model.
#include "game/animation/skeletal/bone_attach_node.h"
#include "game/math/transform.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 CHAIN_LIMIT = MAX_PALETTE_BONES + 1;
}  // namespace

// a0 = instance, a1 = position, a2 = quaternion, a3 = bone, t0 = position out, t1 = quaternion
// out. v0 = 1 with the placement in the bone's frame; 0 (nothing written) without a definition,
// a valid pose or such a bone.
GUEST_FUNCTION(model_to_bone_local, 0x08819AD4) {
    const u32 inst = ctx.a0(), pos = ctx.a1(), quat = ctx.a2(), pos_out = ctx.t0(), quat_out = ctx.t1();
    const i32 bone = (i32)ctx.a3();
    ctx.v0() = 0;
    const u32 def = get(inst, minst::def);
    if (def == 0 || bone < 0 || bone >= get(def, mdef::bone_count)) return;
    const u32 layer = get(inst, minst::root_layer);
    const u32 word = get(layer, alayer::pose_word);
    if ((word & alayer::POSE_VALID) == 0) return;
    // The pose holds fewer records than the skeleton while it is being rebuilt.
    if ((u32)bone >= (word & alayer::POSE_COUNT_MASK)) return;
    const u32 records = get(layer, alayer::pose);
    BoneXf xf;
    if ((word & alayer::POSE_WORLD) != 0) {
        const BoneXf r = bone_at(records + BONE_RECORD_SIZE * (u32)bone);
        const Quat back = quat_conjugate(quat_at(inst + minst::rotation));
        xf = BoneXf{quat_rotate(back, r.t - vec3_at(inst + minst::position)), quat_mul(back, r.q)};
    } else {
        xf = BoneXf{Vec3{0.0f, 0.0f, 0.0f}, Quat{0.0f, 0.0f, 0.0f, entry::bone_chain_identity_w.get()}};
        const u32 parents = get(def, mdef::parents);
        const u32 limit = (word & alayer::POSE_COUNT_MASK);
        i32 b = bone;
        // Walk up to bone 0; a parent outside the pose's records ends the chain as a root would.
        for (u32 steps = 0; steps < CHAIN_LIMIT && b >= 0 && (u32)b < limit; ++steps) {
            xf = bone_apply_parent(bone_at(records + BONE_RECORD_SIZE * (u32)b), xf);
            if (b == 0 || parents == 0) break;
            b = (i32)rd32(parents + 4 * (u32)b);
        }
    }
    const Quat inv = quat_conjugate(xf.q);
    vec3_put(pos_out, quat_rotate(inv, vec3_at(pos) - xf.t));
    quat_put(quat_out, quat_mul(inv, quat_at(quat)));
    ctx.v0() = 1;
}

// a0 = instance, a1 = model to carry, a2 = local position, a3 = local quaternion, t0 = bone, t1 =
// release byte (node bit 1), t2 = node key. v0 = the node's attach result; 0 without a model.
GUEST_FUNCTION(bone_model_attach_create, 0x08817B00) {
    const u32 inst = ctx.a0(), model = ctx.a1(), pos = ctx.a2(), quat = ctx.a3(), bone = ctx.t0();
    const u32 owns = (u8)ctx.t1(), key = ctx.t2();
    if (model == 0) {
        ctx.v0() = 0;
        return;
    }
    const u32 node = gcall<entry::cxx_operator_new>(ctx, bone_model_anode::size);
    gcall<entry::bone_model_attach_node_construct>(ctx, node, model, owns, 0u);
    set(node, anode::key, key);
    // A refused bone deletes the owned node; the model stays the caller's.
    ctx.v0() = gcall_virtual(ctx, node, anode::vslot::attach_at_bone, inst, pos, quat, bone, 1u);
}

// a0 = instance, a1 = model, a2 = position, a3 = quaternion (both in the instance's model space),
// t0 = bone, t1 = release byte, t2 = node key.
GUEST_FUNCTION(model_attach_at_bone, 0x08817A50) {
    const u32 inst = ctx.a0(), model = ctx.a1(), pos = ctx.a2(), quat = ctx.a3(), bone = ctx.t0();
    const u32 owns = (u8)ctx.t1(), key = ctx.t2();
    GuestFrame frame(ctx, 32);
    const u32 lpos = frame.at(0), lquat = frame.at(16);
    if (gcall<entry::model_to_bone_local>(ctx, inst, pos, quat, bone, lpos, lquat) == 0) {
        ctx.v0() = 0;
        return;
    }
    ctx.v0() = gcall<entry::bone_model_attach_create>(ctx, inst, model, lpos, lquat, bone, owns, key);
}
