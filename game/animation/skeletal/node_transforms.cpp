// Where an attached node is: its stored transform read back in world or model space, and the
// pass that rebuilds every bone of the owner once and hands the result to each of its nodes
// whenever a node's transform is older than the owner's evaluated pose.
#include "game/animation/skeletal/skeletal.h"
#include "game/math/transform.h"
#include "game/toolkit/toolkit.h"

namespace {
// No real model carries anywhere near this many nodes.
constexpr u32 NODE_LIST_LIMIT = 1u << 16;

// The node's owner once its transform is current, else 0 (after one resolve pass).
u32 current_owner(CpuContext& ctx, u32 node) {
    u32 owner = get(node, anode::owner);
    if (owner == 0) return 0;
    if (get(node, anode::stamp) != get(owner, minst::pose_evaluated)) {
        gcall<entry::model_instance_resolve_nodes>(ctx, owner);
        owner = get(node, anode::owner);
        if (owner == 0 || get(node, anode::stamp) != get(owner, minst::pose_evaluated)) return 0;
    }
    return owner;
}
bool world_position(u32 flags) { return (flags & (anode::FIXED_POSITION | anode::FROM_WORLD_POSE)) != 0; }
bool world_rotation(u32 flags) {
    return (flags & (anode::FIXED_ROTATION | anode::FIXED_POSITION | anode::FROM_WORLD_POSE)) != 0;
}
}  // namespace

// a0 = node, a1 = position out (or 0), a2 = rotation matrix out (or 0). v0 = 1, or 0 (outputs
// untouched) when the node has no owner or cannot be brought up to date.
GUEST_FUNCTION(animnode_get_world_transform, 0x0881DE84) {
    const u32 node = ctx.a0(), pos_out = ctx.a1(), rot_out = ctx.a2();
    const u32 owner = current_owner(ctx, node);
    if (owner == 0) {
        ctx.v0() = 0;
        return;
    }
    const u32 flags = get(node, anode::flags);
    const Vec3 p = vec3_at(node + anode::position);
    const Quat q = quat_at(node + anode::rotation);
    const Quat oq = quat_at(owner + minst::rotation);
    if (pos_out != 0)
        vec3_put(pos_out, world_position(flags) ? p : vec3_at(owner + minst::position) + quat_rotate(oq, p));
    if (rot_out != 0) mat3_put(rot_out, mat3_of_quat(world_rotation(flags) ? q : quat_mul(oq, q)));
    ctx.v0() = 1;
}

// a0 = node, a1 = position out (or 0), a2 = rotation matrix out (or 0): as the world query, in
// the owner's model space.
GUEST_FUNCTION(animnode_get_model_transform, 0x0881DB48) {
    const u32 node = ctx.a0(), pos_out = ctx.a1(), rot_out = ctx.a2();
    const u32 owner = current_owner(ctx, node);
    if (owner == 0) {
        ctx.v0() = 0;
        return;
    }
    const u32 flags = get(node, anode::flags);
    const Vec3 p = vec3_at(node + anode::position);
    const Quat q = quat_at(node + anode::rotation);
    const Quat back = quat_conjugate(quat_at(owner + minst::rotation));
    if (pos_out != 0)
        vec3_put(pos_out, world_position(flags) ? quat_rotate(back, p - vec3_at(owner + minst::position)) : p);
    if (rot_out != 0) mat3_put(rot_out, mat3_of_quat(world_rotation(flags) ? quat_mul(back, q) : q));
    ctx.v0() = 1;
}

// a0 = instance. Builds every bone's transform in model space (or copies a world-space pose) into
// a scratch array on the stack and lets each attached node resolve itself from it.
GUEST_FUNCTION(model_instance_resolve_nodes, 0x0881926C) {
    const u32 inst = ctx.a0();
    const u32 def = get(inst, minst::def);
    const u32 layer = get(inst, minst::root_layer);
    const u32 word = get(layer, alayer::pose_word);
    if (def == 0 || get(inst, minst::nodes) == 0 || (word & alayer::POSE_VALID) == 0) return;
    if (!skeleton_fits_palette(def)) return;
    GuestFrame frame(ctx, MAX_PALETTE_BONES * BONE_RECORD_SIZE);
    const u32 scratch = frame.at(0);
    const u32 n = pose_bone_limit(def, word);
    const u32 records = get(layer, alayer::pose);
    const u32 parents = get(def, mdef::parents);
    const bool world = (word & alayer::POSE_WORLD) != 0;
    for (u32 b = 0; b < n; ++b) {
        const BoneXf r = bone_at(records + BONE_RECORD_SIZE * b);
        if (world || b == 0) {
            bone_put(scratch + BONE_RECORD_SIZE * b, r);
        } else {
            // Parents come before their children, so the parent's entry is already built.
            const u32 p = rd32(parents + 4 * b);
            bone_put(scratch + BONE_RECORD_SIZE * b, bone_apply_parent(bone_at(scratch + BONE_RECORD_SIZE * p), r));
        }
    }
    LoopBound bound("model node list", NODE_LIST_LIMIT);
    for (u32 node = get(inst, minst::nodes); node != 0; node = get(node, anode::next)) {
        bound.step();
        gcall_virtual(ctx, node, anode::vslot::resolve, scratch, def, world ? 1u : 0u);
    }
}
