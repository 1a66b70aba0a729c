// The waypoint agent's state handlers (at a waypoint's object, waiting, the tick-only state, the
// height watch of the recovery), the completion condition of a waypoint's block with its nine
// kinds, the leg-stop test, the watch over the first child, and the interrupt of the current
// state's work.
#include "game/logic/core/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/waypoint/waypoint_agent.h"
#include "game/objects/objects.h"

namespace {
constexpr u32 CONDITION_KINDS = 9;
constexpr u32 INTERRUPT_STATES = 8;
constexpr u32 P_EXIT_AT_WAYPOINT = 1u << 2;  // of the block's flags

constexpr VOff CAN_MOVE = 0x38_vb;
constexpr VOff TEST_A = 0x44_vb;
constexpr VOff TEST_B = 0x48_vb;
constexpr VOff TEST_C = 0x4C_vb;
constexpr VOff TEST_OBJECT = 0x50_vb;  // (object id)
constexpr VOff TEST_D = 0x54_vb;
constexpr VOff DISTANCE_TO_OBJECT = 0x90_vb;  // (object id) -> f0
constexpr VOff ON_ARRIVAL = 0xA0_vb;
constexpr VOff ON_CHILD_FINISHED = 0xAC_vb;
constexpr VOff ON_STATE_TICK = 0xB8_vb;
constexpr VOff SNAP_TO_WAYPOINT = 0xBC_vb;  // (waypoint, position in/out)

u32 flags(u32 a) { return get(a, wagent::flags); }
bool has(u32 a, u32 bits) { return (flags(a) & bits) != 0; }
void flags_or(u32 a, u32 bits) { set(a, wagent::flags, flags(a) | bits); }
void leg_done(u32 a) { flags_or(a, wagent::F_LEG_DONE); }
bool yes(CpuContext& ctx, u32 a, VOff slot) { return gcall_virtual(ctx, a, slot) != 0; }

u32 block_of(u32 w) { return w != 0 ? object_root_of(w, Flavour::shared) : 0u; }
u32 block_flags(u32 block) { return block != 0 ? get(block, wparams::flags) : 0u; }

void interrupt(CpuContext& ctx, u32 a) { gcall<entry::agent_state_interrupt>(ctx, a); }
void exit_requested(u32 a) { flags_or(a, wagent::F_EXIT_REQUESTED); }
void snap_if_asked(CpuContext& ctx, u32 a) {
    if (has(a, wagent::F_GROUND_SNAP)) gcall<entry::agent_snap_to_ground>(ctx, a);
}
u32 find_waypoint(CpuContext& ctx, i32 id) { return gcall<entry::id_table_find_t>(ctx, entry::waypoint_table, id, 1u); }
u32 find_object(CpuContext& ctx, i32 id) { return gcall<entry::id_table_find_a>(ctx, entry::object_table_a, id, 1u); }

// The length of `w`'s curve: the entry count - 3 of its distance table. A count below 3, or a
// table that would run off guest memory, counts as length 0.
float curve_length(u32 w) {
    const i32 n = get(w, waypoint::curve_count);
    if (n < 3) return 0.0f;
    const u32 at = get(w, waypoint::curve_distances) + 4 * (u32)(n - 3);
    if (guest_clip_len(at, 4) < 4) return 0.0f;
    return rdf(at);
}

// The decision at the next waypoint once one is chosen: take its object at once when its curve
// is too short to travel, use the object when it asks to be used, else travel the curve.
void leave_for(CpuContext& ctx, u32 a, u32 w) {
    gcall_virtual(ctx, a, wagent::STOP_ACTIVITY);
    if (w == 0) w = find_waypoint(ctx, get(a, wagent::next_waypoint_id));
    if (w == 0) return;
    if (curve_length(w) < entry::agent_short_curve.get()) {
        gcall<entry::agent_take_object>(ctx, a, find_object(ctx, get(w, waypoint::object_id)));
    } else if ((get(w, waypoint::flags) & waypoint::F_APPROACH) != 0) {
        const u32 o = find_object(ctx, get(w, waypoint::object_id));
        gcall<entry::agent_motion_stop>(ctx, a);
        // The time handed to the work is the image's float that also serves as the rotation unit.
        gcall<entry::agent_use_object>(ctx, a, o, w, entry::state_rotation_unit.get());
    } else {
        gcall<entry::agent_start_leg>(ctx, a, w);
    }
}

void at_object(CpuContext& ctx, u32 a) {
    const u32 w0 = get(a, wagent::current_waypoint);
    const u32 p0 = block_of(w0);
    GuestFrame frame(ctx, 12 + 16 + 4);
    const u32 p = frame.at(0), q = frame.at(12), next = frame.at(28);
    gcall_virtual(ctx, a, wagent::GET_POSITION, p);
    gcall_virtual(ctx, a, SNAP_TO_WAYPOINT, w0, p);
    gcall_virtual(ctx, a, wagent::SET_POSITION, p, (block_flags(p0) & wparams::GROUNDED) == 0 ? 1u : 0u);
    gcall<entry::agent_motion_mode_update>(ctx, a);
    gcall_virtual(ctx, a, ON_ARRIVAL);
    gcall_virtual(ctx, a, wagent::CHECK_LEG_CONDITION);
    if (w0 != 0) {
        packed_rotation_decode(get(w0, waypoint::packed_rotation), entry::state_rotation_scale.get(),
                               entry::state_rotation_offset.get(), entry::state_rotation_unit.get(), q);
        gcall<entry::orient_propose_quat>(ctx, a, q);
    }
    wr32(next, 0u);
    if (gcall<entry::agent_pick_next_if_due>(ctx, a, next) != 0) {
        const u32 w = rd32(next);
        flags_or(a, wagent::F_NEXT_CHOSEN);
        set(a, wagent::next_waypoint_id, get(w, wobject::id));
        gcall<entry::agent_reserve_for_waypoint>(ctx, a, w);
    }
    gcall<entry::agent_sidestep_update>(ctx, a, p);
    if (has(a, wagent::F_NEXT_CHOSEN) && get(a, wagent::sidestep_state) == 0) leave_for(ctx, a, rd32(next));
    if (has(a, wagent::F_GROUND_SNAP) && !has(a, wagent::F_GROUND_SNAPPED)) {
        gcall<entry::agent_snap_to_ground>(ctx, a);
        flags_or(a, wagent::F_GROUND_SNAPPED);
    }
    if (has(a, wagent::F_RECOVER_REQUESTED)) {
        gcall<entry::agent_begin_recovery>(ctx, a);
        return;
    }
    if (has(a, wagent::F_LEG_DONE | wagent::F_LEAVE_REQUESTED) && (block_flags(p0) & P_EXIT_AT_WAYPOINT) != 0 &&
        get(a, wagent::sidestep_state) == 0) {
        gcall_virtual(ctx, a, wagent::STOP_ACTIVITY);
        gcall<entry::agent_motion_stop>(ctx, a);
        exit_requested(a);
    }
}

void check_condition_for(CpuContext& ctx, u32 a, u32 block) {
    const u32 kept = get(a, wagent::params);
    set(a, wagent::params, block);
    gcall_virtual(ctx, a, wagent::CHECK_LEG_CONDITION);
    set(a, wagent::params, kept);
}

bool distance_below(CpuContext& ctx, u32 a, i32 id, float limit) {
    return id != wagent::ID_NONE && limit > gcall_virtual_f(ctx, a, DISTANCE_TO_OBJECT, (u32)id);
}
}  // namespace

// a0 agent: at the object of the current waypoint (see at_object above).
GUEST_FUNCTION(agent_state_at_object, 0x0895C3D4) { at_object(ctx, ctx.a0()); }

// a0 agent: at a waypoint until its condition holds and a next one is taken, then over to it.
GUEST_FUNCTION(agent_state_wait, 0x0895C7F8) {
    const u32 a = ctx.a0();
    gcall_virtual(ctx, a, wagent::CHECK_LEG_CONDITION);
    GuestFrame frame(ctx, 4);
    const u32 next = frame.base();
    wr32(next, 0u);
    if (gcall<entry::agent_pick_and_reserve_next>(ctx, a, next) != 0) {
        gcall<entry::agent_enter_wait>(ctx, a);
        gcall<entry::agent_set_transition>(ctx, a, get(a, wagent::current_waypoint), rd32(next));
    }
    gcall_virtual(ctx, a, ON_STATE_TICK);
    snap_if_asked(ctx, a);
    gcall<entry::agent_motion_mode_update>(ctx, a);
    if (has(a, wagent::F_RECOVER_REQUESTED)) {
        gcall<entry::agent_begin_recovery>(ctx, a);
    } else if (has(a, wagent::F_LEG_DONE) && (block_flags(get(a, wagent::params)) & P_EXIT_AT_WAYPOINT) != 0) {
        interrupt(ctx, a);
        exit_requested(a);
    }
}

// a0 agent.
GUEST_FUNCTION(agent_state_idle_tick, 0x0895C8F4) {
    const u32 a = ctx.a0();
    gcall_virtual(ctx, a, ON_STATE_TICK);
    snap_if_asked(ctx, a);
    if (has(a, wagent::F_RECOVER_REQUESTED)) gcall<entry::agent_begin_recovery>(ctx, a);
}

// a0 agent: ends the work when the agent has risen too far above its anchor.
GUEST_FUNCTION(agent_state_recovery_watch, 0x0895C95C) {
    const u32 a = ctx.a0();
    if (!yes(ctx, a, CAN_MOVE)) return;
    GuestFrame frame(ctx, 12);
    gcall_virtual(ctx, a, wagent::GET_POSITION, frame.base());
    if (get(frame.base(), vec3f::y) - get(a + wagent::anchor, vec3f::y) > entry::recovery_rise_limit.get()) {

        interrupt(ctx, a);
        exit_requested(a);
    } else {
        gcall_virtual(ctx, a, ON_STATE_TICK);
    }
}

// a0 agent: sets leg_done when the current block's condition holds. The kind is compared
// unsigned, so a negative one does nothing.
GUEST_REGION(agent_check_condition, 0x0895D728, 0x0895D774, 0x0895D79C, 0x0895D7AC, 0x0895D7D4, 0x0895D7EC, 0x0895D82C, 0x0895D83C, 0x0895D84C, 0x0895D874) {
    using L = agent_check_condition_label;
    const L start = GUEST_LABEL(agent_check_condition);
    if (start != L::at_0895D728) {
        // Nothing says which registers hold the agent and the block at a condition handler.
        label_fatal(ctx, start);
        return;
    }
    const u32 a = ctx.a0();
    if (has(a, wagent::F_LEG_DONE)) return;
    const u32 block = get(a, wagent::params);
    if (block == 0) return;  // no block, no condition
    const u32 kind = get(block, wparams::condition);
    if (kind >= CONDITION_KINDS) return;
    bool done = false;
    switch (const L at = GUEST_LABEL_AT(agent_check_condition, entry::agent_condition_table, kind)) {
    case L::at_0895D79C: break;
    case L::at_0895D774: {
        const float left = get(a, wagent::countdown) - get(a, wagent::dt);
        set(a, wagent::countdown, left);
        done = left <= 0.0f;
        break;
    }
    case L::at_0895D7AC: done = yes(ctx, a, TEST_A); break;
    case L::at_0895D7D4: done = get(a, wagent::motion_mode) == wagent::MOTION_ENDED; break;
    case L::at_0895D7EC: done = distance_below(ctx, a, get(block, wparams::object_id), get(block, wparams::distance)); break;
    case L::at_0895D82C: done = yes(ctx, a, TEST_B); break;
    case L::at_0895D83C: done = yes(ctx, a, TEST_C); break;
    case L::at_0895D84C: {
        const i32 id = get(block, wparams::object_id);
        done = id != wagent::ID_NONE && gcall_virtual(ctx, a, TEST_OBJECT, (u32)id) != 0;
        break;
    }
    case L::at_0895D874: done = yes(ctx, a, TEST_D); break;
    case L::at_0895D728:
        // Not a condition handler.
        label_fatal(ctx, at);
        return;
    }
    if (done) leg_done(a);
}

// a0 agent, a1 block: the condition of another block, the agent's own kept.
GUEST_FUNCTION(agent_check_condition_for, 0x0895D884) { check_condition_for(ctx, ctx.a0(), ctx.a1()); }

// a0 agent: whether the leg must stop here (leg_stop), by the current waypoint's mode.
GUEST_FUNCTION(agent_eval_leg_stop, 0x0895D8CC) {
    const u32 a = ctx.a0();
    const u32 w = get(a, wagent::current_waypoint);
    auto put = [&](bool on) {
        set(a, wagent::flags, on ? flags(a) | wagent::F_LEG_STOP : flags(a) & ~wagent::F_LEG_STOP);
    };
    switch (w != 0 ? get(w, waypoint::leg_stop_mode) : -1) {
    case 0: put(false); break;
    case 1: put((gcall_virtual(ctx, a, TEST_A) & 1u) != 0); break;
    case 2: put((gcall_virtual(ctx, a, TEST_B) & 1u) != 0); break;
    case 3:
        if (distance_below(ctx, a, get(w, waypoint::leg_stop_object_id), get(w, waypoint::leg_stop_distance))) put(true);
        break;
    default: break;
    }
    if (!yes(ctx, a, CAN_MOVE)) put(true);
}

// a0 agent: while the first child works, the next waypoint's condition; once it has ended, the
// held object taken over again.
GUEST_FUNCTION(agent_watch_child, 0x0895C264) {
    const u32 a = ctx.a0();
    const u32 c = get(a, logic_node::first_child);
    const bool done = c != 0 && node_has(c, logic_node::FLAG_DONE);
    if (!done) {
        if (const u32 w = find_waypoint(ctx, get(a, wagent::next_waypoint_id))) {
            const u32 block = block_of(w);
            check_condition_for(ctx, a, block);
            if (has(a, wagent::F_LEG_DONE) && (block_flags(block) & P_EXIT_AT_WAYPOINT) != 0) {
                interrupt(ctx, a);
                exit_requested(a);
                return;
            }
        }
    }
    if (c != 0 && node_has(c, logic_node::FLAG_ENDED)) {
        gcall_virtual(ctx, a, ON_CHILD_FINISHED);
        if (!node_has(a, logic_node::FLAG_FAILED))
            gcall<entry::agent_take_object>(ctx, a, find_object(ctx, get(a, wagent::held_object_id)));
    }
}

GUEST_FUNCTION(agent_nop_b, 0x0895D8C4) {}
GUEST_FUNCTION(agent_nop_c, 0x0895C9F8) {}

// a0 agent: the current state's work broken off, through the image's table. Its words are labels
// of this routine or, for a state whose work lies elsewhere, an entry reached with the agent.
// States from 8 up (a negative one from a save included) have nothing to break off.
GUEST_REGION(agent_state_interrupt, 0x0895CFB8, 0x0895CFF0, 0x0895D000, 0x0895D004, 0x0895D010, 0x0895D020, 0x0895D030, 0x0895D040, 0x0895D050) {
    using L = agent_state_interrupt_label;
    const L start = GUEST_LABEL(agent_state_interrupt);
    if (start != L::at_0895CFB8) {
        // Nothing says which register holds the agent at a label.
        label_fatal(ctx, start);
        return;
    }
    const u32 a = ctx.a0();
    const u32 s = (u32)get(a, wagent::state);
    if (s >= INTERRUPT_STATES) return;
    const u32 target = rd32(entry::agent_interrupt_table + 4 * s);
    const u32 in = target & 0x0FFFFFFFu;
    if (in < entry::agent_state_interrupt.addr || in >= entry::agent_finish_at_object.addr) {
        gcall_addr(ctx, target, a);
        return;
    }
    switch (const L at = GUEST_LABEL_AT(agent_state_interrupt, entry::agent_interrupt_table, s)) {
    case L::at_0895CFF0: gcall_virtual(ctx, a, ON_CHILD_FINISHED); break;
    case L::at_0895D000:
    case L::at_0895D004: break;
    case L::at_0895D010: agent_interrupt_stop_activity(ctx, a); break;
    case L::at_0895D020: agent_interrupt_motion_stop(ctx, a); break;
    case L::at_0895D030: agent_interrupt_between_legs(ctx, a); break;
    case L::at_0895D040: agent_interrupt_curve_entry(ctx, a); break;
    case L::at_0895D050: agent_interrupt_end_recovery(ctx, a); break;
    case L::at_0895CFB8:
        // Not a target of the table.
        label_fatal(ctx, at);
        break;
    }
}
