// The brain services the kind-C nodes call directly: the movement request (a unit direction and a
// speed that the unit's own control code then follows), the speed for keeping up with a moving
// point, the pull back into a team region, the look direction and the hold of a vehicle's aim, the
// target tracker's reset, the owner accessors and two tuning values that depend on the session.
#include <algorithm>
#include <cmath>
#include "game/entities/ground_vehicle/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/pool/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"

namespace {
float len_sq(Vec3 v) { return dot3(v, v); }

// Writes `v` to `at` normalised; a zero vector is written as it is.
void store_unit(u32 at, Vec3 v) {
    vec3_put(at, v);
    const float sq = len_sq(v);
    if (sq == 0.0f) return;
    const float inv = 1.0f / std::sqrt(std::fabs(sq));
    vec3_put(at, v * inv);
}

// The requested speed stored (and, when asked, taken as the current speed too) with the direction.
void store_request(u32 brain, float speed, bool set_current, Vec3 dir) {
    set(brain, node_brain::speed_wanted, speed);
    if (set_current) set(brain, node_brain::speed, get(brain, node_brain::speed_wanted));
    store_unit(brain + node_brain::move_dir, dir);
}

bool byte_arg(u32 v) { return (v & 0xFFu) != 0; }
// The position of the entity that owns the brain.
Vec3 brain_owner_position(CpuContext& ctx, u32 brain) { return owner_position(ctx, get(brain, node_brain::owner)); }
}  // namespace

// a0 brain, a1 direction (three floats), a2 byte: the current speed takes the request too, a3
// byte: the speed is taken as given; f12 speed.
GUEST_FUNCTION(brain_move_dir, 0x089B6CD8) {
    const u32 brain = ctx.a0();
    float s = ctx.getf(12);
    if (!byte_arg(ctx.a3())) {
        if (!(s >= 0.0f)) s = 0.0f;  // negative or NaN
        const float top = get(brain, node_brain::speed_max);
        if (!(s <= top)) s = top;  // a NaN limit is taken as it is
    }
    store_request(brain, s, byte_arg(ctx.a2()), vec3_at(ctx.a1()));
}

// a0 brain, a1 velocity (three floats), a2 byte: the current speed takes the request too, a3
// byte: the speed is taken as given. The speed is the velocity's length.
GUEST_REGION(brain_move_vec, 0x089B6B9C, 0x089B6BD8) {
    using L = brain_move_vec_label;
    switch (const L at = GUEST_LABEL(brain_move_vec)) {
    case L::at_089B6B9C: {
        const u32 brain = ctx.a0();
        const Vec3 v = vec3_at(ctx.a1());
        float s = std::sqrt(len_sq(v));
        if (!byte_arg(ctx.a3())) {
            if (s < 0.0f) s = 0.0f;
            const float top = get(brain, node_brain::speed_max);
            if (s > top) s = top;
        }
        store_request(brain, s, byte_arg(ctx.a2()), v);
        break;
    }
    case L::at_089B6BD8:  // the join after the clamp: the speed's register is not known
        label_fatal(ctx, at);
    }
}

// a0 brain, a1 point, a2 velocity of what is followed; f0 = its speed plus a term growing with the
// squared distance still to cover, kept between the lowest and twice the highest speed.
GUEST_FUNCTION(brain_approach_speed, 0x089B74F4) {
    const u32 brain = ctx.a0();
    const Vec3 p = vec3_at(ctx.a1()), o = brain_owner_position(ctx, brain);
    const Vec3 d = p - o;
    const float top = get(brain, node_brain::speed_max);
    float s = std::sqrt(len_sq(vec3_at(ctx.a2()))) + entry::brain_approach_gain.get() * len_sq(d) * top;
    const float low = get(brain, node_brain::speed_min);
    if (s < low) s = low;
    if (s > 2.0f * top) s = 2.0f * top;
    ctx.setf(0, s);
}

// a0 brain, a1 centre, a2 extent (three floats each); f0 = the fourth power of the owner's largest
// distance from the centre in units of the scaled extent, or 0 below the threshold.
GUEST_FUNCTION(brain_region_pull, 0x089B7334) {
    const Vec3 o = brain_owner_position(ctx, ctx.a0()), m = vec3_at(ctx.a1()), e = vec3_at(ctx.a2());
    const float k = entry::brain_pull_scale.get();
    const float r = std::max({std::fabs(o.x - m.x) / (e.x * k), std::fabs(o.y - m.y) / (e.y * k),
                              std::fabs(o.z - m.z) / (e.z * k)});
    const float p = (r * r) * (r * r);
    ctx.setf(0, p < entry::brain_pull_threshold.get() ? 0.0f : p);
}

// a0 brain, a1 direction: the hold let go, then the unit direction kept as the look direction.
GUEST_FUNCTION(brain_look_at, 0x089B92BC) {
    const u32 brain = ctx.a0(), dir = ctx.a1();
    gcall<entry::brain_hold_set>(ctx, brain, 0u);
    set(brain, node_brain::mode, get(brain, node_brain::mode) | node_brain::LOOK);
    store_unit(brain + node_brain::look_dir, vec3_at(dir));
}

// a0 brain, a1 byte flag. Holding marks the owner's aim as taken; letting go gives the owner the
// aim angles of the brain's ground vehicle (when it is listed) and clears the mark.
GUEST_REGION(brain_hold_set, 0x089B91C4, 0x089B9210) {
    using L = brain_hold_set_label;
    switch (const L at = GUEST_LABEL(brain_hold_set)) {
    case L::at_089B91C4: {
        const u32 brain = ctx.a0(), flag = ctx.a1() & 0xFFu;
        const u32 mode = get(brain, node_brain::mode);
        if (flag == (mode & node_brain::HOLD)) return;
        set(brain, node_brain::mode, (mode & ~node_brain::HOLD) | (flag & node_brain::HOLD));
        const u32 owner = get(brain, node_brain::owner);
        const u32 owner_flags = get(owner, vehicle_owner::flags);
        if (flag != 0) {
            set(owner, vehicle_owner::flags, owner_flags | vehicle_owner::AIM_TAKEN);
            return;
        }
        if (const u32 g = gcall<entry::id_table_find_l>(ctx, u32{entry::ground_vehicle_table}, get(brain, node_brain::unit_id), 1u)) {
            set(brain, node_brain::hold_pitch, gcall_f<entry::vehicle_aim_pitch_get>(ctx, g));
            set(brain, node_brain::hold_yaw, gcall_f<entry::vehicle_aim_yaw_get>(ctx, g));
            if (get(brain, node_brain::hold_yaw) > entry::brain_yaw_wrap_above.get())
                set(brain, node_brain::hold_yaw, get(brain, node_brain::hold_yaw) - entry::brain_yaw_wrap_turn.get());
            set(owner, vehicle_owner::aim_pitch, get(brain, node_brain::hold_pitch));
            set(owner, vehicle_owner::aim_yaw, get(brain, node_brain::hold_yaw));
        }
        set(owner, vehicle_owner::flags, get(owner, vehicle_owner::flags) & ~vehicle_owner::AIM_TAKEN);
        break;
    }
    case L::at_089B9210:  // inside the let-go path: the registers are not known
        label_fatal(ctx, at);
    }
}

// a0 brain; v0 = its target tracker.
GUEST_FUNCTION(brain_tracker_get, 0x089B43F4) { ctx.v0() = get(ctx.a0(), node_brain::tracker); }

// a0 tracker, a1 object id; v0 = what its view sensor holds of that object, or 0. A tracker
// without a view sensor holds nothing.
GUEST_FUNCTION_DIRECT(tracker_find_entry) {
    const u32 view = get(ctx.a0(), target_tracker::view);
    ctx.v0() = view != 0 ? gcall<entry::view_sensor_percept_of>(ctx, view, ctx.a1()) : 0u;
}

// a0 tracker, f12 value: the current target entry emptied, the value stored. A tracker without an
// entry (the nodes of some kinds have none) only takes the value.
GUEST_FUNCTION(tracker_clear, 0x089BE6B0) {
    const u32 tracker = ctx.a0();
    if (const u32 e = get(tracker, target_tracker::entry)) {
        set(e, target_entry::word_0, 0u);
        set(e, target_entry::word_8, 0u);
        set(e, target_entry::word_16, 0u);
        set(e, target_entry::word_20, 0u);
        set(e, target_entry::word_24, 0u);
        set(e, target_entry::word_52, 0u);
        set(e, target_entry::word_56, 0u);
        set(e, target_entry::object_id, OBJECT_ID_NONE);
        set(e, target_entry::index, -1);
        vec3_put(e + target_entry::point_a, vec3_at(entry::vec3_zero));
        vec3_put(e + target_entry::point_b, vec3_at(entry::vec3_zero));
    }
    set(tracker, target_tracker::value, ctx.getf(12));
}

// a0 brain (or any record with the owner at +52); v0 = the owner. The second copy is reached only
// through the image's class tables.
GUEST_COPIES(kind_c_owner_get, 0x089B6E50, 0x089B9388) { ctx.v0() = get(ctx.a0(), node_brain::owner); }

// a0 record, a1 flag: bit 0 of its owner's word +292 takes the flag's bit 0.
GUEST_FUNCTION(owner_flag292_set, 0x089B41A8) {
    const u32 owner = get(ctx.a0(), node_brain::owner);
    const u32 w = get(owner, node_entity::word_292);
    set(owner, node_entity::word_292, (w & ~node_entity::WORD_292_BIT) | (ctx.a1() & node_entity::WORD_292_BIT));
}

// f0 = the chase limit of the current session value.
GUEST_REGION(session_pick_chase_limit, 0x089BCD30, 0x089BCD6C) {
    using L = session_pick_chase_limit_label;
    switch (const L at = GUEST_LABEL(session_pick_chase_limit)) {
    case L::at_089BCD30: {
        const i32 v = (i32)gcall<entry::session_value_select>(ctx);
        ctx.setf(0, v == 0 ? entry::chase_limit_first.get() : v == 2 ? entry::chase_limit_third.get() : entry::chase_limit_other.get());
        break;
    }
    case L::at_089BCD6C:  // the join after the choice: the registers are not known
        label_fatal(ctx, at);
    }
}

// f0 = the re-engage wait of the current session value.
GUEST_REGION(session_pick_reengage_wait, 0x089BCE5C, 0x089BCE98) {
    using L = session_pick_reengage_wait_label;
    switch (const L at = GUEST_LABEL(session_pick_reengage_wait)) {
    case L::at_089BCE5C: {
        const i32 v = (i32)gcall<entry::session_value_select>(ctx);
        ctx.setf(0, v == 0 ? entry::reengage_wait_first.get() : v == 2 ? entry::reengage_wait_third.get() : entry::reengage_wait_other.get());
        break;
    }
    case L::at_089BCE98:
        label_fatal(ctx, at);
    }
}
