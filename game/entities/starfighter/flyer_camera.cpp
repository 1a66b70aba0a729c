// The starfighter's camera: where the eye sits and how it is turned. Behind the craft it chases a
// pivot ahead of it, lagging the steering, backing off with speed and banking with the yaw rate,
// and a ray from near the craft pulls it in where scenery is in the way; a pose captured from
// another view is blended into that chase; while a component drives the craft the eye stays at
// the last chase point and turns toward it.
#include <cmath>
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/rotation.h"
#include "game/models/entries.h"

using namespace vehicle;

namespace {
// The craft's camera tunables and state.
constexpr Field<float, 572> pivot_ahead;
constexpr Field<float, 576> pitch_lag_decay;
constexpr Field<float, 580> yaw_lag_decay;
constexpr Field<float, 584> pitch_lag_gain;
constexpr Field<float, 588> yaw_lag_gain;
constexpr Field<float, 592> pitch_lag_low;  // the lag stays at or above minus this
constexpr Field<float, 596> pitch_lag_high;
constexpr Field<float, 600> yaw_lag_limit;
constexpr Field<float, 604> ray_set_back;
constexpr Field<float, 608> eye_distance;
constexpr Field<float, 612> ray_drop;
constexpr Field<float, 616> eye_height;
constexpr Field<float, 624> hit_clearance;
constexpr Field<float, 628> pull_out_rate;
constexpr Field<float, 632> speed_distance;
constexpr Field<float, 636> lock_rate;
constexpr Field<float, 848> pitch_lag;
constexpr Field<float, 852> yaw_lag;
constexpr Field<float, 988> lock_blend;
constexpr Field<float, 1052> blend_t;
constexpr u32 MODE_DRIFT = 4;           // component mode word: the look-at point drifts
constexpr u32 RAY_EXCLUDE = 0x4C04;     // surfaces the pull-in ray passes through
constexpr VOff alt_speed = 660_vb;      // () -> true: the eye distance takes +1092

bool is_zero(float v) { return v == 0.0f; }

// A lag that decays toward 0 and stops there instead of crossing it.
float decay(float lag, float rate, float dt) {
    const float next = lag - rate * (dt * lag);
    if (next == 0.0f || (next > 0.0f) != (lag > 0.0f)) return 0.0f;
    return next;
}

float min_f(float a, float b) { return a > b ? b : a; }
float max_f(float a, float b) { return a < b ? b : a; }

// q brought within half a period of the saved angle p, one period at most.
Vec3 unwrap(Vec3 q, Vec3 p) {
    const float half = entry::flyer_cam_half_period.get(), full = entry::flyer_cam_period.get();
    float* qs[3] = {&q.x, &q.y, &q.z};
    const float ps[3] = {p.x, p.y, p.z};
    for (u32 i = 0; i < 3; ++i) {
        if (*qs[i] > ps[i] + half) *qs[i] = *qs[i] - full;
        if (ps[i] - half > *qs[i]) *qs[i] = *qs[i] + full;
    }
    return q;
}

Vec3 mix(Vec3 a, Vec3 b, float t, float one) { return a * (one - t) + b * t; }

Mat3 turn_toward(Vec3 saved, Vec3 target, float t, float one) {
    return matrix_from_euler(saved.x * (one - t) + target.x * t, saved.y * (one - t) + target.y * t,
                             saved.z * (one - t) + target.z * t);
}

struct Pose {
    Vec3 eye;
    Mat3 turn;
};

// The pull-in factor from the ray between the ray origin q and the wanted eye w: how much of the
// way the eye may go before a hit, less the clearance.
void pull_in(CpuContext& ctx, u32 self, Vec3 q, Vec3 w) {
    const float one = entry::flyer_cam_one.get();
    const Vec3 d = w - q;
    const float d2 = dot3(d, d);
    if (!(d2 > 0.0f)) return;  // no length: no ray, and the factor stays
    const float n = std::sqrt(std::fabs(d2));
    const float inv = one / n;
    float k = one;
    {
        GuestFrame frame(ctx, query::size + 24);
        const u32 rec = frame.at(0), start = frame.at(query::size), dir = start + 12;
        vec3_put(start, q);
        vec3_put(dir, d * inv);
        gcall<entry::query_init_c>(ctx, rec, start, dir, id_of(self), 0u, RAY_EXCLUDE, n);
        const u32 r = gcall<entry::raycast_world>(ctx, rec);
        if (get(r, qresult::world_hit) != 0)
            k = min_f(max_f(get(r, qresult::distance) * inv - inv * get(self, hit_clearance), 0.0f), one);
    }
    float g = entry::flyer_cam_pull_in.get();
    if (g > k) {
        g = k;
    } else if (k > g) {
        g = min_f(g + get(self, pull_out_rate) * entry::game_delta.get(), k);
        g = min_f(g, one);
    }
    entry::flyer_cam_pull_in.set(g);
}

Pose chase(CpuContext& ctx, u32 self) {
    const float one = entry::flyer_cam_one.get(), dt = entry::game_delta.get();
    const Vec3 p = vec3_at(gcall_virtual(ctx, self, controllable::vslot::position));
    const Mat3 m = mat3_at(self + orientation);
    const float ahead = get(self, pivot_ahead);
    const Vec3 pivot = p + mat3_apply(m, Vec3{0.0f, 0.0f, ahead});

    float b = get(self, lock_blend);
    const bool locking = get(self, byte732) != 0 && gcall_virtual(ctx, self, controllable::vslot::target_id) != OBJECT_ID_NONE;
    b = locking ? min_f(b + get(self, lock_rate) * dt, one) : max_f(b - get(self, lock_rate) * dt, 0.0f);
    set(self, lock_blend, b);

    if (is_zero(get(self, steer_pitch))) set(self, pitch_lag, decay(get(self, pitch_lag), get(self, pitch_lag_decay), dt));
    if (is_zero(get(self, steer_yaw))) set(self, yaw_lag, decay(get(self, yaw_lag), get(self, yaw_lag_decay), dt));
    const float gain = entry::flyer_cam_lag_gain.get();
    float lp = get(self, pitch_lag) - get(self, assist_pitch) * get(self, pitch_lag_gain) * gain;
    float ly = get(self, yaw_lag) - get(self, yaw_lag_gain) * get(self, assist_yaw) * gain;
    lp = max_f(min_f(lp, get(self, pitch_lag_high)), -get(self, pitch_lag_low));
    ly = max_f(min_f(ly, get(self, yaw_lag_limit)), -get(self, yaw_lag_limit));
    set(self, pitch_lag, lp);
    set(self, yaw_lag, ly);

    const float assist = get(self, assist_yaw);
    const float class_scale = gcall_f<entry::vehicle_class_float_scaled>(ctx, self);
    const float bank = min_f(max_f(assist * class_scale * entry::flyer_cam_bank_gain.get(), entry::flyer_cam_bank_low.get()),
                             entry::flyer_cam_bank_high.get());
    const Mat3 r = matrix_from_euler((one - b) * lp, (one - b) * ly, bank);

    const bool local = (get(self, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0;
    const float v = (!local || gcall_virtual(ctx, self, alt_speed) != 0) ? get(self, speed)
                                                                         : rdf(self + local_velocity + 8);
    const float s = (one - b) * (get(self, speed_distance) * v) + get(self, eye_distance) * get(self, flyer::ramp);

    const Vec3 w = pivot + mat3_apply(m, mat3_apply(r, Vec3{0.0f, get(self, eye_height), -ahead - s}));
    const Vec3 q = pivot + mat3_apply(m, mat3_apply(r, Vec3{0.0f, -get(self, ray_drop), -ahead - get(self, ray_set_back)}));
    pull_in(ctx, self, q, w);
    const float g = entry::flyer_cam_pull_in.get();
    return Pose{w * g + q * (one - g), mat3_mul(m, r)};
}

void save_view(u32 self, const Pose& pose) {
    vec3_put(self + vector1028, pose.eye);
    vec3_put(self + view_pitch.offset, euler_from_matrix(pose.turn));
}

void camera_pose(CpuContext& ctx, u32 self, u32 eye_out, u32 turn_out) {
    const float one = entry::flyer_cam_one.get(), dt = entry::game_delta.get();
    const bool driven = gcall<entry::part64_active>(ctx, self) != 0;
    const bool saved = get(self, byte1057) != 0, blending = get(self, view_captured) != 0;
    const Vec3 saved_angles = vec3_at(self + view_pitch.offset);
    const float t = get(self, blend_t);

    if (driven && saved && !blending) {
        if (get(self, word992) == MODE_DRIFT)
            vec3_put(self + vector1028, vec3_at(self + vector1028) + vec3_at(self + vector1016) * dt);
        const Vec3 eye = vec3_at(self + vector1028);
        vec3_put(eye_out, eye);
        const Vec3 p = vec3_at(gcall_virtual(ctx, self, controllable::vslot::position));
        Mat3 basis;
        {
            GuestFrame frame(ctx, 48);
            const u32 out = frame.at(0), dir = frame.at(36);
            vec3_put(dir, p - eye);
            gcall<entry::basis_from_direction>(ctx, out, dir);
            basis = mat3_at(out);
        }
        const Vec3 q = unwrap(euler_from_matrix(basis), saved_angles);
        mat3_put(turn_out, turn_toward(saved_angles, q, t, one));
        set(self, blend_t, min_f(t + dt, entry::flyer_cam_look_top.get()));
        return;
    }

    Pose pose = chase(ctx, self);
    if (!(blending && saved)) {
        vec3_put(eye_out, pose.eye);
        mat3_put(turn_out, pose.turn);
        save_view(self, pose);
        vec3_put(self + vector1016, mat3_apply(mat3_at(self + orientation), vec3_at(self + local_velocity)));
        set(self, byte1057, u8{1});
        set(self, blend_t, 0.0f);
        return;
    }
    pose.eye = mix(vec3_at(self + vector1028), pose.eye, t, one);
    vec3_put(eye_out, pose.eye);
    const Vec3 q = unwrap(euler_from_matrix(pose.turn), saved_angles);
    pose.turn = turn_toward(saved_angles, q, t, one);
    mat3_put(turn_out, pose.turn);
    float next = t + dt;
    if (next > one) {
        next = one;
        if (gcall<entry::part64_active>(ctx, self) == 0) set(self, view_captured, u8{0});
    }
    set(self, blend_t, next);
    save_view(self, pose);
}
}  // namespace

// a0 starfighter, a1 eye position out (three floats), a2 eye orientation out (nine floats by
// rows). The later labels are steps inside the three modes, where the craft and the working
// vectors sit in registers nothing names; only the return can be taken.
GUEST_REGION(flyer_camera_pose, 0x08A48298, 0x08A48378, 0x08A48954, 0x08A48958, 0x08A48B28, 0x08A48B6C, 0x08A48BC0, 0x08A48DA4, 0x08A49180, 0x08A4989C) {
    using L = flyer_camera_pose_label;
    switch (const L at = GUEST_LABEL(flyer_camera_pose)) {
    case L::at_08A48298:
        camera_pose(ctx, ctx.a0(), ctx.a1(), ctx.a2());
        break;
    case L::at_08A48954:
    case L::at_08A48958:  // the return: the pose is written
        break;
    case L::at_08A48378:
    case L::at_08A48B28:
    case L::at_08A48B6C:
    case L::at_08A48BC0:
    case L::at_08A48DA4:
    case L::at_08A49180:
    case L::at_08A4989C:
        label_fatal(ctx, at);
    }
}
