// The waypoint agent's changes of state: a new current waypoint, the start of a leg along a
// waypoint's curve or of the transition curve over to the next one, the recovery move back to
// the anchor, the pause between legs, letting go of the held object and finishing at it, and the
// actions the state interrupt takes.
#include "game/animation/skeletal/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/waypoint/waypoint_agent.h"
#include "game/math/game_rng.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/paths/entries.h"

namespace {
constexpr VOff OBJECT_ROTATION = 0x18_vb;  // of a controlled object: () -> nine floats
constexpr u16 KIND_RELEASED = 65;           // tells a type-58 object its user is done
constexpr u32 SET_WAYPOINT_CLEARS = wagent::F_LEG_DONE | wagent::F_LEAVE_REQUESTED | wagent::F_TAKEN;

void flags_and(u32 a, u32 keep) { set(a, wagent::flags, get(a, wagent::flags) & keep); }

float rng_fraction() { return i32_to_f32((i32)game_rng_draw(entry::rng_main)); }

void set_waypoint(CpuContext& ctx, u32 a, u32 w) {
    using namespace wagent;
    flags_and(a, ~SET_WAYPOINT_CLEARS);
    set(a, current_waypoint, w);
    // Without a waypoint there is no id and no block to read: the block's words count as 0.
    const i32 id = w != 0 ? get(w, wobject::id) : ID_NONE;
    set(a, current_waypoint_id, id);
    const u32 block = w != 0 ? object_root_of(w, Flavour::shared) : 0u;
    set(a, params, block);
    const u32 pf = block != 0 ? get(block, wparams::flags) : 0u;
    const float lo = block != 0 ? get(block, wparams::wait_min) : 0.0f;
    const float hi = block != 0 ? get(block, wparams::wait_max) : 0.0f;
    const bool snap = (pf & wparams::SNAP) != 0 && (pf & wparams::NO_SNAP) == 0;
    set(a, flags, snap ? get(a, flags) | F_GROUND_SNAP : get(a, flags) & ~F_GROUND_SNAP);
    set(a, countdown, lo + (rng_fraction() * entry::waypoint_countdown_scale.get()) * (hi - lo));
    flags_and(a, ~F_LEG_STOP);
    set(a, leg_extra, 0.0f);
    if (get(a, forced_destination_id) == id) set(a, forced_destination_id, ID_NONE);
    const bool va = (pf & wparams::VARIANT_A) != 0, vb = (pf & wparams::VARIANT_B) != 0;
    if (va != vb) {
        gcall_virtual(ctx, a, SET_VARIANT, va ? 1u : 0u);
    } else {
        const u32 r = guest_remu(game_rng_draw(entry::rng_main), 3u);
        if (r == 0) gcall_virtual(ctx, a, SET_VARIANT, 1u);
        else if (r == 1) gcall_virtual(ctx, a, SET_VARIANT, 0u);
    }
    gcall_virtual(ctx, a, SET_OPTION, (pf & wparams::OPTION) != 0 ? 1u : 0u);
    gcall_virtual(ctx, a, SET_PARAM_WORD, block != 0 ? get(block, wparams::param_word) : 0u);
}

void begin_leg(CpuContext& ctx, u32 a, u32 w) {
    flags_and(a, ~wagent::F_HALTED);
    set(a, wagent::curve_event_index, 0);
    gcall_virtual(ctx, a, wagent::SET_WAYPOINT, w);
}

void clear_leg(u32 a) {
    set(a, wagent::state, wagent::STATE_BETWEEN);
    set(a, wagent::leg_time, 0.0f);
    set(a, wagent::curve_distance, 0.0f);
    set(a, wagent::curve_event_index, 0);
}

void prepare_curve_entry(CpuContext& ctx, u32 a) {
    set(a, wagent::leg_time, gcall_f<entry::timed_path_first_sample_time>(ctx, get(a, wagent::current_waypoint)));
    set(a, wagent::state, wagent::STATE_BETWEEN);
    set(a, wagent::curve_distance, 0.0f);
}

void end_recovery(u32 a) {
    set(a, wagent::state, get(a, wagent::saved_state));
    flags_and(a, ~wagent::F_RECOVER_REQUESTED);
}

u32 owner_id(u32 a) { return get(get(a, logic_node::receiver), msg_receiver::owner_id); }
bool is_type(CpuContext& ctx, u32 o, u32 type) { return gcall_virtual(ctx, o, wobject::IS_TYPE, type) != 0; }
}  // namespace

void agent_interrupt_stop_activity(CpuContext& ctx, u32 a) {
    gcall_virtual(ctx, a, wagent::STOP_ACTIVITY);
    gcall<entry::agent_motion_stop>(ctx, a);
}
void agent_interrupt_between_legs(CpuContext& ctx, u32 a) {
    clear_leg(a);
    gcall<entry::agent_motion_stop>(ctx, a);
}
void agent_interrupt_curve_entry(CpuContext& ctx, u32 a) { prepare_curve_entry(ctx, a); }
void agent_interrupt_end_recovery(CpuContext&, u32 a) { end_recovery(a); }

// a0 agent, a1 waypoint (or 0): the class's way of making a waypoint current.
GUEST_FUNCTION(agent_set_waypoint, 0x0895DC04) { set_waypoint(ctx, ctx.a0(), ctx.a1()); }

// a0 agent, a1 waypoint.
GUEST_FUNCTION(agent_begin_leg, 0x0895DDE4) { begin_leg(ctx, ctx.a0(), ctx.a1()); }

// a0 agent, a1 waypoint: along its curve (nothing for 0).
GUEST_FUNCTION(agent_start_leg, 0x0895CE38) {
    const u32 a = ctx.a0(), w = ctx.a1();
    if (w == 0) return;
    begin_leg(ctx, a, w);
    set(a, wagent::state, wagent::STATE_LEG);
    set(a, wagent::next_waypoint_id, wagent::ID_NONE);
}

// a0 agent, a1 the waypoint whose curve it leaves, a2 the one whose curve it joins.
GUEST_FUNCTION(agent_set_transition, 0x0895CE74) {
    const u32 a = ctx.a0(), from = ctx.a1(), to = ctx.a2();
    const u32 p = a + wagent::transition_points;
    gcall<entry::timed_path_knot_point>(ctx, from, p, get(a, wagent::leg_time));
    gcall_virtual(ctx, a, wagent::GET_POSITION, p + 12);
    gcall<entry::timed_path_eval_sample_pair>(ctx, to, p + 24, p + 36);
    set(a, wagent::transition_length, gcall_f<entry::catmull_rom_length>(ctx, p, 0u));
    begin_leg(ctx, a, to);
    set(a, wagent::state, wagent::STATE_TRANSITION);
    set(a, wagent::transition_distance, 0.0f);
    set(a, wagent::leg_time, 0.0f);
    set(a, wagent::curve_distance, 0.0f);
    set(a, wagent::leg_extra, 0.0f);
}

// a0 agent: from states 2 to 4 only; the state comes back at the recovery's end.
GUEST_FUNCTION(agent_begin_recovery, 0x0895CF14) {
    const u32 a = ctx.a0();
    const i32 s = get(a, wagent::state);
    if (s < wagent::STATE_AT_OBJECT || s > wagent::STATE_TRANSITION) return;
    gcall_virtual(ctx, a, wagent::GET_POSITION, a + wagent::anchor);
    set(a, wagent::saved_state, s);
    set(a, wagent::state, wagent::STATE_RECOVERY);
}

GUEST_FUNCTION(agent_end_recovery, 0x0895D2A4) { end_recovery(ctx.a0()); }

GUEST_FUNCTION(agent_enter_wait, 0x0895D254) { clear_leg(ctx.a0()); }

GUEST_FUNCTION(agent_prepare_curve_entry, 0x0895D26C) { prepare_curve_entry(ctx, ctx.a0()); }

// a0 agent: off the current waypoint, the held object let go and its occupant record freed.
GUEST_FUNCTION(agent_leave_held_object, 0x0895D1AC) {
    const u32 a = ctx.a0();
    set(a, wagent::state, wagent::STATE_BETWEEN);
    flags_and(a, ~wagent::F_NEXT_CHOSEN);
    set(a, wagent::leg_time, 0.0f);
    set(a, wagent::curve_distance, 0.0f);
    const u32 w = get(a, wagent::current_waypoint);
    // No current waypoint (a hostile save, a failed resolve): nothing to leave.
    if (w != 0) gcall<entry::post_path_node_leave>(ctx, w);
    gcall<entry::agent_release_held>(ctx, a);
    if (w == 0 || !is_type(ctx, w, wobject::OCCUPIED_TYPE)) return;
    const u32 rec = gcall<entry::id_table_find_y>(ctx, entry::beacon_table, get(w, wobject::id), 1u);
    if (rec != 0 && (u32)get(rec, occupant::owner_id) == owner_id(a)) set(rec, occupant::owner_id, wagent::ID_NONE);
}

// a0 agent: the work at the held object is over; the first child (the work) goes to the class,
// and the agent fails when there was none or it had failed.
GUEST_FUNCTION(agent_finish_at_object, 0x0895D060) {
    const u32 a = ctx.a0();
    gcall_virtual(ctx, a, wagent::ON_REACH_OBJECT);
    if (const u32 o = get(a, wagent::controlled_object)) {
        GuestFrame frame(ctx, 16);
        gcall<entry::quat_from_matrix>(ctx, frame.base(), gcall_virtual(ctx, o, OBJECT_ROTATION));
        gcall<entry::orient_propose_quat>(ctx, a, frame.base());
    }
    const i32 held_id = get(a, wagent::held_object_id);
    const u32 held = gcall<entry::id_table_find_a>(ctx, entry::object_table_a, held_id, 1u);
    if (held != 0 && is_type(ctx, held, wobject::OCCUPIED_TYPE)) {
        const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)KIND_RELEASED, 0u, 0u, 0u);
        if (m != 0) {
            set(m, netmsg::route, (u32)held_id);
            set(m, netmsg::id, owner_id(a));
            gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
        }
    }
    if (const u32 child = get(a, logic_node::first_child)) {
        const bool failed = node_has(child, logic_node::FLAG_FAILED);
        gcall<entry::node_detach_child>(ctx, a, child);
        gcall<entry::node_propagate_state>(ctx, child);
        gcall_virtual(ctx, a, wagent::ADOPT_CHILD, child);
        if (!failed) return;
    }
    node_flags_set(a, logic_node::FLAG_FAILED);
    gcall<entry::agent_finish>(ctx, a);
}
