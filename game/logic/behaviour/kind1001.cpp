// Node kind 1001: walks its owner to the point of a move order. The order plans a route over the
// navigation graph; every frame the node keeps an aim point running ahead of the owner along the
// route, bends the direction around friendly entities in the way and away from members about to
// run into it, and hands the owner a velocity. It ends on arrival, on overshooting the last leg,
// on losing the route and when the owner makes no progress for too long.
#include <cmath>
#include "game/engine/engine.h"
#include "game/entities/companion/entries.h"
#include "game/objects/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/effects/render/entries.h"
#include "game/flow/level/entries.h"
#include "game/libc/entries.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/core/entries.h"
#include "game/logic/navigation/graph_query.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/math/transform.h"
#include "game/math/node_graph.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/resources/entries.h"
#include "game/session/messages/entries.h"
#include "game/weapons/entries.h"

namespace {
namespace k = kind1001;
namespace gq = graph_query;

constexpr u32 GRAPH = entry::node_graph_singleton;
constexpr u32 CARRIERS = entry::lod_entity_table;

// An object of table E names the member it stands for.
namespace avoid_entry {
constexpr Field<u32, 60> member_id;  // 999 = none
}

// ---- Small views ------------------------------------------------------------------------------
u32 owner_of(u32 node) {
    const u32 controller = get(node, kind_b::controller);
    return controller != 0 ? get(controller, logic_receiver::owner) : 0u;
}
bool has(u32 node, u32 bit) { return (get(node, k::move_flags) & bit) != 0; }
void mark(u32 node, u32 bit) { set(node, k::move_flags, get(node, k::move_flags) | bit); }
void unmark(u32 node, u32 bit) { set(node, k::move_flags, get(node, k::move_flags) & ~bit); }
void finish(u32 node) { node_flags_set(node, logic_node::FLAG_DONE); }

Vec3 flat(Vec3 v) { return Vec3{v.x, 0.0f, v.z}; }
Vec3 over(Vec3 v, float l) { return Vec3{v.x / l, v.y / l, v.z / l}; }
float len3(Vec3 v) { return std::sqrt(dot3(v, v)); }

Vec3 position(CpuContext& ctx, u32 obj) { return vec3_at(member_position(ctx, obj)); }
u32 second_base(u32 obj) { return object_root_of(obj, Flavour::id_vbase); }
u32 object_id(u32 obj) { return get(second_base(obj), oroot::id); }
// The nine floats of an entity's orientation, asked of its first virtual base.
u32 orientation(CpuContext& ctx, u32 obj) {
    return gcall_virtual(ctx, object_root_of(obj, Flavour::shared), mover::ORIENTATION);
}
bool active(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, second_base(obj), mover::ACTIVE) != 0; }
u32 group_of(CpuContext& ctx, u32 obj) { return gcall<entry::resolve_id300>(ctx, obj); }
// The owner's carrier object (the entity's orientation and carried items), 0 = none.
u32 carrier_of(CpuContext& ctx, u32 owner) {
    return gcall<entry::id_table_find_anon2>(ctx, CARRIERS, object_id(owner), 1u);
}

// Route entry `i` of the query, and the graph node checks: every index from the route is level
// data and is tested against the node count before the node array is read.
u16 route_entry(CpuContext& ctx, u32 node, u32 i) { return (u16)gcall<entry::u16_array_at>(ctx, node + k::query, i); }
bool valid_node(u32 i) { return i < get(GRAPH, node_graph::node_count); }
Vec3 node_position(u32 i) { return vec3_at(graph_node_at(GRAPH, i)); }
bool point_in_node(CpuContext& ctx, u32 point, u32 i) {
    return gcall<entry::graph_node_contains_point>(ctx, GRAPH, point, i) != 0;
}

// The owner told to stand: off the walk, with a zero velocity.
void stop_owner(CpuContext& ctx, u32 owner) {
    set(owner, mover::walking, u8{0});
    GuestFrame frame(ctx, 12);
    vec3_put(frame.base(), Vec3{0.0f, 0.0f, 0.0f});
    gcall_virtual(ctx, owner, mover::MOVE, frame.base());
}

// Points the leg from P at the waypoint and puts the aim point one unit along it, or on the
// waypoint when that is closer than the snap distance.
void aim_from(u32 node, Vec3 p) {
    const Vec3 wp = vec3_at(node + k::waypoint);
    const Vec3 d = wp - p;
    const float l = len3(d);
    const Vec3 dir = l != 0.0f ? over(d, l) : d;
    vec3_put(node + k::direction, dir);
    vec3_put(node + k::aim, l < entry::kind1001_aim_snap_distance.get() ? wp : p + dir);
}

void report_reset(u32 node) { set(node, k::report_countdown, entry::kind1001_report_period.get()); }

// The destination or, failing that, a graph node's position as the waypoint of the last leg;
// false when neither is usable.
bool final_waypoint(CpuContext& ctx, u32 node, u32 graph_index) {
    const u32 dest = node + k::destination;
    if (has(node, k::MOVE_GOAL_OWNED) || point_in_node(ctx, dest, graph_index)) vec3_copy(node + k::waypoint, dest);
    else if (valid_node(graph_index)) vec3_put(node + k::waypoint, node_position(graph_index));
    else return false;
    return true;
}
}  // namespace

// ---- Construction, the order and the teardown ---------------------------------------------------

// a0 node, a1 controller.
GUEST_FUNCTION(kind1001_ctor, 0x0898E51C) {
    const u32 node = ctx.a0();
    gcall<entry::kind_b_base_ctor>(ctx, node, ctx.a1(), (u32)k::KIND);
    set(node, logic_node::vtable, u32{entry::kind1001_vtable});
    set(node, k::move_flags, 0u);
    set(node, k::graph_node, u16{0});
    set(node, k::path_pos, u16{0});
    gcall<entry::graph_query_init>(ctx, node + k::query);
    for (const u32 v : {k::progress_mark, k::heading, k::aim, k::direction, k::waypoint}) vec3_copy(node + v, entry::vec3_zero);
    set(node, k::speed, 0.0f);
    set(node, k::stuck_time, 0.0f);
    set(node, k::order_time, 0.0f);
    set(node, k::start_delay, 0.0f);
    set(node, k::move_time, 0.0f);
    set(node, k::detour_time, 0.0f);
    set(node, k::avoid_time, 0.0f);
    set(node, k::crossing_time, 0.0f);
    set(node, k::aim_dist_sq, 0.0f);
    set(node, k::radius, entry::kind1001_radius_default.get());
    set(node, k::radius_sq, entry::kind1001_radius_default.get());
    // Each node starts its report countdown at its own random point.
    const float r = u32_to_f32(game_rng_draw(entry::rng_main));
    set(node, k::report_countdown, r * entry::kind1001_report_fraction.get() * entry::kind1001_report_scale.get());
}

// a0 node: the route buffer goes back before the object becomes a plain node.
GUEST_FUNCTION(kind1001_dtor, 0x0898E680) {
    const u32 node = ctx.a0();
    set(node, logic_node::vtable, u32{entry::kind1001_vtable});
    gcall<entry::graph_query_release>(ctx, node + k::query);
    set(node, logic_node::vtable, u32{entry::node_base_vtable});
}
GUEST_FUNCTION(kind1001_dtor_delete, 0x0898E6C0) {
    const u32 node = ctx.a0();
    gcall<entry::kind1001_dtor>(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}

// a0 node, a1 message; v0 = 1 when taken. Only the first move order counts; an order whose
// payload is shorter than the order record is taken as one without a payload.
namespace {
u32 take_order(CpuContext& ctx, u32 node, u32 msg) {
    const u32 controller = get(node, kind_b::controller);
    if (controller == 0) return 0;
    const u32 owner = gcall<entry::node_owner_get>(ctx, controller);
    const u16 kind = get(msg, netmsg::kind);
    if (kind != move_order::KIND) return kind == k::MSG_IGNORED ? 1u : 0u;
    // From here every move order counts as taken, whatever becomes of it.
    const u32 body = get(msg, netmsg::payload);
    if (body == 0 || get(msg, netmsg::size) < move_order::size) return 1;
    if (has(node, k::MOVE_ORDER_TAKEN)) return 1;
    mark(node, k::MOVE_ORDER_TAKEN);
    if (owner == 0) return 1;
    gcall_virtual(ctx, owner, mover::MODE, (u32)get(body, move_order::hold));
    if ((get(body, move_order::fast) & 1u) != 0) mark(node, k::MOVE_FAST);
    else unmark(node, k::MOVE_FAST);
    const float radius = get(body, move_order::radius);
    set(node, k::start_delay, get(body, move_order::start_delay));
    set(node, k::radius, radius);
    set(node, k::radius_sq, radius * radius);
    // The walk starts out along the way the owner already moves.
    const Vec3 v = vec3_at(gcall_virtual(ctx, owner, mover::VELOCITY));
    const float l = len3(v);
    vec3_put(node + k::heading, l != 0.0f ? over(v, l) : v);
    set(node, k::speed, l != 0.0f ? l : 0.0f);

    const u32 q = node + k::query;
    const u32 start = member_position(ctx, owner);
    const u32 object_id = get(body, move_order::object_id);
    gcall<entry::graph_query_update>(ctx, q, start, body + move_order::point, 0u, owner, object_id);
    gcall<entry::path_smooth>(ctx, q);
    const bool usable = get(q, gq::route) != 0 ||
                        (get(q, gq::start_node) == get(q, gq::end_node) && get(q, gq::route_length) == 1);
    if (usable) {
        set(node, k::path_pos, u16{0});
        if (gcall<entry::kind1001_path_select_target>(ctx, node) != 0) {
            set(owner, mover::walking, u8{1});
            const u32 group = group_of(ctx, owner);
            if (group != 0 && get(group, mover_group::goal_id) != OBJECT_ID_NONE &&
                id_table_find(entry::objective_table, get(group, mover_group::goal_id), true, Flavour::id_vbase) != 0)
                mark(node, k::MOVE_GOAL_OWNED);
            return 1;
        }
    }
    // No way there: done at once, the owner left as it is.
    finish(node);
    set(node, k::path_pos, k::NO_NODE);
    return 1;
}
}  // namespace

GUEST_FUNCTION(kind1001_handle_message, 0x0898E708) {
    const u32 node = ctx.a0(), msg = ctx.a1();
    ctx.v0() = take_order(ctx, node, msg);
}

// a0 node, f12 seconds.
GUEST_FUNCTION(kind1001_tick, 0x0898E9E0) { gcall<entry::kind_b_base_tick>(ctx, ctx.a0(), ctx.getf(12)); }

GUEST_FUNCTION(kind1001_true, 0x08991894) { ctx.v0() = 1; }

// a0 node: the children go back to the controller; a controller that asks for it gets its owner
// stopped and off the walk.
GUEST_FUNCTION(kind1001_teardown, 0x089918B0) {
    const u32 node = ctx.a0();
    kind_b_release_children(ctx, node);
    const u32 controller = get(node, kind_b::controller);
    if (controller == 0) return;
    const u32 owner = get(controller, logic_receiver::owner);
    if (owner == 0 || (get(controller, msg_receiver::flags) & kind_b::CONTROLLER_RESET_OWNER) == 0) return;
    set(owner, mover::walking, u8{0});
    gcall_virtual(ctx, owner, mover::MOVE, u32{entry::vec3_zero});
}

// ---- The update and the route ------------------------------------------------------------------

// a0 node, f12 seconds.
GUEST_FUNCTION(kind1001_update, 0x0898E9FC) {
    const u32 node = ctx.a0();
    const float dt = ctx.getf(12);
    if (get(node, kind_b::controller) == 0 || node_has(node, logic_node::FLAG_DONE)) return;
    const u32 owner = gcall<entry::node_owner_get>(ctx, get(node, kind_b::controller));
    if (owner == 0) return;
    if (has(node, k::MOVE_FINAL_LEG)) {
        const Vec3 p = position(ctx, owner);
        Vec3 t = vec3_at(node + k::destination);
        t.y = p.y;
        const Vec3 off = p - t;
        // Arrived inside the radius, or gone past the destination along the leg.
        if (dot3(off, off) < get(node, k::radius_sq) || dot3(t - p, vec3_at(node + k::direction)) < 0.0f) {
            finish(node);
            stop_owner(ctx, owner);
            return;
        }
    }
    const float waited = get(node, k::order_time) + dt;
    set(node, k::order_time, waited);
    if (get(node, k::start_delay) > waited) return;
    set(node, k::detour_time, get(node, k::detour_time) - dt);
    set(node, k::avoid_time, get(node, k::avoid_time) - dt);
    set(node, k::crossing_time, get(node, k::crossing_time) - dt);
    set(node, k::report_countdown, get(node, k::report_countdown) - dt);
    set(node, k::move_time, get(node, k::move_time) + dt);
    set(node, k::stuck_time, get(node, k::stuck_time) + dt);
    gcall<entry::kind1001_steer>(ctx, node);
    const Vec3 p = position(ctx, owner);
    const Vec3 moved = vec3_at(node + k::progress_mark) - p;
    if (dot3(moved, moved) > entry::kind1001_progress_sq.get()) {
        vec3_put(node + k::progress_mark, p);
        unmark(node, k::MOVE_STUCK);
        set(node, k::stuck_time, 0.0f);
    }
    if (get(node, k::stuck_time) > entry::kind1001_stuck_limit.get() && member_health(owner) > 0.0f &&
        !has(node, k::MOVE_STUCK)) {
        mark(node, k::MOVE_STUCK);
        finish(node);
        set(owner, mover::stuck, u8{1});
    }
}

// a0 node; v0 = 1 when the first waypoint of the route was set.
namespace {
u32 select_target(CpuContext& ctx, u32 node) {
    const u16 first = route_entry(ctx, node, get(node, k::path_pos));
    set(node, k::graph_node, first);
    const u32 owner = owner_of(node);
    if (owner == 0 || !valid_node(first)) return 0;
    const u32 q = node + k::query;
    const u32 at = member_position(ctx, owner);
    const bool one_node = get(q, gq::start_node) == get(q, gq::end_node) && get(q, gq::route_length) == 1;
    if (!one_node) {
        if (point_in_node(ctx, at, first)) {
            // Already inside the route's first node: head for the next one.
            const u16 pos = (u16)(get(node, k::path_pos) + 1);
            set(node, k::path_pos, pos);
            const u16 next = (i32)pos < get(q, gq::route_length) ? route_entry(ctx, node, pos) : k::NO_NODE;
            set(node, k::graph_node, next);
            if (!valid_node(next)) return 0;
            vec3_put(node + k::waypoint, node_position(next));
        } else {
            vec3_put(node + k::waypoint, node_position(first));
        }
        aim_from(node, vec3_at(at));
        return 1;
    }
    // Start and destination share a node: the only leg is the last.
    set(owner, mover::last_node, first);
    if (has(node, k::MOVE_GOAL_OWNED) || point_in_node(ctx, node + k::destination, first))
        vec3_copy(node + k::waypoint, node + k::destination);
    else vec3_put(node + k::waypoint, node_position(first));
    set(node, k::path_pos, k::NO_NODE);
    mark(node, k::MOVE_FINAL_LEG);
    aim_from(node, vec3_at(at));
    return 1;
}
}  // namespace

GUEST_FUNCTION(kind1001_path_select_target, 0x0898FABC) {
    const u32 node = ctx.a0();
    ctx.v0() = select_target(ctx, node);
}

// a0 node; v0 = 1 when the aim point sits on the waypoint (moved there if it has caught up).
namespace {
u32 aim_snap(CpuContext& ctx, u32 node) {
    if (has(node, k::MOVE_AIM_ON_WAYPOINT)) return 1;
    const u32 owner = owner_of(node);
    if (owner == 0) return 0;
    const Vec3 p = position(ctx, owner), wp = vec3_at(node + k::waypoint);
    const Vec3 gap = flat(vec3_at(node + k::aim) - wp);
    if (!(dot3(gap, gap) < entry::kind1001_aim_on_waypoint_sq.get()) &&
        !(dot3(wp - p, vec3_at(node + k::direction)) < 0.0f))
        return 0;
    vec3_put(node + k::aim, Vec3{wp.x, p.y, wp.z});
    return 1;
}
}  // namespace

GUEST_FUNCTION(kind1001_aim_snap, 0x08990090) {
    const u32 node = ctx.a0();
    ctx.v0() = aim_snap(ctx, node);
}

// a0 node, a1 address of a byte set to 1 when the owner nears the end of the last leg.
GUEST_FUNCTION(kind1001_path_advance, 0x08990260) {
    const u32 node = ctx.a0(), near_out = ctx.a1();
    if (has(node, k::MOVE_FINAL_LEG)) return;
    const u32 owner = owner_of(node);
    if (owner == 0) return;
    const Vec3 p = position(ctx, owner);
    const Vec3 to_aim = vec3_at(node + k::aim) - p;
    const float reach = entry::kind1001_aim_reach.get();
    if (dot3(to_aim, to_aim) > reach) return;
    const float dist = len3(to_aim);
    unmark(node, k::MOVE_AIM_ON_WAYPOINT);
    const u32 q = node + k::query;
    const u16 passed = route_entry(ctx, node, get(node, k::path_pos));
    set(node, k::graph_node, passed);
    set(owner, mover::last_node, passed);
    const u16 pos = (u16)(get(node, k::path_pos) + 1);
    set(node, k::path_pos, pos);
    const i32 length = get(q, gq::route_length);
    const u16 next = (i32)pos < length ? route_entry(ctx, node, pos) : k::NO_NODE;
    set(node, k::graph_node, next);
    if ((i32)pos + 1 == length || (i32)pos == length) {
        // The last leg: at the last entry it ends in that node, past it in the one just passed.
        const u32 end_node = (i32)pos + 1 == length ? next : get(owner, mover::last_node);
        if (!final_waypoint(ctx, node, end_node)) {
            finish(node);
            stop_owner(ctx, owner);
            return;
        }
        mark(node, k::MOVE_FINAL_LEG);
    } else {
        if (!valid_node(next)) return;
        vec3_put(node + k::waypoint, node_position(next));
    }
    const Vec3 aim = vec3_at(node + k::aim), wp = vec3_at(node + k::waypoint);
    const Vec3 dir = vec3_unit_or_zero(flat(wp - aim), UnitScale::divide);
    vec3_put(node + k::direction, dir);
    vec3_put(node + k::aim, aim + dir * (reach - dist));
    if (has(node, k::MOVE_FINAL_LEG)) {
        const Vec3 left = flat(wp - p);
        const float margin = entry::kind1001_near_margin.get() + get(node, k::radius);
        if (dot3(left, left) < margin * margin) wr8(near_out, 1);
    }
}

// ---- Steering ------------------------------------------------------------------------------

// a0 node: one frame's move request.
GUEST_FUNCTION(kind1001_steer, 0x08990840) {
    const u32 node = ctx.a0();
    const u32 controller = get(node, kind_b::controller);
    const u32 owner = owner_of(node);
    if (owner == 0) return;
    // An owner whose carrier has an active part is moved by it, not by us.
    if (object_id(owner) != OBJECT_ID_NONE) {
        const u32 carrier = carrier_of(ctx, owner);
        if (carrier != 0 && gcall<entry::part64_active>(ctx, carrier) != 0) return;
    }
    if (!(member_health(owner) > 0.0f)) return;
    Vec3 p = position(ctx, owner);
    wrf(node + k::aim + 4, p.y);
    if (gcall<entry::kind1001_aim_snap>(ctx, node) != 0) mark(node, k::MOVE_AIM_ON_WAYPOINT);
    else unmark(node, k::MOVE_AIM_ON_WAYPOINT);
    const Vec3 gap = p - vec3_at(node + k::aim);
    set(node, k::aim_dist_sq, dot3(gap, gap));
    // Guest-visible locals: the near byte, the direction, the avoidance target and correction.
    GuestFrame frame(ctx, 64);
    const u32 near = frame.at(0), dir = frame.at(4), target = frame.at(16), correction = frame.at(28),
              probe = frame.at(40);
    wr8(near, 0);
    if (has(node, k::MOVE_AIM_ON_WAYPOINT)) gcall<entry::kind1001_path_advance>(ctx, node, near);
    if (has(node, k::MOVE_FINAL_LEG) && !(get(node, k::report_countdown) > 0.0f))
        gcall<entry::kind1001_facing_report>(ctx, node);
    p = position(ctx, owner);
    const Vec3 h = flat(vec3_at(node + k::aim) - p);
    if (h.x == 0.0f && h.z == 0.0f) return;
    const float l = len3(h);
    Vec3 d = over(h, l);
    if (!(l > entry::kind1001_move_min_distance.get())) return;
    const u32 speed_bit = has(node, k::MOVE_FAST) ? 1u : 0u;
    u32 speeds = entry::kind1001_speeds;
    const u32 group = group_of(ctx, owner);
    if (group != 0 && get(group, mover_group::kind) == k::GROUP_KIND_TARGET_HOLD) speeds = entry::kind1001_group_speeds;
    const float speed = rdf(speeds + 4 * speed_bit);
    const Vec3 wp = vec3_at(node + k::waypoint);
    vec3_put(target, Vec3{wp.x, p.y, wp.z});
    vec3_put(correction, Vec3{0.0f, 0.0f, 0.0f});
    if (gcall<entry::kind1001_avoid_scan>(ctx, node, target, correction) != 0) {
        const Vec3 v = vec3_unit_or_zero(d + vec3_at(correction), UnitScale::divide);
        vec3_put(probe, p + v);
        // Only a detour that stays on the graph is taken.
        if (gcall<entry::spatial_point_in_node>(ctx, GRAPH, probe) != 0) {
            d = v;
            set(node, k::detour_time, entry::kind1001_detour_period.get());
        }
    }
    vec3_put(dir, d);
    if (gcall<entry::receiver_owner_side_matches>(ctx, controller) != 0)
        gcall<entry::kind1001_separate>(ctx, node, dir, get(node, k::detour_time) > 0.0f ? 1u : 0u, speed);
    gcall<entry::kind1001_drive>(ctx, node, dir, (u32)rd8(near), speed);
}

// a0 node, a1 address of the direction (rewritten), a2 near byte, f12 speed.
GUEST_FUNCTION(kind1001_drive, 0x0899196C) {
    const u32 node = ctx.a0(), dir_at = ctx.a1();
    const bool near = (ctx.a2() & 0xFFu) != 0;
    const float speed = ctx.getf(12);
    const u32 owner = owner_of(node);
    if (owner == 0) return;
    Vec3 d = vec3_unit_or_zero(flat(vec3_at(dir_at)), UnitScale::divide);
    const float dt = entry::game_delta.get();
    const float rate = entry::kind1001_speed_rate.get();
    const float ease = entry::kind1001_turn_in_time.get();
    const float last = get(node, k::speed);
    float s;
    if (near) {
        // Slowing into the destination, never below the floor.
        s = last - rate * dt;
        if (s < entry::kind1001_speed_floor.get()) s = entry::kind1001_speed_floor.get();
    } else {
        const Vec3 heading = vec3_at(node + k::heading);
        const float c = dot3(heading, d);
        const float wanted = c > 0.0f ? c * speed : 0.0f;
        // The first moments of a walk turn in gradually from the way the owner was going.
        if (!(get(node, k::move_time) > ease)) d = vec3_unit_or_zero(d + heading * 2.0f, UnitScale::divide);
        const float cap = last + rate * dt;
        s = wanted > cap ? cap : wanted;
    }
    vec3_put(dir_at, d);
    vec3_put(node + k::heading, d);
    set(node, k::speed, s);
    GuestFrame frame(ctx, 12);
    const u32 velocity = frame.base();
    Vec3 v = d * s;
    const u32 carrier = carrier_of(ctx, owner);
    if (carrier != 0) {
        if (const u32 items = get(carrier, mover::carried_items)) {
            float f = gcall_f<entry::carried_items_speed_factor>(ctx, items);
            if (f < entry::kind1001_carried_floor.get()) {
                f = entry::kind1001_carried_floor.get();
                set(owner, mover::slowed, ease);
            }
            v.x *= f;
            v.z *= f;
        }
    }
    vec3_put(velocity, v);
    gcall_virtual(ctx, owner, mover::MOVE, velocity);
    if (!has(node, k::MOVE_AIM_ON_WAYPOINT)) {
        // The aim point runs on ahead: faster while far from the owner, slower when close.
        const float gap = get(node, k::aim_dist_sq);
        float m = ease;
        if (gap > entry::kind1001_aim_far_sq.get()) m = entry::kind1001_aim_far_rate.get();
        if (gap < entry::kind1001_aim_close_sq.get()) m *= entry::kind1001_aim_close_factor.get();
        vec3_put(node + k::aim, vec3_at(node + k::aim) + vec3_at(node + k::direction) * (dt * m * s));
    }
    if ((get(owner, mover::state) & mover::STATE_NO_TURN) == 0)
        gcall<entry::soldier_companion_turn_towards>(ctx, owner, velocity, entry::kind1001_turn_rate.get());
}

// a0 node: on the last leg, tells the owner whether it faces the destination or has it behind.
GUEST_FUNCTION(kind1001_facing_report, 0x08990DA4) {
    const u32 node = ctx.a0();
    const u32 owner = owner_of(node);
    if (owner == 0) return;
    if (gcall_virtual(ctx, owner, mover::TARGET_ID) == OBJECT_ID_NONE || get(owner, mover::vehicle_id) != OBJECT_ID_NONE) {
        report_reset(node);
        return;
    }
    const Vec3 destination = vec3_at(node + k::destination);
    const Vec3 d = flat(destination - position(ctx, owner));
    const float d2 = dot3(d, d);
    if (!(d2 > entry::kind1001_report_near_sq.get())) {
        report_reset(node);
        return;
    }
    if (!(d2 < entry::kind1001_report_far_sq.get())) return;
    const u32 carrier = carrier_of(ctx, owner);
    if (carrier == 0) return;
    const u32 m = gcall_virtual(ctx, carrier, mover::CARRIER_ORIENTATION);
    const Mat3 r = mat3_at(m);
    const float c = dot3(vec3_unit_or_zero(Vec3{r.m[2], 0.0f, r.m[8]}, UnitScale::divide), vec3_unit_or_zero(d, UnitScale::divide));
    u32 event;
    if (c < entry::kind1001_facing_behind.get()) event = k::FACING_BEHIND;
    else if (c > entry::kind1001_facing_ahead.get()) event = k::FACING_AHEAD;
    else return;
    if (const u32 msg = gcall<entry::netmsg_acquire>(ctx, k::MSG_FACING, k::FACING_SIZE, 0u, 0u)) {
        if (const u32 body = get(msg, netmsg::payload)) {
            set(body, facing_body::word0, get(body, facing_body::word0) & ~1u);
            set(body, facing_body::tag, k::FACING_TAG);
            set(body, facing_body::word8, get(body, facing_body::word8) & ~1u);
            set(body, facing_body::event, event);
            const u32 id = object_id(owner);
            set(msg, netmsg::route, id);
            set(msg, netmsg::id, id);
            set(msg, netmsg::bits, get(msg, netmsg::bits) | netmsg::BIT_RELIABLE);
            gcall<entry::netmsg_dispatch>(ctx, msg, 1u, 1u);  // released there
        } else {
            gcall<entry::netmsg_release>(ctx, msg);
        }
    }
    report_reset(node);
}

// ---- Avoidance ---------------------------------------------------------------------------------

// a0 node, a1 target point, a2 correction (accumulated); v0 = 1 when any entity pushed it.
GUEST_FUNCTION(kind1001_avoid_scan, 0x0898F5B0) {
    const u32 node = ctx.a0(), target = ctx.a1(), correction = ctx.a2();
    ctx.v0() = 0;
    const u32 owner = owner_of(node);
    if (owner == 0) return;
    // Members of the owner's own target-holding group are not avoided.
    u32 group_id = OBJECT_ID_NONE;
    const u32 group = group_of(ctx, owner);
    if (group != 0 && get(group, mover_group::kind) == k::GROUP_KIND_TARGET_HOLD) group_id = get(group, mover_group::id);
    const u32 owner_team = gcall<entry::object_team_get>(ctx, second_base(owner), 0u);
    u32 result = 0;
    {  // the walk ends (and may purge) before the answer is set
        IdTableWalk walk(ctx, entry::player_table_e, entry::id_table_iter_next_e);
        while (const u32 x = walk.next()) {
            const u32 id = get(x, avoid_entry::member_id);
            if (id == OBJECT_ID_NONE) continue;
            const u32 e = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, id, 1u);
            if (e == 0 || !active(ctx, e)) continue;
            if ((owner_team & gcall<entry::object_team_get>(ctx, second_base(e), 0u)) == 0) continue;
            if (get(e, mover::side) != get(owner, mover::side)) continue;
            if (group_id != OBJECT_ID_NONE) {
                const u32 g = group_of(ctx, e);
                if (g != 0 && get(g, mover_group::id) == group_id) continue;
            }
            const u32 m = orientation(ctx, e);
            const Vec3 at = position(ctx, e);
            const Mat3 r = mat3_at(m);
            const Vec3 ahead = at + Vec3{r.m[2], 0.0f, r.m[8]} * entry::kind1001_look_ahead.get();

            const Vec3 gap = ahead - position(ctx, owner);
            if (dot3(gap, gap) < entry::kind1001_avoid_near_sq.get() || get(node, k::avoid_time) > 0.0f)
                if (gcall<entry::kind1001_avoid_object>(ctx, node, e, target, correction) != 0) result = 1;
        }
    }
    ctx.v0() = result;
}

// a0 node, a1 entity, a2 target point, a3 correction; v0 = 1 when the entity pushed it.
namespace {
u32 avoid_object(CpuContext& ctx, u32 node, u32 e, u32 target, u32 correction) {
    const u32 owner = owner_of(node);
    if (owner == 0) return 0;
    const u32 m = orientation(ctx, e);
    const Mat3 rows = mat3_at(m);
    const Vec3 f = vec3_unit_or_zero(Vec3{rows.m[2], 0.0f, rows.m[8]}, UnitScale::divide);
    const Vec3 side{rows.m[0], rows.m[3], rows.m[6]};

    const Vec3 l = position(ctx, e);
    const float r = entry::kind1001_free_space_radius.get();
    GuestFrame frame(ctx, 96);
    const u32 probe = frame.at(0);
    // Only an entity with room behind it and on both sides is stepped around.
    for (const Vec3 pt : {l - f * r, l + side * r, l - side * r}) {
        vec3_put(probe, pt);
        if (gcall<entry::spatial_point_in_node>(ctx, GRAPH, probe) == 0) return 0;
    }
    const Vec3 p = position(ctx, owner), t = vec3_at(target);
    if (dot3(f, vec3_unit_or_zero(flat(p - l), UnitScale::divide)) > entry::kind1001_ahead_limit.get()) return 0;
    // Does the owner's straight line to the target pass the entity's rear?
    const u32 p1 = frame.at(12), d1 = frame.at(24), p2 = frame.at(36), d2 = frame.at(48), sep = frame.at(60),
              c1 = frame.at(72);
    const Vec3 rear{l.x - f.x, 0.0f, l.z - f.z};
    vec3_put(p1, rear);
    vec3_put(d1, f);
    vec3_put(p2, flat(p));
    vec3_put(d2, flat(t - p));
    gcall<entry::ray_segment_closest_points>(ctx, p1, d1, p2, d2, sep, 0u, c1);
    const Vec3 s = vec3_at(sep);
    if (dot3(s, s) < entry::kind1001_crossing_near_sq.get()) {
        const Vec3 v = vec3_at(gcall_virtual(ctx, owner, mover::VELOCITY));
        const float v2 = dot3(v, v);
        set(node, k::crossing_time, v2 > entry::kind1001_crossing_speed_sq.get()
                                        ? 2.0f * entry::kind1001_avoid_period.get() / v2
                                        : entry::kind1001_crossing_default.get());
    } else if (!(get(node, k::crossing_time) > 0.0f)) {
        return 0;
    }
    const Vec3 along = vec3_at(c1) - rear;
    if (!(dot3(along, along) < entry::kind1001_rear_reach_sq.get())) return 0;
    Vec3 c = vec3_at(correction) - f * entry::kind1001_brake_push.get();
    if (dot3(flat(p - l), f) < 0.0f) {
        // Behind the entity: step out toward the side the target is on.
        const Vec3 push = side * entry::kind1001_side_push.get();
        c = dot3(flat(t - l), side) > 0.0f ? c + push : c - push;
    }
    vec3_put(correction, c);
    set(node, k::avoid_time, entry::kind1001_avoid_period.get());
    vec3_put(node + k::aim, t);
    return 1;
}
}  // namespace

GUEST_FUNCTION(kind1001_avoid_object, 0x0898EE28) {
    const u32 node = ctx.a0(), e = ctx.a1(), target = ctx.a2(), correction = ctx.a3();
    ctx.v0() = avoid_object(ctx, node, e, target, correction);
}

// ---- Separation -------------------------------------------------------------------------------

// a0 node, a1 direction (turned in place), a2 skip byte, f12 speed; v0 = 1 when it was turned.
GUEST_FUNCTION(kind1001_separate, 0x08991180) {
    const u32 node = ctx.a0(), dir_at = ctx.a1();
    const bool skip_high = (ctx.a2() & 0xFFu) != 0;
    const float speed = ctx.getf(12);
    const u32 owner = get(get(node, kind_b::controller), logic_receiver::owner);
    const Vec3 p = position(ctx, owner);
    const u32 owner_id = object_id(owner);
    const float range = entry::kind1001_separate_range.get(), contact = entry::kind1001_contact_limit.get(),
                factor = entry::kind1001_angle_factor.get(), base = entry::kind1001_separate_base.get(),
                scale = entry::kind1001_angle_scale.get();
    const Vec3 dest = vec3_at(node + k::destination);
    u32 result = 0;
    {  // the walk ends (and may purge) before the answer is set
        IdTableWalk walk(ctx, entry::member_table, entry::id_table_iter_next_j);
        while (const u32 m = walk.next()) {
            if (!active(ctx, m) || !(member_health(m) > 0.0f) || object_id(m) == owner_id) continue;
            if (skip_high && gcall<entry::id_in_high_range>(ctx, m) != 0) continue;
            const Vec3 mp = position(ctx, m);
            const Vec3 dm = mp - p;
            const float w = dot3(dm, dm);
            if (w > range) continue;
            const Vec3 u = w != 0.0f ? over(dm, std::sqrt(w)) : dm;
            const Vec3 d = vec3_at(dir_at);
            const float approach = dot3(vec3_at(gcall_virtual(ctx, m, mover::VELOCITY)), u) + speed * dot3(u, d);
            if (!(approach > 0.0f)) continue;
            const float t = w / (approach * approach);
            if (!(t < contact)) continue;
            result = 1;
            const float theta = scale * (base - factor * t * t);
            const Vec3 on_dest = dest - mp;
            if (dot3(on_dest, on_dest) < base && dot3(u, u) < base) {
                // Someone stands on the destination: the owner waits.
                vec3_put(dir_at, Vec3{0.0f, 0.0f, 0.0f});
                break;
            }
            const float cs = gcall_f<entry::libc_cosf>(ctx, theta), sn = gcall_f<entry::libc_sinf>(ctx, theta);
            vec3_put(dir_at, Vec3{cs * d.x + sn * d.z, d.y, cs * d.z - sn * d.x});
        }
    }
    ctx.v0() = result;
}

// The source file's colour constants.
GUEST_STATIC_INIT(kind1001_statics, 0x08991DE8, 0x08991EA8, -) {
    if (construct) store_scaled_colours(entry::kind1001_colours, entry::kind1001_colour_scale);
}
