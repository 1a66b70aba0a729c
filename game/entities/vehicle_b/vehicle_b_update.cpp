// The 0x801d vehicle's frame: the pose taken from the body, the shared vehicle steps and its own
// part and clip steps, then, for a vehicle steered here, strafe, yaw, aim pitch, speed and the
// idle behaviour before the result goes back to the body and the model's node. A halted vehicle
// is carried by its model's root motion instead. Beside it the movement steps themselves, the
// idle turn and the speed integration.
#include <algorithm>
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/vehicle/vehicle_tunables.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/entities/vehicle_b/vehicle_b.h"
#include "game/flow/flow/entries.h"
#include "game/gameplay/entries.h"
#include "game/libc/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/math/geometry.h"
#include "game/math/rotation.h"
#include "game/math/transform.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/simulation/entries.h"

using namespace vehicle;
using namespace vehicle_b;

namespace {
constexpr u32 LOCAL = controllable::LOCAL_CONTROL;
constexpr u32 CHANNEL_6 = controllable::TARGET_LOCK;  // +384 bit 14: channel 6 held
constexpr u32 BOOSTING = 0x4, HALTED = 0x8;           // +1164
constexpr VOff rotation_ptr = 312_vb;                 // () -> nine floats by rows
constexpr VOff rotate_by = 688_vb;                    // (matrix): the pose turned by it
constexpr VOff top_speed = 644_vb, least_speed = 648_vb, cruise_speed = 652_vb;  // () -> f0
constexpr VOff target_id = 348_vb;                    // () -> object id, 999 none
constexpr Field<float, 504> drag_a;
constexpr Field<float, 512> drag_b;
constexpr Field<float, 516> over_cruise_throttle;
constexpr Field<float, 520> thrust;
constexpr Field<float, 524> strafe_thrust;
constexpr Field<float, 528> boost_thrust;
constexpr Field<float, 592> pitch_top;
constexpr Field<float, 596> pitch_bottom;
constexpr Field<float, 728> escort_pace;
constexpr Field<float, 768> speed_gain;
constexpr u32 CLASS_ANGLE = 0x4C7A8474u;
constexpr float TURN_LEAST_SQ = 1e-12f;  // below this the turn's direction counts as none

float dt() { return entry::game_delta.get(); }
bool local(u32 self) { return (get(self, controllable::control_flags) & LOCAL) != 0; }
u32 body_handle(u32 self) { return get(self, world_obj::sim_handle); }

void set_body_velocity(CpuContext& ctx, u32 handle, Vec3 v) {
    GuestFrame frame(ctx, 16);
    vec3_put(frame.at(0), v);
    gcall<entry::simbody_set_velocity>(ctx, handle, frame.at(0));
}

void strafe(CpuContext& ctx, u32 self) {
    if (gcall<entry::input_mapping_flag>(ctx, self) != 0 && (get(self, controllable::control_flags) & CHANNEL_6) == 0)
        return;
    const float a = (get(self, flags) & BOOSTING) != 0 ? get(self, boost_thrust) : get(self, strafe_thrust);
    if (a == 0.0f) return;
    wrf(self + local_velocity, rdf(self + local_velocity) + a * get(self, axis752) * dt());
}

void yaw(CpuContext& ctx, u32 self) {
    gcall<entry::vehicle_axis_step_a>(ctx, self);
    const Mat3 r = matrix_from_euler(0.0f, get(self, assist_yaw) * dt(), 0.0f);
    GuestFrame frame(ctx, 36);
    mat3_put(frame.at(0), r);
    gcall_virtual(ctx, self, rotate_by, frame.at(0));
}

// The aim pitch after its rate: held at either limit, where a rate pushing on past it stops.
void pitch_limit(u32 self, float p) {
    if (p > get(self, pitch_top)) {
        if (get(self, assist_pitch) > 0.0f) set(self, assist_pitch, 0.0f);
        set(self, aim_pitch, get(self, pitch_top));
    } else if (p < get(self, pitch_bottom)) {
        if (get(self, assist_pitch) < 0.0f) set(self, assist_pitch, 0.0f);
        set(self, aim_pitch, get(self, pitch_bottom));
    }
}

void pitch(CpuContext& ctx, u32 self) {
    if (gcall<entry::input_mapping_flag>(ctx, self) != 0) return;
    gcall<entry::vehicle_axis_step_b>(ctx, self);
    const float p = get(self, aim_pitch) + get(self, assist_pitch) * dt();
    set(self, aim_pitch, p);
    pitch_limit(self, p);
}

// A timer run out by any amount comes back into [0, period) by whole periods, then fires once.
bool expired(u32 self, u32 at) {
    float t = rdf(self + at);
    if (!(t < 0.0f)) return false;
    const float period = entry::vehicle_b_idle_period.get();
    LoopBound bound("vehicle idle timer", 1u << 20);
    while (t < 0.0f) {
        bound.step();
        t = t + period;
    }
    wrf(self + at, t);
    return true;
}

void idle(CpuContext& ctx, u32 self) {
    if (gcall<entry::part64_active>(ctx, self) != 0) return void(set(self, idle_turn_time, 0.0f));
    const float threshold = entry::vehicle_b_idle_axis.get();
    if (get(self, axis752) > threshold || get(self, steer_yaw) > threshold)
        return void(set(self, idle_turn_time, 0.0f));
    if (get(self, idle_turn_time) > 0.0f) return vehicle_b::idle_turn(ctx, self);
    set(self, idle_timer_a, get(self, idle_timer_a) - dt());
    set(self, idle_timer_b, get(self, idle_timer_b) - dt());
    if (expired(self, idle_timer_a.offset)) gcall<entry::vehicle_b_probe_neg_side>(ctx, self);
    if (expired(self, idle_timer_b.offset)) gcall<entry::vehicle_b_probe_pos_side>(ctx, self);
}

bool escorting(CpuContext& ctx, u32 self) {
    if (get(self, byte724) == 0) return false;
    const u32 id = gcall_virtual(ctx, self, target_id);
    return id != OBJECT_ID_NONE && gcall<entry::vehicle_b_table_find>(ctx, u32{entry::vehicle_b_table}, id, 1u) != 0;
}

enum class Cruise { none, over, under };

// Step 3 of the speed model on: the throttle against the cruise speed, the second drag with the
// acceleration, then the forward limits.
void speed_from_cruise(CpuContext& ctx, u32 self, Vec3 v, float t) {
    const bool boosting = (get(self, flags) & BOOSTING) != 0;
    const float c = gcall_virtual_f(ctx, self, cruise_speed);
    Cruise mark = Cruise::none;
    if (!boosting) {
        if (v.z > c) {
            t = std::min(t, get(self, over_cruise_throttle));
            mark = Cruise::over;
        } else {
            mark = Cruise::under;
        }
    }
    const float a = (boosting ? get(self, boost_thrust) : get(self, thrust)) * t * dt();
    set(self, speed_gain, a);
    const float k = get(self, drag_b) * dt();
    v.x = v.x - v.x * k;
    v.y = v.y - v.y * k;
    v.z = v.z - v.z * k + a;
    v.z = std::min(v.z, std::min(entry::vehicle_b_speed_ceiling.get(), gcall_virtual_f(ctx, self, top_speed)));
    v.z = std::max(v.z, gcall_virtual_f(ctx, self, least_speed));
    if (mark == Cruise::over) v.z = std::max(v.z, c);
    if (mark == Cruise::under) v.z = std::min(v.z, c);
    wrf(self + local_velocity + 8, v.z);
    wrf(self + local_velocity, v.x);
    wrf(self + local_velocity + 4, v.y);
}

void speed_step(CpuContext& ctx, u32 self) {
    Vec3 v = vec3_at(self + local_velocity);
    // The first drag never cuts forward motion and never reverses any.
    Vec3 d = v * (get(self, drag_a) * dt());
    if (dot3(d, d) > dot3(v, v)) d = v;
    if (d.z > 0.0f) d.z = 0.0f;
    v = v - d;
    vec3_put(self + local_velocity, v);
    float t = get(self, axis_blend);
    if (escorting(ctx, self))
        t = get(self, escort_pace) > std::sqrt(dot3(v, v)) ? entry::vehicle_b_escort_below.get()
                                                           : entry::vehicle_b_escort_at.get();
    speed_from_cruise(ctx, self, v, t);
}

// The model's node follows the pose: the position and the rotation as a quaternion.
void place_node(CpuContext& ctx, u32 self) {
    GuestFrame frame(ctx, 16);
    gcall<entry::quat_from_matrix>(ctx, frame.at(0), self + orientation);
    gcall<entry::object_node_set_transform>(ctx, rd32(model_base_of(self) + 8), self + position_copy, frame.at(0), 0u,
                                            entry::sync_time.get());
}

// A halted vehicle moves by its model's root motion turned into the world, and the body takes
// the vehicle's rotation with it.
void carried(CpuContext& ctx, u32 self) {
    const u32 inst = get(model_base_of(self) + mobj::model, mcomp::instance);
    if (inst == 0) return;
    gcall<entry::slot_apply_value>(ctx, inst);
    GuestFrame frame(ctx, 16);
    if (gcall<entry::anim_layer_get_motion>(ctx, get(inst, minst::root_layer), frame.at(0)) == 0) return;
    const Vec3 o = vec3_at(frame.at(0));
    const u32 rows = gcall_virtual(ctx, self, rotation_ptr);
    const Mat3 r = mat3_at(rows);
    set_body_velocity(ctx, body_handle(self), mat3_apply(r, o));
    gcall<entry::simbody_set_rotation>(ctx, body_handle(self), rows);
}

void update(CpuContext& ctx, u32 self) {
    gcall<entry::control_view_select>(ctx, self);
    if (gcall<entry::part64_active>(ctx, self) == 0) {
        if (local(self)) gcall<entry::vehicle_body_pull_pose>(ctx, self);
        else gcall<entry::vehicle_body_pull_transform>(ctx, self);
    }
    gcall<entry::vehicle_engine_effects_update>(ctx, self);
    gcall<entry::vehicle_crossfade_sound_step>(ctx, self);
    gcall<entry::vehicle_tracking_step>(ctx, self);
    gcall<entry::vehicle_engine_sound_step>(ctx, self);
    gcall<entry::vehicle_b_nodes_step>(ctx, self);
    gcall<entry::vehicle_b_anim_step>(ctx, self);
    const bool still = entry::draw_override.get() != 0;
    if (still && body_handle(self) != 0) set_body_velocity(ctx, body_handle(self), Vec3{0.0f, 0.0f, 0.0f});
    bool halted = (get(self, flags) & HALTED) != 0;
    if (!halted && !still) {
        if (local(self)) {
            strafe(ctx, self);
            yaw(ctx, self);
            pitch(ctx, self);
            speed_step(ctx, self);
            idle(ctx, self);
            gcall<entry::vehicle_body_push_transform>(ctx, self);
            place_node(ctx, self);
        }
        halted = (get(self, flags) & HALTED) != 0;  // a step may have halted it
    }
    if (halted) carried(ctx, self);
    gcall<entry::vehicle_contacts_process>(ctx, self);
    gcall<entry::vehicle_base_update>(ctx, self);
}
}  // namespace

// One frame of an automatic turn: the time runs down (not below 0) and the forward axis moves
// from where it points toward the target, reaching the target (scaled by the blend) as the time
// ends; the whole rotation is rebuilt around the new direction.
void vehicle_b::idle_turn(CpuContext& ctx, u32 self) {
    float t = get(self, idle_turn_time) - dt();
    set(self, idle_turn_time, t);
    if (t < 0.0f) {
        set(self, idle_turn_time, 0.0f);
        t = 0.0f;
    }
    const float w = 2.0f * t;
    const Mat3 r = mat3_at(self + orientation);
    const Vec3 f{r.m[2], r.m[5], r.m[8]};
    const Vec3 d = f * w + vec3_at(self + idle_turn_direction) * (entry::vehicle_b_turn_blend.get() - w);
    // The nose and the target can cancel (a target straight behind at the right moment): a
    // basis built on no direction at all would be degenerate, so the rotation stays as it is.
    if (!(dot3(d, d) > TURN_LEAST_SQ)) return;
    GuestFrame frame(ctx, 48);
    vec3_put(frame.at(36), d);
    gcall<entry::basis_from_direction>(ctx, frame.at(0), frame.at(36));
    for (u32 i = 0; i < 9; ++i) wr32(self + orientation + 4 * i, rd32(frame.at(4 * i)));
}

// a0 object; f0 the cosine of the angle its class names (a default angle without one), the
// angle scaled to radians first.
GUEST_FUNCTION_DIRECT(class_angle_cosine) {
    const u32 def = vehicle_definition(ctx, ctx.a0());
    const float a = gcall_f<entry::param_get_float>(ctx, def, CLASS_ANGLE, entry::class_angle_default.get());
    ctx.setf(0, gcall_f<entry::libc_cosf>(ctx, a * entry::class_angle_scale.get()));
}

// a0 vehicle: one frame. The labels resume with the vehicle in a register nothing names.
GUEST_REGION(vehicle_b_update, 0x08A50E5C, 0x08A50E9C, 0x08A50EEC, 0x08A50F14, 0x08A50F58) {
    using L = vehicle_b_update_label;
    switch (const L at = GUEST_LABEL(vehicle_b_update)) {
    case L::at_08A50E5C:
        update(ctx, ctx.a0());
        break;
    case L::at_08A50E9C:
    case L::at_08A50EEC:
    case L::at_08A50F14:
    case L::at_08A50F58:
        label_fatal(ctx, at);
    }
}

// a0 vehicle: sideways speed from the strafe axis (with a profile that needs it, only while
// channel 6 is held).
GUEST_FUNCTION(vehicle_b_strafe_step, 0x08A52D14) { strafe(ctx, ctx.a0()); }

// a0 vehicle: the smoothed steering turns the pose about the vertical axis.
GUEST_FUNCTION(vehicle_b_yaw_step, 0x08A51120) { yaw(ctx, ctx.a0()); }

// a0 vehicle: the aim pitch follows its smoothed rate within its limits. The second label is the
// return; the third the limit store, whose register for the vehicle is not named: fatal.
GUEST_REGION(vehicle_b_pitch_step, 0x08A51210, 0x08A51230, 0x08A51280) {
    using L = vehicle_b_pitch_step_label;
    switch (const L at = GUEST_LABEL(vehicle_b_pitch_step)) {
    case L::at_08A51210:
        pitch(ctx, ctx.a0());
        break;
    case L::at_08A51230:
        break;
    case L::at_08A51280:
        label_fatal(ctx, at);
    }
}

// a0 vehicle: an unattended vehicle finishes its turn or, with none, runs its two probe timers.
// The label is the return.
GUEST_REGION(vehicle_b_idle_step, 0x08A5539C, 0x08A55408) {
    using L = vehicle_b_idle_step_label;
    switch (const L at = GUEST_LABEL(vehicle_b_idle_step)) {
    case L::at_08A5539C:
        idle(ctx, ctx.a0());
        break;
    case L::at_08A55408:
        (void)at;
        break;
    }
}

// a0 vehicle: the local velocity after drag, throttle or boost, the escort's pace and the speed
// limits. Both labels resume with the vehicle in a register nothing names.
GUEST_REGION(vehicle_b_speed_step, 0x08A512B4, 0x08A513E0, 0x08A51508) {
    using L = vehicle_b_speed_step_label;
    switch (const L at = GUEST_LABEL(vehicle_b_speed_step)) {
    case L::at_08A512B4:
        speed_step(ctx, ctx.a0());
        break;
    case L::at_08A513E0:
    case L::at_08A51508:
        label_fatal(ctx, at);
    }
}
