// The hooked model instance: a ModelInstance whose pose evaluation runs the after-evaluation hook
// below, which turns a chain of bones (and one final bone) by the aim yaw and pitch it carries.
// Also the source file's static set-up and tear-down of the model registry's globals.
#include <vector>
#include "game/animation/skeletal/skeletal.h"
#include "game/math/angles.h"
#include "game/math/transform.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/dlist.h"
#include "game/math/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace hooked {
constexpr u32 chain_angles = 320;   // x: pitch, y: yaw, z unused
constexpr u32 final_angles = 332;   // x: pitch, y: yaw, z unused
constexpr Field<float, 320> chain_pitch;
constexpr Field<float, 324> chain_yaw;
constexpr Field<float, 332> final_pitch;
constexpr Field<float, 336> final_yaw;
constexpr u32 size = 344;
static_assert(fields_fit(size, chain_pitch, chain_yaw, final_pitch, final_yaw));
}  // namespace hooked

// The bone set the instance's slot +16 hands out.
namespace aim_set {
constexpr Field<i32, 8> chain_1;
constexpr Field<i32, 12> chain_2;
constexpr Field<i32, 16> chain_3;      // -1: a chain of two
constexpr Field<i32, 20> reference;
constexpr Field<i32, 24> final_bone;
}  // namespace aim_set
constexpr VOff AIM_BONES = 0x10_vb;
constexpr u32 BONE_RECORD_SIZE = 28;
constexpr u32 BONE_ROTATION = 12;

void clear_angles(u32 inst) {
    for (u32 off = 0; off < 12; off += 4) {
        wrf(inst + hooked::chain_angles + off, 0.0f);
        wrf(inst + hooked::final_angles + off, 0.0f);
    }
}

// The turn by `angle` about `axis` (a unit axis turns by exactly the angle). Half the angle is
// taken as angle / pi in quarter turns, the unit vq::sin_q and vq::cos_q work in, and that
// product is rounded as the game rounds it.
Quat angle_axis(float angle, Vec3 axis) {
    const float quarters = angle * vq::INV_PI;
    const float s = vq::sin_q(quarters), c = vq::cos_q(quarters);
    return Quat{axis.x * s, axis.y * s, axis.z * s, c};
}

// q turned by yaw about the model's Y axis and then by pitch about its X axis, both expressed in
// the bone's frame through `c`.
Quat aim(Quat q, Quat c, float yaw, float pitch) {
    const float u = entry::aim_axis_length.get();
    q = quat_mul(q, angle_axis(yaw, quat_rotate(c, Vec3{0.0f, u, 0.0f})));
    return quat_mul(q, angle_axis(pitch, quat_rotate(c, Vec3{u, 0.0f, 0.0f})));
}

bool in_pose(i32 bone, u32 count) { return bone >= 0 && (u32)bone < count; }

void aim_bones(CpuContext& ctx, u32 inst) {
    const u32 set = gcall_virtual(ctx, inst, AIM_BONES);
    if (set == 0) return;
    const u32 layer = get(inst, minst::root_layer);
    if (layer == 0) return;
    const u32 pose = get(layer, alayer::pose);
    const u32 count = get(layer, alayer::pose_word) & alayer::POSE_COUNT_MASK;
    const i32 ref = get(set, aim_set::reference), third = get(set, aim_set::chain_3);
    // Bone numbers come from the gameplay class: a set that names a bone the pose does not hold
    // for the frame conversion is not applied at all.
    if (!in_pose(ref, count) || (third != -1 && !in_pose(third, count))) return;
    auto rot_addr = [&](i32 bone) { return pose + BONE_RECORD_SIZE * (u32)bone + BONE_ROTATION; };
    const Quat qa = quat_at(rot_addr(ref));
    const Quat qb = third != -1 ? quat_at(rot_addr(third)) : quat_at(entry::quat_identity);
    const Quat ca = quat_conjugate(qa);
    const i32 chain[3] = {get(set, aim_set::chain_1), get(set, aim_set::chain_2), third};
    const float weights[3] = {entry::aim_weight_1.get(), entry::aim_weight_2.get(), entry::aim_weight_3.get()};
    const float yaw = get(inst, hooked::chain_yaw), pitch = get(inst, hooked::chain_pitch);
    const u32 n = third != -1 ? 3u : 2u;
    for (u32 k = 0; k < n; ++k) {
        if (!in_pose(chain[k], count)) continue;
        const Quat q = quat_at(rot_addr(chain[k]));
        Quat c = quat_conjugate(q);
        for (u32 i = 0; i < k + 2; ++i) c = quat_mul(c, ca);
        quat_put(rot_addr(chain[k]), aim(q, c, weights[k] * yaw, weights[k] * pitch));
    }
    const i32 last = get(set, aim_set::final_bone);
    if (!in_pose(last, count)) return;
    const Quat q = quat_at(rot_addr(last));
    Quat c = quat_mul(quat_mul(quat_conjugate(q), ca), quat_conjugate(qb));
    for (u32 i = 0; i < 4; ++i) c = quat_mul(c, ca);
    quat_put(rot_addr(last), aim(q, c, get(inst, hooked::final_yaw), get(inst, hooked::final_pitch)));
}

// The event-sound entry pool block: its array, its pool and the block itself.
namespace sound_pool_block {
constexpr Field<u32, 0> array;
constexpr Field<u32, 12> pool;
}  // namespace sound_pool_block
constexpr u32 EVENT_POOL_SIZE_A = 32, EVENT_POOL_SIZE_B = 24;
}  // namespace

// a0 = out quaternion, a1 unused, a2 = a, a3 = b: out = a (x) conjugate(b).
GUEST_FUNCTION(quat_mul_conj, 0x0881C904) {
    quat_put(ctx.a0(), quat_mul(quat_at(ctx.a2()), quat_conjugate(quat_at(ctx.a3()))));
}

// a0 = instance: the after-evaluation hook.
GUEST_FUNCTION(hooked_instance_aim_bones, 0x0881B518) { aim_bones(ctx, ctx.a0()); }

// a0 = instance, a1 = source, a2..a3, t0 = the base copy's three bytes. The aim vectors follow only
// from another hooked instance.
GUEST_FUNCTION(hooked_instance_copy_from, 0x0881CA7C) {
    const u32 inst = ctx.a0(), src = ctx.a1(), f1 = ctx.a2(), f2 = ctx.a3(), f3 = ctx.t0();
    gcall<entry::model_instance_copy_from>(ctx, inst, src, f1, f2, f3);
    if (get(src, minst::pose_hooks) == 0) return;
    for (u32 off = 0; off < 24; off += 4) wr32(inst + hooked::chain_angles + off, rd32(src + hooked::chain_angles + off));
}

// a0 = instance memory (344 bytes), a1 = definition key.
GUEST_FUNCTION(hooked_model_instance_construct, 0x0881B428) {
    const u32 inst = ctx.a0(), key = ctx.a1();
    gcall<entry::model_instance_construct_b>(ctx, inst, key);
    set(inst, minst::vtable, entry::hooked_model_instance_vtable);
    set(inst, minst::pose_hooks, 1);
    clear_angles(inst);
}

GUEST_FUNCTION(hooked_model_instance_reset, 0x0881B4F0) { clear_angles(ctx.a0()); }

GUEST_FUNCTION(hooked_model_instance_destruct, 0x0881B468) {
    const u32 inst = ctx.a0();
    set(inst, minst::vtable, entry::hooked_model_instance_vtable);
    gcall<entry::model_instance_destruct>(ctx, inst);
}
GUEST_FUNCTION(hooked_model_instance_destruct_b, 0x0881B490) {
    gcall<entry::hooked_model_instance_destruct>(ctx, ctx.a0());
}
GUEST_FUNCTION(hooked_model_instance_delete, 0x0881B4B8) {
    const u32 inst = ctx.a0();
    gcall<entry::hooked_model_instance_destruct>(ctx, inst);
    gcall<entry::cxx_operator_delete>(ctx, inst);
}

// The model registry file's statics: the context tree, the deferred-release list and the
// event-sound pool block.
GUEST_STATIC_INIT(anim_file_static_setup, 0x0881B174, 0x0881B3E8, 0x0881B408) {
    const u32 tree = entry::model_context_tree, list = entry::deferred_release_list;
    if (construct) {
        guest_fill(tree, 0, ktree::size);
        guest_fill(list, 0, dlist::size);
        wr32(entry::event_sound_pool, 0u);
        entry::event_sound_pool_size_a.set(EVENT_POOL_SIZE_A);
        entry::event_sound_pool_size_b.set(EVENT_POOL_SIZE_B);
        return;
    }
    if (const u32 block = rd32(entry::event_sound_pool)) {
        if (const u32 a = get(block, sound_pool_block::array)) gcall<entry::cxx_operator_delete_array>(ctx, a);
        if (const u32 pool = get(block, sound_pool_block::pool)) {
            gcall<entry::pool_release_all>(ctx, pool);
            gcall<entry::cxx_operator_delete>(ctx, pool);
        }
        gcall<entry::cxx_operator_delete>(ctx, block);
    }
    const u32 free_fn = get(list, dlist::node_free);
    LoopBound bound("deferred release list", 0x100000);
    for (u32 n = get(list, dlist::head); n != 0;) {
        bound.step();
        const u32 next = get(n, dlist_node::next);
        if (free_fn != 0) gcall_addr(ctx, free_fn, n);
        else gcall<entry::cxx_operator_delete>(ctx, n);
        n = next;
    }
    set(list, dlist::count, 0u);
    set(list, dlist::head, 0u);
    set(list, dlist::tail, 0u);
    if (get(tree, ktree::root) != 0) {
        // Each context still in the tree takes its registry (clips and definitions) with it
        // before its node goes, children first.
        std::vector<u32> nodes;
        tree_post_order(get(tree, ktree::root), CONTEXT_NODE_LEFT, nodes);
        for (u32 node : nodes) {
            gcall<entry::model_registry_destruct>(ctx, node + 4);
            tree_release(ctx, tree, node);
        }
        set(tree, ktree::root, 0u);
    }
    if (const u32 keys = get(tree, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, keys);
    set(tree, ktree::deferred, 0u);
    set(tree, ktree::deferred_count, 0);
}
