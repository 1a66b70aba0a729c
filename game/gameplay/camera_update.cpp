// The entity camera's frame step: its view made current, the step of its mode (from the owner's
// eyes, or following from behind on the arm with a probe box swept through the world so that
// walls pull the camera in), then the zoom and the height offset eased towards their targets.
// Both modes first turn the current orientation towards the target along the shorter arc.
#include <cmath>
#include "game/engine/entries.h"
#include "game/gameplay/controllable.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/libc/entries.h"
#include "game/math/geometry.h"
#include "game/math/transform.h"
#include "game/render/render_context.h"
#include "game/replicated/base/entries.h"
#include "game/simulation/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
// The owner's velocity written into an output (three floats).
constexpr VOff VT_CTRL_VELOCITY = 368_vb;
// The word of the owner's simulation body that the probe passes over.
constexpr Field<u32, 8> body_probe_word;

// The probe box the follow camera sweeps: its kind, the ids and option words it is built with.
constexpr u32 PROBE_KIND = 0;
constexpr u32 PROBE_FIRST_ID = 4;
constexpr u32 PROBE_ID = 0x404;
constexpr u32 PROBE_TAIL = 0xFFFFFFC5u;  // -59
constexpr u32 NO_WORD = 0xFFFFFFFFu;
constexpr u32 VEC = 16;  // vectors handed to the simulation are four words
constexpr u32 DESC_SIZE = 132, RESULT_SIZE = 48, RESULT_MOTION = 0, RESULT_END = 16, SHAPE_SIZE = 80;

float frame_step() { return entry::game_delta.get(); }

float limit(float x, float lo, float hi) {
    if (x < lo) x = lo;
    if (x > hi) x = hi;
    return x;
}

void put_vec(u32 a, Vec3 v) {
    vec3_put(a, v);
    set(a, vec4::w, 0.0f);
}

// Turns the current orientation towards the target with the weight c of the current one (taken
// as 0 unless c is negative) and rebuilds the rotation matrix from the result.
void ease_orientation(CpuContext& ctx, u32 cam, float c, float threshold) {
    const u32 tq = cam + camera::TARGET, cq = cam + camera::ORIENTATION;
    float t[4], q[4];
    for (u32 i = 0; i < 4; ++i) {
        t[i] = rdf(tq + 4 * i);
        q[i] = rdf(cq + 4 * i);
    }
    const float w = c < 0.0f ? c : 0.0f;
    const float d = t[0] * q[0] + t[1] * q[1] + t[2] * q[2] + t[3] * q[3];
    const bool flip = d <= 0.0f;
    const float a = float_abs(d);
    float kt = 1.0f - w, kc = w;
    if (a < threshold) {
        const float theta = gcall_f<entry::libc_acosf>(ctx, a);
        const float s = gcall_f<entry::libc_sinf>(ctx, theta);
        kt = gcall_f<entry::libc_sinf>(ctx, (1.0f - w) * theta) / s;
        kc = gcall_f<entry::libc_sinf>(ctx, w * theta) / s;
    }
    if (flip) kc = -kc;
    float r[4], len2 = 0.0f;
    for (u32 i = 0; i < 4; ++i) {
        r[i] = kt * t[i] + kc * q[i];
        len2 += r[i] * r[i];
    }
    if (len2 != 0.0f) {
        const float len = std::sqrt(len2);
        for (float& v : r) v /= len;
    }
    for (u32 i = 0; i < 4; ++i) wrf(cq + 4 * i, r[i]);
    const float x = r[0], y = r[1], z = r[2], s = r[3];
    const float m[9] = {1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * z * s,     2 * x * z + 2 * y * s,
                        2 * x * y + 2 * z * s,     1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * x * s,
                        2 * x * z - 2 * y * s,     2 * y * z + 2 * x * s,     1 - 2 * x * x - 2 * y * y};
    for (u32 i = 0; i < 9; ++i) wrf(cam + camera::MATRIX + 4 * i, m[i]);
}

// The per-frame easing factor: `rate` times the frame's step, within [lo, hi]; 0 while game time
// stands still.
float step_factor(float rate, float lo, float hi) {
    const float dt = frame_step();
    if (dt == 0.0f) return 0.0f;
    return limit(rate * dt, lo, hi);
}

// The probe shape: the box's size and centre from the six bounds, and a uniform axis matrix.
void build_probe_shape(u32 shape) {
    const u32 b = entry::camera_probe_bounds;
    float v[6];
    for (u32 i = 0; i < 6; ++i) v[i] = rdf(b + 4 * i);
    const float scale = entry::camera_probe_scale.get(), u = entry::camera_probe_axis.get();
    put_vec(shape, Vec3{v[1] - v[0], v[3] - v[2], v[5] - v[4]} * scale);
    put_vec(shape + VEC, Vec3{v[0] + v[1], v[2] + v[3], v[4] + v[5]} * scale);
    put_vec(shape + 2 * VEC, Vec3{u, 0.0f, 0.0f});
    put_vec(shape + 3 * VEC, Vec3{0.0f, u, 0.0f});
    put_vec(shape + 4 * VEC, Vec3{0.0f, 0.0f, u});
}
}  // namespace

// a0 camera: the zoom moves towards its target by a fixed rate per second, without overshooting.
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_zoom_step) {
    const u32 cam = ctx.a0();
    const float zoom = get(cam, camera::zoom), target = get(cam, camera::zoom_target);
    if (zoom == target) return;
    const float step = entry::camera_zoom_rate.get() * frame_step();
    float z;
    if (zoom > target) {
        z = zoom - step;
        if (z < target) z = target;
    } else {
        z = zoom + step;
        if (z > target) z = target;
    }
    set(cam, camera::zoom, z);
}

// a0 camera: eye mode, the update's step where the mode word is 1. The camera sits at the
// owner's head, backed off along its viewing axis.
GUEST_ENTRY_RULE(camera_update_first_person, when camera_update 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_update_first_person) {
    const u32 cam = ctx.a0();
    if (camera_owner(ctx, cam) == 0) return;
    ease_orientation(ctx, cam, entry::camera_eye_weight.get(), entry::camera_eye_threshold.get());
    const u32 pos = cam + camera::POSITION;
    gcall<entry::camera_anchor_point>(ctx, cam, pos);
    const u32 m = cam + camera::MATRIX;
    const Mat3 r = mat3_at(m);
    const Vec3 axis{r.m[2], r.m[5], r.m[8]};

    vec3_put(pos, vec3_at(pos) - axis * entry::camera_eye_back_off.get());
}

// a0 camera, a1 start, a2 direction, a3 output, f12 full length, f13 allowed length: eases the
// follow distance towards the allowed one (shrinking and growing at their own rates) and places
// the output along the direction; the kept distance never passes the full length.
GUEST_ENTRY_RULE(camera_distance_step, call camera_sweep -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_distance_step) {
    const u32 cam = ctx.a0(), start = ctx.a1(), dir = ctx.a2(), out = ctx.a3();
    const float full = ctx.getf(12), allowed = ctx.getf(13);
    const float snap_k = entry::camera_distance_snap_factor.get(), distance = get(cam, camera::distance);
    float k = snap_k;
    if (get(cam, camera::snap) == 0) {
        const float rate = allowed > distance ? get(cam, camera::rate_out) : get(cam, camera::rate_in);
        k = step_factor(rate, entry::camera_distance_factor_min.get(), snap_k);
    }
    const float d = (snap_k - k) * distance + k * allowed;
    vec3_put(out, vec3_at(start) + vec3_at(dir) * d);
    set(cam, camera::distance, d > full ? full : d);
}

// a0 camera, a1 from, a2 to, a3 output or 0: sweeps the probe box out from the owner's vertical
// axis to `from`, then on towards `to`, and places the camera where the box could go.
GUEST_ENTRY_RULE(camera_sweep, call camera_update_third_person -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_sweep) {
    const u32 cam = ctx.a0(), from_p = ctx.a1(), to_p = ctx.a2(), out = ctx.a3();
    const u32 owner = camera_owner(ctx, cam);
    if (owner == 0) return;
    const Vec3 from = vec3_at(from_p), to = vec3_at(to_p);
    const Vec3 gap = from - to;
    if (dot3(gap, gap) < entry::camera_sweep_epsilon.get()) {
        if (out != 0) vec3_put(out, from);
        return;
    }
    const Vec3 p = vec3_at(gcall_virtual(ctx, owner, VT_CTRL_POSITION));
    GuestFrame frame(ctx, DESC_SIZE + 2 * RESULT_SIZE + SHAPE_SIZE + 4 * VEC);
    const u32 desc = frame.at(0), first = frame.at(DESC_SIZE), second = first + RESULT_SIZE;
    const u32 shape = second + RESULT_SIZE, start = shape + SHAPE_SIZE, motion = start + VEC;
    const u32 dir = motion + VEC, end = dir + VEC;
    put_vec(start, Vec3{p.x, from.y, p.z});
    put_vec(motion, Vec3{from.x - p.x, 0.0f, from.z - p.z});
    build_probe_shape(shape);
    gcall<entry::simbody_desc_init>(ctx, desc, start, motion, shape, PROBE_KIND, PROBE_FIRST_ID, 1u, 0u, 0u, 0u, 1u, 0u,
                                    NO_WORD, NO_WORD);
    gcall<entry::sim_cast_desc_set_exclusion>(ctx, desc, PROBE_ID);
    gcall<entry::sim_cast_desc_set_static_bodies>(ctx, desc, 1u);
    gcall<entry::sim_cast_desc_set_kinematic_bodies>(ctx, desc, 1u);
    gcall<entry::sim_cast_desc_set_type1_bodies>(ctx, desc, 1u);
    gcall<entry::sim_cast_desc_set_category_mask>(ctx, desc, PROBE_TAIL);
    if (const u32 body = gcall<entry::world_object_body_handle>(ctx, owner))
        gcall<entry::sim_cast_desc_set_ignored_body>(ctx, desc, get(body, body_probe_word));

    gcall<entry::simbody_create>(ctx, first, desc);
    const Vec3 p0 = vec3_at(first + RESULT_END);
    put_vec(start, p0);
    put_vec(motion, to - p0);
    gcall<entry::sim_cast_desc_set_start>(ctx, desc, start);
    gcall<entry::sim_cast_desc_set_motion>(ctx, desc, motion);
    gcall<entry::simbody_create>(ctx, second, desc);
    const Vec3 r = vec3_at(second + RESULT_MOTION);
    if (out != 0) vec3_put(out, vec3_at(second + RESULT_END));

    float allowed = std::sqrt(dot3(r, r));
    Vec3 d = r;
    if (dot3(r, r) != 0.0f) d = r * (1.0f / allowed);
    else allowed = 0.0f;
    vec3_put(dir, d);
    const float full = std::sqrt(dot3(gap, gap));
    // Without an output the step still eases the distance; it places its point in scratch.
    gcall<entry::camera_distance_step>(ctx, cam, start, dir, out != 0 ? out : end, full, allowed);
}

// a0 camera: follow mode, the update's step where the mode word is 0. The follow point slides
// out along the arm as the owner speeds up, the sweep keeps it out of walls, and the owner fades
// as the camera nears its head.
GUEST_ENTRY_RULE(camera_update_third_person, when camera_update 0)
GUEST_FUNCTION_ENTRY_UNKNOWN(camera_update_third_person) {
    const u32 cam = ctx.a0();
    const u32 owner = camera_owner(ctx, cam);
    if (owner == 0) return;
    const float one = entry::camera_one.get();
    ease_orientation(ctx, cam, one, entry::camera_follow_threshold.get());
    GuestFrame frame(ctx, 4 * VEC);
    const u32 a_p = frame.at(0), b_p = frame.at(VEC), q_p = frame.at(2 * VEC), v_p = frame.at(3 * VEC);
    gcall<entry::camera_anchor_point>(ctx, cam, a_p);
    gcall<entry::camera_arm_point>(ctx, cam, b_p);
    const Vec3 a = vec3_at(a_p), b = vec3_at(b_p);
    const Vec3 origin = vec3_at(gcall_virtual(ctx, owner, VT_CTRL_POSITION));
    const Vec3 head{origin.x, a.y, origin.z};

    Vec3 dir = b - a;
    float len = std::sqrt(dot3(dir, dir));
    if (dot3(dir, dir) != 0.0f) dir = dir * (1.0f / len);
    else len = 0.0f;

    gcall_virtual(ctx, owner, VT_CTRL_VELOCITY, v_p);
    const Vec3 v = vec3_at(v_p);
    float diff = std::sqrt(dot3(v, v)) - get(cam, camera::speed);
    if (diff < 0.0f) diff *= entry::camera_deceleration.get();
    const float ks = step_factor(2.0f, entry::camera_speed_factor_min.get(), one);
    set(cam, camera::speed, get(cam, camera::speed) + diff * ks);

    const float rest = len != 0.0f ? limit(one / len * get(cam, camera::rest_distance), 0.0f, one) : one;
    // A full speed of 0 with the owner at rest gives 0/0: that counts as no speed.
    float f = one / get(cam, camera::full_speed) * get(cam, camera::speed);
    if (std::isnan(f)) f = 0.0f;
    f = limit(f, 0.0f, one);
    const float t = rest + (one - rest) * f;
    vec3_put(q_p, a + dir * (t * len));
    gcall<entry::camera_sweep>(ctx, cam, a_p, q_p, cam + camera::POSITION);

    const Vec3 e = head - vec3_at(cam + camera::POSITION);
    const float fade_start = get(cam, camera::fade_start), fade_end = get(cam, camera::fade_end);
    float fade = one;
    if (fade_start * fade_start > dot3(e, e)) {
        const float lin = limit(one / (fade_start - fade_end) * (std::sqrt(dot3(e, e)) - fade_end), 0.0f, one);
        fade = lin * lin;
    }
    set(owner, controllable::camera_link, OBJECT_ID_NONE);
    set(owner, controllable::fade, fade);
}

// a0 camera: the frame step, run once per frame when the owner is first asked for its view.
GUEST_FUNCTION(camera_update, 0x089D67E8) {
    const u32 cam = ctx.a0();
    render_view_select(get(cam, camera::view));
    const u32 mode = get(cam, camera::mode);
    if (mode == camera::MODE_FOLLOW) gcall<entry::camera_update_third_person>(ctx, cam);
    else if (mode == camera::MODE_EYES) gcall<entry::camera_update_first_person>(ctx, cam);
    gcall<entry::camera_zoom_step>(ctx, cam);
    const float height = get(cam, camera::height), target = get(cam, camera::height_target);
    if (height != target) {
        const float snap_k = entry::camera_height_snap_factor.get();
        float k = get(cam, camera::snap) != 0 ? snap_k : limit(2.0f * frame_step(), entry::camera_height_factor_min.get(), snap_k);
        if (frame_step() == 0.0f) k = 0.0f;
        set(cam, camera::height, height + (target - height) * k);
    }
    set(cam, camera::snap, 0);
}
