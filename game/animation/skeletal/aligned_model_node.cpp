// The aligned model-carrying node: a model-carrying node that hangs its model by one point fixed
// to a bone of that model (given once as a world position) rather than by the model's origin,
// and in model space keeps the model's rotation relative to the owner as the first advance found
// it. Until the first advance has captured both, it behaves like the plain model-carrying node.
#include "game/animation/skeletal/skeletal.h"
#include "game/math/transform.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace aligned {
constexpr Field<u16, 80> bone;
constexpr Field<u32, 80> word80;
constexpr u32 point = 84;          // three floats: world position, then the bone-local point
constexpr u32 relative = 96;       // quaternion: carried rotation against the owner's
constexpr u32 size = 112;
static_assert(fields_fit(size, bone, word80));
constexpr u32 ROTATION_CAPTURED = 1u << 16;
constexpr u32 POINT_CONVERTED = 1u << 17;
constexpr u32 READY = ROTATION_CAPTURED | POINT_CONVERTED;
}  // namespace aligned

// The single definition slot an instance has: the named-point query is always asked for it.
constexpr u32 POINT_SLOT = 0;

struct BoneFrame {
    Vec3 position;
    Mat3 rotation;
};

// The carried model's bone transform (world or model space), or false.
bool bone_frame(CpuContext& ctx, u32 model, u32 bone, bool world, BoneFrame& out) {
    GuestFrame frame(ctx, 48);
    const u32 pos = frame.at(0), rot = frame.at(12);
    if (gcall<entry::bone_chain_transform>(ctx, model, bone, pos, rot, world ? 1u : 0u) == 0) return false;
    out = BoneFrame{vec3_at(pos), mat3_at(rot)};
    return true;
}

bool pose_in_world(u32 model) {
    const u32 layer = get(model, minst::root_layer);
    return layer != 0 && (get(layer, alayer::pose_word) & alayer::POSE_WORLD) != 0;
}

void set_state(u32 node, u32 bit) { set(node, aligned::word80, get(node, aligned::word80) | bit); }
}  // namespace

// a0 = node memory (112 bytes), a1 = carried model, a2 = owns byte, a3 = bone, t0 = the
// alignment point (three floats, world position).
GUEST_FUNCTION(aligned_model_node_construct, 0x08820578) {
    const u32 node = ctx.a0(), model = ctx.a1(), owns = (u8)ctx.a2(), bone = ctx.a3() & 0xFFFF, point = ctx.t0();
    gcall<entry::model_attach_node_construct_b>(ctx, node, model, owns);
    set(node, aligned::word80, 0u);
    vec3_put(node + aligned::point, vec3_at(point));
    set(node, aligned::bone, (u16)bone);
    set(node, anode::vtable, entry::aligned_model_node_vtable);
}

// a0 = node, a1 = flag byte, f12 = time step; v0 = the carried model's advance result.
GUEST_FUNCTION(aligned_model_node_advance, 0x088205E8) {
    const u32 node = ctx.a0(), flag = ctx.a1() & 0xFF;
    const float step = ctx.getf(12);
    const u32 model = get(node, model_anode::held);
    BoneFrame b;
    if ((get(node, aligned::word80) & aligned::POINT_CONVERTED) == 0 &&
        bone_frame(ctx, model, get(node, aligned::bone), true, b)) {
        vec3_put(node + aligned::point, mat3_apply_transposed(b.rotation, vec3_at(node + aligned::point) - b.position));
        set_state(node, aligned::POINT_CONVERTED);
    }
    const u32 result = gcall<entry::model_attach_node_advance>(ctx, node, flag, step);
    // The relative rotation needs the owner: a detached node captures it at a later advance.
    const u32 owner = get(node, anode::owner);
    if ((get(node, aligned::word80) & aligned::ROTATION_CAPTURED) == 0 && owner != 0) {
        set_state(node, aligned::ROTATION_CAPTURED);
        const Quat rel = quat_mul(quat_at(model + minst::rotation), quat_conjugate(quat_at(owner + minst::rotation)));
        quat_put(node + aligned::relative, rel);
    }
    ctx.v0() = result;
}

// a0 = node, a1 = bone results, a2 = definition, a3 = world byte; v0 = 1 (or the plain node's
// result before the alignment is ready).
GUEST_FUNCTION(aligned_model_node_resolve, 0x0882090C) {
    const u32 node = ctx.a0(), bones = ctx.a1(), def = ctx.a2(), world_arg = ctx.a3() & 0xFF;
    const u32 model = get(node, model_anode::held), owner = get(node, anode::owner);
    const bool world = world_arg != 0 || pose_in_world(model);
    BoneFrame b;
    if ((get(node, aligned::word80) & aligned::READY) != aligned::READY ||
        !bone_frame(ctx, model, get(node, aligned::bone), world, b)) {
        ctx.v0() = gcall<entry::model_attach_node_resolve>(ctx, node, bones, def, world_arg);
        return;
    }
    const Vec3 t = b.position + mat3_apply(b.rotation, vec3_at(node + aligned::point));
    const i32 point = get(node, anode::point);
    GuestFrame frame(ctx, 64);
    const u32 p_out = frame.at(0), r_out = frame.at(12), q_out = frame.at(48);
    Vec3 pos;
    Mat3 rot;
    if (world) {
        if (point >= 0 && gcall<entry::model_named_point_transform>(ctx, owner, (u32)point, POINT_SLOT, p_out, r_out, 1u) != 0) {
            pos = vec3_at(p_out) * 2.0f - t;
            rot = mat3_at(r_out);
        } else {
            pos = vec3_at(owner + minst::position) * 2.0f - t;
            // Without a named point the owner's own rotation stands in.
            rot = mat3_of_quat(quat_at(owner + minst::rotation));
        }
    } else {
        const Quat rel = quat_at(node + aligned::relative);
        rot = mat3_of_quat(rel);
        const Vec3 tr = quat_rotate(rel, t);
        if (point >= 0 && gcall<entry::model_named_point_transform>(ctx, owner, (u32)point, POINT_SLOT, p_out, 0u, 0u) != 0)
            pos = vec3_at(p_out) - tr;
        else
            pos = Vec3{0.0f, 0.0f, 0.0f} - tr;
    }
    mat3_put(r_out, rot);
    gcall<entry::quat_from_matrix>(ctx, q_out, r_out);
    vec3_put(p_out, pos);
    gcall<entry::animnode_store_local>(ctx, node, p_out, q_out, world ? 1u : 0u);
    ctx.v0() = 1;
}

GUEST_FUNCTION(aligned_model_node_destroy, 0x08B9DEDC) {
    const u32 node = ctx.a0();
    set(node, anode::vtable, entry::aligned_model_node_vtable);
    gcall<entry::model_attach_node_destroy>(ctx, node);
}

GUEST_FUNCTION(aligned_model_node_delete, 0x08B9DF04) {
    const u32 node = ctx.a0();
    gcall<entry::aligned_model_node_destroy>(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}
