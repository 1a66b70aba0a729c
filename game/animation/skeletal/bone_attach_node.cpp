// The shared base of nodes that follow one bone with a fixed local offset (model-carrying and
// effect-carrying bone nodes): copying its fields, hanging it straight onto a model, and taking
// the bone's current transform whenever the owner's pose is resolved.
#include "game/animation/skeletal/bone_attach_node.h"
#include "game/math/transform.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

bool bone_fits_owner(u32 model, i32 bone) {
    if (bone < 0 || (u32)bone >= MAX_PALETTE_BONES) return false;
    const u32 def = model == 0 ? 0u : get(model, minst::def);
    return def == 0 || bone < get(def, mdef::bone_count);
}

// a0 = new node memory, a1 = source node.
GUEST_FUNCTION(bone_attach_node_copy, 0x0881F628) {
    const u32 node = ctx.a0(), src = ctx.a1();
    gcall<entry::animnode_copy_construct>(ctx, node, src);
    set(node, anode::vtable, entry::bone_attach_node_vtable);
    set(node, bone_anode::bone, get(src, bone_anode::bone));
    for (u32 i = 0; i < 3; ++i) wr32(node + bone_anode::offset + 4 * i, rd32(src + bone_anode::offset + 4 * i));
    for (u32 i = 0; i < 4; ++i) wr32(node + bone_anode::rotation + 4 * i, rd32(src + bone_anode::rotation + 4 * i));
}

// a0 = node, a1 = model, a2 = offset position, a3 = offset rotation (4 words), t0 = bone, t1 =
// owned byte. v0 = 1 once linked at the head of the model's list. A bone outside the model's
// skeleton (or the 32-bone pose scratch) is refused: v0 = 0, and an owned node is deleted as a
// failed named-point attach would be.
GUEST_FUNCTION(bone_attach_node_attach, 0x0881F6AC) {
    const u32 node = ctx.a0(), model = ctx.a1(), pos = ctx.a2(), rot = ctx.a3();
    const i32 bone = (i32)ctx.t0();
    const bool owned = (u8)ctx.t1() != 0;
    if (!bone_fits_owner(model, bone)) {
        log_printf("bone node: bone %d is outside the model's skeleton, not attached", bone);
        if (owned) gcall_virtual(ctx, node, anode::vslot::destroy_and_free);
        ctx.v0() = 0;
        return;
    }
    for (u32 i = 0; i < 3; ++i) wr32(node + bone_anode::offset + 4 * i, rd32(pos + 4 * i));
    for (u32 i = 0; i < 4; ++i) wr32(node + bone_anode::rotation + 4 * i, rd32(rot + 4 * i));
    set(node, bone_anode::bone, bone);
    set(node, anode::flags, (get(node, anode::flags) & ~anode::OWNED) | (owned ? anode::OWNED : 0u));
    set(node, anode::next, get(model, minst::nodes));
    set(model, minst::nodes, node);
    set(node, anode::owner, model);
    ctx.v0() = 1;
}

// a0 = node, a1 = bone results, a2 = definition, a3 = world byte. The bone's transform with the
// offset applied becomes the node's local transform. v0 = 1; 0 (node left stale) when the bone
// no longer fits the skeleton, e.g. after the owner was bound to a smaller definition.
GUEST_FUNCTION(bone_attach_node_resolve, 0x0881F714) {
    const u32 node = ctx.a0(), bones = ctx.a1(), def = ctx.a2(), world = (u8)ctx.a3();
    const i32 bone = get(node, bone_anode::bone);
    const bool fits = bone >= 0 && (u32)bone < MAX_PALETTE_BONES && (def == 0 || bone < get(def, mdef::bone_count));
    if (!fits) {
        ctx.v0() = 0;
        return;
    }
    const BoneXf r = bone_at(bones + BONE_RECORD_SIZE * (u32)bone);
    GuestFrame frame(ctx, 32);
    const u32 pos = frame.at(0), quat = frame.at(16);
    vec3_put(pos, r.t + quat_rotate(r.q, vec3_at(node + bone_anode::offset)));
    quat_put(quat, quat_mul(r.q, quat_at(node + bone_anode::rotation)));
    gcall<entry::animnode_store_local>(ctx, node, pos, quat, world);
    ctx.v0() = 1;
}
