// Kind 1152, the path-travel node: plans a route over the level's node graph to a point, keeps a
// target point that slides along the route a little ahead of the entity, steers the entity there
// through its navigation brain, gives up once the entity has barely moved over two checks, eases
// off over the last stretch and ends on arrival. Its record is the route node's
// (game/logic/navigation/route_node.h); its tuning, its states and the game data's two action
// tables are its own.
#include <algorithm>
#include <cmath>
#include "game/effects/render/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/navigation/route_node.h"
#include "game/logic/pool/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/math/node_graph.h"

namespace {
namespace k = route_node;  // the same record layout
using UL = kind1152_update_label;
using SL = kind1152_set_state_label;
constexpr i32 KIND = 1152;
constexpr u32 STATES = 6;
enum : i32 { IDLE = 0, AIM = 1, TRAVEL = 2, APPROACH = 3, ARRIVE = 4 };
constexpr u32 NO_NODE = graph_query::NONE;
constexpr VOff STEER_REQUEST = 0x54_vb;  // the brain's: (offset address, f12 time step) -> 1 or 0

// What the node reads of its navigation brain besides the agent record's words.
namespace nav_brain {
constexpr Field<float, 68> min_speed;
}  // namespace nav_brain

u32 brain_of(u32 node) { return get(node, logic_node::receiver); }

u32 position_ref(CpuContext& ctx, u32 node) {
    return gcall_virtual(ctx, object_root_of(get(brain_of(node), node_agent::entity), Flavour::shared), nav_entity::POSITION);
}

Vec3 flat_offset(Vec3 from, Vec3 to) { return Vec3{to.x - from.x, 0.0f, to.z - from.z}; }

bool within(Vec3 a, Vec3 b, float radius_sq, float height_sq) {
    const float dx = b.x - a.x, dz = b.z - a.z, dy = b.y - a.y;
    return dx * dx + dz * dz < radius_sq && dy * dy < height_sq;
}

float speed_at(u32 brain, float fraction) {
    const float lo = get(brain, nav_brain::min_speed);
    return lo + fraction * (get(brain, node_agent::max_speed) - lo);
}

// The graph record of route entry i, or 0 when the entry names no node of the graph.
u32 route_record(u32 node, i32 i) {
    const u32 g = entry::node_graph_singleton;
    const u32 n = graph_route_entry(node + k::query, i);
    if (n >= get(g, node_graph::node_count) || get(g, node_graph::nodes) == 0) return 0;
    return graph_node_at(g, n);
}

void set_state(CpuContext& ctx, u32 node, i32 s);

// Moves the target point along the route; true once it is the route's end point.
bool path_step(CpuContext& ctx, u32 node) {
    const u32 q = node + k::query;
    const i32 last = get(q, graph_query::route_length) - 1;  // signed: an empty route ends at once
    const u32 target = node + k::steering_point;
    auto at_end = [&] {
        vec3_put(target, vec3_at(q + graph_query::end_point));
        return true;
    };
    i32 i = get(node, k::route_index);
    if (i >= last) return at_end();
    u32 a = route_record(node, i), b = route_record(node, i + 1);
    if (a == 0 || b == 0) return false;
    const u32 p = position_ref(ctx, node);
    const float passed_sq = entry::kind1152_passed_sq.get();
    gcall<entry::segment_closest_point>(ctx, a, b, p, target);
    LoopBound passing("kind-1152 passed nodes", graph_query::ROUTE_LIMIT);
    for (;;) {
        const Vec3 to_b = vec3_at(b) - vec3_at(target);
        if (!(dot3(to_b, to_b) < passed_sq)) break;
        passing.step();
        set(node, k::route_index, ++i);
        if (i >= last) return at_end();
        a = b;
        b = route_record(node, i + 1);
        if (b == 0) return false;
        gcall<entry::segment_closest_point>(ctx, a, b, p, target);
    }
    // Look ahead from there without moving the route index.
    float r = entry::kind1152_look_ahead.get();
    LoopBound ahead("kind-1152 look-ahead", graph_query::ROUTE_LIMIT);
    for (i32 j = i;;) {
        ahead.step();
        const Vec3 t = vec3_at(target);
        const Vec3 d = vec3_at(b) - t;
        const float len = std::sqrt(dot3(d, d));
        if (len != 0.0f) vec3_put(target, t + d * (std::min(len, r) / len));
        r -= len;
        if (!(r > 0.0f)) return false;
        if (++j >= last) return at_end();
        b = route_record(node, j + 1);
        if (b == 0) return false;
    }
}

void enter(CpuContext& ctx, u32 node, u32 s) {
    switch (const SL at = GUEST_LABEL_AT(kind1152_set_state, entry::kind1152_enter_table, s)) {
    case SL::at_0899A578: {
        // The offset is the point less the entity's position: the point is read first.
        const Vec3 point = vec3_at(node + k::steering_point);
        const Vec3 entity_at = vec3_at(position_ref(ctx, node));
        vec3_put(node + k::approach, flat_offset(entity_at, point));
        set(node, k::steering, u8{1});
        set(node, k::facing, u8{0});
        break;
    }
    case SL::at_0899A608:
        gcall<entry::graph_query_release>(ctx, node + k::query);
        gcall<entry::entity_set_move_vector>(ctx, brain_of(node), entry::vec3_zero);
        node_flags_set(node, logic_node::FLAG_DONE);
        break;
    case SL::at_0899A5F0: break;
    case SL::at_0899A528:
    case SL::at_0899A54C:
    case SL::at_0899A638: label_fatal(ctx, at);  // the routine itself and its steps are no actions
    }
}

void set_state(CpuContext& ctx, u32 node, i32 s) {
    if (get(node, k::state) == AIM) {
        set(node, k::steering, u8{0});
        set(node, k::facing, u8{0});
    }
    set(node, k::state, s);
    set(node, k::state_time, 0.0f);
    if (s >= 0 && (u32)s < STATES) enter(ctx, node, (u32)s);
}

enum class Plan { skipped, failed, planned };
Plan plan(CpuContext& ctx, u32 node, u32 from, u32 to) {
    const u32 q = node + k::query;
    set(node, k::route_index, 0);
    gcall<entry::graph_query_release>(ctx, q);
    const u32 g = entry::node_graph_singleton;
    const u32 n = get(g, node_graph::node_count);
    if (from >= n || to >= n || get(g, node_graph::nodes) == 0) return Plan::skipped;
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), get(brain_of(node), node_agent::mode));
    const u32 ok = gcall<entry::graph_query_update>(ctx, q, graph_node_at(g, from), graph_node_at(g, to), frame.at(0), 0u,
                                                    OBJECT_ID_NONE);
    return ok != 0 ? Plan::planned : Plan::failed;
}

void fail(CpuContext& ctx, u32 node) {
    node_flags_set(node, logic_node::FLAG_FAILED);
    set_state(ctx, node, IDLE);
}

// After a plan: the progress watch restarts here; then on along the route in state `travel`, or
// straight to the arrival when the entity is inside the arrival radius already.
void start(CpuContext& ctx, u32 node, float delay, i32 travel) {
    set(node, k::progress_marked, u8{0});
    set(node, k::progress_timer, delay);
    const Vec3 p = vec3_at(position_ref(ctx, node));
    vec3_put(node + k::plan_position, p);
    const Vec3 d = vec3_at(node + k::query + graph_query::end_point) - p;
    const float r = get(node, k::arrival_radius);
    if (dot3(d, d) < r * r) {
        set_state(ctx, node, ARRIVE);
        return;
    }
    path_step(ctx, node);
    set_state(ctx, node, travel);
}

// The graph node for `point`, searched toward the entity. Both route ends are searched along the
// flat offset between the entity and the point: the height between them plays no part.
u32 end_node(CpuContext& ctx, u32 node, u32 point, u32 scratch) {
    const Vec3 to = vec3_at(point);
    const Vec3 back = flat_offset(vec3_at(position_ref(ctx, node)), to) * -1.0f;
    vec3_put(scratch, back);
    return gcall<entry::nav_nearest_usable_node_toward>(ctx, point, scratch, get(brain_of(node), node_agent::mode));
}

u32 go_to(CpuContext& ctx, u32 node, u32 point) {
    node_flags_clear(node, logic_node::FLAG_ENDED);
    GuestFrame frame(ctx, 12);
    const u32 d = frame.at(0);
    const u32 p = position_ref(ctx, node);
    vec3_put(d, flat_offset(vec3_at(p), vec3_at(point)));
    const u32 from = gcall<entry::nav_nearest_usable_node_toward>(ctx, p, d, get(brain_of(node), node_agent::mode));
    const u32 to = end_node(ctx, node, point, d);
    if (from == NO_NODE || to == NO_NODE) return fail(ctx, node), 0u;
    const Plan r = plan(ctx, node, from, to);
    if (r == Plan::skipped) return 0;
    if (r == Plan::failed) return fail(ctx, node), 0u;
    start(ctx, node, entry::kind1152_go_to_delay.get(), AIM);
    return 1;
}

u32 repath(CpuContext& ctx, u32 node, u32 point) {
    GuestFrame frame(ctx, 12);
    const u32 from = graph_route_entry(node + k::query, get(node, k::route_index));
    const u32 to = end_node(ctx, node, point, frame.at(0));
    if (to == NO_NODE) return NO_NODE;
    const Plan r = plan(ctx, node, from, to);
    if (r == Plan::failed) fail(ctx, node);
    else if (r == Plan::planned) start(ctx, node, entry::kind1152_repath_delay.get(), TRAVEL);
    return 0;
}

void steer(CpuContext& ctx, u32 node, float dt) {
    if (get(node, k::steering) != 0 && get(node, k::facing) == 0) {
        const u32 brain = brain_of(node);
        set(node, k::facing, (u8)gcall_virtual(ctx, brain, STEER_REQUEST, node + k::approach, dt));
    }
    const i32 s = get(node, k::state);
    if (s != TRAVEL && s != APPROACH) return;
    const float left = get(node, k::progress_timer) - dt;
    set(node, k::progress_timer, left);
    if (left > 0.0f) return;
    const Vec3 p = vec3_at(position_ref(ctx, node));
    const Vec3 moved = p - vec3_at(node + k::plan_position);
    const float interval = entry::kind1152_check_interval.get();
    if (dot3(moved, moved) < interval) {
        if (get(node, k::progress_marked) != 0) node_flags_set(node, logic_node::FLAG_ENDED);
        else set(node, k::progress_marked, u8{1});
    } else {
        set(node, k::progress_marked, u8{0});
    }
    vec3_put(node + k::plan_position, p);
    set(node, k::progress_timer, interval);
}

void move_toward(CpuContext& ctx, u32 node, Vec3 direction, float speed) {
    GuestFrame frame(ctx, 12);
    vec3_put(frame.at(0), direction);
    gcall<entry::entity_set_move_dir_speed>(ctx, brain_of(node), frame.at(0), speed);
}

bool timed_out(u32 node) { return get(node, k::state_time) > entry::kind1152_time_limit.get(); }

void update(CpuContext& ctx, u32 node, float dt) {
    if (node_has(node, logic_node::FLAG_ENDED)) {
        ctx.v0() = 1;
        return;
    }
    set(node, k::state_time, get(node, k::state_time) + dt);
    const Vec3 p = vec3_at(position_ref(ctx, node));
    const i32 s = get(node, k::state);
    if (s < 0 || (u32)s >= STATES) {
        ctx.v0() = 0;
        return;
    }
    const u32 brain = brain_of(node);
    const Vec3 end = vec3_at(node + k::query + graph_query::end_point);
    const float r = get(node, k::arrival_radius), height_sq = entry::kind1152_height_sq.get();
    switch (const UL at = GUEST_LABEL_AT(kind1152_update, entry::kind1152_update_table, (u32)s)) {
    case UL::at_0899A28C:
        vec3_put(node + k::approach, flat_offset(p, vec3_at(node + k::steering_point)));
        if (get(node, k::facing) != 0) set_state(ctx, node, TRAVEL);
        else if (timed_out(node)) node_flags_set(node, logic_node::FLAG_ENDED);
        break;
    case UL::at_0899A320: {
        const bool last = path_step(ctx, node);
        move_toward(ctx, node, flat_offset(p, vec3_at(node + k::steering_point)),
                    speed_at(brain, entry::kind1152_travel_fraction.get()));
        if (within(p, end, r * r, height_sq)) set_state(ctx, node, ARRIVE);
        else if (within(p, end, entry::kind1152_near_sq.get(), height_sq) || last) set_state(ctx, node, APPROACH);
        break;
    }
    case UL::at_0899A3DC:
        if (within(p, end, r * r, height_sq)) {
            set_state(ctx, node, ARRIVE);
        } else {
            const Vec3 d = flat_offset(p, end);
            const float dist_sq = dot3(d, d);
            float speed = speed_at(brain, entry::kind1152_final_fraction.get());
            if (dist_sq < entry::kind1152_near_sq.get()) {
                const float a = entry::kind1152_slow_base.get();
                speed = (speed - a) * std::sqrt(dist_sq) * entry::kind1152_slow_gain.get() + a;
            }
            move_toward(ctx, node, d, speed);
        }
        if (timed_out(node)) set_state(ctx, node, ARRIVE);
        break;
    case UL::at_0899A414:
        if (timed_out(node)) set_state(ctx, node, ARRIVE);
        break;
    case UL::at_0899A3D4: set_state(ctx, node, ARRIVE); break;
    case UL::at_0899A204:
    case UL::at_0899A208: break;
    case UL::at_0899A1C0:
    case UL::at_0899A310: label_fatal(ctx, at);  // the routine itself and a step inside travel
    }
}

void kind1152_end(CpuContext& ctx, u32 node) {
    set(node, logic_node::vtable, u32{entry::kind1152_vtable});
    gcall<entry::owned_buffer_release>(ctx, node + k::query);
    set(node, logic_node::vtable, u32{entry::node_base_vtable});
}
}  // namespace

// a0 node memory, a1 navigation brain.
GUEST_FUNCTION(kind1152_ctor, 0x08999A28) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_base_ctor>(ctx, node, ctx.a1(), (u32)KIND);
    set(node, logic_node::vtable, u32{entry::kind1152_vtable});
    set(node, k::state, 0);
    set(node, k::state_time, 0.0f);
    gcall<entry::graph_query_init>(ctx, node + k::query);
    vec3_put(node + k::approach, vec3_at(entry::vec3_zero));
    vec3_put(node + k::plan_position, vec3_at(entry::vec3_zero));
    set(node, k::arrival_radius, entry::kind1152_arrival_radius.get());
    set(node, k::progress_timer, entry::kind1152_first_check.get());
    set(node, k::route_index, 0);
    set(node, k::steering, u8{0});
    set(node, k::facing, u8{0});
    set(node, k::progress_marked, u8{0});
    ctx.v0() = node;
}

// a0 node, a1 point; v0 = 1 when the travel started, 0 without a route.
GUEST_REGION(kind1152_go_to, 0x08999AD4, 0x08999D60) {
    const auto at = GUEST_LABEL(kind1152_go_to);
    if (at != kind1152_go_to_label::at_08999AD4) label_fatal(ctx, at);  // the failure path holds the node
    ctx.v0() = go_to(ctx, ctx.a0(), ctx.a1());
}

// a0 node, a1 new point: re-plans from the route node the entity heads from; v0 = 0xffff when
// the point has no graph node.
GUEST_REGION(kind1152_repath, 0x08999D9C, 0x08999FD0) {
    const auto at = GUEST_LABEL(kind1152_repath);
    if (at != kind1152_repath_label::at_08999D9C) label_fatal(ctx, at);
    ctx.v0() = repath(ctx, ctx.a0(), ctx.a1());
}

// a0 node: the route goes back to the pools and the movement stops.
GUEST_FUNCTION(kind1152_stop, 0x0899A008) {
    const u32 node = ctx.a0();
    gcall<entry::graph_query_release>(ctx, node + k::query);
    gcall<entry::entity_set_move_vector>(ctx, brain_of(node), entry::vec3_zero);
}

// a0 node, f12 time step: the aim request, then the progress watch.
GUEST_REGION(kind1152_steer, 0x0899A048, 0x0899A074, 0x0899A0A4, 0x0899A158, 0x0899A15C) {
    const auto at = GUEST_LABEL(kind1152_steer);
    if (at != kind1152_steer_label::at_0899A048) label_fatal(ctx, at);  // the steps hold the node and dt
    steer(ctx, ctx.a0(), ctx.getf(12));
}

// a0 node, f12 time step.
GUEST_REGION(kind1152_update, 0x0899A1C0, 0x0899A204, 0x0899A208, 0x0899A28C, 0x0899A310, 0x0899A320, 0x0899A3D4, 0x0899A3DC, 0x0899A414) {
    switch (const UL at = GUEST_LABEL(kind1152_update)) {
    case UL::at_0899A1C0: update(ctx, ctx.a0(), ctx.getf(12)); break;
    case UL::at_0899A204:
    case UL::at_0899A208: break;  // the states without an action: nothing is left to do
    case UL::at_0899A28C:
    case UL::at_0899A310:
    case UL::at_0899A320:
    case UL::at_0899A3D4:
    case UL::at_0899A3DC:
    case UL::at_0899A414: label_fatal(ctx, at);  // the actions hold the node and the position
    }
}

// a0 node, a1 new state.
GUEST_REGION(kind1152_set_state, 0x0899A528, 0x0899A54C, 0x0899A578, 0x0899A5F0, 0x0899A608, 0x0899A638) {
    const SL at = GUEST_LABEL(kind1152_set_state);
    if (at == SL::at_0899A5F0) return;  // the action that does nothing
    if (at != SL::at_0899A528) label_fatal(ctx, at);
    set_state(ctx, ctx.a0(), (i32)ctx.a1());
}

// a0 node; v0 = 1 when the target point is the route's end point.
GUEST_REGION(kind1152_path_step, 0x0899A644, 0x0899A6BC, 0x0899A920, 0x0899AB68) {
    const auto at = GUEST_LABEL(kind1152_path_step);
    if (at != kind1152_path_step_label::at_0899A644) label_fatal(ctx, at);  // inside the walks
    ctx.v0() = path_step(ctx, ctx.a0()) ? 1u : 0u;
}

// a0 node; f0 = the travel speed.
GUEST_FUNCTION(kind1152_speed, 0x0899AB90) {
    ctx.setf(0, speed_at(brain_of(ctx.a0()), entry::kind1152_travel_fraction.get()));
}

// a0 node.
GUEST_FUNCTION(kind1152_dtor, 0x08BCD19C) { kind1152_end(ctx, ctx.a0()); }

// a0 node: as the destructor, then the storage goes.
GUEST_FUNCTION(kind1152_deleting_dtor, 0x08BCD1DC) {
    const u32 node = ctx.a0();
    kind1152_end(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}
