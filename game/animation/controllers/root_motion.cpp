// Root motion of a clip: the extra track past the skeleton's tracks records how the model moves
// as a whole. These readers give its transform at a clip time, its linear and angular velocity
// between the two keys around a time, and the ratio that fits a clip made for one skeleton onto
// the model's. Mirrored and reversed play change signs here, so blending needs no cases.
#include <cmath>
#include "game/animation/controllers/anim_clip.h"
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/libc/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"

namespace {
constexpr u32 TRACK_LOOPING = 0x10000;
// Far more keys than any clip's root track holds; a corrupt count ends here.
constexpr u32 KEY_SCAN_LIMIT = 1u << 24;

float motion_time(CpuContext& ctx, u32 track) {
    const float period = entry::motion_time_period.get();
    float p = get(track, atrack::phase_now);
    if ((get(track, aitem::flags) & TRACK_LOOPING) != 0) {
        float r = gcall_f<entry::libc_fmodf>(ctx, p, period);
        if (r < 0.0f) r += period;
        return r;
    }
    if (!(p >= 0.0f)) p = 0.0f;
    if (!(period >= p)) p = period;
    return p;
}

float length_ratio(u32 c, u32 def) {
    const float fallback = entry::bone_ratio_default.get();
    const u32 refs = get(c, aclip::track_values);
    if (def == 0 || refs == 0) return fallback;
    // The index comes from the clip file: it must name both a reference length (one per clip
    // track) and a bone of the skeleton before either is read.
    const i32 b = (i32)get(c, aclip::track_value_flag);
    if (b < 0 || b >= get(c, aclip::track_count) || b >= get(def, skeldef::bone_count)) return fallback;
    const float len = rdf(refs + 4 * (u32)b);
    if (!(len > entry::bone_ratio_min_length.get())) return fallback;
    const Vec3 t = vec3_at(get(def, skeldef::bones) + BONE_RECORD_SIZE * (u32)b);
    return std::sqrt(float_abs(dot3(t, t))) / len;
}

// The clip's root track, when the clip has one with keys.
bool root_track(u32 c, ClipTrack& tr) {
    if (get(c, aclip::extra_track) == 0) return false;
    const i32 n = get(c, aclip::track_count);
    return n >= 0 && clip_track(c, (u32)n, tr);
}

float key_time(u32 c, const ClipTrack& tr, u32 index, float step, float unit) {
    if (tr.packed) return packed_key_time(rd16(get(c, aclip::key_times) + 2 * (get(tr.entry, packed_track::first_key) + index)), step, unit);
    return get(get(tr.entry, ctrack::keys) + clip_key::size * index, clip_key::time);
}

// The two keys around `time`, found by walking forward from the first, with their times.
struct KeyPair {
    u32 lo;
    float t_lo, t_hi;
};
KeyPair bracket(u32 c, const ClipTrack& tr, float time, float step, float unit) {
    KeyPair k{0, key_time(c, tr, 0, step, unit), key_time(c, tr, 1, step, unit)};
    LoopBound bound("root motion keys", KEY_SCAN_LIMIT);
    while (k.t_hi <= time && k.lo + 2 < tr.keys) {
        bound.step();
        k.t_lo = k.t_hi;
        ++k.lo;
        k.t_hi = key_time(c, tr, k.lo + 1, step, unit);
    }
    return k;
}

Vec3 translation_key(u32 c, const ClipTrack& tr, u32 index) {
    if (tr.packed) {
        const bool constant = get(tr.entry, packed_track::position_mode) == 1;
        return vec3_at(get(c, aclip::positions) + VEC3_SIZE * (get(tr.entry, packed_track::first_position) + (constant ? 0u : index)));
    }
    const bool constant = get(tr.entry, ctrack::single_position) != 0;
    return vec3_at(get(tr.entry, ctrack::positions) + VEC3_SIZE * (constant ? 0u : index));
}

Quat rotation_key(u32 c, const ClipTrack& tr, u32 index, float unit) {
    if (tr.packed) {
        const PackedKeyScale sc{entry::clip_key_scale_c.get(), entry::clip_key_offset_c.get(), unit};
        float q[4];
        packed_rotation_decode(rd32(get(c, aclip::key_words) + 4 * (get(tr.entry, packed_track::first_key) + index)), sc, q);
        return Quat{q[0], q[1], q[2], q[3]};
    }
    return quat_at(get(tr.entry, ctrack::keys) + clip_key::size * index);
}

float clamp_time(float t, float unit) {
    if (t < 0.0f) t = 0.0f;
    if (t > unit) t = unit;
    return t;
}

u32 root_velocity(u32 c, u32 def, u32 out, bool mirror, bool reverse, float time, float d) {
    ClipTrack tr{};
    if (get(c, aclip::extra_track) == 0 || out == 0 || d == 0.0f || !root_track(c, tr)) return 0;
    const float unit = entry::root_velocity_unit.get();
    time = clamp_time(time, unit);
    Vec3 v{0.0f, 0.0f, 0.0f};
    if (tr.keys > 1) {
        const KeyPair k = bracket(c, tr, time, entry::root_velocity_step.get(), unit);
        // Two keys at one time make the span 0 and the velocity infinite (or not a number), as
        // the game's own reader gives it; nothing here stands in for that.
        const float span = (k.t_hi - k.t_lo) * d;
        v = (translation_key(c, tr, k.lo + 1) - translation_key(c, tr, k.lo)) * (unit / span);
        if (def != 0) v = v * length_ratio(c, def);
        if (reverse) v = Vec3{-v.x, -v.y, -v.z};
        if (mirror) v.x = -v.x;
    }
    vec3_put(out, v);
    return 1;
}

u32 root_angular_velocity(CpuContext& ctx, u32 c, u32 axis, u32 rate, bool mirror, bool reverse, float time, float d) {
    ClipTrack tr{};
    if (get(c, aclip::extra_track) == 0 || axis == 0 || rate == 0 || d == 0.0f || !root_track(c, tr)) return 0;
    const float unit = entry::clip_key_unit_c.get();
    time = clamp_time(time, unit);
    if (tr.keys == 1) {
        vec3_put(axis, Vec3{0.0f, unit, 0.0f});
        wrf(rate, 0.0f);
        return 1;
    }
    const KeyPair k = bracket(c, tr, time, entry::root_angular_step.get(), unit);
    const Quat q_lo = rotation_key(c, tr, k.lo, unit);
    const Quat q_hi = rotation_key(c, tr, k.lo + 1, unit);
    const Quat turn = quat_mul(quat_conjugate(q_lo), q_hi);
    GuestFrame frame(ctx, 16);
    quat_put(frame.at(0), turn);
    const float a = gcall_f<entry::quat_to_axis_angle>(ctx, frame.at(0), axis);
    // As for the linear velocity, two keys at one time give an unbounded rate.
    float r = a / ((k.t_hi - k.t_lo) * d);
    if (reverse) r = -r;
    if (mirror) {
        set(axis, vec3f::y, -get(axis, vec3f::y));
        set(axis, vec3f::z, -get(axis, vec3f::z));
    }
    wrf(rate, r);
    return 1;
}
}  // namespace

// a0 = track: f0 = the clip time the velocity readers use (wrapped into one period for a looping
// track, held inside [0, period] otherwise).
GUEST_FUNCTION(anim_track_motion_time, 0x08825F30) { ctx.setf(0, motion_time(ctx, ctx.a0())); }

// a0 = clip, a1 = model definition or 0, a2 = position out or 0, a3 = rotation out or 0,
// t0 = mirror byte, f12 = clip time. v0 = 1 with the root transform written, 0 for a clip
// without a root track.
GUEST_FUNCTION(clip_sample_root_transform, 0x08829E94) {
    const u32 c = ctx.a0(), def = ctx.a1(), pos = ctx.a2(), rot = ctx.a3();
    const bool mirror = (u8)ctx.t0() != 0;
    const float time = ctx.getf(12);
    if (get(c, aclip::extra_track) == 0) {
        ctx.v0() = 0;
        return;
    }
    gcall<entry::anim_decode_packed_keys>(ctx, c, (u32)get(c, aclip::track_count), pos, rot, time);
    if (pos != 0 && def != 0) vec3_put(pos, vec3_at(pos) * length_ratio(c, def));
    if (mirror) {
        if (pos != 0) set(pos, vec3f::x, -get(pos, vec3f::x));
        if (rot != 0) {
            set(rot, vec4::y, -get(rot, vec4::y));
            set(rot, vec4::z, -get(rot, vec4::z));
        }
    }
    ctx.v0() = 1;
}

// a0 = clip, a1 = model definition or 0, a2 = velocity out, a3 = mirror byte, t0 = reverse byte,
// f12 = clip time, f13 = duration. v0 = 1 with the root's linear velocity written, else 0.
GUEST_FUNCTION(clip_root_velocity, 0x08829F84) {
    ctx.v0() = root_velocity(ctx.a0(), ctx.a1(), ctx.a2(), (u8)ctx.a3() != 0, (u8)ctx.t0() != 0, ctx.getf(12), ctx.getf(13));
}

// a0 = clip, a1 = axis out, a2 = rate out, a3 = mirror byte, t0 = reverse byte, f12 = clip time,
// f13 = duration. v0 = 1 with the root's turn axis and rate written, else 0.
GUEST_FUNCTION(clip_root_angular_velocity, 0x0882A394) {
    ctx.v0() = root_angular_velocity(ctx, ctx.a0(), ctx.a1(), ctx.a2(), (u8)ctx.a3() != 0, (u8)ctx.t0() != 0, ctx.getf(12), ctx.getf(13));
}

// a0 = clip, a1 = model definition or 0: f0 = the clip's reference bone length on the model's
// skeleton over its length in the clip, or the image's default ratio.
GUEST_FUNCTION(bone_length_ratio, 0x08828C64) { ctx.setf(0, length_ratio(ctx.a0(), ctx.a1())); }
