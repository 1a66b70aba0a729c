// The engage node (kind 1161): it keeps its agent's entity on the agent's current target. It
// works out a point on the target to aim at and a graph node beside it to stand on, sends a
// route child there when it is too far, faces the entity to the target, and keeps a burst
// state going that fires while the target is in range and in the view cone. Which leave, entry and
// per-frame action each of its eight states runs comes from three tables of the game data.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/timed_state.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/navigation/behaviour_nodes.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/navigation/route_node.h"
#include "game/logic/pool/node_pool.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/node_graph.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace en = engage_node;
constexpr VOff ENTITY_TARGET_SET = 0xC0_vb;  // (object id), 999 clears
constexpr VOff ENTITY_CLASS = 0xD0_vb;       // () -> 1, 2, 4, 5 or another value
constexpr VOff TARGET_AIM_POINT = 0x3C_vb;   // (out, 0, 1, from; f12..f16) writes the point to aim at
constexpr Field<float, 40> OBJECT_HEALTH;    // on the placement base
constexpr u32 CLASS_BITS_LOW = 0x70000u;
constexpr u32 ITEM_DEFINITION_KEY = 0xD0CDC21Cu;

Vec3 entity_position(CpuContext& ctx, u32 node) { return vec3_at(object_position_ref(ctx, behaviour_entity(node))); }
bool has_entity(u32 node) { return behaviour_agent(node) != 0 && behaviour_entity(node) != 0; }
float dist_sq(Vec3 a, Vec3 b) {
    const Vec3 d = a - b;
    return dot3(d, d);
}
// The flat facing of the entity and the flat direction to the target point.
float facing_dot(CpuContext& ctx, u32 node) {
    const Vec3 f = flat_unit(object_facing(ctx, behaviour_entity(node)));
    const Vec3 target = vec3_at(node + en::target_point);
    const Vec3 d = flat_unit(target - entity_position(ctx, node));
    return dot3(f, d);
}

void set_state(CpuContext& ctx, u32 node, i32 s) { gcall<entry::engage_target_set_state>(ctx, node, (u32)s); }

// The agent's target, when it is listed and alive; 0 otherwise.
u32 live_target(CpuContext& ctx, u32 agent) {
    const u32 t = get(get(agent, node_agent::target_record), target_record::target);
    if (t == 0) return 0;
    const u32 id = get(t, oroot::id);

    if (id == OBJECT_ID_NONE) return 0;
    const u32 found = gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, id, 1u);
    if (found == 0) return 0;
    if (get(object_root_of(found, Flavour::shared), OBJECT_HEALTH) <= 0.0f) return 0;  // no number is alive
    return found;
}

void aim(CpuContext& ctx, u32 node, u32 target) {
    const u32 agent = behaviour_agent(node);
    const u32 p = object_position_ref(ctx, behaviour_entity(node));
    gcall_virtual(ctx, target, TARGET_AIM_POINT, node + en::target_point, 0u, 1u, p, 0.0f, 0.0f, 0.0f,
                  entry::engage_aim_float.get(), 0.0f);
    set(node, en::target_valid, u8{1});
    GuestFrame frame(ctx, 12);
    // The entity's position, then the target's.
    const Vec3 from = vec3_at(p);
    const Vec3 target_at = vec3_at(object_position_ref(ctx, target));
    vec3_put(frame.at(0), from - target_at);
    const u32 n = gcall<entry::nav_nearest_usable_node_toward>(ctx, node + en::target_point, frame.at(0),
                                                               get(agent, node_agent::mode));
    const u32 g = entry::node_graph_singleton;
    // A node the graph does not hold leaves the approach on the target point, as none does.
    if (n == NO_NODE || n >= get(g, node_graph::node_count) || get(g, node_graph::nodes) == 0)
        vec3_put(node + en::approach_point, vec3_at(node + en::target_point));
    else
        vec3_put(node + en::approach_point, vec3_at(graph_node_at(g, n)));
}

u32 activate(CpuContext& ctx, u32 node) {
    const u32 agent = behaviour_agent(node);
    if (agent == 0 || get(agent, node_agent::entity) == 0) return 1;
    const u32 c = gcall_virtual(ctx, get(agent, node_agent::entity), ENTITY_CLASS);
    // Each class reads only the range it uses.
    const float range = c == 1 ? entry::engage_range_class1.get()
                        : (c == 2 || c == 5) ? entry::engage_range_class2.get()
                        : entry::engage_range_other.get();
    if (c == 4 || c == 5) {
        set(node, en::cone_cos, entry::engage_cone_cos_wide.get());
        set(node, en::burst_half_angle, entry::engage_burst_half_angle_wide.get());
    }
    const u32 burst = gcall<entry::cxx_operator_new>(ctx, timed_state::ex_size);
    if (burst != 0)
        gcall<entry::timed_state_ex_ctor>(ctx, burst, agent, 1u, range, get(node, en::burst_half_angle));
    set(node, en::burst, burst);
    if (burst == 0) return 0;
    timed_state_configure_for(ctx, agent, burst);
    const bool first = (get(agent, node_agent::mode) & CLASS_BITS_LOW) != 0;
    set(node, en::approach_radius, first ? entry::engage_approach_radius_a.get() : entry::engage_approach_radius_b.get());
    set(node, en::hold_radius, first ? entry::engage_hold_radius_a.get() : entry::engage_hold_radius_b.get());
    return 1;
}

void run_action(CpuContext& ctx, const ImageData& table, u32 node, i32 s) {
    if (const u32 a = state_action(table, en::STATES, s)) gcall_addr(ctx, a, node);
}
}  // namespace

// The burst state's timings, and those of the other nodes' timed states.
void timed_state_configure_for(CpuContext& ctx, u32 agent, u32 state) {
    const u32 id = get(agent, node_agent::id);
    if (id == OBJECT_ID_NONE) return;
    const u32 obj = gcall<entry::id_table_find_m>(ctx, u32{entry::vehicle_state_table}, id, 1u);
    if (obj == 0) return;
    const u32 ref = gcall<entry::class_ref_query>(ctx, obj);
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    if (gcall<entry::registry_find>(ctx, ITEM_DEFINITION_KEY, ref, frame.at(0)) == 0) return;
    gcall_virtual(ctx, state, timed_state::CONFIGURE, rd32(frame.at(0)));
}

// a0 node memory, a1 agent.
GUEST_FUNCTION(engage_target_ctor, 0x089ACC10) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_base_ctor>(ctx, node, ctx.a1(), (u32)behaviour_node::KIND_ENGAGE);
    set(node, logic_node::vtable, entry::engage_target_vtable);
    const Vec3 none = vec3_at(entry::vec3_zero);
    set(node, en::state, 0);
    set(node, en::approach_radius, 0.0f);
    set(node, en::hold_radius, 0.0f);
    set(node, en::target_valid, u8{0});
    vec3_put(node + en::target_point, none);
    vec3_put(node + en::approach_point, none);
    set(node, en::steer_wanted, u8{0});
    set(node, en::facing_reached, u8{0});
    set(node, en::move_timer, 0.0f);
    vec3_put(node + en::last_sent, none);
    set(node, en::state_timer, 0.0f);
    set(node, en::burst, 0u);
    set(node, en::cone_cos, entry::engage_cone_cos.get());
    set(node, en::burst_half_angle, entry::engage_burst_half_angle.get());
}

// a0 node; v0 = 1, or 0 when the burst state could not be made.
GUEST_ENTRY_RULE(engage_target_activate, table engage_target_image_table 0x14)
GUEST_FUNCTION_ENTRY_UNKNOWN(engage_target_activate) { ctx.v0() = activate(ctx, ctx.a0()); }

// a0 node: the burst state goes (sending its stop event when it was active), every child goes
// back to the agent and the entity drops its target.
GUEST_ENTRY_RULE(engage_target_deactivate, table engage_target_image_table 0x18)
GUEST_FUNCTION_ENTRY_UNKNOWN(engage_target_deactivate) {
    const u32 node = ctx.a0();
    if (const u32 b = get(node, en::burst)) gcall_virtual(ctx, b, timed_state::DELETE);
    set(node, en::burst, 0u);
    behaviour_release_children(ctx, node, false);
    if (has_entity(node)) gcall_virtual(ctx, behaviour_entity(node), ENTITY_TARGET_SET, OBJECT_ID_NONE);
}

// a0 node, f12 time step: the burst state's step and the turn toward the target.
GUEST_FUNCTION_ENTRY_UNKNOWN(engage_target_track) {
    const u32 node = ctx.a0();
    const float dt = ctx.getf(12);
    if (!has_entity(node)) return;
    const u32 e = behaviour_entity(node);
    GuestFrame frame(ctx, 24);
    const u32 offset = frame.at(0), facing = frame.at(12);
    const Vec3 target = vec3_at(node + en::target_point);
    const Vec3 o = target - vec3_at(object_position_ref(ctx, e));
    vec3_put(offset, o);
    vec3_put(facing, object_facing(ctx, e));
    if (const u32 b = get(node, en::burst))
        gcall<entry::timed_state_step>(ctx, b, dt, facing, offset, (u32)get(node, en::target_valid));
    if (get(node, en::steer_wanted) == 1 && get(node, en::facing_reached) == 0) {
        vec3_put(offset, Vec3{o.x, 0.0f, o.z});
        const u32 faced = gcall<entry::agent_steer_toward>(ctx, behaviour_agent(node), offset, dt,
                                                           entry::engage_steer_tolerance.get());
        set(node, en::facing_reached, (u8)faced);
    }
}

// a0 node, f12 time step: the target checked, aimed at, then the state's action.
GUEST_FUNCTION_ENTRY_UNKNOWN(engage_target_update) {
    const u32 node = ctx.a0();
    const float dt = ctx.getf(12);
    if (node_has(node, logic_node::FLAG_ENDED) || !has_entity(node)) return;
    const u32 target = live_target(ctx, behaviour_agent(node));
    if (target == 0) return set_state(ctx, node, en::TARGET_LOST);
    gcall_virtual(ctx, behaviour_entity(node), ENTITY_TARGET_SET, root_id(target, Flavour::id_vbase));
    gcall<entry::engage_target_aim>(ctx, node, target);
    if (const u32 a = state_action(entry::engage_update_actions, en::STATES, get(node, en::state)))
        gcall_addr(ctx, a, node, dt);
}

// a0 node, a1 new state: the old state's leave action, then the new state's entry action.
GUEST_FUNCTION_DIRECT(engage_target_set_state) {
    const u32 node = ctx.a0();
    const i32 s = (i32)ctx.a1();
    run_action(ctx, entry::engage_leave_actions, node, get(node, en::state));
    set(node, en::state, s);
    run_action(ctx, entry::engage_enter_actions, node, s);
}

// a0 node, a1 target object: the point to aim at and the graph node to stand on beside it.
GUEST_FUNCTION_DIRECT(engage_target_aim) { aim(ctx, ctx.a0(), ctx.a1()); }

// ---- Update actions (a0 node, f12 time step) -----------------------------------------------------

GUEST_FUNCTION_ENTRY_UNKNOWN(engage_approach_check) {
    const u32 node = ctx.a0();
    const float r = get(node, en::approach_radius);
    const Vec3 target = vec3_at(node + en::target_point);
    set_state(ctx, node, dist_sq(target, entity_position(ctx, node)) > r * r ? 1 : 2);
}

// The route child walks on; it is sent the target point again when the target moved far enough.
GUEST_FUNCTION_ENTRY_UNKNOWN(engage_follow_route) {
    const u32 node = ctx.a0();
    set(node, en::move_timer, get(node, en::move_timer) + ctx.getf(12));
    const u32 route = gcall<entry::node_find_child>(ctx, node, node, (u32)behaviour_node::KIND_ROUTE, 0u);
    if (route == 0 || node_has(route, logic_node::FLAG_FAILED)) return set_state(ctx, node, en::GIVEN_UP);
    if (node_has(route, logic_node::FLAG_DONE)) return set_state(ctx, node, 2);
    if (!(get(node, en::move_timer) > entry::engage_replan_period.get())) return;
    const Vec3 t = vec3_at(node + en::target_point);
    if (dist_sq(t, vec3_at(node + en::last_sent)) > entry::engage_replan_distance.get()) {
        gcall<entry::route_node_retarget>(ctx, route, node + en::target_point);
        vec3_put(node + en::last_sent, t);
    }
    set(node, en::move_timer, 0.0f);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(engage_give_up) { set_state(ctx, ctx.a0(), en::GIVEN_UP); }

GUEST_FUNCTION_ENTRY_UNKNOWN(engage_hold_position) {
    const u32 node = ctx.a0();
    const float r = get(node, en::hold_radius);
    const Vec3 approach = vec3_at(node + en::approach_point);
    if (dist_sq(approach, entity_position(ctx, node)) > r * r) set_state(ctx, node, 1);
    else if (get(node, en::facing_reached) == 1) set_state(ctx, node, 4);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(engage_wait_and_face) {
    const u32 node = ctx.a0();
    set(node, en::state_timer, get(node, en::state_timer) + ctx.getf(12));
    if (get(node, en::state_timer) > entry::engage_hold_period.get()) set_state(ctx, node, 2);
    else if (get(node, en::facing_reached) == 1) set_state(ctx, node, 5);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(engage_keep_in_cone) {
    const u32 node = ctx.a0();
    const float r = get(node, en::hold_radius);
    const Vec3 approach = vec3_at(node + en::approach_point);
    if (dist_sq(approach, entity_position(ctx, node)) > r * r) set_state(ctx, node, 1);
    else {
        // The cone's cosine is read before the facing is worked out.
        const float cone = get(node, en::cone_cos);
        if (cone > facing_dot(ctx, node)) set_state(ctx, node, 2);
    }
}

GUEST_FUNCTION_ENTRY_UNKNOWN(engage_timed_facing) {
    const u32 node = ctx.a0();
    set(node, en::state_timer, get(node, en::state_timer) + ctx.getf(12));
    if (get(node, en::state_timer) > entry::engage_hold_period.get()) set_state(ctx, node, 4);
    else if (facing_dot(ctx, node) < entry::engage_facing_limit.get()) set_state(ctx, node, en::GIVEN_UP);
}

// ---- Leave actions (a0 node) ---------------------------------------------------------------------

GUEST_FUNCTION_ENTRY_UNKNOWN(engage_leave_stop_steering) {
    set(ctx.a0(), en::steer_wanted, u8{0});
    set(ctx.a0(), en::facing_reached, u8{0});
}
GUEST_FUNCTION_ENTRY_UNKNOWN(engage_leave_timed_steering) {
    const u32 node = ctx.a0();
    set(node, en::state_timer, 0.0f);
    gcall<entry::engage_leave_stop_steering>(ctx, node);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(engage_leave_route) {
    const u32 node = ctx.a0();
    set(node, en::state_timer, 0.0f);
    if (const u32 c = get(node, logic_node::first_child)) {
        gcall<entry::node_detach_child>(ctx, node, c);
        gcall<entry::node_propagate_state>(ctx, c);
        receiver_release_node(ctx, behaviour_agent(node), c);
    }
}
GUEST_FUNCTION_ENTRY_UNKNOWN(engage_leave_timer) { set(ctx.a0(), en::state_timer, 0.0f); }

// ---- Entry actions (a0 node) ---------------------------------------------------------------------

GUEST_FUNCTION_ENTRY_UNKNOWN(engage_enter_steer) {
    set(ctx.a0(), en::steer_wanted, u8{1});
    set(ctx.a0(), en::facing_reached, u8{0});
}

// A route child toward the target point; giving up when none can be made.
GUEST_FUNCTION_ENTRY_UNKNOWN(engage_enter_route) {
    const u32 node = ctx.a0();
    set(node, en::move_timer, 0.0f);
    const u32 route = behaviour_add_child(ctx, node, behaviour_node::KIND_ROUTE);
    if (route == 0) return set_state(ctx, node, en::GIVEN_UP);
    set(route, route_node::arrival_radius, get(node, en::approach_radius));
    gcall<entry::route_node_set_target>(ctx, route, node + en::target_point);
    vec3_put(node + en::last_sent, vec3_at(node + en::target_point));
}

GUEST_FUNCTION_ENTRY_UNKNOWN(engage_enter_finish) { node_flags_set(ctx.a0(), logic_node::FLAG_DONE); }

// The class table: the plain node's saving, messages, suspension and visit; its own activation
// and stop. Which of the two per-frame slots holds the tracking and which the state machine is the
// game data's choice, so both are the words the class's own table in the image holds there. Its
// own set state is called directly: the set-state slot is the kind-C base's, taken from that base's
// table in the image.
GUEST_TABLE_SLOT(engage_target_vtable, 0x00, kind_c_simple_dtor)
GUEST_TABLE_SLOT(engage_target_vtable, 0x04, kind_c_simple_delete)
GUEST_TABLE_SLOT(engage_target_vtable, 0x08, node_base_load)
GUEST_TABLE_SLOT(engage_target_vtable, 0x0C, node_base_save)
GUEST_TABLE_SLOT(engage_target_vtable, 0x10, node_base_on_message)
GUEST_TABLE_SLOT(engage_target_vtable, 0x14, engage_target_activate)
GUEST_TABLE_SLOT(engage_target_vtable, 0x18, engage_target_deactivate)
GUEST_TABLE_SLOT(engage_target_vtable, 0x1C, node_base_on_suspend)
GUEST_TABLE_SLOT(engage_target_vtable, 0x20, node_base_on_resume)
GUEST_TABLE_SLOT(engage_target_vtable, 0x24, node_base_on_visit)
GUEST_TABLE_SLOT_FROM_IMAGE(engage_target_vtable, 0x28, engage_target_image_table)
GUEST_TABLE_SLOT_FROM_IMAGE(engage_target_vtable, 0x2C, engage_target_image_table)
GUEST_TABLE_SLOT_FROM_BASE(engage_target_vtable, 0x30, kind_c_base_vtable)

// The file's colours.
GUEST_STATIC_INIT(engage_target_statics) {
    if (!construct) return;
    store_scaled_colours(entry::engage_colours, entry::engage_colour_scale);
}
