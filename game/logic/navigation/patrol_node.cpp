// The patrol node (kind 1113): it steers nothing itself but runs one child at a time for its
// agent: a roam child while nothing happens, an engage child while the agent has a target, and a
// route child that moves the entity aside for an object that asked for room. The game
// data's three tables say which per-frame, leave and entry action each of its six states runs.
#include "game/engine/engine.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/navigation/behaviour_nodes.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/math/entries.h"
#include "game/math/node_graph.h"
#include "game/objects/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace pn = patrol_node;
constexpr u32 GIVE_WAY_ATTEMPTS = 3;

void set_state(CpuContext& ctx, u32 node, i32 s) { gcall<entry::patrol_node_set_state>(ctx, node, (u32)s); }

u32 graph_node_record(u32 index) {
    const u32 g = entry::node_graph_singleton;
    if (index >= get(g, node_graph::node_count) || get(g, node_graph::nodes) == 0) return 0;
    return graph_node_at(g, index);
}

u32 give_way_id(u32 node) { return get(behaviour_agent(node), node_agent::give_way_id); }

Vec3 side_step_direction(CpuContext& ctx, i32 k, u32 obj) {
    // The object's transform, read as the game reads it: its third and sixth floats.
    const u32 m = object_rotation_ref(ctx, obj);
    const Mat3 r = mat3_at(m);
    const Vec3 f{r.m[2], 0.0f, r.m[5]};

    const Vec3 up{0.0f, 1.0f, 0.0f};
    Vec3 d = f;
    if (k == 1) d = cross3(f, up);
    else if (k == 0) d = cross3(up, f);
    return vec3_unit_or_zero(d);
}

u32 find_give_way_point(CpuContext& ctx, u32 node, u32 out) {
    const u32 agent = behaviour_agent(node), entity = behaviour_entity(node);
    const u32 mode = get(agent, node_agent::mode);
    const u32 s = gcall<entry::nav_nearest_usable_node>(ctx, object_position_ref(ctx, entity), mode);
    if (s == NO_NODE) return 0;
    const u32 id = get(agent, node_agent::give_way_id);
    if (id == OBJECT_ID_NONE) return 0;
    const u32 obj = gcall<entry::id_table_find_n>(ctx, u32{entry::vehicle_table}, id, 1u);
    if (obj == 0) return 0;
    i32 found = 0;
    u32 last = NO_NODE;
    GuestFrame frame(ctx, 12);
    for (u32 k = 0; k < GIVE_WAY_ATTEMPTS && found == 0; ++k) {
        gcall<entry::give_way_direction>(ctx, node, k, obj, frame.at(0));
        const u32 start = graph_node_record(s);
        if (start == 0) return 0;
        const float r = 2.0f * (get(obj, pn::OBJECT_SIZE) + get(entity, pn::OBJECT_SIZE));
        vec3_put(entry::give_way_start, vec3_at(start));
        entry::give_way_radius.set(r);
        vec3_put(entry::give_way_aim, vec3_at(start) + vec3_at(frame.at(0)) * r);
        last = nav_graph_search(ctx, s, mode, graph_query::ROUTE_LIMIT, guest_entry_address(entry::give_way_heuristic),
                                guest_entry_address(entry::give_way_goal_test), &found);
    }
    if (found <= 0) return 0;
    const u32 rec = graph_node_record(last);
    if (rec == 0) return 0;
    vec3_put(out, vec3_at(rec));
    return 1;
}

void run_action(CpuContext& ctx, const ImageData& table, u32 node, i32 s) {
    if (const u32 a = state_action(table, pn::STATES, s)) gcall_addr(ctx, a, node);
}
}  // namespace

// a0 node memory, a1 agent.
GUEST_FUNCTION(patrol_node_ctor, 0x089ADCF8) {
    const u32 node = ctx.a0();
    gcall<entry::second_base_ctor>(ctx, node, ctx.a1(), (u32)behaviour_node::KIND_PATROL);
    set(node, logic_node::vtable, entry::patrol_node_vtable);
    set(node, pn::state, 0);
    set(node, pn::state_timer, 0.0f);
    set(node, pn::engaged, u8{0});
}

// a0 node: every child goes back to the agent.
GUEST_ENTRY_RULE(patrol_node_deactivate, table patrol_node_image_table 0x18)
GUEST_FUNCTION_ENTRY_UNKNOWN(patrol_node_deactivate) { behaviour_release_children(ctx, ctx.a0(), false); }

// a0 node, f12 time step: the current state's action, until the node has failed.
GUEST_FUNCTION_ENTRY_UNKNOWN(patrol_node_update) {
    const u32 node = ctx.a0();
    if (node_has(node, logic_node::FLAG_FAILED)) return;
    set(node, pn::state_timer, get(node, pn::state_timer) + ctx.getf(12));
    if (const u32 a = state_action(entry::patrol_update_actions, pn::STATES, get(node, pn::state)))
        gcall_addr(ctx, a, node, ctx.getf(12));
}

// a0 node, a1 new state: the old state's leave action, the timer restarted, the new state's
// entry action.
GUEST_FUNCTION_DIRECT(patrol_node_set_state) {
    const u32 node = ctx.a0();
    const i32 s = (i32)ctx.a1();
    run_action(ctx, entry::patrol_leave_actions, node, get(node, pn::state));
    set(node, pn::state, s);
    set(node, pn::state_timer, 0.0f);
    run_action(ctx, entry::patrol_enter_actions, node, s);
}

// a0 node, a1 output position; v0 = 1 with the graph node to step aside to written.
GUEST_FUNCTION_DIRECT(patrol_find_give_way_point) { ctx.v0() = find_give_way_point(ctx, ctx.a0(), ctx.a1()); }

// a0 node (not read), a1 attempt, a2 object, a3 output: to one side of the object's facing, to
// the other, then along it.
GUEST_FUNCTION_DIRECT(give_way_direction) {
    // The output address is taken before the transform look-up, a guest call that may change a3.
    const i32 k = (i32)ctx.a1();
    const u32 obj = ctx.a2(), out = ctx.a3();
    const Vec3 d = side_step_direction(ctx, k, obj);
    vec3_put(out, d);
}

// a0 graph node; f0 = its distance from the aim point of the give-way search.
GUEST_FUNCTION_ENTRY_UNKNOWN(give_way_heuristic) {
    const u32 rec = graph_node_record(ctx.a0());
    if (rec == 0) {
        ctx.setf(0, entry::graph_invalid_node_cost.get());
        return;
    }
    const Vec3 d = vec3_at(rec) - vec3_at(entry::give_way_aim);
    ctx.setf(0, std::sqrt(dot3(d, d)));
}

// a0 graph node; v0 = 1 for a node farther than the radius from the search's start.
GUEST_FUNCTION_ENTRY_UNKNOWN(give_way_goal_test) {
    const u32 rec = graph_node_record(ctx.a0());
    if (rec == 0) {
        ctx.v0() = 0;
        return;
    }
    const Vec3 d = vec3_at(rec) - vec3_at(entry::give_way_start);
    const float r = entry::give_way_radius.get();
    ctx.v0() = dot3(d, d) > r * r ? 1u : 0u;
}

// ---- Update actions (a0 node, f12 time step) -----------------------------------------------------

GUEST_FUNCTION_ENTRY_UNKNOWN(patrol_watch) {
    const u32 node = ctx.a0();
    if (give_way_id(node) != OBJECT_ID_NONE) return set_state(ctx, node, 3);
    const u32 record = get(behaviour_agent(node), node_agent::target_record);
    if (gcall<entry::target_ref_set>(ctx, record) != 0) set_state(ctx, node, 2);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(patrol_engage_watch) {
    const u32 node = ctx.a0();
    if (give_way_id(node) != OBJECT_ID_NONE) return set_state(ctx, node, 3);
    const u32 record = get(behaviour_agent(node), node_agent::target_record);
    if (gcall<entry::target_ref_set>(ctx, record) == 0) set_state(ctx, node, 1);
    if (behaviour_child_over(node)) set_state(ctx, node, 1);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(patrol_wait_for_child) {
    if (behaviour_child_over(ctx.a0())) set_state(ctx, ctx.a0(), 1);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(patrol_restart) { set_state(ctx, ctx.a0(), 1); }

// ---- Leave actions (a0 node) ---------------------------------------------------------------------

GUEST_FUNCTION_ENTRY_UNKNOWN(patrol_leave_roam) { behaviour_release_child(ctx, ctx.a0(), behaviour_node::KIND_ROAM); }
GUEST_FUNCTION_ENTRY_UNKNOWN(patrol_leave_engage) { behaviour_release_child(ctx, ctx.a0(), behaviour_node::KIND_ENGAGE); }

// The target is forgotten for a while and the request for room is dropped.
GUEST_FUNCTION_ENTRY_UNKNOWN(patrol_leave_give_way_request) {
    const u32 agent = behaviour_agent(ctx.a0());
    gcall<entry::tracker_clear>(ctx, get(agent, node_agent::target_record), entry::patrol_give_way_hold.get());
    set(agent, node_agent::give_way_id, OBJECT_ID_NONE);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(patrol_leave_give_way) {
    const u32 node = ctx.a0();
    behaviour_release_child(ctx, node, behaviour_node::KIND_ROUTE);
    gcall<entry::patrol_leave_give_way_request>(ctx, node);
}

// ---- Entry actions (a0 node) ---------------------------------------------------------------------

// Without a roam child the patrol has failed.
GUEST_FUNCTION_ENTRY_UNKNOWN(patrol_enter_roam) {
    const u32 node = ctx.a0();
    if (behaviour_add_child(ctx, node, behaviour_node::KIND_ROAM) != 0) return;
    node_flags_set(node, logic_node::FLAG_FAILED);
    set_state(ctx, node, 4);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(patrol_enter_engage) {
    const u32 node = ctx.a0();
    if (behaviour_add_child(ctx, node, behaviour_node::KIND_ENGAGE) != 0) set(node, pn::engaged, u8{1});
    else set_state(ctx, node, 1);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(patrol_enter_restart) { set_state(ctx, ctx.a0(), 1); }

// A route child to a point out of the way; back to state 1 when there is none.
GUEST_FUNCTION_ENTRY_UNKNOWN(patrol_enter_give_way) {
    const u32 node = ctx.a0();
    GuestFrame frame(ctx, 12);
    if (gcall<entry::patrol_find_give_way_point>(ctx, node, frame.at(0)) == 0) return set_state(ctx, node, 1);
    const u32 route = behaviour_add_child(ctx, node, behaviour_node::KIND_ROUTE);
    if (route == 0 || gcall<entry::route_node_set_target>(ctx, route, frame.at(0)) == 0) set_state(ctx, node, 1);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(patrol_enter_finish) { node_flags_set(ctx.a0(), logic_node::FLAG_DONE); }

// The class table: the plain node's saving, messages, suspension and visit; its stop and update.
// The activation, the late update and the set-state slot (its own set state is called directly)
// are the second intermediate base's, taken from that base's table in the image.
GUEST_TABLE_SLOT(patrol_node_vtable, 0x00, kind_c_simple_dtor)
GUEST_TABLE_SLOT(patrol_node_vtable, 0x04, kind_c_simple_delete)
GUEST_TABLE_SLOT(patrol_node_vtable, 0x08, node_base_load)
GUEST_TABLE_SLOT(patrol_node_vtable, 0x0C, node_base_save)
GUEST_TABLE_SLOT(patrol_node_vtable, 0x10, node_base_on_message)
GUEST_TABLE_SLOT_FROM_BASE(patrol_node_vtable, 0x14, kind_c_second_base_vtable)
GUEST_TABLE_SLOT(patrol_node_vtable, 0x18, patrol_node_deactivate)
GUEST_TABLE_SLOT(patrol_node_vtable, 0x1C, node_base_on_suspend)
GUEST_TABLE_SLOT(patrol_node_vtable, 0x20, node_base_on_resume)
GUEST_TABLE_SLOT(patrol_node_vtable, 0x24, node_base_on_visit)
GUEST_TABLE_SLOT(patrol_node_vtable, 0x28, patrol_node_update)
GUEST_TABLE_SLOT_FROM_BASE(patrol_node_vtable, 0x2C, kind_c_second_base_vtable)
GUEST_TABLE_SLOT_FROM_BASE(patrol_node_vtable, 0x30, kind_c_second_base_vtable)

// The give-way points start at the default point; the file's colours.
GUEST_STATIC_INIT(patrol_node_statics) {
    if (!construct) return;
    vec3_put(entry::give_way_start, vec3_at(entry::vec3_zero));
    vec3_put(entry::give_way_aim, vec3_at(entry::vec3_zero));
    store_scaled_colours(entry::patrol_colours, entry::patrol_colour_scale);
}
