// A layer's pose record (resize, release, copy, the channel getters) and the kernels that merge
// one pose into another: the root entry and bone ranges, by interpolation or on top as a delta,
// and the completion of missing bones from the model definition's bind pose.
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/animation/controllers/layer_pose.h"
#include "game/animation/skeletal/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/resources/anim/anim_chunks.h"
#include "runtime/core/log.h"

namespace {
// The vector unit's quarter turn: its arcsine answers and its sine takes angles in these.
constexpr float QUARTER_TURN = 1.5707964f;

float qdot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
Quat qcombine(float ka, Quat a, float kb, Quat b) {
    return Quat{ka * a.x + kb * b.x, ka * a.y + kb * b.y, ka * a.z + kb * b.z, ka * a.w + kb * b.w};
}
Quat qscale(Quat q, float k) { return Quat{q.x * k, q.y * k, q.z * k, q.w * k}; }

u32 bone_addr(u32 pose, u32 i) { return get(pose, lpose::bones) + BONE_RECORD_SIZE * i; }

// Bones past the mask word would read the bounds as their bits: they are left alone.
void note_bone_beyond_mask(u32 bone) {
    static LogOnce told;
    if (told) return;
    told = true;
    log_printf("pose blend: bone %u has no bit in the pose's mask word, left unblended", bone);
}
bool has_bone(u32 pose, u32 i) { return (get(pose, lpose::valid_mask) >> i & 1u) != 0; }
void mark_bone(u32 pose, u32 i) { set(pose, lpose::valid_mask, get(pose, lpose::valid_mask) | 1u << i); }

// The last index of [first, last] that has a mask bit, or false when none of it does.
bool masked_range(u32 first, u32 last, u32& end) {
    if (last < first) return false;
    if (last >= lpose::MASK_BONES) note_bone_beyond_mask(last);
    if (first >= lpose::MASK_BONES) return false;
    end = last < lpose::MASK_BONES ? last : lpose::MASK_BONES - 1;
    return true;
}

void copy_words(u32 to, u32 from, u32 words) {
    for (u32 i = 0; i < words; ++i) wr32(to + 4 * i, rd32(from + 4 * i));
}
void copy_root_entry(u32 s, u32 t) {
    copy_words(t + lpose::bounds, s + lpose::bounds, 6);
    copy_words(bone_addr(t, 0), bone_addr(s, 0), 7);
    mark_bone(t, 0);
}

// Target record blended toward the source record by w (positions weighted with c.one).
void interpolate_bone(u32 s_rec, u32 t_rec, float w, const PoseBlendConsts& c) {
    const BoneXf s = bone_at(s_rec), t = bone_at(t_rec);
    bone_put(t_rec, BoneXf{s.t * w + t.t * (c.one - w), pose_slerp(t.q, s.q, w, c.threshold)});
}
// The source record applied on top of the target record, scaled by w.
void add_bone(u32 s_rec, u32 t_rec, float w) {
    const BoneXf s = bone_at(s_rec), t = bone_at(t_rec);
    bone_put(t_rec, BoneXf{t.t + quat_rotate(t.q, s.t) * w, quat_mul(t.q, pose_nlerp_from_identity(s.q, w))});
}

void blend_root_interpolate(u32 s, u32 t, float w) {
    if (!has_bone(s, 0)) return;
    if (!has_bone(t, 0)) return copy_root_entry(s, t);
    const PoseBlendConsts c{entry::root_blend_one.get(), entry::root_slerp_threshold.get()};
    for (u32 i = 0; i < 6; ++i) {
        const u32 at = t + lpose::bounds + 4 * i;
        const float sv = rdf(s + lpose::bounds + 4 * i), tv = rdf(at);
        if (w <= 0.0f) continue;
        wrf(at, w >= c.one ? sv : w * sv + (c.one - w) * tv);
    }
    interpolate_bone(bone_addr(s, 0), bone_addr(t, 0), w, c);
}

void blend_root_additive(u32 s, u32 t, float w) {
    if (!has_bone(s, 0)) return;
    if (!has_bone(t, 0)) return copy_root_entry(s, t);
    for (u32 i = 0; i < 6; ++i) {
        const u32 at = t + lpose::bounds + 4 * i;
        wrf(at, rdf(at) + w * rdf(s + lpose::bounds + 4 * i));
    }
    add_bone(bone_addr(s, 0), bone_addr(t, 0), w);
}

template <class Blend>
void blend_range(u32 s, u32 first, u32 last, u32 t, Blend blend) {
    u32 end = 0;
    if (!masked_range(first, last, end)) return;
    for (u32 i = first; i <= end; ++i) {
        if (!has_bone(s, i)) continue;
        if (!has_bone(t, i)) {
            copy_words(bone_addr(t, i), bone_addr(s, i), 7);
            mark_bone(t, i);
        } else {
            blend(bone_addr(s, i), bone_addr(t, i));
        }
    }
}

void fill_root(u32 pose, u32 def) {
    if (has_bone(pose, 0)) return;
    mark_bone(pose, 0);
    copy_words(pose + lpose::bounds, def + skeldef::bounds, 6);
    copy_words(bone_addr(pose, 0), get(def, skeldef::bones), 7);
}

void fill_range(u32 pose, u32 first, u32 last, u32 def) {
    u32 end = 0;
    if (!masked_range(first, last, end)) return;
    const u32 bind = get(def, skeldef::bones);
    for (u32 i = first; i <= end; ++i) {
        if (has_bone(pose, i)) continue;
        copy_words(bone_addr(pose, i), bind + BONE_RECORD_SIZE * i, 7);
        mark_bone(pose, i);
    }
}

void pose_release(CpuContext& ctx, u32 pose) {
    if (const u32 bones = get(pose, lpose::bones)) gcall<entry::cxx_operator_delete_array>(ctx, bones);
    set(pose, lpose::bones, 0u);
    set(pose, lpose::header, get(pose, lpose::header) & lpose::ADDITIVE_BASE);
}

void pose_copy(CpuContext& ctx, u32 dst, u32 src) {
    // A pose copied onto itself is already what it would become; the game frees the records
    // first and then copies from the freed array.
    if (dst == src) return;
    if (const u32 old = get(dst, lpose::bones)) gcall<entry::cxx_operator_delete_array>(ctx, old);
    const u32 n = get(src, lpose::count);
    const u32 bones = gcall<entry::cxx_operator_new_array>(ctx, n * BONE_RECORD_SIZE);
    set(dst, lpose::header, get(src, lpose::header));
    // Bounds, the three channels and the root transform: every word between the mask and the
    // bone pointer.
    copy_words(dst + lpose::bounds, src + lpose::bounds, (lpose::bones.offset - lpose::bounds) / 4);
    copy_words(bones, get(src, lpose::bones), n * (BONE_RECORD_SIZE / 4));
    set(dst, lpose::bones, bones);
}
}  // namespace

Quat pose_slerp_weighted(Quat a, Quat b, float w, float threshold) {
    const float d = qdot(a, b);
    const bool negate = d <= 0.0f;
    const float c = float_abs(d);
    float k0 = 1.0f - w, k1 = w;
    if (c < threshold) {
        // The angle between the two, measured in quarter turns.
        const float arc = 1.0f - float_asin(c) / QUARTER_TURN;
        const float s = float_sin(arc * QUARTER_TURN);
        k0 = float_sin((1.0f - w) * arc * QUARTER_TURN) / s;
        k1 = float_sin(w * arc * QUARTER_TURN) / s;
    }
    if (negate) k1 = -k1;
    return qcombine(k0, a, k1, b);
}

Quat pose_slerp(Quat a, Quat b, float w, float threshold) {
    const Quat r = pose_slerp_weighted(a, b, w, threshold);
    const float n = qdot(r, r);
    return n != 0.0f ? qscale(r, 1.0f / std::sqrt(n)) : r;
}

Quat pose_nlerp_from_identity(Quat b, float w) {
    const Quat id = quat_at(entry::quat_identity);
    const float s = qdot(id, b) < 0.0f ? -1.0f : 1.0f;
    const Quat r = qcombine(1.0f - w, id, w * s, b);
    return qscale(r, 1.0f / std::sqrt(qdot(r, r)));
}

// a0 = pose, a1 = bone count. Clears the mask; a new count drops the records and the channels
// and allocates fresh (uninitialised) records, keeping only the additive-base bit.
GUEST_FUNCTION(layer_pose_resize, 0x0882B2B4) {
    const u32 pose = ctx.a0(), count = ctx.a1();
    set(pose, lpose::valid_mask, 0u);
    if (count == get(pose, lpose::count)) return;
    const u32 keep = get(pose, lpose::header) & lpose::ADDITIVE_BASE;
    pose_release(ctx, pose);
    const float one = entry::pose_reset_one.get();
    set(pose, lpose::header, keep);
    set(pose, lpose::valid_mask, 0u);
    for (u32 off = lpose::bounds; off < lpose::bones.offset; off += 4) wrf(pose + off, 0.0f);
    wrf(pose + lpose::axis + 8, one);
    wrf(pose + lpose::root_rotation + 12, one);
    // The header keeps 16 bits of count: the array is made for exactly what it records.
    const u32 n = count & lpose::COUNT_MASK;
    set(pose, lpose::bones, gcall<entry::cxx_operator_new_array>(ctx, n * BONE_RECORD_SIZE));
    set(pose, lpose::header, n | keep);
}

// a0 = pose: frees the records; the header keeps only its additive-base bit.
GUEST_FUNCTION(layer_pose_release, 0x0882B3C4) { pose_release(ctx, ctx.a0()); }

// a0 = destination pose, a1 = source pose: header, bounds, channels and records (a new array);
// the destination's mask is not touched. The same pose as both leaves it as it is.
GUEST_FUNCTION(layer_pose_copy, 0x0882B41C) { pose_copy(ctx, ctx.a0(), ctx.a1()); }

// a0 = layer, a1 = other layer: the other layer's pose copied into this one's.
GUEST_FUNCTION(anim_layer_copy_pose, 0x088266B8) { pose_copy(ctx, ctx.a0() + lpose::IN_LAYER, ctx.a1() + lpose::IN_LAYER); }

// a0 = layer, a1 = out (three floats). v0 = 1 with the root's linear velocity written, or 0
// (out untouched) while the pose does not carry it.
GUEST_FUNCTION(anim_layer_get_motion, 0x08827844) {
    const u32 pose = ctx.a0() + lpose::IN_LAYER;
    const bool present = (get(pose, lpose::header) & lpose::HAS_MOTION) != 0;
    if (present) copy_words(ctx.a1(), pose + lpose::motion, 3);
    ctx.v0() = present ? 1u : 0u;
}

// a0 = layer, a1 = axis out (three floats), a2 = rate out. v0 = 1 with both written, or 0.
GUEST_FUNCTION(anim_layer_get_axis_angle, 0x08827790) {
    const u32 pose = ctx.a0() + lpose::IN_LAYER;
    const bool present = (get(pose, lpose::header) & lpose::HAS_AXIS_ANGLE) != 0;
    if (present) {
        copy_words(ctx.a1(), pose + lpose::axis, 3);
        wr32(ctx.a2(), rd32(pose + lpose::angle.offset));
    }
    ctx.v0() = present ? 1u : 0u;
}

// a0 = source pose, a1 = target pose, f12 = weight: the source's root entry (bone 0 and the
// bounds) merged into the target by interpolation.
GUEST_FUNCTION(pose_blend_root_interpolate, 0x0882BCD8) { blend_root_interpolate(ctx.a0(), ctx.a1(), ctx.getf(12)); }

// a0 = source pose, a1 = target pose, f12 = weight: the source's root entry added on top.
GUEST_FUNCTION(pose_blend_root_additive, 0x0882BA50) { blend_root_additive(ctx.a0(), ctx.a1(), ctx.getf(12)); }

// a0 = pose, a1 = model definition: a missing root entry taken from the definition.
GUEST_FUNCTION(pose_fill_root_from_def, 0x0882BFB8) { fill_root(ctx.a0(), ctx.a1()); }

// a0 = source pose, a1 = first bone, a2 = last bone (inclusive), a3 = target pose, f12 = weight.
GUEST_FUNCTION(pose_blend_bones_interpolate, 0x0882B84C) {
    const float w = ctx.getf(12);
    const PoseBlendConsts c{entry::bone_blend_one.get(), entry::bone_slerp_threshold.get()};
    blend_range(ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), [&](u32 s, u32 t) { interpolate_bone(s, t, w, c); });
}

// The same arguments: the range's bones added on top of the target's.
GUEST_FUNCTION(pose_blend_bones_additive, 0x0882B5C4) {
    const float w = ctx.getf(12);
    blend_range(ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), [&](u32 s, u32 t) { add_bone(s, t, w); });
}

// a0 = pose, a1 = first bone, a2 = last bone, a3 = model definition: the range's missing bones
// taken from the bind pose.
GUEST_FUNCTION(pose_fill_bones_from_def, 0x0882BF10) { fill_range(ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); }
