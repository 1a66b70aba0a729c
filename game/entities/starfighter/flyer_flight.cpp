// The starfighter's own flight steps: the speed model (drift damping, drag, thrust, an optional
// speed hold on the tracked object and the speed limits), the roll with its automatic levelling,
// the yaw and pitch turns, and the easing of the simulation body toward a held height and a level
// attitude while the craft is locked.
//
// Turns are handed to the craft's rotation method as a small matrix; the levelling rewrites the
// orientation from its angles. Every rate here is scaled by the frame time once per call, and a
// value that decays toward zero stops there.
#include <algorithm>
#include <cmath>
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/math/rotation.h"
#include "game/players/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/simulation/entries.h"

namespace {
// The speed model's per-craft tunables.
constexpr Field<float, 504> drift_rate;
constexpr Field<float, 512> drag_rate;
constexpr Field<float, 516> cruise_throttle_cap;
constexpr Field<float, 520> thrust_gain;
constexpr Field<float, 528> boost_gain;
constexpr Field<u8, 724> hold_on;
constexpr Field<float, 728> hold_speed;
constexpr Field<float, 768> thrust_out;
// The roll's tunables and state.
constexpr Field<float, 488> roll_decay;
constexpr Field<float, 492> roll_accel;
constexpr Field<float, 496> roll_rate_max;
constexpr Field<float, 500> level_rate;
constexpr Field<float, 764> roll_rate;
constexpr Field<float, 772> roll_angle;

constexpr VOff may_roll = 256_vb;      // () -> non-zero while the roll angle may build up
constexpr VOff tracked_id = 348_vb;    // () -> id of the tracked object, 999 for none
constexpr VOff apply_turn = 688_vb;    // (nine floats by rows)
constexpr VOff top_speed = 644_vb;     // () -> f0
constexpr VOff least_speed = 648_vb;   // () -> f0
constexpr u32 NO_OBJECT = 999;
constexpr u32 BOOSTING = 0x4;          // +1164: own gain, no cruise limit
constexpr u32 LEVELLING = 0x80;        // +1164
constexpr u32 NO_ROLL_QUERY = 0x1;     // +1172

using vehicle::local_velocity;
using vehicle::orientation;

float dt() { return entry::game_delta.get(); }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 scaled(Vec3 v, float k, float t) { return {(k * v.x) * t, (k * v.y) * t, (k * v.z) * t}; }

// The tracked object's speed hold: a throttle that drives the speed toward +728, or none when
// nothing is tracked.
bool hold_throttle(CpuContext& ctx, u32 self, Vec3 v, float& thr) {
    if (gcall_virtual(ctx, self, tracked_id) == NO_OBJECT) return false;
    const u32 id = gcall_virtual(ctx, self, tracked_id);
    if (gcall<entry::id_table_find_vbase>(ctx, u32{entry::flyer_table}, id, 1u) == 0) return false;
    const float s = std::sqrt(float_abs(dot(v, v)));
    const float target = get(self, hold_speed);
    const float mag = std::min(entry::flyer_hold_limit.get(), entry::flyer_hold_gain.get() * float_abs(target - s));
    thr = target > s ? mag : -mag;
    return true;
}

void fly(CpuContext& ctx, u32 self) {
    const float t = dt();
    Vec3 v = vec3_at(self + local_velocity);
    Vec3 d = scaled(v, get(self, drift_rate), t);
    if (dot(d, d) > dot(v, v)) d = v;
    if (d.z > 0.0f) d.z = 0.0f;  // forward motion is left to the drag below
    v = {v.x - d.x, v.y - d.y, v.z - d.z};
    vec3_put(self + local_velocity, v);

    float thr = get(self, vehicle::axis_blend);
    if (get(self, hold_on) != 0) hold_throttle(ctx, self, v, thr);

    const bool boosting = (get(self, vehicle::flags) & BOOSTING) != 0;
    const float cruise = gcall_virtual_f(ctx, self, flyer::vslot::cruise_limit);
    bool above = false, below = false;
    if (!boosting) {
        if (cruise < v.z) {
            thr = std::min(thr, get(self, cruise_throttle_cap));
            above = true;
        } else if (cruise >= v.z) {
            below = true;
        }
    }

    const Vec3 e = scaled(v, get(self, drag_rate), t);
    const float thrust = ((boosting ? get(self, boost_gain) : get(self, thrust_gain)) * thr) * t;
    set(self, thrust_out, thrust);
    Vec3 n{v.x - e.x, v.y - e.y, v.z - e.z + thrust};
    if (n.z == 0.0f) n.z = std::max(gcall_virtual_f(ctx, self, least_speed), 0.0f);
    const float top = std::min(gcall_virtual_f(ctx, self, top_speed), entry::flyer_speed_cap.get());
    n.z = std::min(n.z, top);
    n.z = std::max(n.z, gcall_virtual_f(ctx, self, least_speed));
    if (above) n.z = std::max(n.z, cruise);  // slows toward the cruise limit, not below it
    if (below) n.z = std::min(n.z, cruise);  // thrust alone never passes it
    vec3_put(self + local_velocity, n);
}

// Hands a turn of the given angles to the craft.
void turn_by(CpuContext& ctx, u32 self, float x, float y, float z) {
    GuestFrame frame(ctx, 48);
    mat3_put(frame.at(0), matrix_from_euler(x, y, z));
    gcall_virtual(ctx, self, apply_turn, frame.at(0));
}

float wrap(float a) { return angle_wrap(a, entry::flyer_angle_lo.get(), entry::flyer_angle_hi.get()); }

// Toward zero by step, never past it.
float decay(float v, float step) {
    if (v > 0.0f) return v <= step ? 0.0f : v - step;
    return step >= -v ? 0.0f : v + step;
}

void roll(CpuContext& ctx, u32 self) {
    const float t = dt();
    float rate = decay(get(self, roll_rate), get(self, roll_decay) * t);
    rate = (get(self, vehicle::axis744) * get(self, roll_accel)) * t + rate;
    const float cap = get(self, roll_rate_max);
    if (rate > cap) rate = cap;
    if (-cap > rate) rate = -cap;
    set(self, roll_rate, rate);
    set(self, roll_angle, get(self, roll_angle) + rate * t);
    if ((get(self, vehicle::flags_c) & NO_ROLL_QUERY) == 0 && gcall_virtual(ctx, self, may_roll) == 0) set(self, roll_angle, 0.0f);
    turn_by(ctx, self, 0.0f, 0.0f, get(self, roll_rate) * t);

    if ((get(self, vehicle::flags) & LEVELLING) == 0) return;
    const Vec3 a = euler_from_matrix(mat3_at(self + orientation));
    float x = wrap(a.x), y = wrap(a.y), z = wrap(a.z);
    if (float_abs(x) > entry::flyer_level_pitch_limit.get()) return;  // paused while steeply pitched
    const float over = std::max(float_abs(x) - entry::flyer_level_dead_zone.get(), 0.0f);
    set(self, roll_angle, 0.0f);
    z = z - get(self, roll_angle);
    x = wrap(x), y = wrap(y), z = wrap(z);
    const float q = (t * get(self, level_rate)) * (entry::flyer_level_strength.get() - over);
    bool reached;
    if (z > 0.0f) {
        z = z - q;
        reached = z <= 0.0f;
    } else {
        z = z + q;
        reached = z >= 0.0f;
    }
    if (reached) {
        z = 0.0f;
        set(self, vehicle::flags, get(self, vehicle::flags) & ~LEVELLING);
    }
    z = z + get(self, roll_angle);
    mat3_put(self + orientation, matrix_from_euler(x, y, z));
}

// The part of v left after one frame of easing over the time constant a.
float eased(float v, float t, float a) {
    if (t <= 0.0f) return v;
    if (t >= a) return 0.0f;
    return v * (a - t);
}

void body_level(CpuContext& ctx, u32 self) {
    const u32 h = get(self, world_obj::sim_handle);
    if (h == 0) return;
    const float t = dt(), a = entry::flyer_level_time.get();
    const Vec3 p = vec3_at(gcall<entry::simbody_get_position>(ctx, h));
    const float held = get(self, flyer::level_height);
    if (held != p.y) {
        const float y = t <= 0.0f ? p.y : t >= a ? held : (a - t) * p.y + t * held;
        GuestFrame frame(ctx, 16);
        vec3_put(frame.at(0), Vec3{p.x, y, p.z});
        gcall<entry::simbody_set_position>(ctx, h, frame.at(0));
    }
    const Vec3 e = euler_from_matrix(mat3_at(gcall<entry::simbody_get_rotation>(ctx, h)));
    GuestFrame frame(ctx, 48);
    mat3_put(frame.at(0), matrix_from_euler(eased(e.x, t, a), e.y, eased(e.z, t, a)));
    gcall<entry::simbody_set_rotation>(ctx, h, frame.at(0));
}
}  // namespace

// a0 starfighter. The two later labels resume with working values in registers nothing names.
GUEST_REGION(flyer_update, 0x08A47E7C, 0x08A47FA8, 0x08A480D0) {
    using L = flyer_update_label;
    switch (const L at = GUEST_LABEL(flyer_update)) {
    case L::at_08A47E7C:
        fly(ctx, ctx.a0());
        break;
    case L::at_08A47FA8:
    case L::at_08A480D0:
        label_fatal(ctx, at);
    }
}

// a0 starfighter.
GUEST_REGION(flyer_roll_update, 0x08A475DC, 0x08A4764C, 0x08A476B4, 0x08A4777C, 0x08A47D24) {
    using L = flyer_roll_update_label;
    switch (const L at = GUEST_LABEL(flyer_roll_update)) {
    case L::at_08A475DC:
        roll(ctx, ctx.a0());
        break;
    case L::at_08A4777C:  // the return: the step is done
        break;
    case L::at_08A4764C:  // these hold the craft in a register nothing names
    case L::at_08A476B4:
    case L::at_08A47D24:
        label_fatal(ctx, at);
    }
}

// a0 starfighter: turn by the smoothed yaw rate.
GUEST_FUNCTION(flyer_yaw_update, 0x08A474F4) {
    const u32 self = ctx.a0();
    gcall<entry::vehicle_axis_step_a>(ctx, self);
    turn_by(ctx, self, 0.0f, get(self, vehicle::assist_yaw) * dt(), 0.0f);
}

// a0 starfighter: turn by the smoothed pitch rate.
GUEST_FUNCTION(flyer_pitch_update, 0x08A4740C) {
    const u32 self = ctx.a0();
    gcall<entry::vehicle_axis_step_b>(ctx, self);
    turn_by(ctx, self, get(self, vehicle::assist_pitch) * dt(), 0.0f, 0.0f);
}

// a0 starfighter.
GUEST_REGION(flyer_body_level, 0x08A4B778, 0x08A4B798) {
    using L = flyer_body_level_label;
    switch (GUEST_LABEL(flyer_body_level)) {
    case L::at_08A4B778:
        body_level(ctx, ctx.a0());
        break;
    case L::at_08A4B798:  // the epilogue: nothing is left to do
        break;
    }
}

// a0 starfighter; f0 the vehicle's answer.
GUEST_FUNCTION(flyer_float160_get, 0x08A4BC90) { ctx.setf(0, gcall_f<entry::vehicle_tunable160>(ctx, ctx.a0())); }
