// A playing track writing itself into the layer above it: the root entry (bone 0, the box and the
// three root-motion channels) and ranges of further bones. Each either blends toward its sample by
// the weight it is given or, for an additive track under a layer that accepts deltas, stacks the
// sample on top of what is already there. An entry the target has not received yet this pass is
// either started from the rest pose or written scaled, as the rules below say.
#include <cmath>
#include "game/animation/controllers/anim_clip.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/controllers/layer_pose.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/math/entries.h"
#include "runtime/core/log.h"

namespace {
constexpr VOff TRACK_IS_ADDITIVE = 0x24_vb;
// The layer's word +36: its children may only interpolate into it.
constexpr u32 LAYER_INTERPOLATE_ONLY = 0x20000;
constexpr u32 TRACK_REVERSED = 0x20000;
constexpr u32 TRACK_MIRRORED = 0x40000;
constexpr u32 TRACK_ROOT_POS_WHOLE = 0x100000;
constexpr u32 TRACK_ROOT_ROT_WHOLE = 0x200000;
constexpr u32 TRACK_MOTION = 0x400000;
constexpr u32 TRACK_AXIS_ANGLE = 0x800000;
constexpr u32 TRACK_ROOT_XF = 0x1000000;

// Scratch space for the samples, on the guest stack (the samplers write through addresses).
constexpr u32 S_BONE = 0, S_BOX = 28, S_MOTION = 52, S_AXIS = 64, S_ANGLE = 76, S_POS = 80, S_ROT = 92, S_SIZE = 108;

bool additive_into(CpuContext& ctx, u32 track, u32 layer) {
    return gcall_virtual(ctx, track, TRACK_IS_ADDITIVE) != 0 && (get(layer, alayer::count_word) & LAYER_INTERPOLATE_ONLY) == 0;
}

u32 pose_bone(u32 pose, u32 i) { return get(pose, lpose::bones) + BONE_RECORD_SIZE * i; }
bool pose_has(u32 pose, u32 i) { return (get(pose, lpose::valid_mask) >> i & 1u) != 0; }
void pose_mark(u32 pose, u32 i) { set(pose, lpose::valid_mask, get(pose, lpose::valid_mask) | 1u << i); }

// The starting value of an entry that is about to be blended partly: the rest pose of the bone,
// or the identity when the pose is a base for deltas.
void reset_bone(u32 pose, u32 def, u32 i, float one) {
    const u32 rec = pose_bone(pose, i);
    if ((get(pose, lpose::header) & lpose::ADDITIVE_BASE) != 0) {
        bone_put(rec, BoneXf{Vec3{0.0f, 0.0f, 0.0f}, Quat{0.0f, 0.0f, 0.0f, one}});
    } else {
        const u32 bind = get(def, skeldef::bones) + BONE_RECORD_SIZE * i;
        for (u32 k = 0; k < 7; ++k) wr32(rec + 4 * k, rd32(bind + 4 * k));
    }
    pose_mark(pose, i);
}

Vec3 mix3(Vec3 t, Vec3 s, float w, float one) { return t * (one - w) + s * w; }

// One bone (or the root's bone 0) blended toward sample `s`. `rot_whole`/`pos_whole` take the
// sample as it is, whatever the weight; `reset` allows the rest-pose start of a partial write.
void interpolate_entry(u32 pose, u32 def, u32 i, const BoneXf& s, float w, bool pos_whole, bool rot_whole,
                       const PoseBlendConsts& c) {
    if (w < c.one && !(pos_whole && rot_whole) && !pose_has(pose, i)) reset_bone(pose, def, i, c.one);
    const bool has = pose_has(pose, i);
    const u32 rec = pose_bone(pose, i);
    const BoneXf t = bone_at(rec);
    Quat q;
    if (rot_whole) q = has ? s.q : pose_nlerp_from_identity(s.q, c.one);
    else if (!has) q = pose_nlerp_from_identity(s.q, w);
    else q = w >= c.one ? s.q : pose_slerp(t.q, s.q, w, c.threshold);
    Vec3 p;
    if (pos_whole) p = s.t;
    else if (!has) p = s.t * w;
    else p = w >= c.one ? s.t : mix3(t.t, s.t, w, c.one);
    bone_put(rec, BoneXf{p, q});
}

// The sample stacked on top of the entry: its offset turned by the entry's rotation, then its
// rotation composed after the entry's. An entry not yet written starts from the rest pose.
void add_entry(u32 pose, u32 def, u32 i, const BoneXf& s, float w, bool pos_whole, bool rot_whole, float one) {
    if (!pose_has(pose, i)) reset_bone(pose, def, i, one);
    const u32 rec = pose_bone(pose, i);
    const BoneXf t = bone_at(rec);
    const Vec3 v = quat_rotate(t.q, s.t);
    const Vec3 p = t.t + (pos_whole || w >= one ? v : v * w);
    const Quat q = quat_mul(t.q, rot_whole || w >= one ? s.q : pose_nlerp_from_identity(s.q, w));
    bone_put(rec, BoneXf{p, q});
}

void normalise_axis(u32 at) {
    const Vec3 a = vec3_at(at);
    const float n = dot3(a, a);
    if (n != 0.0f) vec3_put(at, a * (1.0f / std::sqrt(float_abs(n))));
}

void set_header_bit(u32 pose, u32 bit) { set(pose, lpose::header, get(pose, lpose::header) | bit); }

struct ChannelSamples {
    bool motion, axis_angle, root;
};

// Asks the clip for the channels the track provides; a reader that answers 0 provides nothing.
ChannelSamples sample_channels(CpuContext& ctx, u32 track, u32 def, u32 buf, bool additive) {
    const u32 clip = get(track, atrack::clip);
    const u32 flags = get(track, aitem::flags);
    const u32 mirror = (flags & TRACK_MIRRORED) != 0 ? 1u : 0u;
    const u32 reverse = (flags & TRACK_REVERSED) != 0 ? 1u : 0u;
    const float d = get(track, atrack::duration);
    auto velocity_time = [&] {
        return additive ? get(track, atrack::phase_now) : gcall_f<entry::anim_track_motion_time>(ctx, track);
    };
    ChannelSamples got{};
    if ((get(track, aitem::flags) & TRACK_MOTION) != 0) {
        const float t = velocity_time();
        got.motion = gcall<entry::clip_root_velocity>(ctx, clip, def, buf + S_MOTION, mirror, reverse, t, d) != 0;
    }
    if ((get(track, aitem::flags) & TRACK_AXIS_ANGLE) != 0) {
        const float t = velocity_time();
        got.axis_angle = gcall<entry::clip_root_angular_velocity>(ctx, clip, buf + S_AXIS, buf + S_ANGLE, mirror, reverse, t, d) != 0;
    }
    if ((get(track, aitem::flags) & TRACK_ROOT_XF) != 0) {
        got.root = gcall<entry::clip_sample_root_transform>(ctx, clip, def, buf + S_POS, buf + S_ROT, mirror,
                                                             get(track, atrack::phase_now)) != 0;
    }
    return got;
}

// The angle of an axis-angle entry that is present: toward `a` by w (kept at w <= 0).
float blend_angle(float t, float a, float w, float one) {
    if (w >= one) return a;
    if (w <= 0.0f) return t;
    return (one - w) * t + w * a;
}

void interpolate_channels(CpuContext& ctx, u32 track, u32 def, u32 pose, u32 buf, float w, const PoseBlendConsts& c) {
    const ChannelSamples got = sample_channels(ctx, track, def, buf, false);
    const Vec3 zero = vec3_at(entry::vec3_zero);
    const Quat ident = quat_at(entry::quat_identity);
    const u32 header = get(pose, lpose::header);
    const bool full = w >= c.one;

    const u32 motion = pose + lpose::motion;
    if ((header & lpose::HAS_MOTION) != 0) {
        const Vec3 to = got.motion ? vec3_at(buf + S_MOTION) : zero;
        vec3_put(motion, full ? to : mix3(vec3_at(motion), to, w, c.one));
    } else if (got.motion) {
        vec3_put(motion, vec3_at(buf + S_MOTION) * w);
        set_header_bit(pose, lpose::HAS_MOTION);
    }

    const u32 axis = pose + lpose::axis;
    const float a = rdf(buf + S_ANGLE);
    if ((header & lpose::HAS_AXIS_ANGLE) != 0) {
        if (got.axis_angle) {
            const Vec3 s = vec3_at(buf + S_AXIS);
            vec3_put(axis, full ? s : mix3(vec3_at(axis), s, w, c.one));
        }
        set(pose, lpose::angle, blend_angle(get(pose, lpose::angle), got.axis_angle ? a : 0.0f, w, c.one));
    } else if (got.axis_angle) {
        vec3_put(axis, vec3_at(buf + S_AXIS) * w);
        set(pose, lpose::angle, w * a);
        set_header_bit(pose, lpose::HAS_AXIS_ANGLE);
    }
    if (got.axis_angle) normalise_axis(axis);

    const u32 rpos = pose + lpose::root_position, rrot = pose + lpose::root_rotation;
    if ((header & lpose::HAS_ROOT) != 0) {
        const Vec3 p = got.root ? vec3_at(buf + S_POS) : zero;
        const Quat q = got.root ? quat_at(buf + S_ROT) : ident;
        vec3_put(rpos, full ? p : mix3(vec3_at(rpos), p, w, c.one));
        quat_put(rrot, full ? q : pose_slerp(quat_at(rrot), q, w, c.threshold));
    } else if (got.root) {
        vec3_put(rpos, vec3_at(buf + S_POS) * w);
        quat_put(rrot, pose_nlerp_from_identity(quat_at(buf + S_ROT), w));
        set_header_bit(pose, lpose::HAS_ROOT);
    }
}

void add_channels(CpuContext& ctx, u32 track, u32 def, u32 pose, u32 buf, float w, float one) {
    const ChannelSamples got = sample_channels(ctx, track, def, buf, true);
    const u32 header = get(pose, lpose::header);
    auto add_or_start = [&](u32 at, u32 sample, bool has, u32 bit) {
        const Vec3 s = vec3_at(sample);
        if (has) {
            vec3_put(at, vec3_at(at) + (w >= one ? s : s * w));
        } else {
            vec3_put(at, s * w);
            set_header_bit(pose, bit);
        }
    };
    if (got.motion) add_or_start(pose + lpose::motion, buf + S_MOTION, (header & lpose::HAS_MOTION) != 0, lpose::HAS_MOTION);
    if (got.axis_angle) {
        const bool has = (header & lpose::HAS_AXIS_ANGLE) != 0;
        const float a = rdf(buf + S_ANGLE);
        set(pose, lpose::angle, has ? blend_angle(get(pose, lpose::angle), a, w, one) : w * a);
        add_or_start(pose + lpose::axis, buf + S_AXIS, has, lpose::HAS_AXIS_ANGLE);
        normalise_axis(pose + lpose::axis);
    }
    if (got.root) {
        const u32 rrot = pose + lpose::root_rotation;
        const Quat q = quat_at(buf + S_ROT);
        const bool has = (header & lpose::HAS_ROOT) != 0;
        if (has) quat_put(rrot, quat_mul(quat_at(rrot), w >= one ? q : pose_nlerp_from_identity(q, w)));
        else quat_put(rrot, pose_nlerp_from_identity(q, w));
        add_or_start(pose + lpose::root_position, buf + S_POS, has, lpose::HAS_ROOT);
    }
}

u32 evaluate_root(CpuContext& ctx, u32 track, u32 def, u32 layer, float w) {
    const bool additive = additive_into(ctx, track, layer);
    const u32 flags = get(track, aitem::flags);
    const bool pos_whole = (flags & TRACK_ROOT_POS_WHOLE) != 0, rot_whole = (flags & TRACK_ROOT_ROT_WHOLE) != 0;
    const u32 pose = layer + lpose::IN_LAYER;
    GuestFrame frame(ctx, S_SIZE);
    const u32 buf = frame.at(0);
    if (gcall<entry::anim_track_sample_bone>(ctx, track, def, 0u, buf + S_BONE) == 0) return 1;
    const BoneXf s = bone_at(buf + S_BONE);
    const PoseBlendConsts c{entry::anim_root_eval_one.get(), entry::anim_root_eval_threshold.get()};

    if (additive) {
        add_entry(pose, def, 0, s, w, pos_whole, rot_whole, c.one);
        gcall<entry::anim_track_sample_bounds>(ctx, track, def, pose, buf + S_BOX);
        gcall<entry::pose_add_bounds>(ctx, pose, buf + S_BOX, w);
        pose_mark(pose, 0);
        if (get(track, atrack::clip) != 0) add_channels(ctx, track, def, pose, buf, w, c.one);
        return 1;
    }
    interpolate_entry(pose, def, 0, s, w, pos_whole, rot_whole, c);
    gcall<entry::anim_track_sample_bounds>(ctx, track, def, pose, buf + S_BOX);
    for (u32 i = 0; i < 6; ++i) {
        const u32 at = pose + lpose::bounds + 4 * i;
        const float b = rdf(buf + S_BOX + 4 * i);
        if (w >= c.one) wrf(at, b);
        else if (w > 0.0f) wrf(at, (c.one - w) * rdf(at) + w * b);
    }
    pose_mark(pose, 0);
    if (get(track, atrack::clip) != 0) interpolate_channels(ctx, track, def, pose, buf, w, c);
    return 1;
}

void note_range_cut(u32 first, u32 last, u32 kept) {
    static LogOnce told;
    if (told) return;
    told = true;
    log_printf("track bones: range %u-%u cut to end at %u (the pose holds no further bones)", first, last, kept);
}

u32 evaluate_bones(CpuContext& ctx, u32 track, u32 def, u32 first, u32 last, u32 layer, float w) {
    const bool additive = additive_into(ctx, track, layer);
    const u32 flags = get(track, aitem::flags);
    const bool pos_whole = (flags & TRACK_ROOT_POS_WHOLE) != 0, rot_whole = (flags & TRACK_ROOT_ROT_WHOLE) != 0;
    const u32 pose = layer + lpose::IN_LAYER;
    if (const u32 clip = get(track, atrack::clip)) {
        const u32 n = (u32)get(clip, aclip::track_count);
        if (n != 0 && last > n - 1) last = n - 1;
    }
    if (first > last) return 1;
    // The pose has records for its count only and valid bits for the first 32 bones: a range
    // reaching past either would write beyond the records or into the box after the mask word.
    const u32 records = get(pose, lpose::count);
    u32 end = last;
    if (records == 0) {
        note_range_cut(first, last, 0);
        return 1;
    }
    if (end > records - 1) end = records - 1;
    if (end > lpose::MASK_BONES - 1) end = lpose::MASK_BONES - 1;
    if (end != last) note_range_cut(first, last, end);
    if (first > end) return 1;

    const PoseBlendConsts c{entry::anim_bones_eval_one.get(), entry::anim_bones_eval_threshold.get()};
    GuestFrame frame(ctx, BONE_RECORD_SIZE);
    const u32 buf = frame.at(0);
    for (u32 i = first; i <= end; ++i) {
        if (gcall<entry::anim_track_sample_bone>(ctx, track, def, i, buf) == 0) continue;
        const BoneXf s = bone_at(buf);
        const bool pw = i == 0 && pos_whole, rw = i == 0 && rot_whole;
        if (additive) {
            add_entry(pose, def, i, s, w, pw, rw, c.one);
        } else {
            interpolate_entry(pose, def, i, s, w, pw, rw, c);
            pose_mark(pose, i);
        }
    }
    return 1;
}
}  // namespace

// Slot 6 of a track. a0 = track, a1 = model definition, a2 = target layer, f12 = weight: bone 0,
// the box and the root-motion channels written or blended into the layer's pose. v0 = 1 always.
GUEST_FUNCTION(anim_track_evaluate_root, 0x08822874) { ctx.v0() = evaluate_root(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.getf(12)); }

// Slot 5 of a track. a0 = track, a1 = model definition, a2/a3 = first and last bone (inclusive),
// t0 = target layer, f12 = weight: each sampled bone written or blended. v0 = 1 always.
GUEST_FUNCTION(anim_track_evaluate_bones, 0x088244FC) {
    ctx.v0() = evaluate_bones(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.getf(12));
}
