// The waypoint agent's movement of one frame: a time budget shared out among the steps of the
// current state (the curve, the transition curve over to the next waypoint, the recovery move
// back to the anchor), each passing on what its leg left over, and the turn towards the
// direction of travel afterwards.
#include <cmath>
#include "game/engine/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/waypoint/waypoint_agent.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/models/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/paths/entries.h"

namespace {
constexpr VOff CAN_MOVE = 0x38_vb;
// The game's loop runs while budget is left, with no bound of its own. Each pass that does not
// end it finishes one leg (a waypoint's transition or curve, or the recovery), and the next leg
// begins at the next waypoint of the chain. A frame that passes every waypoint of the level once
// takes at most two passes a waypoint and the recovery; the bound lies past that, so no chain of
// distinct waypoints is cut short. Only legs that leave part of the budget each time round a ring
// of waypoints (a budget that never runs out) meet it, and there it ends a frame that would
// otherwise not end.
u32 max_steps() { return 2 * get(u32{entry::waypoint_table}, idtab::count) + 2; }

bool blocked(CpuContext& ctx, u32 a) { return gcall<entry::agent_movement_blocked>(ctx, a) != 0; }

void move_step(CpuContext& ctx, u32 a) {
    if (entry::paused.get() != 0 || entry::time_scale.get() == 0.0f) return;
    if (gcall_virtual(ctx, a, CAN_MOVE) == 0) return;
    if (get(a, wagent::motion_mode) == wagent::MOTION_ENDED_TRANSFORM) {
        const u32 w = get(a, wagent::current_waypoint);
        const u32 o = w != 0 ? gcall<entry::id_table_find_a>(ctx, entry::object_table_a, get(w, waypoint::object_id), 1u) : 0u;
        gcall<entry::agent_enter_wait>(ctx, a);
        gcall<entry::agent_take_object>(ctx, a, o);
        return;
    }
    if (get(a, wagent::state) != wagent::STATE_RECOVERY) {
        gcall<entry::agent_eval_leg_stop>(ctx, a);
        if (blocked(ctx, a)) return;
    }
    GuestFrame frame(ctx, 16 + 12);
    const u32 budget = frame.at(0), p = frame.at(4);
    gcall_virtual(ctx, a, wagent::GET_POSITION, p);
    wrf(budget, entry::move_budget_start.get());
    const u32 bound = max_steps();
    for (u32 steps = 0; rdf(budget) > 0.0f && steps < bound; ++steps) {
        const i32 s = get(a, wagent::state);
        if (s == wagent::STATE_LEG) gcall<entry::agent_follow_curve>(ctx, a, budget);
        else if (s == wagent::STATE_TRANSITION) gcall<entry::agent_step_transition>(ctx, a, budget);
        else if (s == wagent::STATE_RECOVERY) gcall<entry::agent_step_recovery>(ctx, a, budget);
        else break;
        if (blocked(ctx, a)) break;
    }
    gcall_virtual(ctx, a, wagent::GET_POSITION, p);
    const Vec3 at = vec3_at(p);
    const u32 w = get(a, wagent::current_waypoint);
    const u32 wf = w != 0 ? get(w, waypoint::flags) : 0u;
    if (get(a, wagent::state) == wagent::STATE_LEG && (wf & waypoint::F_TURN_WITH_CURVE) == 0) {
        const Vec3 last = vec3_at(a + wagent::last_position);
        Vec3 d{at.x - last.x, 0.0f, at.z - last.z};
        if ((wf & waypoint::F_FACE_BACKWARDS) != 0) d = Vec3{-d.x, -d.y, -d.z};
        if (entry::turn_min_speed.get() * get(a, wagent::dt) < dot3(d, d)) {
            vec3_put(p, d);
            gcall<entry::agent_face_direction>(ctx, a, p);
        }
    }
    vec3_put(a + wagent::last_position, at);
}

void step_transition(CpuContext& ctx, u32 a, u32 budget) {
    const u32 w = get(a, wagent::current_waypoint);
    const float dt = get(a, wagent::dt);
    const float inc = dt * gcall_f<entry::timed_path_speed>(ctx, w);
    const float before = get(a, wagent::transition_distance);
    const float L = get(a, wagent::transition_length);
    float s = before + inc;
    const bool complete = L < s;
    if (complete) s = L;
    GuestFrame frame(ctx, 12 + 12);
    const u32 q = frame.at(0), r = frame.at(12);
    gcall<entry::catmull_rom_point>(ctx, a + wagent::transition_points, q, s / L);
    gcall_virtual(ctx, a, wagent::GET_POSITION, r);
    set(r, vec3f::x, get(q, vec3f::x));
    set(r, vec3f::z, get(q, vec3f::z));

    const u32 block = get(a, wagent::params);
    const u32 test = block == 0 || (get(block, wparams::flags) & wparams::GROUNDED) == 0 ? 1u : 0u;
    if (gcall_virtual(ctx, a, wagent::SET_POSITION, r, test) == 0) {
        wrf(budget, 0.0f);
        return;
    }
    if (!complete) {
        set(a, wagent::transition_distance, s);
        wrf(budget, 0.0f);
        return;
    }
    // Without an increment the leg can only be complete because the distance covered already
    // passes the length; there is no share of the increment to charge, and the frame's movement
    // ends instead of dividing by zero.
    wrf(budget, inc == 0.0f ? 0.0f : rdf(budget) - (entry::transition_budget_scale.get() / inc) * (L - before));
    gcall<entry::agent_prepare_curve_entry>(ctx, a);
    gcall<entry::agent_start_leg>(ctx, a, get(a, wagent::current_waypoint));
}

void step_recovery(CpuContext& ctx, u32 a, u32 budget) {
    GuestFrame frame(ctx, 12 + 12);
    const u32 p = frame.at(0), to = frame.at(12);
    const Vec3 t = vec3_at(a + wagent::anchor);
    gcall_virtual(ctx, a, wagent::GET_POSITION, p);
    const Vec3 from = vec3_at(p);
    const Vec3 d = t - from;
    const float dd = dot3(d, d);
    const float D = std::sqrt(std::fabs(dd));
    Vec3 u{0.0f, 0.0f, 0.0f};
    if (dd != 0.0f) u = d * (1.0f / D);
    const float step = get(a, wagent::dt) * entry::recovery_speed.get();
    if (step >= D) {
        vec3_put(to, t);
        gcall_virtual(ctx, a, wagent::SET_POSITION, to, 1u);
        gcall<entry::agent_state_interrupt>(ctx, a);
    } else {
        vec3_put(to, from + u * step);
        gcall_virtual(ctx, a, wagent::SET_POSITION, to, 1u);
    }
    wrf(budget, 0.0f);
}
}  // namespace

// a0 agent: one frame's movement.
GUEST_FUNCTION(agent_move_step, 0x0895DE2C) { move_step(ctx, ctx.a0()); }

// a0 agent, a1 address of the budget: along the transition curve at the current waypoint's rate.
GUEST_FUNCTION(agent_step_transition, 0x0895E8C0) { step_transition(ctx, ctx.a0(), ctx.a1()); }

// a0 agent, a1 address of the budget: straight back to the anchor at the recovery speed.
GUEST_FUNCTION(agent_step_recovery, 0x0895EA0C) { step_recovery(ctx, ctx.a0(), ctx.a1()); }

// a0 agent, a1 direction: the agent turned to face it.
GUEST_FUNCTION(agent_face_direction, 0x0895E0C8) {
    const u32 a = ctx.a0(), dir = ctx.a1();
    entry::face_matrix_ready.set(1);
    gcall<entry::basis_from_direction>(ctx, entry::face_matrix, dir);
    gcall<entry::agent_orient_set_matrix>(ctx, a, entry::face_matrix);
}
