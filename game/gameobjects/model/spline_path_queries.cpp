// The spline path's questions: position at a distance or a time, direction of travel, the
// rotation interpolated from the points' rotations, the follower's orientation (from the point
// rotations, the direction of travel, or the direction with the points' bank), and the blend
// toward the following path past the end.
#include <numbers>
#include "game/animation/skeletal/entries.h"
#include "game/math/quat_blend.h"
#include "game/math/transform.h"
#include "game/models/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/spline_path_impl.h"
#include "game/sequence_objects/entries.h"

namespace sp = spline_path;

namespace {
struct Angles {
    float pitch, yaw, roll;
};

float m3(const Mat3& m, u32 r, u32 c) { return m.m[3 * r + c]; }

Angles angles_of(const Mat3& m) {
    const float s = m3(m, 1, 2);
    if (s >= 1.0f) return Angles{-std::numbers::pi_v<float> / 2.0f, 0.0f, std::atan2(m3(m, 2, 0), m3(m, 0, 0))};
    if (s <= -1.0f) return Angles{std::numbers::pi_v<float> / 2.0f, 0.0f, std::atan2(m3(m, 0, 1), m3(m, 2, 1))};
    return Angles{std::asin(-s), std::atan2(m3(m, 0, 2), m3(m, 2, 2)), std::atan2(m3(m, 1, 0), m3(m, 1, 1))};
}

// Yaw about y, then pitch about x, then roll about z.
Mat3 matrix_of(Angles a) {
    const float sp_ = std::sin(a.pitch), cp = std::cos(a.pitch), sy = std::sin(a.yaw), cy = std::cos(a.yaw);
    const float sr = std::sin(a.roll), cr = std::cos(a.roll);
    return Mat3{{cy * cr + sy * sp_ * sr, sy * sp_ * cr - cy * sr, cp * sy, cp * sr, cp * cr, -sp_,
                 cy * sp_ * sr - sy * cr, sy * sr + cy * sp_ * cr, cp * cy}};
}

Quat rotation_at(const SplineView& v, i32 i) { return quat_at(get(v.path, sp::rotations) + 16u * (u32)i); }

Vec3 pos_at_distance(const SplineView& v, float d) {
    if (v.empty()) return Vec3{0.0f, 0.0f, 0.0f};
    if (v.count == 1) return vec3_at(v.pts);
    const SplineSpot at = spline_locate_distance(v, d);
    return spline_segment_point(v, at.seg, at.t);
}

Vec3 dir_at_distance(const SplineView& v, float d) {
    if (v.empty()) return Vec3{0.0f, 0.0f, 0.0f};
    if (v.count == 1) {
        const Mat3 m = mat3_of_quat(rotation_at(v, 0));
        return Vec3{m.m[2], m.m[5], m.m[8]};
    }
    const float e = entry::spline_dir_half_width.get();
    const Vec3 dv = pos_at_distance(v, d + e) - pos_at_distance(v, d - e);
    float len = 0.0f;
    return vec3_unit_or_zero(dv, len, UnitScale::divide);
}

Mat3 key_rotation(CpuContext& ctx, const SplineView& v, float t) {
    if (v.empty()) return mat3_of_quat(Quat{0.0f, 0.0f, 0.0f, 1.0f});
    if (v.count == 1) return mat3_of_quat(rotation_at(v, 0));
    const SplineSpot at = spline_locate_time(ctx, v, t, 0u);
    return mat3_of_quat(quat_slerp_short(rotation_at(v, at.seg), rotation_at(v, at.seg + 1), at.t, entry::spline_slerp_limit.get()));
}

Mat3 orientation(CpuContext& ctx, const SplineView& v, float t) {
    const bool keyed = (v.flags & sp::KEY_ORIENTATION) != 0, banked = (v.flags & sp::TRAVEL_HEADING) != 0;
    float roll = 0.0f;
    if (keyed || banked) {
        const Mat3 m = key_rotation(ctx, v, t);
        if (keyed) return m;
        roll = angles_of(m).roll;
    }
    Vec3 d = dir_at_distance(v, spline_distance_at_time(ctx, v, t));
    if ((v.flags & sp::KEEP_VERTICAL) == 0) {
        d.y = 0.0f;
        if (d.x == 0.0f && d.z == 0.0f) d.x = entry::spline_flat_dir_x.get();
        float len = 0.0f;
        d = vec3_unit_or_zero(d, len, UnitScale::divide);
    }
    GuestFrame frame(ctx, 48);
    vec3_put(frame.at(36), d);
    gcall<entry::basis_from_direction>(ctx, frame.at(0), frame.at(36));
    const Mat3 b = mat3_at(frame.at(0));
    if (!banked) return b;
    Angles a = angles_of(b);
    a.roll = roll;
    return matrix_of(a);
}

// The blend fraction toward `next` at time t past this path's end, or a negative value when
// there is none.
float next_fraction(CpuContext& ctx, const SplineView& v, u32 next, float t, float limit) {
    if ((v.flags & sp::CONTINUE_TO_NEXT) == 0 || next == 0 || v.empty()) return -1.0f;
    const float end = gcall_f<entry::float_track_end_get>(ctx, v.path);
    const float ns = gcall_f<entry::spline_path_start_time>(ctx, next);
    if (!(end < t && end < ns)) return -1.0f;
    return std::min((t - end) / (ns - end), limit);
}

Quat quat_of(CpuContext& ctx, const Mat3& m) {
    GuestFrame frame(ctx, 52);
    mat3_put(frame.at(0), m);
    gcall<entry::quat_from_matrix>(ctx, frame.at(36), frame.at(0));
    return quat_at(frame.at(36));
}
}  // namespace

// a0 path, a1 output vec3, f12 distance.
GUEST_REGION(spline_path_pos_at_distance, 0x08865640, 0x08865688) {
    switch (const spline_path_pos_at_distance_label at = GUEST_LABEL(spline_path_pos_at_distance)) {
    case spline_path_pos_at_distance_label::at_08865640:
        vec3_put(ctx.a1(), pos_at_distance(spline_view(ctx.a0()), ctx.getf(12)));
        break;
    case spline_path_pos_at_distance_label::at_08865688:
        label_fatal(ctx, at);
    }
}

// a0 path, a1 output vec3, a2 next path or 0, f12 time. Past the end, a path that continues
// moves toward the next path's start.
GUEST_REGION(spline_path_pos_at_time, 0x088656BC, 0x08865728, 0x08865738) {
    using L = spline_path_pos_at_time_label;
    switch (const L at = GUEST_LABEL(spline_path_pos_at_time)) {
    case L::at_088656BC: {
        const u32 out = ctx.a1(), next = ctx.a2();
        const float t = ctx.getf(12);
        const SplineView v = spline_view(ctx.a0());
        Vec3 p{0.0f, 0.0f, 0.0f};
        if (v.count == 1) {
            p = vec3_at(v.pts);
        } else if (!v.empty()) {
            const SplineSpot s = spline_locate_time(ctx, v, spline_wrap_time(ctx, v, t), 0u);
            p = spline_segment_point(v, s.seg, s.t);
        }
        const float f = next_fraction(ctx, v, next, t, entry::spline_next_blend_limit.get());
        if (f >= 0.0f) {
            GuestFrame frame(ctx, 12);
            gcall_virtual(ctx, next, spline_path_slot::pos_at_time, frame.at(0), 0u,
                          gcall_f<entry::spline_path_start_time>(ctx, next));
            p = p + (vec3_at(frame.at(0)) - p) * f;
        }
        vec3_put(out, p);
        break;
    }
    case L::at_08865728:
    case L::at_08865738:
        label_fatal(ctx, at);
    }
}

// a0 path, a1 output vec3, f12 distance: the unit direction of travel there (zero where the
// path does not move).
GUEST_REGION(spline_path_dir_at_distance, 0x0886585C, 0x08865990) {
    switch (const spline_path_dir_at_distance_label at = GUEST_LABEL(spline_path_dir_at_distance)) {
    case spline_path_dir_at_distance_label::at_0886585C:
        vec3_put(ctx.a1(), dir_at_distance(spline_view(ctx.a0()), ctx.getf(12)));
        break;
    case spline_path_dir_at_distance_label::at_08865990:
        label_fatal(ctx, at);
    }
}

// a0 path, a1 output matrix, f12 time.
GUEST_REGION(spline_path_key_rotation, 0x08865A44, 0x08865BD4) {
    switch (const spline_path_key_rotation_label at = GUEST_LABEL(spline_path_key_rotation)) {
    case spline_path_key_rotation_label::at_08865A44: {
        // The arguments are taken before the time search, a guest call that may change them.
        const u32 path = ctx.a0(), out = ctx.a1();
        const float t = ctx.getf(12);
        const Mat3 m = key_rotation(ctx, spline_view(path), t);
        mat3_put(out, m);
        break;
    }
    case spline_path_key_rotation_label::at_08865BD4:
        label_fatal(ctx, at);
    }
}

// a0 path, a1 output matrix, f12 time. The second entry's register contents are not known.
GUEST_REGION(spline_path_orientation, 0x08865C68, 0x08865CA4, 0x08865DE0) {
    using L = spline_path_orientation_label;
    switch (const L at = GUEST_LABEL(spline_path_orientation)) {
    case L::at_08865C68: {
        const u32 out = ctx.a1();
        mat3_put(out, orientation(ctx, spline_view(ctx.a0()), ctx.getf(12)));
        break;
    }
    case L::at_08865CA4:
    case L::at_08865DE0:
        label_fatal(ctx, at);
    }
}

// a0 path, a1 output matrix, a2 next path or 0, f12 time: the orientation, turned toward the
// next path's start orientation past the end.
GUEST_REGION(spline_path_orientation_blend, 0x0886654C, 0x08866590) {
    switch (const spline_path_orientation_blend_label at = GUEST_LABEL(spline_path_orientation_blend)) {
    case spline_path_orientation_blend_label::at_0886654C: {
        const u32 out = ctx.a1(), next = ctx.a2();
        const float t = ctx.getf(12);
        const SplineView v = spline_view(ctx.a0());
        Mat3 m = orientation(ctx, v, t);
        const float f = next_fraction(ctx, v, next, t, entry::spline_orient_blend_limit.get());
        if (f >= 0.0f) {
            const float start = gcall_f<entry::spline_path_start_time>(ctx, next);
            const Mat3 n = orientation(ctx, spline_view(next), start);
            // This path's rotation, then the next one's.
            const Quat qa = quat_of(ctx, m);
            const Quat qb = quat_of(ctx, n);
            m = mat3_of_quat(quat_slerp_short(qa, qb, f, entry::spline_orient_slerp_limit.get()));
        }
        mat3_put(out, m);
        break;
    }
    case spline_path_orientation_blend_label::at_08866590:
        label_fatal(ctx, at);
    }
}
