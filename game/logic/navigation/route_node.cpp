// The route node (kind 1163). It owns a route query, turns the entity toward its first steering
// point, then steers it along the route toward a point a little ahead of it, and ends when the
// entity reaches the destination, stops making progress or turns for too long. Which entry
// action and which per-frame handler each of its seven states runs comes from two tables of the
// game data, each a word per state holding one of the class's own routines (0: none).
#include <algorithm>
#include <cmath>
#include "game/effects/render/entries.h"
#include "game/engine/engine.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/navigation/route_node.h"
#include "game/logic/pool/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/node_graph.h"
#include "game/objects/objects.h"
#include "game/logic/kind_c/entries.h"

namespace {
namespace rn = route_node;
constexpr VOff SECOND_POSITION = 0x38_vb;  // the entity's own table: () -> address of 3 x f32

u32 agent_of(u32 node) { return get(node, logic_node::receiver); }
u32 entity_of(u32 node) { return get(agent_of(node), node_agent::entity); }

// The entity's position: the address of its three floats.
u32 position_ref(CpuContext& ctx, u32 node) {
    return gcall_virtual(ctx, object_root_of(entity_of(node), Flavour::shared), nav_entity::POSITION);
}

Vec3 flat_to(Vec3 from, Vec3 to) { return Vec3{to.x - from.x, 0.0f, to.z - from.z}; }

void set_state(CpuContext& ctx, u32 node, i32 s) { gcall_virtual(ctx, node, rn::SET_STATE, (u32)s, 0u); }
void give_up(u32 node) { node_flags_set(node, logic_node::FLAG_ENDED); }

// The graph node record of route entry i, or 0 when the entry names no node of the graph.
u32 route_node_record(u32 node, i32 i) {
    const u32 g = entry::node_graph_singleton;
    const u32 n = graph_route_entry(node + rn::query, i);
    if (n >= get(g, node_graph::node_count) || get(g, node_graph::nodes) == 0) return 0;
    return graph_node_at(g, n);
}

bool advance(CpuContext& ctx, u32 node) {
    const u32 q = node + rn::query;
    const i32 last = get(q, graph_query::route_length) - 1;
    const u32 steer = node + rn::steering_point;
    auto at_destination = [&] {
        vec3_put(steer, vec3_at(q + graph_query::end_point));
        return true;
    };
    i32 index = get(node, rn::route_index);
    if (index >= last) return at_destination();
    u32 a = route_node_record(node, index), b = route_node_record(node, index + 1);
    if (a == 0 || b == 0) return false;
    const u32 e = position_ref(ctx, node);
    const float reached_sq = entry::route_waypoint_reached_sq.get();
    // Each pass moves the index one entry on, so the walk ends within the route.
    for (;;) {
        gcall<entry::segment_closest_point>(ctx, a, b, e, steer);
        const Vec3 off = vec3_at(b) - vec3_at(steer);
        if (!(dot3(off, off) < reached_sq)) break;
        set(node, rn::route_index, ++index);
        if (index >= last) return at_destination();
        a = b;
        b = route_node_record(node, index + 1);
        if (b == 0) return false;
    }
    // Look ahead along the route from the projection, without moving the index.
    float budget = entry::route_look_ahead.get();
    for (i32 j = index;;) {
        const Vec3 p = vec3_at(steer), to = vec3_at(b);
        const Vec3 seg = to - vec3_at(a), rest = to - p;
        const float seg_len = std::sqrt(dot3(seg, seg));
        const float move = std::min(budget, std::sqrt(dot3(rest, rest)));
        if (seg_len != 0.0f) vec3_put(steer, p + seg * (move / seg_len));
        budget -= move;
        if (!(budget > 0.0f)) return false;
        if (j + 2 > last) return at_destination();
        ++j;
        a = b;
        b = route_node_record(node, j + 1);
        if (b == 0) return false;
    }
}

bool within_cylinder(Vec3 a, Vec3 b, float radius_sq, float height_sq) {
    const float dx = b.x - a.x, dz = b.z - a.z, dy = b.y - a.y;
    return dx * dx + dz * dz < radius_sq && dy * dy < height_sq;
}

bool at_destination(CpuContext& ctx, u32 node) {
    const u32 e = position_ref(ctx, node);
    const u32 d = node + rn::query + graph_query::end_point;
    const float r = get(node, rn::arrival_radius);
    const float h = entry::route_destination_height_sq.get();
    return gcall<entry::entity_within_cylinder>(ctx, e, d, entry::route_destination_radius_sq.get(), h) != 0 ||
           gcall<entry::entity_within_cylinder>(ctx, e, d, r * r, h) != 0;
}

void steer_to_point(CpuContext& ctx, u32 node) {
    const u32 agent = agent_of(node);
    GuestFrame frame(ctx, 12);
    // The steering point less the entity's position: the point is read first.
    const Vec3 point = vec3_at(node + rn::steering_point);
    vec3_put(frame.at(0), flat_to(vec3_at(position_ref(ctx, node)), point));
    gcall<entry::entity_set_move_dir_speed>(ctx, agent, frame.at(0), get(agent, node_agent::max_speed));
}

void aim_approach(CpuContext& ctx, u32 node) {
    const Vec3 point = vec3_at(node + rn::steering_point);
    vec3_put(node + rn::approach, flat_to(vec3_at(position_ref(ctx, node)), point));
}

void progress_check(CpuContext& ctx, u32 node, float dt) {
    const i32 s = get(node, rn::state);
    if (s != rn::FOLLOWING && s != rn::FINAL) return;
    const float left = get(node, rn::progress_timer) - dt;
    set(node, rn::progress_timer, left);
    if (left > 0.0f) return;
    const Vec3 e = vec3_at(position_ref(ctx, node));
    const Vec3 moved = e - vec3_at(node + rn::plan_position);
    const float period = entry::route_progress_period.get();
    if (dot3(moved, moved) < period) {
        if (get(node, rn::progress_marked) == 1) give_up(node);
        else set(node, rn::progress_marked, u8{1});
    } else {
        set(node, rn::progress_marked, u8{0});
    }
    vec3_put(node + rn::plan_position, e);
    set(node, rn::progress_timer, period);
}

// The state's word in one of the two action tables (the image's), 0 for a state past the table,
// which needs no table.
u32 action_of(const ImageData& table, i32 s) { return s >= 0 && (u32)s < rn::STATES ? rd32(table + 4 * (u32)s) : 0u; }

// Plans from graph node `from` to graph node `to`; false when either is not in the graph (the
// old route is released already) or no route was kept.
enum class Plan { skipped, failed, planned };
Plan plan(CpuContext& ctx, u32 node, u32 from, u32 to) {
    const u32 q = node + rn::query;
    set(node, rn::route_index, 0);
    gcall<entry::graph_query_release>(ctx, q);
    const u32 g = entry::node_graph_singleton;
    const u32 n = get(g, node_graph::node_count);
    if (from >= n || to >= n || get(g, node_graph::nodes) == 0) return Plan::skipped;
    const u32 mode_ref = node_agent::mode.at(agent_of(node));
    const u32 ok = gcall<entry::graph_query_update>(ctx, q, graph_node_at(g, from), graph_node_at(g, to), mode_ref, 0u,
                                                    OBJECT_ID_NONE);
    return ok != 0 ? Plan::planned : Plan::failed;
}

void fail(CpuContext& ctx, u32 node) {
    node_flags_set(node, logic_node::FLAG_FAILED);
    set_state(ctx, node, rn::IDLE);
}

// After a plan: the progress watch starts over from here; true when the entity is already
// within the arrival radius of the route's end.
bool restart_watch(CpuContext& ctx, u32 node, float period) {
    set(node, rn::progress_marked, u8{0});
    set(node, rn::progress_timer, period);
    const Vec3 e = vec3_at(position_ref(ctx, node));
    vec3_put(node + rn::plan_position, e);
    const Vec3 d = vec3_at(node + rn::query + graph_query::end_point) - e;
    const float r = get(node, rn::arrival_radius);
    return r * r > dot3(d, d);
}

u32 set_target(CpuContext& ctx, u32 node, u32 target) {
    const u32 mode = get(agent_of(node), node_agent::mode);
    GuestFrame frame(ctx, 24);
    const u32 d = frame.at(0), back = frame.at(12);
    const Vec3 t = vec3_at(target);
    vec3_put(d, t - vec3_at(position_ref(ctx, node)));
    vec3_put(back, vec3_at(d) * -1.0f);
    const u32 a = gcall<entry::nav_nearest_usable_node_toward>(ctx, position_ref(ctx, node), d, mode);
    if (a == NO_NODE) return fail(ctx, node), 0u;
    const u32 b = gcall<entry::nav_nearest_usable_node_toward>(ctx, target, back, mode);
    if (b == NO_NODE) return fail(ctx, node), 0u;
    const Plan p = plan(ctx, node, a, b);
    if (p == Plan::skipped) return 0;
    if (p == Plan::failed) return fail(ctx, node), 0u;
    if (restart_watch(ctx, node, entry::route_set_target_period.get())) {
        set_state(ctx, node, rn::ARRIVED);
    } else {
        gcall<entry::route_node_advance>(ctx, node);
        set_state(ctx, node, rn::TURNING);
    }
    return 1;
}

void retarget(CpuContext& ctx, u32 node, u32 target) {
    const u32 mode = get(agent_of(node), node_agent::mode);
    const i32 old = get(node, rn::state);
    GuestFrame frame(ctx, 12);
    const u32 back = frame.at(0);
    const Vec3 to = vec3_at(target);
    vec3_put(back, (to - vec3_at(position_ref(ctx, node))) * -1.0f);
    const u32 c = graph_route_entry(node + rn::query, get(node, rn::route_index));
    const u32 b = gcall<entry::nav_nearest_usable_node_toward>(ctx, target, back, mode);
    if (b == NO_NODE) return;
    const Plan p = plan(ctx, node, c, b);
    if (p == Plan::skipped) return;
    if (p == Plan::failed) return fail(ctx, node);
    if (restart_watch(ctx, node, entry::route_retarget_period.get())) {
        set_state(ctx, node, old == 0 || old == 1 || old == 5 ? rn::ARRIVED : rn::AT_DESTINATION);
    } else {
        gcall<entry::route_node_advance>(ctx, node);
        set_state(ctx, node, old == 0 || old == 1 || old == 4 || old == 5 ? rn::TURNING : rn::FOLLOWING);
    }
}
}  // namespace

// a0 node memory, a1 agent.
GUEST_FUNCTION(route_node_ctor, 0x089AF148) {
    const u32 node = ctx.a0();
    gcall<entry::node_base_ctor>(ctx, node, (u32)rn::KIND, ctx.a1());
    set(node, logic_node::vtable, entry::kind_c_base_vtable);
    set(node, logic_node::vtable, entry::route_node_vtable);
    set(node, rn::state, 0);
    set(node, rn::state_time, 0.0f);
    gcall<entry::graph_query_init>(ctx, node + rn::query);
    set(node, rn::route_index, 0);
    vec3_put(node + rn::approach, vec3_at(entry::vec3_zero));
    set(node, rn::steering, u8{0});
    set(node, rn::facing, u8{0});
    set(node, rn::arrival_radius, entry::route_arrival_radius.get());
    vec3_put(node + rn::plan_position, vec3_at(entry::vec3_zero));
    set(node, rn::progress_timer, entry::route_first_progress_period.get());
    set(node, rn::progress_marked, u8{0});
    ctx.v0() = node;
}

// a0 node, a1 new state: leaves the turning state's steering behind, then runs the new state's
// entry action.
GUEST_FUNCTION_ENTRY_UNKNOWN(route_node_set_state) {
    const u32 node = ctx.a0();
    const i32 s = (i32)ctx.a1();
    if (get(node, rn::state) == rn::TURNING) {
        set(node, rn::steering, u8{0});
        set(node, rn::facing, u8{0});
    }
    set(node, rn::state, s);
    set(node, rn::state_time, 0.0f);
    if (const u32 action = action_of(entry::route_node_enter_actions, s)) gcall_addr(ctx, action, node);
}

// a0 node, f12 time step: the current state's handler, until the node has ended.
GUEST_FUNCTION_ENTRY_UNKNOWN(route_node_update) {
    const u32 node = ctx.a0();
    const float dt = ctx.getf(12);
    if (node_has(node, logic_node::FLAG_ENDED)) return;
    set(node, rn::state_time, get(node, rn::state_time) + dt);
    if (const u32 handler = action_of(entry::route_node_update_actions, get(node, rn::state))) gcall_addr(ctx, handler, node, dt);
}

// Entry action: start turning toward the steering point.
GUEST_FUNCTION_ENTRY_UNKNOWN(route_node_start_turning) {
    const u32 node = ctx.a0();
    aim_approach(ctx, node);
    set(node, rn::steering, u8{1});
    set(node, rn::facing, u8{0});
}

// Handler: keep turning until the entity faces the approach vector; then the progress watch.
GUEST_FUNCTION_ENTRY_UNKNOWN(route_node_turn) {
    const u32 node = ctx.a0();
    const float dt = ctx.getf(12);
    if (get(node, rn::steering) != 0 && get(node, rn::facing) == 0) {
        const u32 faced = gcall<entry::agent_steer_toward>(ctx, agent_of(node), node + rn::approach, dt,
                                                           entry::route_facing_threshold.get());
        set(node, rn::facing, (u8)faced);
    }
    progress_check(ctx, node, dt);
}

// Handler: the progress watch alone (it acts while following or on the final approach).
GUEST_FUNCTION_ENTRY_UNKNOWN(route_node_progress_check) { progress_check(ctx, ctx.a0(), ctx.getf(12)); }

// Handler: once the entity faces the steering point it follows the route; turning too long
// gives up.
GUEST_FUNCTION_ENTRY_UNKNOWN(route_node_approach) {
    const u32 node = ctx.a0();
    aim_approach(ctx, node);
    if (get(node, rn::facing) != 0) set_state(ctx, node, rn::FOLLOWING);
    else if (get(node, rn::state_time) > entry::route_turn_time_limit.get()) give_up(node);
}

// Handler: along the route; at the destination, or on to the final approach once the steering
// point is the destination.
GUEST_FUNCTION_ENTRY_UNKNOWN(route_node_follow) {
    const u32 node = ctx.a0();
    const bool last = gcall<entry::route_node_advance>(ctx, node) != 0;
    steer_to_point(ctx, node);
    if (at_destination(ctx, node)) set_state(ctx, node, rn::AT_DESTINATION);
    else if (last) set_state(ctx, node, rn::FINAL);
}

// Handler: straight to the destination, for a limited time.
GUEST_FUNCTION_ENTRY_UNKNOWN(route_node_final_approach) {
    const u32 node = ctx.a0();
    if (at_destination(ctx, node)) set_state(ctx, node, rn::AT_DESTINATION);
    else steer_to_point(ctx, node);
    if (get(node, rn::state_time) > entry::route_final_time_limit.get()) set_state(ctx, node, rn::AT_DESTINATION);
}

// Handler: waits until the entity's second position comes back to the default point.
GUEST_FUNCTION_ENTRY_UNKNOWN(route_node_end_watch) {
    const u32 node = ctx.a0();
    const Vec3 second = vec3_at(gcall_virtual(ctx, entity_of(node), SECOND_POSITION));
    const Vec3 d = second - vec3_at(entry::vec3_zero);
    if (dot3(d, d) < entry::route_end_watch_sq.get()) set_state(ctx, node, rn::ARRIVED);
}

// a0 node; v0 = 1 once the point steered to is the destination itself.
GUEST_FUNCTION_DIRECT(route_node_advance) { ctx.v0() = advance(ctx, ctx.a0()) ? 1u : 0u; }

// a0 node: the route goes back to the pools and the agent stops.
GUEST_FUNCTION_ENTRY_UNKNOWN(route_node_release) {
    const u32 node = ctx.a0();
    gcall<entry::graph_query_release>(ctx, node + rn::query);
    gcall<entry::entity_set_move_vector>(ctx, agent_of(node), entry::vec3_zero);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(route_node_mark_finished) { node_flags_set(ctx.a0(), logic_node::FLAG_DONE); }
GUEST_FUNCTION_ENTRY_UNKNOWN(route_node_stop_steering) {
    set(ctx.a0(), rn::steering, u8{0});
    set(ctx.a0(), rn::facing, u8{0});
}

// a0 point A, a1 point B, f12 radius squared, f13 height squared; v0 = 1 when B lies strictly
// inside the upright cylinder around A.
GUEST_FUNCTION_DIRECT(entity_within_cylinder) {
    ctx.v0() = within_cylinder(vec3_at(ctx.a0()), vec3_at(ctx.a1()), ctx.getf(12), ctx.getf(13)) ? 1u : 0u;
}

// a0 route node, a1 target position; v0 = 1 with a planned route, 0 if the node gave up.
GUEST_FUNCTION_DIRECT(route_node_set_target) { ctx.v0() = set_target(ctx, ctx.a0(), ctx.a1()); }

// a0 route node, a1 new target position: re-plans from the route node the entity heads from.
GUEST_FUNCTION_DIRECT(route_node_retarget) { retarget(ctx, ctx.a0(), ctx.a1()); }

// The destructor pair: the route buffer goes back before the object becomes a plain node.
GUEST_FUNCTION_ENTRY_UNKNOWN(route_node_dtor) {
    const u32 node = ctx.a0();
    set(node, logic_node::vtable, entry::route_node_vtable);
    gcall<entry::owned_buffer_release>(ctx, node + rn::query);
    set(node, logic_node::vtable, u32{entry::node_base_vtable});
}
GUEST_FUNCTION_ENTRY_UNKNOWN(route_node_delete) {
    const u32 node = ctx.a0();
    gcall<entry::route_node_dtor>(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}

// The route node's class table: the plain node's saving, messages, suspension and visit; its
// own release, update and set state; the activation and late update are the kind-C base's, taken
// from that base's table in the image.
GUEST_TABLE_SLOT(route_node_vtable, 0x00, route_node_dtor)
GUEST_TABLE_SLOT(route_node_vtable, 0x04, route_node_delete)
GUEST_TABLE_SLOT(route_node_vtable, 0x08, node_base_load)
GUEST_TABLE_SLOT(route_node_vtable, 0x0C, node_base_save)
GUEST_TABLE_SLOT(route_node_vtable, 0x10, node_base_on_message)
GUEST_TABLE_SLOT_FROM_BASE(route_node_vtable, 0x14, kind_c_base_vtable)
GUEST_TABLE_SLOT(route_node_vtable, 0x18, route_node_release)
GUEST_TABLE_SLOT(route_node_vtable, 0x1C, node_base_on_suspend)
GUEST_TABLE_SLOT(route_node_vtable, 0x20, node_base_on_resume)
GUEST_TABLE_SLOT(route_node_vtable, 0x24, node_base_on_visit)
GUEST_TABLE_SLOT(route_node_vtable, 0x28, route_node_update)
GUEST_TABLE_SLOT_FROM_BASE(route_node_vtable, 0x2C, kind_c_base_vtable)
GUEST_TABLE_SLOT(route_node_vtable, 0x30, route_node_set_state)

// The file's colours.
GUEST_STATIC_INIT(route_node_statics) {
    if (!construct) return;
    store_scaled_colours(entry::route_node_colours, entry::route_node_colour_scale);
}
