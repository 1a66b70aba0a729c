// Kind 1110: keeps the unit in its slot of a formation. The node approaches the slot the
// formation object gives, holds it by matching the formation's velocity, breaks off to chase a
// threat until a time limit or a random pull back toward its team's region ends the chase, and,
// while the formation has a target, keeps the owner aimed at it, steps an action object toward
// the aim point and tells the network when the owner faces it from far enough.
#include <cmath>
#include "game/objects/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/engine/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/timed_state.h"
#include "game/libcxx/cxx_new.h"
#include "game/flow/level/entries.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/replicated/level/entries.h"
#include "game/session/store/entries.h"
#include "game/sides/entries.h"
#include "game/toolkit/conv.h"
#include "game/weapons/entries.h"
#include "runtime/core/float_math.h"

namespace {
using AL = kind1110_start_label;
using XL = kind1110_stop_label;
using PL = kind1110_step_action_label;
using UL = kind1110_update_label;
using SL = kind1110_set_state_label;
using RL = kind1110_should_return_label;

namespace k {
constexpr Field<i32, 32> state;
constexpr Field<float, 36> timer;        // time in the current state
constexpr Field<float, 40> fire_delay;
constexpr Field<float, 44> return_delay;  // until the return test draws again
constexpr Field<float, 48> chase_clock;   // in the chase; else the re-engage wait
constexpr Field<u32, 52> threat_id;       // kept for the threat search
constexpr Field<u32, 56> action;          // the timed action object
constexpr u32 aim_point = 60;             // three floats, written by the target
constexpr u32 spare_point = 72;           // three floats nothing reads
constexpr Field<u8, 84> aiming;           // the aim point is the formation target's
constexpr Field<u8, 85> give_up;          // the last return test's answer
constexpr u32 size = 88;
static_assert(fields_fit(size, state, timer, fire_delay, return_delay, chase_clock, threat_id, action, aiming, give_up));
}  // namespace k

constexpr i32 S_APPROACH = 1, S_HOLD = 2, S_CHASE = 3;
constexpr u32 NO_THREAT_CHECK = 0x0030CFFAu;
constexpr u32 ACTION_TYPE_KEY = 0xD0CDC21Cu;
constexpr VOff BRAIN_POSITION = 0x50_vb;  // (address of three floats)
constexpr VOff TARGET_AIM = 0x3C_vb;      // on the formation's target: writes an aim point
constexpr Field<u32, 328> owner_formation;  // the formation object's id, 999 = none
constexpr u32 formation_velocity = 88;      // three floats
constexpr Field<u32, 140> formation_target;  // 999 = none

float draw() { return u32_to_f32(game_rng_draw(entry::rng_main)); }

Vec3 forward_axis(CpuContext& ctx, u32 obj) {
    const u32 rows = gcall_virtual(ctx, object_root_of(obj, Flavour::shared), node_entity::ROTATION);
    const Mat3 r = mat3_at(rows);
    return Vec3{r.m[2], r.m[5], r.m[8]};

}

// The facing test's threshold: computed once, then kept by the game for the rest of the run.
float fire_cos() {
    if (entry::k1110_fire_cos_guard.get() == 0) {
        entry::k1110_fire_cos.set(float_cos(entry::k1110_fire_angle.get() * entry::k1110_fire_angle_scale.get()));
        entry::k1110_fire_cos_guard.set(1);
    }
    return entry::k1110_fire_cos.get();
}

void set_state(CpuContext& ctx, u32 node, i32 s) {
    if (get(node, k::state) == S_CHASE) set(node, k::chase_clock, gcall_f<entry::session_pick_reengage_wait>(ctx));
    set(node, k::state, s);
    set(node, k::timer, 0.0f);
    if (s == S_CHASE) set(node, k::chase_clock, 0.0f);
}

u32 start(CpuContext& ctx, u32 node) {
    const u32 brain = kind_c_brain(node);
    // Operator new never gives 0, so the start never fails for want of the action object.
    const u32 action = gcall<entry::cxx_operator_new>(ctx, timed_state::ex_size);
    gcall<entry::timed_state_ex_ctor>(ctx, action, brain, 0u, entry::k1110_action_range.get(), entry::k1110_action_cone.get());
    set(node, k::action, action);
    const u32 id = get(brain, node_brain::unit_id);
    if (id != OBJECT_ID_NONE) {
        if (const u32 unit = id_table_find(entry::vehicle_state_table, id, true, Flavour::id_vbase)) {
            const u32 ref = gcall<entry::class_ref_query>(ctx, unit);
            GuestFrame frame(ctx, 4);
            wr32(frame.at(0), 0);
            if (gcall<entry::registry_find>(ctx, ACTION_TYPE_KEY, ref, frame.at(0)) != 0)
                gcall_virtual(ctx, action, timed_state::CONFIGURE, rd32(frame.at(0)));
        }
    }
    const float drawn = draw() * entry::k1110_first_fire_scale.get();
    set(node, k::fire_delay, drawn * entry::pilot_skill_value.get());
    return 1;
}

void stop(CpuContext& ctx, u32 node) {
    if (const u32 action = get(node, k::action)) {
        gcall_virtual(ctx, action, timed_state::DELETE);
        set(node, k::action, 0u);
    }
    const u32 brain = kind_c_brain(node);
    if (brain == 0) return;
    if (const u32 owner = get(brain, node_brain::owner)) gcall_virtual(ctx, owner, node_entity::TARGET_SET, OBJECT_ID_NONE);
}

void aim(CpuContext& ctx, u32 node, u32 target) {
    const u32 owner = kind_c_entity(node);
    const u32 q = gcall_virtual(ctx, object_root_of(owner, Flavour::shared), node_entity::POSITION);
    gcall_virtual(ctx, target, TARGET_AIM, node + k::aim_point, 0u, 1u, q, 0.0f, 0.0f, 0.0f, entry::logic_tuning_word.get(), 0.0f);
    gcall_virtual(ctx, owner, node_entity::TARGET_SET, root_id(target, Flavour::id_vbase));
    set(node, k::aiming, u8{1});
}

void step_action(CpuContext& ctx, u32 node, float dt) {
    if (node_has(node, logic_node::FLAG_ENDED) || get(node, k::aiming) == 0) return;
    const u32 owner = kind_c_entity(node);
    if (owner == 0) return;  // a brain without its unit has nothing to aim
    GuestFrame frame(ctx, 24);
    vec3_put(frame.at(0), forward_axis(ctx, owner));
    const Vec3 aim = vec3_at(node + k::aim_point);
    vec3_put(frame.at(12), aim - owner_position(ctx, owner));
    gcall<entry::timed_state_step>(ctx, get(node, k::action), dt, frame.at(0), frame.at(12), 1u);
}

u32 should_return(CpuContext& ctx, u32 node) {
    if (get(node, k::return_delay) > 0.0f) return get(node, k::give_up);
    set(node, k::return_delay, entry::k1110_return_interval.get());
    const u32 brain = kind_c_brain(node), owner = kind_c_entity(node);
    const float pull = side_region_pull(ctx, brain, owner, entry::k1110_extent_side.get(), entry::k1110_extent_height.get()).pull;
    const u8 r = draw() * entry::k1110_return_draw_scale.get() < pull ? 1 : 0;
    set(node, k::give_up, r);
    return r;
}

void fire_test(CpuContext& ctx, u32 node, u32 owner) {
    const Vec3 f = forward_axis(ctx, owner);
    const Vec3 aim = vec3_at(node + k::aim_point);
    const Vec3 d = aim - owner_position(ctx, owner);
    const float len = std::sqrt(dot3(d, d));
    const Vec3 u = len != 0.0f ? d * (1.0f / len) : d;
    if (len < entry::k1110_fire_min_distance.get()) return;
    if (!(dot3(f, u) > fire_cos())) return;
    gcall<entry::net_event_send_807e>(ctx, 1u, 1u, get(kind_c_brain(node), node_brain::unit_id));
    const float w = entry::pilot_skill_value.get();
    float delay = w;
    if (w > 0.0f) {
        const float e = entry::k1110_fire_spread.get();
        delay = w * (1.0f - e) + draw() * entry::k1110_fire_draw_scale.get() * 2.0f * e * w;
    }
    set(node, k::fire_delay, delay);
}

// The slot point and the unit's position; false when the formation gives the unit no slot.
bool slot(CpuContext& ctx, u32 brain, u32 formation, Vec3& p, Vec3& b) {
    GuestFrame frame(ctx, 24);
    vec3_put(frame.at(0), vec3_at(entry::vec3_zero));
    if (gcall<entry::formation_slot_position>(ctx, formation, get(brain, node_brain::unit_id), frame.at(0)) == 0) return false;
    vec3_put(frame.at(12), vec3_at(entry::vec3_zero));
    gcall_virtual(ctx, brain, BRAIN_POSITION, frame.at(12));
    p = vec3_at(frame.at(0));
    b = vec3_at(frame.at(12));
    return true;
}

void chase(CpuContext& ctx, u32 node, u32 brain, u32 formation, u32 threat) {
    Vec3 p, b;
    if (!slot(ctx, brain, formation, p, b)) return;
    const float s = gcall_f<entry::brain_chase_speed>(ctx, brain, threat);
    const Vec3 a = forward_axis(ctx, threat);
    const float l2 = dot3(a, a);
    GuestFrame frame(ctx, 24);
    vec3_put(frame.at(0), l2 != 0.0f ? a * (1.0f / std::sqrt(l2)) : a);
    vec3_put(frame.at(12), p - b);
    gcall<entry::dir_clamp_to_axis>(ctx, frame.at(0), frame.at(12));
    gcall<entry::brain_move_dir>(ctx, brain, frame.at(12), 0u, 0u, s);
}

void update(CpuContext& ctx, u32 node, float dt) {
    if (node_has(node, logic_node::FLAG_ENDED)) return;
    const u32 brain = kind_c_brain(node), owner = kind_c_entity(node);
    if (owner == 0) return;  // a brain without its unit has no formation to keep
    const u32 fid = get(owner, owner_formation);
    const u32 formation = fid != OBJECT_ID_NONE ? id_table_find(entry::anchor_id_table, fid, true, Flavour::game) : 0u;
    if (formation == 0) return node_flags_set(node, logic_node::FLAG_DONE);
    set(node, k::aiming, u8{0});
    if (const u32 tid = get(formation, formation_target); tid != OBJECT_ID_NONE) {
        if (const u32 t = id_table_find(entry::entity_id_table, tid, true, Flavour::id_vbase)) aim(ctx, node, t);
    }
    const i32 s0 = get(node, k::state);
    if (s0 != S_CHASE && !(get(node, k::chase_clock) < 0.0f)) set(node, k::chase_clock, get(node, k::chase_clock) - dt);
    u32 threat = 0;
    if (get(owner, node_entity::class_hash) != NO_THREAT_CHECK && (s0 == S_CHASE || get(node, k::chase_clock) <= 0.0f)) {
        threat = gcall<entry::brain_find_threat>(ctx, brain, k::threat_id.at(node));
        if (threat != 0 && s0 != S_CHASE) set_state(ctx, node, S_CHASE);
    }
    set(node, k::fire_delay, get(node, k::fire_delay) - dt);
    if (get(node, k::aiming) != 0 && get(node, k::fire_delay) < 0.0f) fire_test(ctx, node, owner);
    if (get(node, k::return_delay) > 0.0f) set(node, k::return_delay, get(node, k::return_delay) - dt);
    set(node, k::timer, get(node, k::timer) + dt);
    switch (get(node, k::state)) {
    case S_APPROACH: {
        Vec3 p, b;
        if (!slot(ctx, brain, formation, p, b)) return;
        if (dot3(p - b, p - b) < entry::k1110_slot_reach_sq.get()) return set_state(ctx, node, S_HOLD);
        GuestFrame frame(ctx, 12);
        vec3_put(frame.base(), p);
        const float speed = gcall_f<entry::brain_approach_speed>(ctx, brain, frame.base(), formation + formation_velocity);
        vec3_put(frame.base(), p - b);
        gcall<entry::brain_move_dir>(ctx, brain, frame.base(), 1u, 1u, speed);
        return;
    }
    case S_HOLD: {
        Vec3 p, b;
        if (!slot(ctx, brain, formation, p, b)) return;
        if (dot3(p - b, p - b) < entry::k1110_slot_hold_sq.get())
            gcall<entry::brain_move_vec>(ctx, brain, formation + formation_velocity, 0u, 0u);
        else
            set_state(ctx, node, S_APPROACH);
        return;
    }
    case S_CHASE:
        set(node, k::chase_clock, get(node, k::chase_clock) + dt);
        if (threat == 0) return set_state(ctx, node, S_APPROACH);
        if (should_return(ctx, node) == 0) {
            // The chase clock is read before the limit is asked for.
            const float clock = get(node, k::chase_clock);
            if (clock < gcall_f<entry::session_pick_chase_limit>(ctx)) return chase(ctx, node, brain, formation, threat);
        }
        return set_state(ctx, node, S_APPROACH);
    default: set_state(ctx, node, S_APPROACH);
    }
}
}  // namespace

// a0 node memory, a1 brain.
GUEST_FUNCTION(kind1110_ctor, 0x089A8694) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_base_ctor>(ctx, node, ctx.a1(), 1110u);
    set(node, k::state, 0);
    set(node, k::timer, 0.0f);
    set(node, k::fire_delay, entry::k1110_first_fire_delay.get());
    const float lo = entry::k1110_return_lo.get(), hi = entry::k1110_return_hi.get();
    const float r = lo + draw() * entry::k1110_return_draw.get() * (hi - lo);
    set(node, k::return_delay, r * entry::k1110_return_first_scale.get());
    set(node, k::chase_clock, 0.0f);
    set(node, k::threat_id, OBJECT_ID_NONE);
    set(node, k::action, 0u);
    vec3_put(node + k::aim_point, vec3_at(entry::vec3_zero));
    vec3_put(node + k::spare_point, vec3_at(entry::vec3_zero));
    set(node, k::aiming, u8{0});
    set(node, k::give_up, u8{0});
    set(node, logic_node::vtable, u32{entry::kind1110_vtable});
}

// a0 node; v0 = 1.
GUEST_REGION(kind1110_start, 0x089A87A4, 0x089A8870, 0x089A88A0) {
    const AL at = GUEST_LABEL(kind1110_start);
    if (at != AL::at_089A87A4) label_fatal(ctx, at);  // the steps hold the action and the unit in registers
    ctx.v0() = start(ctx, ctx.a0());
}

// a0 node.
GUEST_REGION(kind1110_stop, 0x089A8934, 0x089A8954, 0x089A8968) {
    const XL at = GUEST_LABEL(kind1110_stop);
    if (at != XL::at_089A8934) label_fatal(ctx, at);  // the steps hold the node in a register
    stop(ctx, ctx.a0());
}

// a0 node, f12 time step.
GUEST_REGION(kind1110_step_action, 0x089A89C4, 0x089A8A08) {
    const PL at = GUEST_LABEL(kind1110_step_action);
    if (at != PL::at_089A89C4) label_fatal(ctx, at);  // the step holds the node and time in registers
    step_action(ctx, ctx.a0(), ctx.getf(12));
}

// a0 node, f12 time step.
GUEST_REGION(kind1110_update, 0x089A8AD4, 0x089A8B1C, 0x089A8F70) {
    const UL at = GUEST_LABEL(kind1110_update);
    if (at != UL::at_089A8AD4) label_fatal(ctx, at);  // the joins hold the formation and threat in registers
    update(ctx, ctx.a0(), ctx.getf(12));
}

// a0 node, a1 state.
GUEST_REGION(kind1110_set_state, 0x089A9454, 0x089A948C) {
    const SL at = GUEST_LABEL(kind1110_set_state);
    if (at != SL::at_089A9454) label_fatal(ctx, at);  // the step holds the node and state in registers
    set_state(ctx, ctx.a0(), (i32)ctx.a1());
}

// a0 node, a1 target; v0 = 1.
GUEST_FUNCTION(kind1110_aim, 0x089A94D4) {
    aim(ctx, ctx.a0(), ctx.a1());
    ctx.v0() = 1;
}

// a0 node; v0 = whether the chase should give up.
GUEST_REGION(kind1110_should_return, 0x089A958C, 0x089A95BC, 0x089A96B8) {
    const RL at = GUEST_LABEL(kind1110_should_return);
    if (at != RL::at_089A958C) label_fatal(ctx, at);  // the steps hold the region and extent in registers
    ctx.v0() = should_return(ctx, ctx.a0());
}
