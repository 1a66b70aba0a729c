// Sampling one clip track at a clip time: the two keys around the time, spherical blending of
// their rotations and straight blending of their translations.
//
// Nothing says what the registers hold at the routine's inner labels: entering at one is fatal.
#include <cmath>
#include "game/animation/controllers/anim_clip.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/controllers/layer_pose.h"

namespace {
struct Quat {
    float v[4];
};

PackedKeyScale sampler_scale() {
    return PackedKeyScale{entry::clip_key_scale.get(), entry::clip_key_offset.get(), entry::clip_time_unit.get()};
}

float key_time(const ClipTrack& t, u32 clip, u32 index, float step, float unit) {
    if (t.packed) {
        const u32 first = get(t.entry, packed_track::first_key);
        return packed_key_time(rd16(get(clip, aclip::key_times) + 2 * (first + index)), step, unit);
    }
    return get(get(t.entry, ctrack::keys) + clip_key::size * index, clip_key::time);
}

Quat rotation_key(const ClipTrack& t, u32 clip, u32 index, const PackedKeyScale& scale) {
    Quat q{};
    if (t.packed) {
        const u32 first = get(t.entry, packed_track::first_key);
        packed_rotation_decode(rd32(get(clip, aclip::key_words) + 4 * (first + index)), scale, q.v);
    } else {
        const u32 key = get(t.entry, ctrack::keys) + clip_key::size * index;
        for (u32 i = 0; i < 4; ++i) q.v[i] = rdf(key + 4 * i);
    }
    return q;
}

// The translation key to use at rotation key `index`: one key for a constant track.
u32 translation_key(const ClipTrack& t, u32 clip, u32 index) {
    if (t.packed) {
        const u32 first = get(t.entry, packed_track::first_position);
        const bool constant = get(t.entry, packed_track::position_mode) == 1;
        return get(clip, aclip::positions) + VEC3_SIZE * (first + (constant ? 0u : index));
    }
    const bool constant = get(t.entry, ctrack::single_position) != 0;
    return get(t.entry, ctrack::positions) + VEC3_SIZE * (constant ? 0u : index);
}

void write_quat(u32 out, const Quat& q) {
    for (u32 i = 0; i < 4; ++i) wrf(out + 4 * i, q.v[i]);
}

Quat slerp(const Quat& q0, const Quat& q1, float f) {
    const ::Quat r = pose_slerp(::Quat{q0.v[0], q0.v[1], q0.v[2], q0.v[3]}, ::Quat{q1.v[0], q1.v[1], q1.v[2], q1.v[3]}, f,
                                entry::clip_slerp_threshold.get());
    return Quat{{r.x, r.y, r.z, r.w}};
}
}  // namespace

void anim_sample_track(u32 clip, u32 track, u32 translation_out, u32 rotation_out, float t) {
    ClipTrack tr{};
    if (!clip_track(clip, track, tr)) return;
    const float unit = entry::clip_time_unit.get();
    if (tr.keys == 1) {
        if (rotation_out != 0) write_quat(rotation_out, rotation_key(tr, clip, 0, sampler_scale()));
        if (translation_out != 0) {
            const u32 v = translation_key(tr, clip, 0);
            for (u32 i = 0; i < 3; ++i) wr32(translation_out + 4 * i, rd32(v + 4 * i));
        }
        return;
    }
    // The first key stands at time 0 and the last at the unit; their stored times are not read.
    const float step = tr.packed ? entry::clip_time_step.get() : 0.0f;
    u32 lo = 0, hi = tr.keys - 1;
    float t_lo = 0.0f, t_hi = unit;
    for (;;) {
        const u32 mid = (u32)(((u64)lo + hi) >> 1);
        if (mid == lo) break;
        const float tm = key_time(tr, clip, mid, step, unit);
        if (tm > t) {
            hi = mid;
            t_hi = tm;
        } else {
            lo = mid;
            t_lo = tm;
        }
    }
    float f = (t - t_lo) / (t_hi - t_lo);
    if (!(f >= 0.0f)) f = 0.0f;
    if (f > unit) f = unit;

    if (rotation_out != 0) {
        const PackedKeyScale scale = sampler_scale();
        const auto q_lo = rotation_key(tr, clip, lo, scale);
        const auto q_hi = rotation_key(tr, clip, hi, scale);
        write_quat(rotation_out, slerp(q_lo, q_hi, f));
    }
    if (translation_out != 0) {
        const u32 a = translation_key(tr, clip, lo), b = translation_key(tr, clip, hi);
        for (u32 i = 0; i < 3; ++i) wrf(translation_out + 4 * i, (unit - f) * rdf(a + 4 * i) + f * rdf(b + 4 * i));
    }
}

// a0 clip, a1 track, a2 translation out (x, y, z) or 0, a3 rotation out (x, y, z, w) or 0,
// f12 clip time. Only the outputs are written; a track the clip does not have writes nothing.
GUEST_REGION(anim_decode_packed_keys, 0x08829584, 0x088295A8, 0x088295E0, 0x08829630, 0x088296FC, 0x08829730, 0x08829754, 0x088297E0, 0x08829828, 0x0882985C, 0x08829880, 0x0882990C, 0x08829A08, 0x08829A18, 0x08829A44, 0x08829A54, 0x08829AC8, 0x08829CBC, 0x08829CF0, 0x08829D14, 0x08829DA4, 0x08829DD8) {
    using L = anim_decode_packed_keys_label;
    switch (const L at = GUEST_LABEL(anim_decode_packed_keys)) {
    case L::at_08829584:
        break;
    case L::at_088295A8:
    case L::at_088295E0:
    case L::at_08829630:
    case L::at_088296FC:
    case L::at_08829730:
    case L::at_08829754:
    case L::at_088297E0:
    case L::at_08829828:
    case L::at_0882985C:
    case L::at_08829880:
    case L::at_0882990C:
    case L::at_08829A08:
    case L::at_08829A18:
    case L::at_08829A44:
    case L::at_08829A54:
    case L::at_08829AC8:
    case L::at_08829CBC:
    case L::at_08829CF0:
    case L::at_08829D14:
    case L::at_08829DA4:
    case L::at_08829DD8:
        label_fatal(ctx, at);
    }
    anim_sample_track(ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.getf(12));
}
