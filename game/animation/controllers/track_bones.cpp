// What one playing track gives a layer besides its channels: the model's box for the track's
// pose, and one bone's local transform sampled from the clip, fitted to the model's skeleton.
//
// Nothing says what the registers hold at these routines' inner labels: entering at one is fatal.
#include <cmath>
#include "game/animation/controllers/anim_clip.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/controllers/layer_pose.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/models/entries.h"

namespace {
constexpr u32 TRACK_MIRRORED = 0x40000;
constexpr VOff DEF_BONE_MAP = 0x8_vb;   // (def, bone) -> the bone to sample instead
constexpr VOff DEF_POSE_HOOK = 0xC_vb;  // (def, bone, flag byte, rotation, translation)

u32 sample_bounds(CpuContext& ctx, u32 track, u32 def, u32 pose, u32 out) {
    const u32 c = get(track, atrack::clip);
    if (c != 0) {
        if (const u32 box = get(c, aclip::box)) {
            for (u32 i = 0; i < 6; ++i) wr32(out + 4 * i, rd32(box + 4 * i));
            return 1;
        }
    }
    // The root's current transform as rows acting on row vectors: rows 0-2 the turned axes,
    // row 3 the position.
    const BoneXf root = bone_at(get(pose, lpose::bones));
    const float x = root.q.x, y = root.q.y, z = root.q.z, w = root.q.w;
    const float t[4][3] = {
        {w * w + x * x - y * y - z * z, 2.0f * (x * y + z * w), 2.0f * (x * z - y * w)},
        {2.0f * (x * y - z * w), w * w - x * x + y * y - z * z, 2.0f * (y * z + x * w)},
        {2.0f * (x * z + y * w), 2.0f * (y * z - x * w), w * w - x * x - y * y + z * z},
        {root.t.x, root.t.y, root.t.z},
    };
    // The root's inverse bind matrix first, then the root transform; only columns 0-2 matter.
    const u32 m = get(def, skeldef::matrices_b);
    float wm[4][3];
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 3; ++j)
            wm[i][j] = rdf(m + 16 * i) * t[0][j] + rdf(m + 16 * i + 4) * t[1][j] + rdf(m + 16 * i + 8) * t[2][j] +
                       rdf(m + 16 * i + 12) * t[3][j];
    GuestFrame frame(ctx, 36);
    const u32 basis = frame.at(0);
    for (u32 r = 0; r < 3; ++r)
        for (u32 col = 0; col < 3; ++col) wrf(basis + 12 * r + 4 * col, wm[col][r]);
    gcall<entry::aabb_transform>(ctx, out, def + skeldef::bounds, basis, 0u);
    for (u32 i = 0; i < 6; ++i) wrf(out + 4 * i, rdf(out + 4 * i) + wm[3][i / 2]);
    return 1;
}

// The track's first keys, read without a search.
void first_keys(const ClipTrack& tr, u32 c, u32 out) {
    if (tr.packed) {
        float q[4];
        const PackedKeyScale sc{entry::bone_key_scale.get(), entry::bone_key_offset.get(), entry::bone_key_unit.get()};
        packed_rotation_decode(rd32(get(c, aclip::key_words) + 4 * get(tr.entry, packed_track::first_key)), sc, q);
        quat_put(out + 12, Quat{q[0], q[1], q[2], q[3]});
        vec3_put(out, vec3_at(get(c, aclip::positions) + VEC3_SIZE * get(tr.entry, packed_track::first_position)));
    } else {
        quat_put(out + 12, quat_at(get(tr.entry, ctrack::keys)));
        vec3_put(out, vec3_at(get(tr.entry, ctrack::positions)));
    }
}

u32 sample_bone(CpuContext& ctx, u32 track, u32 def, u32 bone, u32 out) {
    const bool remap = (get(track, aitem::flags) & TRACK_MIRRORED) != 0;
    if (remap) bone = gcall_virtual(ctx, def, DEF_BONE_MAP, bone);
    // The remapped bone indexes the bind pose and the clip's tables: one that lies outside
    // either is answered as a track without keys.
    const i32 bones = get(def, skeldef::bone_count);
    if (bones <= 0 || bone >= (u32)bones) return 0;
    const u32 bind_rec = get(def, skeldef::bones) + BONE_RECORD_SIZE * bone;
    const u32 c = get(track, atrack::clip);
    if (c == 0) {
        for (u32 i = 0; i < 7; ++i) wr32(out + 4 * i, rd32(bind_rec + 4 * i));
        if (remap) gcall_virtual(ctx, def, DEF_POSE_HOOK, bone, 0u, out + 12, out);
        return 1;
    }
    const i32 tracks = get(c, aclip::track_count);
    ClipTrack tr{};
    if (tracks <= 0 || bone >= (u32)tracks || !clip_track(c, bone, tr)) return 0;

    const float p = get(track, atrack::phase_now);
    if (p != 0.0f) {
        gcall<entry::anim_decode_packed_keys>(ctx, c, bone, out, out + 12, p);
    } else {
        first_keys(tr, c, out);
    }
    const BoneXf bind = bone_at(bind_rec);
    if (const u32 refs = get(c, aclip::track_values)) {
        const float len = rdf(refs + 4 * bone);
        if (len > entry::bone_ref_length_min.get()) {
            const float b = std::sqrt(float_abs(dot3(bind.t, bind.t)));
            vec3_put(out, vec3_at(out) * (b / len));
        }
    }
    if (get(c, aclip::bind_relative) != 0) {
        BoneXf s = bone_at(out);
        // Relative to the bind pose: with +34 the sample turns with the bind rotation as well.
        if (get(c, aclip::bind_rotation) != 0) s = BoneXf{quat_rotate(bind.q, s.t), quat_mul(bind.q, s.q)};
        s.t = s.t + bind.t;
        bone_put(out, s);
    }
    if (remap) gcall_virtual(ctx, def, DEF_POSE_HOOK, bone, (u32)get(c, aclip::pose_hook), out + 12, out);
    return 1;
}
}  // namespace

// a0 = track, a1 = model definition, a2 = pose, a3 = out (six floats): the clip's stored box, or
// the definition's box carried by the root's inverse bind matrix and the pose's root. v0 = 1.
GUEST_REGION(anim_track_sample_bounds, 0x08821F04, 0x08821F60) {
    using L = anim_track_sample_bounds_label;
    switch (const L at = GUEST_LABEL(anim_track_sample_bounds)) {
    case L::at_08821F04:
        break;
    case L::at_08821F60:
        label_fatal(ctx, at);
    }
    ctx.v0() = sample_bounds(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3());
}

// a0 = pose, a1 = box, f12 = weight: the box added into the pose's bounds, scaled by the weight
// below the image's full weight, whole at or above it.
GUEST_FUNCTION(pose_add_bounds, 0x08B9E20C) {
    const u32 pose = ctx.a0(), box = ctx.a1();
    const float w = ctx.getf(12);
    const bool whole = w >= entry::pose_bounds_full_weight.get();
    for (u32 i = 0; i < 6; ++i) {
        const u32 at = pose + lpose::bounds + 4 * i;
        const float v = rdf(box + 4 * i);
        wrf(at, rdf(at) + (whole ? v : w * v));
    }
}

// a0 = track, a1 = model definition, a2 = bone, a3 = out (bone record). v0 = 1 with out written
// (the bind pose for a track without a clip), 0 with out untouched when the bone has no keys.
GUEST_REGION(anim_track_sample_bone, 0x08822114, 0x08822150, 0x088221B0, 0x088221F0, 0x0882221C, 0x08822288, 0x088222BC, 0x088222E0, 0x08822370, 0x088223A0, 0x088223B8, 0x0882257C) {
    using L = anim_track_sample_bone_label;
    switch (const L at = GUEST_LABEL(anim_track_sample_bone)) {
    case L::at_08822114:
        break;
    case L::at_08822150:
    case L::at_088221B0:
    case L::at_088221F0:
    case L::at_0882221C:
    case L::at_08822288:
    case L::at_088222BC:
    case L::at_088222E0:
    case L::at_08822370:
    case L::at_088223A0:
    case L::at_088223B8:
    case L::at_0882257C:
        label_fatal(ctx, at);
    }
    ctx.v0() = sample_bone(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3());
}
