// Kind 1110: the escort that keeps its unit at its slot of a formation. It approaches the slot,
// holds it at the formation's velocity, breaks off to chase a threat the brain finds and comes
// back after a time limit or when a draw weighted by the distance from its side's region says so.
// While the formation has a target, the node aims at it, the owner keeps it as its target, the
// action object steps toward it and a shot event goes out when the owner faces it from far enough.
#include <bit>
#include <cmath>
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/timed_state.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/replicated/classes/entries.h"
#include "game/session/store/entries.h"
#include "game/toolkit/conv.h"
#include "runtime/core/float_math.h"

namespace {
namespace k {
constexpr Field<i32, 32> state;
constexpr Field<float, 36> timer;         // time in the current state
constexpr Field<float, 40> fire_delay;
constexpr Field<float, 44> return_delay;  // until the return test draws again
constexpr Field<float, 48> chase_clock;   // chasing: time spent; otherwise the re-engage wait
constexpr Field<u32, 52> threat_id;       // kept for the threat search
constexpr Field<u32, 56> action;          // the timed action object the node owns, 0 = none
constexpr u32 aim_point = 60;             // three floats, world
constexpr u32 spare_point = 72;           // three floats the class never reads
constexpr Field<u8, 84> aiming;           // the aim point is on the formation's current target
constexpr Field<u8, 85> go_back;          // the last return test's answer
constexpr u32 size = 88;
static_assert(fields_fit(size, state, timer, fire_delay, return_delay, chase_clock, threat_id, action, aiming, go_back));
}  // namespace k

constexpr i32 S_APPROACH = 1, S_HOLD = 2, S_CHASE = 3;
constexpr u32 NO_THREAT_CHECK = 0x0030CFFAu;  // an owner class that never looks for threats
constexpr Field<u32, 328> formation_id;       // of the owner, 999 = none
constexpr u32 formation_velocity = 88;        // of the formation object: three floats
constexpr Field<u32, 140> formation_target;   // its target's object id, 999 = none
constexpr VOff BRAIN_POSITION = 0x50_vb;      // (address of three floats)
constexpr VOff TARGET_AIM = 0x3C_vb;          // own slot of a target: (out, 0, 1, from; f12..f16)
constexpr u32 DEFINITION_KEY = 0xD0CDC21Cu;
constexpr u32 SIDE_REGION = 1;

u32 brain_id(u32 brain) { return get(brain, node_brain::unit_id); }
float draw(float scale) { return u32_to_f32(game_rng_draw(entry::rng_main)) * scale; }

Vec3 unit_or_same(Vec3 v) {
    const float l2 = dot3(v, v);
    return l2 != 0.0f ? v * (1.0f / std::sqrt(l2)) : v;
}

void set_state(CpuContext& ctx, u32 node, i32 s) {
    if (get(node, k::state) == S_CHASE) set(node, k::chase_clock, gcall_f<entry::session_pick_reengage_wait>(ctx));
    set(node, k::state, s);
    set(node, k::timer, 0.0f);
    if (s == S_CHASE) set(node, k::chase_clock, 0.0f);
}

void aim(CpuContext& ctx, u32 node, u32 target) {
    const u32 owner = kind_c_entity(node);
    const u32 from = gcall_virtual(ctx, object_root_of(owner, Flavour::shared), node_entity::POSITION);
    gcall_virtual(ctx, target, TARGET_AIM, node + k::aim_point, 0u, 1u, from, 0.0f, 0.0f, 0.0f,
                  std::bit_cast<float>(entry::logic_tuning_word.get()), 0.0f);
    gcall_virtual(ctx, owner, node_entity::TARGET_SET, node_entity_id(target));
    set(node, k::aiming, u8{1});
}

// Whether the chase should give up: drawn again once the delay has run out, weighted by how far
// the owner is from its side's region.
u32 should_return(CpuContext& ctx, u32 node) {
    if (get(node, k::return_delay) > 0.0f) return get(node, k::go_back);
    set(node, k::return_delay, entry::k1110_return_interval.get());
    const u32 brain = kind_c_brain(node), owner = kind_c_entity(node);
    const u32 team = gcall<entry::object_team_get>(ctx, object_root_of(owner, Flavour::id_vbase), 0u);
    const u32 region = gcall<entry::region_table_query>(ctx, team, SIDE_REGION);
    GuestFrame frame(ctx, 24);
    const u32 centre = frame.at(0), extent = frame.at(12);
    vec3_put(centre, vec3_at(entry::vec3_zero));
    const float side = entry::k1110_extent_side.get();
    vec3_put(extent, Vec3{side, entry::k1110_extent_height.get(), side});
    if (region != 0) {
        gcall<entry::region_shape_center>(ctx, region, centre);
        gcall<entry::region_shape_extent>(ctx, region, extent);
    }
    const Vec3 e = vec3_at(extent);
    float pull = 0.0f;
    if (e.x != 0.0f && e.y != 0.0f && e.z != 0.0f) pull = gcall_f<entry::brain_region_pull>(ctx, brain, centre, extent);
    set(node, k::go_back, u8{draw(entry::k1110_return_draw_scale.get()) < pull ? 1 : 0});
    return get(node, k::go_back);
}

Vec3 forward(CpuContext& ctx, u32 obj) { return mat3_forward(owner_rotation(ctx, obj)); }

void step_action(CpuContext& ctx, u32 node, float dt) {
    if (node_has(node, logic_node::FLAG_ENDED) || get(node, k::aiming) == 0) return;
    const u32 owner = kind_c_entity(node);
    if (owner == 0) return;  // nothing to aim from
    const u32 a = get(node, k::action);
    if (a == 0) return;  // not started
    GuestFrame frame(ctx, 24);
    const u32 f = frame.at(0), d = frame.at(12);
    vec3_put(f, forward(ctx, owner));
    vec3_put(d, vec3_at(node + k::aim_point) - owner_position(ctx, owner));
    gcall<entry::timed_state_step>(ctx, a, dt, f, d, 1u);
}

float fire_cone_cos() {
    if (entry::k1110_cone_ready.get() == 0) {
        entry::k1110_cone_cos.set(FloatMath::float_cos(entry::k1110_cone_scale.get() * entry::k1110_cone_angle.get()));
        entry::k1110_cone_ready.set(1);
    }
    return entry::k1110_cone_cos.get();
}

void fire_test(CpuContext& ctx, u32 node, u32 owner) {
    const Vec3 d = vec3_at(node + k::aim_point) - owner_position(ctx, owner);
    const float len = std::sqrt(dot3(d, d));
    const Vec3 u = len != 0.0f ? d * (1.0f / len) : d;
    if (len < entry::k1110_fire_min_distance.get()) return;
    if (!(dot3(forward(ctx, owner), u) > fire_cone_cos())) return;
    gcall<entry::net_event_send_807e>(ctx, 1u, 1u, brain_id(kind_c_brain(node)));
    const float w = entry::pilot_skill_value.get();
    set(node, k::fire_delay, w);
    if (w > 0.0f) {
        const float e = entry::k1110_fire_spread.get();
        set(node, k::fire_delay, w * (1.0f - e) + draw(entry::k1110_fire_draw_scale.get()) * 2.0f * e * w);
    }
}

// The unit's slot in the formation into `p`, and the unit's position into `b`; false without a slot.
bool slot_and_unit(CpuContext& ctx, u32 brain, u32 formation, u32 p, u32 b) {
    vec3_put(p, vec3_at(entry::vec3_zero));
    if (gcall<entry::formation_slot_position>(ctx, formation, brain_id(brain), p) == 0) return false;
    vec3_put(b, vec3_at(entry::vec3_zero));
    gcall_virtual(ctx, brain, BRAIN_POSITION, b);
    return true;
}

void chase(CpuContext& ctx, u32 node, u32 brain, u32 formation, u32 threat, float dt) {
    set(node, k::chase_clock, get(node, k::chase_clock) + dt);
    if (threat == 0) return set_state(ctx, node, S_APPROACH);
    if (should_return(ctx, node) != 0 || !(get(node, k::chase_clock) < gcall_f<entry::session_pick_chase_limit>(ctx)))
        return set_state(ctx, node, S_APPROACH);
    GuestFrame frame(ctx, 36);
    const u32 p = frame.at(0), b = frame.at(12), axis = frame.at(24);
    if (!slot_and_unit(ctx, brain, formation, p, b)) return;
    vec3_put(p, vec3_at(p) - vec3_at(b));  // the direction, in place of the slot
    const float s = gcall_f<entry::brain_chase_speed>(ctx, brain, threat);
    vec3_put(axis, unit_or_same(forward(ctx, threat)));
    gcall<entry::dir_clamp_to_axis>(ctx, axis, p);
    gcall<entry::brain_move_dir>(ctx, brain, p, 0u, 0u, s);
}

void update(CpuContext& ctx, u32 node, float dt) {
    if (node_has(node, logic_node::FLAG_ENDED)) return;
    const u32 brain = kind_c_brain(node);
    const u32 owner = get(brain, node_brain::owner);
    if (owner == 0) return;  // no unit to keep in formation
    const u32 id = get(owner, formation_id);
    const u32 formation = id != OBJECT_ID_NONE ? id_table_find(entry::anchor_id_table, id, true, Flavour::game) : 0u;
    if (formation == 0) return node_flags_set(node, logic_node::FLAG_DONE);
    set(node, k::aiming, u8{0});
    if (const u32 tid = get(formation, formation_target); tid != OBJECT_ID_NONE)
        if (const u32 t = id_table_find(entry::entity_id_table, tid, true, Flavour::id_vbase)) aim(ctx, node, t);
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
    GuestFrame frame(ctx, 24);
    const u32 p = frame.at(0), b = frame.at(12);
    switch (get(node, k::state)) {
    case S_APPROACH: {
        if (!slot_and_unit(ctx, brain, formation, p, b)) return;
        const Vec3 d = vec3_at(p) - vec3_at(b);
        if (dot3(d, d) < entry::k1110_arrive_sq.get()) return set_state(ctx, node, S_HOLD);
        const float s = gcall_f<entry::brain_approach_speed>(ctx, brain, p, formation + formation_velocity);
        vec3_put(p, d);
        gcall<entry::brain_move_dir>(ctx, brain, p, 1u, 1u, s);
        return;
    }
    case S_HOLD: {
        if (!slot_and_unit(ctx, brain, formation, p, b)) return;
        const Vec3 d = vec3_at(p) - vec3_at(b);
        if (dot3(d, d) < entry::k1110_hold_sq.get()) gcall<entry::brain_move_vec>(ctx, brain, formation + formation_velocity, 0u, 0u);
        else set_state(ctx, node, S_APPROACH);
        return;
    }
    case S_CHASE: return chase(ctx, node, brain, formation, threat, dt);
    default: return set_state(ctx, node, S_APPROACH);
    }
}

u32 start(CpuContext& ctx, u32 node) {
    const u32 brain = kind_c_brain(node);
    const u32 a = gcall<entry::cxx_operator_new>(ctx, timed_state::ex_size);
    if (a != 0) gcall<entry::timed_state_ex_ctor>(ctx, a, brain, 0u, entry::k1110_action_range.get(), entry::k1110_action_half_angle.get());
    set(node, k::action, a);
    if (a == 0) return 0;
    if (const u32 id = brain_id(brain); id != OBJECT_ID_NONE) {
        if (const u32 unit = id_table_find(entry::vehicle_state_table, id, true, Flavour::id_vbase)) {
            GuestFrame frame(ctx, 4);
            wr32(frame.at(0), 0);
            if (gcall<entry::registry_find>(ctx, DEFINITION_KEY, gcall<entry::class_ref_query>(ctx, unit), frame.at(0)) != 0)
                gcall_virtual(ctx, a, timed_state::CONFIGURE, rd32(frame.at(0)));
        }
    }
    set(node, k::fire_delay, draw(entry::k1110_first_draw_scale.get()) * entry::pilot_skill_value.get());
    return 1;
}

void stop(CpuContext& ctx, u32 node) {
    if (const u32 a = get(node, k::action)) {
        gcall_virtual(ctx, a, timed_state::DELETE);
        set(node, k::action, 0u);
    }
    const u32 brain = kind_c_brain(node);
    if (brain == 0) return;
    if (const u32 o = get(brain, node_brain::owner)) gcall_virtual(ctx, o, node_entity::TARGET_SET, OBJECT_ID_NONE);
}
}  // namespace

// a0 node memory, a1 brain.
GUEST_FUNCTION(kind1110_ctor, 0x089A8694) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_base_ctor>(ctx, node, ctx.a1(), 1110u);
    set(node, logic_node::vtable, u32{entry::kind1110_vtable});
    set(node, k::state, 0);
    set(node, k::timer, 0.0f);
    set(node, k::fire_delay, entry::k1110_first_delay.get());
    const float lo = entry::k1110_return_low.get(), hi = entry::k1110_return_high.get();
    const float r = lo + draw(entry::k1110_return_draw_scale_first.get()) * (hi - lo);
    set(node, k::return_delay, r * entry::k1110_return_scale.get());
    set(node, k::chase_clock, 0.0f);
    set(node, k::threat_id, OBJECT_ID_NONE);
    set(node, k::action, 0u);
    vec3_put(node + k::aim_point, vec3_at(entry::vec3_zero));
    vec3_put(node + k::spare_point, vec3_at(entry::vec3_zero));
    set(node, k::aiming, u8{0});
    set(node, k::go_back, u8{0});
}

// a0 node; v0 = 1, or 0 when the action object could not be made.
GUEST_REGION(kind1110_start, 0x089A87A4, 0x089A8870, 0x089A88A0) {
    const auto at = GUEST_LABEL(kind1110_start);
    if (at != kind1110_start_label::at_089A87A4) label_fatal(ctx, at);  // the object is held in a register
    ctx.v0() = start(ctx, ctx.a0());
}

// a0 node: the action object goes, the owner lets its target go.
GUEST_REGION(kind1110_stop, 0x089A8934, 0x089A8954, 0x089A8968) {
    const auto at = GUEST_LABEL(kind1110_stop);
    if (at != kind1110_stop_label::at_089A8934) label_fatal(ctx, at);  // the brain is held in a register
    stop(ctx, ctx.a0());
}

// a0 node, f12 time step.
GUEST_REGION(kind1110_step_action, 0x089A89C4, 0x089A8A08) {
    const auto at = GUEST_LABEL(kind1110_step_action);
    if (at != kind1110_step_action_label::at_089A89C4) label_fatal(ctx, at);  // the vectors live in registers
    step_action(ctx, ctx.a0(), ctx.getf(12));
}

// a0 node, f12 time step.
GUEST_REGION(kind1110_update, 0x089A8AD4, 0x089A8B1C, 0x089A8F70) {
    const auto at = GUEST_LABEL(kind1110_update);
    if (at != kind1110_update_label::at_089A8AD4) label_fatal(ctx, at);  // the formation and threat live in registers
    update(ctx, ctx.a0(), ctx.getf(12));
}

// a0 node, a1 state.
GUEST_REGION(kind1110_set_state, 0x089A9454, 0x089A948C) {
    const auto at = GUEST_LABEL(kind1110_set_state);
    if (at != kind1110_set_state_label::at_089A9454) label_fatal(ctx, at);  // the new state is held in a register
    set_state(ctx, ctx.a0(), (i32)ctx.a1());
}

// a0 node, a1 target; v0 = 1.
GUEST_FUNCTION(kind1110_aim, 0x089A94D4) {
    aim(ctx, ctx.a0(), ctx.a1());
    ctx.v0() = 1;
}

// a0 node; v0 = 1 when the chase should give up.
GUEST_REGION(kind1110_should_return, 0x089A958C, 0x089A95BC, 0x089A96B8) {
    const auto at = GUEST_LABEL(kind1110_should_return);
    if (at != kind1110_should_return_label::at_089A958C) label_fatal(ctx, at);  // the region lives in registers
    ctx.v0() = should_return(ctx, ctx.a0());
}
