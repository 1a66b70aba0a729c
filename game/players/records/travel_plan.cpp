// The session player's travel planner: every period it moves on one phase (choose a goal among
// the objectives and ask the graph for a route, shorten the route, take the goal and the route's
// next node as the point to head for, with a flat unit direction toward it).
#include <cmath>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/navigation/graph_query.h"
#include "game/logic/pool/entries.h"
#include "game/math/geometry.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/records/entries.h"
#include "game/players/records/player_record_base.h"
#include "game/players/records/session_player.h"

namespace {
// Marks an empty goal id, both in the requested and current goal fields and in the route update's
// last argument.
constexpr u32 NO_ID = 999;
constexpr u32 TABLE_WALK_LIMIT = 1u << 22;
constexpr Field<u32, 4> goal_team;        // the team code holding the objective
constexpr Field<u32, 176> goal_flags;     // on its id-carrying base
constexpr u32 GOAL_RETIRED = 1u << 2;
constexpr VOff GOAL_USABLE = 0x3C_vb;     // on its id-carrying base
constexpr VOff BODY_POSITION = 0x14_vb;   // on its first base: address of 3 x f32
constexpr Field<u16, 10> graph_node_count;
constexpr Field<u32, 12> graph_nodes;
constexpr u32 GRAPH_NODE_SIZE = 24;

// A goal's data is spread over its bases: the holder's team code is read from the object itself,
// id and flags from the id-carrying base, position through the shared one. These helpers therefore
// take the object's own address, never a base.
u32 id_base(u32 o) { return object_root_of(o, Flavour::id_vbase); }
u32 body_base(u32 o) { return object_root_of(o, Flavour::shared); }
u32 goal_id(u32 o) { return get(id_base(o), oroot::id); }
Vec3 position_of(CpuContext& ctx, u32 o) { return vec3_at(gcall_virtual(ctx, body_base(o), BODY_POSITION)); }
// Both tests must pass: the virtual call answers non-zero and bit 2 (mask 4) of the flags is
// clear.
bool goal_valid(CpuContext& ctx, u32 g) {
    return gcall_virtual(ctx, id_base(g), GOAL_USABLE) != 0 && (get(id_base(g), goal_flags) & GOAL_RETIRED) == 0;
}
u32 team_bits(CpuContext& ctx, u32 o) { return gcall<entry::object_team_get>(ctx, o, 0u); }
float dist_sq(Vec3 a, Vec3 b) {
    const Vec3 d = a - b;
    return dot3(d, d);
}

// Walks the objectives with the table's iteration counter held; `visit` answers true to stop.
template <typename F>
void walk_goals(CpuContext& ctx, F visit) {
    // While the count is above zero, removals only mark nodes, so a visit may call into game code
    // without the iterator losing its place.
    const u32 table = entry::objective_table;
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    IdIter it{table, 0, 0};
    LoopBound bound("travel goal walk", TABLE_WALK_LIMIT);
    // The iterator starts with no node, so the first step finds the first item; a zero node ends
    // the walk.
    for (id_table_iter_step(it, true, Flavour::id_vbase); it.node != 0; id_table_iter_step(it, true, Flavour::id_vbase)) {
        bound.step();
        if (visit(get(it.node, idnode::item))) break;
    }
    // The count is read again rather than remembered, and a stopped walk reaches this too, so the
    // increment is always paired. With two walks open it goes 2 to 1 and nothing is purged; the
    // last one out brings it to 0 and purges.
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, table);
}

// The graph node's position, or nothing when the graph lacks it.
bool graph_node(u16 index, Vec3& out) {
    const u32 graph = entry::node_graph_singleton;
    const u32 nodes = get(graph, graph_nodes);
    if (nodes == 0 || index >= get(graph, graph_node_count)) return false;
    // Nodes are 24 bytes apart with the position first, so node 3 is read at nodes + 72. On
    // failure `out` is left untouched.
    out = vec3_at(nodes + GRAPH_NODE_SIZE * index);
    return true;
}

void update_route(CpuContext& ctx, u32 q, Vec3 from, Vec3 to) {
    // Two 12-byte vectors fill the 24 bytes: the start at 0, the end at 12.
    GuestFrame frame(ctx, 24);
    vec3_put(frame.at(0), from);
    vec3_put(frame.at(12), to);
    gcall<entry::graph_query_update>(ctx, q, frame.at(0), frame.at(12), 0u, 0u, NO_ID);
}

// Picks a goal, records it as requested and may ask for a route to it. The travel goal itself is
// not switched here: adopt does that once the route's length is known.
void choose_goal(CpuContext& ctx, u32 r, u32 q, Vec3 p) {
    const u32 mine = team_bits(ctx, r);
    const u32 code = get(r, prb::team);
    u32 chosen = 0;
    // With an earlier request, goals are taken in turn: the walk skips up to and including that
    // goal, then takes the next usable one sharing a team bit. If the old goal is gone or last,
    // nothing is chosen and the fallback below starts again from the front.
    if (get(r, splayer::requested_goal) != NO_ID) {
        bool passed = false;
        walk_goals(ctx, [&](u32 g) {
            if (!goal_valid(ctx, g)) return false;
            if (!passed) {
                passed = goal_id(g) == get(r, splayer::requested_goal);
                return false;
            }
            if ((team_bits(ctx, g) & mine) == 0) return false;
            chosen = g;
            return true;
        });
    } else {
        // Without a request the nearest goal not held by the own team wins. The bound shrinks with
        // each nearer find, and a goal at an equal distance does not replace the earlier one.
        float bound = entry::travel_no_goal_cost.get();
        walk_goals(ctx, [&](u32 g) {
            if (!goal_valid(ctx, g) || (team_bits(ctx, g) & mine) == 0 || get(g, goal_team) == code) return false;
            const float d = dist_sq(p, position_of(ctx, g));
            if (d < bound) {
                bound = d;
                chosen = g;
            }
            return false;
        });
    }
    // The fallback drops both the distance bound and the holder test, so it can return a goal the
    // own team already holds.
    if (chosen == 0) {
        walk_goals(ctx, [&](u32 g) {
            if (!goal_valid(ctx, g) || (team_bits(ctx, g) & mine) == 0) return false;
            chosen = g;
            return true;
        });
    }
    if (chosen == 0) return;
    set(r, splayer::requested_goal, goal_id(chosen));
    const u32 current = get(r, splayer::travel_goal);
    // A goal already held needs no route. It still became the requested one, so the next choice
    // continues after it.
    if (get(chosen, goal_team) == code) {
        if (goal_id(chosen) == current) {
            set(r, splayer::travel_goal, NO_ID);
            set(r, splayer::travel_cost, entry::travel_no_goal_cost.get());
        }
        return;
    }
    const Vec3 to = position_of(ctx, chosen);
    if (goal_id(chosen) == current || current == NO_ID) {
        update_route(ctx, q, p, to);
        return;
    }
    const float cost = get(r, splayer::travel_cost);
    // Both sides are squared, which avoids a root. With a factor of 0.5 and a cost of 10, another
    // goal must lie within a squared distance of 50, about 7.07 units, before a route to it is
    // asked for.
    if (dist_sq(p, to) < entry::travel_switch_factor.get() * cost * cost) update_route(ctx, q, p, to);
}

bool current_goal_holds(CpuContext& ctx, u32 r) {
    const u32 id = get(r, splayer::travel_goal);
    if (id == NO_ID) return false;
    const u32 g = id_table_find(entry::objective_table, id, true, Flavour::id_vbase);
    if (g == 0 || !goal_valid(ctx, g)) return false;
    // The goal's team word, then the record's.
    const u32 goal_bits = team_bits(ctx, g);
    const u32 own_bits = team_bits(ctx, r);
    // The goal must share a team bit and be held by another code, so one captured by the own team
    // since it was adopted stops holding.
    return (goal_bits & own_bits) != 0 && get(g, goal_team) != get(r, prb::team);
}

void adopt(CpuContext& ctx, u32 r, u32 q, Vec3 p) {
    namespace gq = graph_query;
    const i32 n = get(q, gq::route_length);
    // A missing route is accepted only when start and end are the same node and the length is 1:
    // the end point can then be headed for directly.
    if (get(q, gq::route) == 0 && !(get(q, gq::start_node) == get(q, gq::end_node) && n == 1)) {
        gcall<entry::graph_query_release>(ctx, q);
        return;
    }
    // Clearing a lapsed goal also resets its cost, so the old route's length cannot keep the new
    // one out.
    if (!current_goal_holds(ctx, r)) {
        set(r, splayer::travel_goal, NO_ID);
        set(r, splayer::travel_cost, entry::travel_no_goal_cost.get());
    }
    const float length = gcall_f<entry::path_length>(ctx, q);
    // A shorter route wins. With a stored cost of 40, a length of 30 is adopted; a length of 50 is
    // dropped if it leads to a different goal while one is held, but accepted as the new cost if
    // it leads to the same goal.
    if (get(r, splayer::travel_cost) > length) {
        set(r, splayer::travel_goal, get(r, splayer::requested_goal));
    } else if (get(r, splayer::requested_goal) != get(r, splayer::travel_goal)) {
        if (get(r, splayer::travel_goal) != NO_ID) {
            gcall<entry::graph_query_release>(ctx, q);
            return;
        }
        set(r, splayer::travel_goal, get(r, splayer::requested_goal));
    }
    set(r, splayer::travel_cost, length);
    Vec3 target{0.0f, 0.0f, 0.0f};
    if (n > 1) {
        // Entry 1 is the next node to head for; entry 0 stands in if the graph lacks it, and the
        // origin if both fail.
        if (!graph_node((u16)gcall<entry::u16_array_at>(ctx, q, 1u), target) &&
            !graph_node((u16)gcall<entry::u16_array_at>(ctx, q, 0u), target))
            target = Vec3{0.0f, 0.0f, 0.0f};
    } else {
        target = vec3_at(q + gq::end_point);
    }
    Vec3 d = target - p;
    d.y = 0.0f;
    const float len = std::sqrt(dot3(d, d));
    // A target straight above, below or at the player gives zero length; skipping the division
    // leaves a zero direction instead of NaN. The stored target keeps its height.
    if (len != 0.0f) d = d * (1.0f / len);
    vec3_put(r + splayer::travel_direction, d);
    vec3_put(r + splayer::travel_target, target);
    gcall<entry::graph_query_release>(ctx, q);
}
}  // namespace

// a0 record; v0 = 1 when the timer ran out and the phase moved on.
GUEST_REGION(session_player_plan_tick, 0x08A03B44, 0x08A03B94) {
    using L = session_player_plan_tick_label;
    switch (const L at = GUEST_LABEL(session_player_plan_tick)) {
    case L::at_08A03B44:
        break;
    case L::at_08A03B94:
        label_fatal(ctx, at);
    }
    const u32 r = ctx.a0();
    const float left = get(r, splayer::travel_timer) - entry::game_delta.get();
    set(r, splayer::travel_timer, left);
    // Exactly zero counts as run out. The timer then restarts at the full period, so any overshoot
    // is dropped.
    if (left > 0.0f) {
        ctx.v0() = 0;
        return;
    }
    set(r, splayer::travel_timer, entry::travel_phase_period.get());
    // Phases run 0, 1, 2 and back to 0; any other stored value also returns to 0.
    const u32 phase = get(r, splayer::travel_phase);
    set(r, splayer::travel_phase, phase == 0 ? 1u : phase == 1 ? 2u : 0u);
    ctx.v0() = 1;
}

// a0 record. Nothing says what the registers hold at the inner labels.
GUEST_REGION(session_player_travel_plan, 0x08A02F24, 0x08A02F78, 0x08A03020, 0x08A0309C, 0x08A030D0, 0x08A03118, 0x08A03128, 0x08A0315C, 0x08A03160, 0x08A033EC, 0x08A03404, 0x08A03428, 0x08A0352C, 0x08A0354C, 0x08A03554, 0x08A0362C, 0x08A0364C, 0x08A03654, 0x08A036AC, 0x08A03700, 0x08A03720, 0x08A03728, 0x08A037D0, 0x08A0384C, 0x08A0386C, 0x08A03874, 0x08A03974, 0x08A03A38) {
    using L = session_player_travel_plan_label;
    if (const L at = GUEST_LABEL(session_player_travel_plan); at != L::at_08A02F24) label_fatal(ctx, at);
    const u32 r = ctx.a0();
    const u32 s = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, get(r, prb::controlled), 1u);
    const u32 q = get(r, splayer::query);
    // Checked before the tick, so the timer stands still while there is no controlled object or no
    // query.
    if (s == 0 || q == 0) return;
    if (gcall<entry::session_player_plan_tick>(ctx, r) != 1) return;
    const Vec3 p = position_of(ctx, s);
    // The tick has already stored the new phase: a stored 2 becomes 0 and a goal is chosen in this
    // same call.
    switch (get(r, splayer::travel_phase)) {
    case 1:
        if (get(q, graph_query::route_length) > 0) gcall<entry::path_smooth>(ctx, q);
        return;
    case 0:
        choose_goal(ctx, r, q, p);
        return;
    case 2:
        adopt(ctx, r, q, p);
        return;
    default:
        return;
    }
}
