// Bone transforms of an animated model: one bone composed up its parent chain, the once-per-stamp
// pose evaluation, and the world transforms of every bone into the shared bone palette.
#include "game/animation/skeletal/skeletal.h"
#include "game/math/transform.h"
#include "game/toolkit/toolkit.h"
#include "runtime/core/log.h"

bool skeleton_fits_palette(u32 def) {
    static LogOnce told;
    const i32 count = get(def, mdef::bone_count);
    if (count <= (i32)MAX_PALETTE_BONES) return true;
    if (!told) {
        told = true;
        log_printf("skeleton of %d bones is larger than the bone palette, not posed", count);
    }
    return false;
}

u32 pose_bone_limit(u32 def, u32 pose_word) {
    const i32 count = get(def, mdef::bone_count);
    const u32 records = pose_word & alayer::POSE_COUNT_MASK;
    return count <= 0 ? 0u : (u32)count < records ? (u32)count : records;
}

// a0 = instance, a1 = bone, a2 = position out (or 0), a3 = rotation out (or 0), t0 = world flag
// byte. v0 = 1, or 0 (outputs untouched) without a definition, a valid pose or such a bone.
GUEST_FUNCTION(bone_chain_transform, 0x08816D18) {
    const u32 inst = ctx.a0(), pos_out = ctx.a2(), rot_out = ctx.a3();
    const i32 bone = (i32)ctx.a1();
    const bool want_world = (u8)ctx.t0() != 0;
    const u32 def = get(inst, minst::def);
    const u32 layer = get(inst, minst::root_layer);
    const u32 word = get(layer, alayer::pose_word);
    // A rebind keeps the old pose, so the records may be fewer than the new skeleton's bones.
    if (def == 0 || bone < 0 || bone >= get(def, mdef::bone_count) || (word & alayer::POSE_VALID) == 0 ||
        (u32)bone >= pose_bone_limit(def, word)) {
        ctx.v0() = 0;
        return;
    }
    const u32 records = get(layer, alayer::pose);
    const u32 parents = get(def, mdef::parents);
    const bool pose_world = (word & alayer::POSE_WORLD) != 0;
    BoneXf acc = bone_at(records + BONE_RECORD_SIZE * (u32)bone);
    if (!pose_world) {
        const u32 limit = pose_bone_limit(def, word);
        u32 steps = 0;
        for (i32 cur = bone; cur > 0 && steps < limit; ++steps) {
            cur = (i32)rd32(parents + 4 * (u32)cur);
            if (cur < 0 || (u32)cur >= limit) break;
            acc = bone_apply_parent(bone_at(records + BONE_RECORD_SIZE * (u32)cur), acc);
        }
    }
    Vec3 pos = acc.t;
    Mat3 rot = mat3_of_quat(acc.q);
    const Vec3 inst_pos = vec3_at(inst + minst::position);
    const Quat inst_q = quat_at(inst + minst::rotation);
    if (want_world && !pose_world) {
        pos = inst_pos + quat_rotate(inst_q, pos);
        rot = mat3_mul(mat3_of_quat(inst_q), rot);
    } else if (!want_world && pose_world) {
        const Mat3 r = mat3_of_quat(inst_q);
        pos = mat3_apply_transposed(r, pos - inst_pos);
        rot = mat3_mul_transposed(r, rot);
    }
    if (pos_out != 0) vec3_put(pos_out, pos);
    if (rot_out != 0) mat3_put(rot_out, rot);
    ctx.v0() = 1;
}

// a0 = instance, a1 = first bone, a2 = last bone. Evaluates the pose at most once per stamp,
// between the instance's two evaluation hooks.
GUEST_FUNCTION(model_instance_evaluate_pose, 0x0881AF1C) {
    const u32 inst = ctx.a0();
    const i32 first = (i32)ctx.a1(), last = (i32)ctx.a2();
    const u32 def = get(inst, minst::def);
    if (def == 0 || last >= get(def, mdef::bone_count) || get(inst, minst::pose_evaluated) == get(inst, minst::pose_request))
        return;
    const bool hooks = get(inst, minst::pose_hooks) != 0;
    if (hooks) gcall_virtual(ctx, inst, 0x18_vb);
    const u32 layer = get(inst, minst::root_layer);
    if ((get(layer, aitem::flags) & aitem::FLAG_ACTIVE) != 0 && last >= first)
        gcall_virtual(ctx, layer, 0x14_vb, def, (u32)first, (u32)last, entry::pose_eval_weight.get(), 0u);
    set(inst, minst::pose_evaluated, get(inst, minst::pose_request));
    if (hooks && last == get(def, mdef::bone_count) - 1) gcall_virtual(ctx, inst, 0x14_vb);
}

// a0 = instance, a1 = address of the pose word, a2 = world position, a3 = world rotation (9
// floats). Fills the bone palette with every bone's world position and rotation matrix.
GUEST_FUNCTION(skeleton_world_transforms, 0x08817C64) {
    const u32 inst = ctx.a0(), word_at = ctx.a1();
    const Vec3 t = vec3_at(ctx.a2());
    const Mat3 m = mat3_at(ctx.a3());
    const u32 def = get(inst, minst::def);
    if (!skeleton_fits_palette(def)) return;
    const u32 word = rd32(word_at);
    const u32 n = pose_bone_limit(def, word);
    const u32 records = rd32(word_at + alayer::pose_from_word);
    const u32 parents = get(def, mdef::parents);
    const u32 pos = entry::bone_palette_positions, mat = entry::bone_palette_matrices;
    for (u32 b = 0; b < n; ++b) {
        const BoneXf r = bone_at(records + BONE_RECORD_SIZE * b);
        const Mat3 local = mat3_of_quat(r.q);
        if ((word & alayer::POSE_WORLD) != 0) {
            vec3_put(pos + 12 * b, r.t);
            mat3_put(mat + 36 * b, local);
        } else if (b == 0) {
            vec3_put(pos, t + mat3_apply(m, r.t));
            mat3_put(mat, mat3_mul(m, local));
        } else {
            // Parents come before their children, so the parent's entry is already filled.
            const u32 p = rd32(parents + 4 * b);
            const Mat3 pm = mat3_at(mat + 36 * p);
            vec3_put(pos + 12 * b, vec3_at(pos + 12 * p) + mat3_apply(pm, r.t));
            mat3_put(mat + 36 * b, mat3_mul(pm, local));
        }
    }
}
