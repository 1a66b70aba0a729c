// The waypoint agent's side-step at a waypoint that allows it: out to one side along the
// waypoint's local x axis, hold, back, rest, and again, while a target is in reach (present, not
// too near, not too far above or below, inside the waypoint's arc). Five states with a handler
// and an entry action each, both reached through the image's tables.
#include <cmath>
#include "game/libc/entries.h"
#include "game/logic/waypoint/waypoint_agent.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/objects/placed.h"

namespace {
constexpr u32 STATES = 5;
constexpr i32 ACTION_NEGATIVE = 0, ACTION_POSITIVE = 1, ACTION_NONE = 2;
constexpr VOff SET_POSE = 0x84_vb;          // (pose number)
constexpr VOff TARGET_POSITION = 0x8C_vb;   // (out vec3) -> non-zero if a target exists
// Of the waypoint: the directions it allows and the arc a target must be in.
constexpr Field<u32, 84> directions;
constexpr Field<float, 88> arc_right;
constexpr Field<float, 92> arc_left;
constexpr u32 DIR_A0 = 1u << 3, DIR_A1 = 1u << 4;               // first family
constexpr u32 DIR_B0 = 1u << 0, DIR_B1 = 1u << 1, DIR_B2 = 1u << 2;  // second family
constexpr u32 P_FIRST_FAMILY = 1u << 1, P_SECOND_FAMILY = 1u << 0;  // of the block's flags

float dt(u32 a) { return get(a, wagent::dt); }
float timer(u32 a) { return get(a, wagent::sidestep_timer); }
void set_timer(u32 a, float t) { set(a, wagent::sidestep_timer, t); }
float offset(u32 a) { return get(a, wagent::sidestep_offset); }
void set_offset(u32 a, float v) { set(a, wagent::sidestep_offset, v); }
void set_state(CpuContext& ctx, u32 a, i32 s) { gcall<entry::sidestep_set_state>(ctx, a, (u32)s); }
void pose(CpuContext& ctx, u32 a, u32 n) { gcall_virtual(ctx, a, SET_POSE, n); }
void variant(CpuContext& ctx, u32 a, u32 v) { gcall_virtual(ctx, a, wagent::SET_VARIANT, v); }

// A random pause: k + k * q * draw.
float pause_time() {
    const float k = entry::sidestep_pause_base.get();
    return k + k * entry::sidestep_pause_scale.get() * i32_to_f32((i32)game_rng_draw(entry::rng_main));
}

bool blocked(CpuContext& ctx, u32 a) {
    if ((get(a, wagent::flags) & wagent::F_NEXT_CHOSEN) != 0) return true;
    const i32 mode = get(a, wagent::motion_mode);
    if (mode >= wagent::MOTION_SCHEDULED && mode <= wagent::MOTION_PLAYING_TRANSFORM) return true;
    GuestFrame frame(ctx, 12 + 12 + 16);
    const u32 t = frame.at(0), o = frame.at(12), q = frame.at(24);
    if (gcall_virtual(ctx, a, TARGET_POSITION, t) == 0) return true;
    gcall_virtual(ctx, a, wagent::GET_POSITION, o);
    const Vec3 d = vec3_at(t) - vec3_at(o);
    if (dot3(d, d) < entry::sidestep_min_distance_sq.get()) return true;
    if (std::fabs(d.y) > entry::sidestep_max_height.get()) return true;
    const float angle = gcall_f<entry::libc_atan2f>(ctx, d.x, d.z);
    const u32 w = get(a, wagent::current_waypoint);
    packed_rotation_decode(get(w, waypoint::packed_rotation), entry::reach_rotation_scale.get(),
                           entry::reach_rotation_offset.get(), entry::reach_rotation_unit.get(), q);
    const Quat r = quat_at(q);
    const float heading = quat_angles(ctx, r.x, r.y, r.z, r.w).yaw;
    const float lo = entry::reach_period_low.get(), hi = entry::reach_period_high.get();
    const float period = hi - lo;
    float rel = gcall_f<entry::libc_fmodf>(ctx, angle - heading, period);
    if (rel < lo) rel = rel + period;
    else if (!(rel < hi)) rel = rel - period;
    if (rel > 0.0f) return rel > get(w, arc_right);
    return -rel > get(w, arc_left);
}

bool should_stop(CpuContext& ctx, u32 a) {
    if (gcall_virtual(ctx, a, wagent::ACCEPTS_PREFERRED) != 0) return true;
    return blocked(ctx, a);
}

void choose(CpuContext& ctx, u32 a) {
    const u32 w = get(a, wagent::current_waypoint);
    const u32 block = get(a, wagent::params);
    const u32 pf = block != 0 ? get(block, wparams::flags) : 0u;
    const u32 dirs = get(w, directions);
    i32 first[2], second[3];
    u32 c1 = 0, c2 = 0;
    if ((pf & P_FIRST_FAMILY) != 0) {
        if ((dirs & DIR_A0) != 0) first[c1++] = ACTION_NEGATIVE;
        if ((dirs & DIR_A1) != 0) first[c1++] = ACTION_POSITIVE;
    }
    if ((pf & P_SECOND_FAMILY) != 0) {
        if ((dirs & DIR_B0) != 0) second[c2++] = ACTION_NEGATIVE;
        if ((dirs & DIR_B1) != 0) second[c2++] = ACTION_POSITIVE;
        if ((dirs & DIR_B2) != 0) second[c2++] = ACTION_NONE;
    }
    if (c1 == 0 && c2 == 0) return;
    bool use_second = c1 == 0;
    if (c1 != 0 && c2 != 0) {
        use_second = guest_remu(game_rng_draw(entry::rng_main), c1 + c2) < c2;
        variant(ctx, a, use_second ? 1u : 0u);
    }
    const i32* list = use_second ? second : first;
    const u32 n = use_second ? c2 : c1;
    set(a, wagent::sidestep_action, list[guest_remu(game_rng_draw(entry::rng_main), n)]);
    set_state(ctx, a, 1);
}

// The pose by action for the start out (base 1) and the start back (base 4); action 2 also sets
// the variant.
void pose_by_action(CpuContext& ctx, u32 a, u32 base, u32 variant_for_none) {
    switch (get(a, wagent::sidestep_action)) {
    case ACTION_NEGATIVE: pose(ctx, a, base); break;
    case ACTION_POSITIVE: pose(ctx, a, base + 1); break;
    case ACTION_NONE:
        pose(ctx, a, base + 2);
        variant(ctx, a, variant_for_none);
        break;
    default: break;
    }
}
}  // namespace

// a0 agent: counts down, then looks for a target in reach and chooses a step.
GUEST_FUNCTION(sidestep_wait, 0x089614F4) {
    const u32 a = ctx.a0();
    set_timer(a, timer(a) - dt(a));
    if (!(timer(a) < 0.0f)) return;
    set_timer(a, entry::sidestep_wait_reload.get());
    if (!blocked(ctx, a)) choose(ctx, a);
}

// a0 agent: out at its rate up to the full offset.
GUEST_FUNCTION(sidestep_move_out, 0x0896155C) {
    const u32 a = ctx.a0();
    if (should_stop(ctx, a)) {
        set_state(ctx, a, 3);
        return;
    }
    set_offset(a, offset(a) + entry::sidestep_out_rate.get() * dt(a));
    const float max = entry::sidestep_max_offset.get();
    if (!(max > offset(a))) {
        set_offset(a, max);
        set_state(ctx, a, 2);
    }
}

// a0 agent: holds until its time is up or a stop is due.
GUEST_FUNCTION(sidestep_hold, 0x089615D8) {
    const u32 a = ctx.a0();
    set_timer(a, timer(a) - dt(a));
    if (!(timer(a) < 0.0f) && !should_stop(ctx, a)) return;
    set_state(ctx, a, 3);
}

// a0 agent: back at its rate to no offset.
GUEST_FUNCTION(sidestep_move_back, 0x08961634) {
    const u32 a = ctx.a0();
    set_offset(a, offset(a) - entry::sidestep_back_rate.get() * dt(a));
    if (!(offset(a) > 0.0f)) {
        set_offset(a, 0.0f);
        set_state(ctx, a, 4);
    }
}

// a0 agent: back to waiting when the target is gone; else a new step once the rest is over.
GUEST_FUNCTION(sidestep_rest, 0x08961688) {
    const u32 a = ctx.a0();
    if (blocked(ctx, a)) set_state(ctx, a, 0);
    set_timer(a, timer(a) - dt(a));
    if (timer(a) < 0.0f && !should_stop(ctx, a)) choose(ctx, a);
}

// a0 agent; v0 = the target is out of reach.
GUEST_FUNCTION(sidestep_target_blocked, 0x08960B98) { ctx.v0() = blocked(ctx, ctx.a0()) ? 1u : 0u; }

// a0 agent; v0 = the side-step should end.
GUEST_FUNCTION(sidestep_should_stop, 0x08961068) { ctx.v0() = should_stop(ctx, ctx.a0()) ? 1u : 0u; }

// a0 agent: a random allowed action, then the move out.
GUEST_FUNCTION(sidestep_choose_action, 0x089610B4) { choose(ctx, ctx.a0()); }

// a0 agent, a1 position (vec3, as the caller read it): the state's handler, then the agent put
// out to the side by its offset.
GUEST_FUNCTION(agent_sidestep_update, 0x08960730) {
    const u32 a = ctx.a0(), b = ctx.a1();
    const Vec3 base = vec3_at(b);
    const u32 s = (u32)get(a, wagent::sidestep_state);  // a saved value: compared unsigned
    if (s < STATES) {
        const u32 target = rd32(entry::sidestep_handler_table + 4 * s);
        if (target == guest_entry_address(entry::sidestep_wait)) gcall<entry::sidestep_wait>(ctx, a);
        else if (target == guest_entry_address(entry::sidestep_move_out)) gcall<entry::sidestep_move_out>(ctx, a);
        else if (target == guest_entry_address(entry::sidestep_hold)) gcall<entry::sidestep_hold>(ctx, a);
        else if (target == guest_entry_address(entry::sidestep_move_back)) gcall<entry::sidestep_move_back>(ctx, a);
        else if (target == guest_entry_address(entry::sidestep_rest)) gcall<entry::sidestep_rest>(ctx, a);
        else runtime_fatal("agent_sidestep_update: the handler table names no side-step handler");  // guard: link
    }
    const float s_off = offset(a);
    const i32 action = get(a, wagent::sidestep_action);
    if (!(s_off > 0.0f) || action == ACTION_NONE) return;
    const u32 w = get(a, wagent::current_waypoint);
    GuestFrame frame(ctx, 16 + 36 + 12);
    const u32 q = frame.at(0), m = frame.at(16), p = frame.at(52);
    packed_rotation_decode(get(w, waypoint::packed_rotation), entry::sidestep_rotation_scale.get(),
                           entry::sidestep_rotation_offset.get(), entry::sidestep_rotation_unit.get(), q);
    quat_matrix_put(m, quat_at(q));
    const float d = action == ACTION_POSITIVE ? s_off : -s_off;
    const Mat3 r = mat3_at(m);
    vec3_put(p, Vec3{base.x + d * r.m[0], base.y + d * r.m[3], base.z + d * r.m[6]});

    gcall_virtual(ctx, a, wagent::SET_POSITION, p, 1u);
}

// a0 agent, a1 state: the state, and its entry action through the image's table. Entering at an
// entry action from outside is fatal: nothing says which registers hold the agent there.
GUEST_REGION(sidestep_set_state, 0x089612D8, 0x08961310, 0x08961338, 0x0896133C, 0x08961348, 0x089613C0, 0x08961428, 0x08961498) {
    using L = sidestep_set_state_label;
    const L start = GUEST_LABEL(sidestep_set_state);
    if (start != L::at_089612D8) {
        label_fatal(ctx, start);
        return;
    }
    const u32 a = ctx.a0();
    const i32 s = (i32)ctx.a1();
    set(a, wagent::sidestep_state, s);
    if ((u32)s >= STATES) return;
    switch (const L at = GUEST_LABEL_AT(sidestep_set_state, entry::sidestep_entry_table, (u32)s)) {
    case L::at_08961310:  // reset
        set_offset(a, 0.0f);
        set_timer(a, entry::sidestep_out_value.get());
        pose(ctx, a, 0);
        break;
    case L::at_08961338:
    case L::at_0896133C:
        break;
    case L::at_08961348:  // start out
        set_offset(a, 0.0f);
        set_timer(a, 0.0f);
        pose_by_action(ctx, a, 1, 0);
        break;
    case L::at_089613C0:  // hold
        set_offset(a, entry::sidestep_out_value.get());
        set_timer(a, pause_time());
        break;
    case L::at_08961428:  // start back
        set_timer(a, 0.0f);
        pose_by_action(ctx, a, 4, 1);
        break;
    case L::at_08961498:  // rest
        set_offset(a, 0.0f);
        set_timer(a, pause_time());
        break;
    case L::at_089612D8:
        // Not an entry action.
        label_fatal(ctx, at);
        break;
    }
}
