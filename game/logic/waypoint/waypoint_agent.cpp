// The waypoint agent's construction, reset, per-frame dispatch and finishing, and its small
// virtual methods.
#include "game/logic/waypoint/waypoint_agent.h"
#include "game/logic/core/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"

namespace {
void copy_words(u32 to, u32 from, u32 count) {
    for (u32 i = 0; i < count; ++i) wr32(to + 4 * i, rd32(from + 4 * i));
}

// Every field from the state to the end of the orientation back to its first value; the
// transition points only when `points` is set (construction leaves them alone). The time field
// and the curve event index keep what they hold.
void set_defaults(u32 a, bool points) {
    using namespace wagent;
    set(a, state, STATE_START);
    set(a, current_waypoint_id, ID_NONE);
    set(a, current_waypoint, 0u);
    set(a, params, 0u);
    set(a, flags, 0u);
    set(a, countdown, 0.0f);
    set(a, transition_distance, 0.0f);
    set(a, leg_time, 0.0f);
    set(a, curve_distance, 0.0f);
    set(a, leg_extra, 0.0f);
    set(a, transition_length, 0.0f);
    set(a, saved_height, 0.0f);
    if (points)
        for (u32 i = 0; i < TRANSITION_POINT_COUNT; ++i) copy_words(a + transition_points + 12 * i, entry::vec3_zero, 3);
    copy_words(a + last_position, entry::vec3_zero, 3);
    set(a, next_waypoint_id, ID_NONE);
    set(a, held_object_id, ID_NONE);
    set(a, reserved_object_id, ID_NONE);
    set(a, preferred_waypoint_id, ID_NONE);
    set(a, forced_destination_id, ID_NONE);
    set(a, motion_mode, 0);
    set(a, sequence, 0u);
    set(a, sequence_start, 0.0f);
    set(a, hold_time, 0.0f);
    set(a, sidestep_state, 0);
    set(a, sidestep_action, 0);
    set(a, sidestep_offset, 0.0f);
    set(a, sidestep_timer, 0.0f);
    set(a, pulse_accumulator, 0.0f);
    set(a, saved_state, 0);
    copy_words(a + anchor, entry::vec3_zero, 3);
    set(a, orientation_level, 0);
    copy_words(a + orientation, entry::mat3_identity, 9);
}

void flags_or(u32 a, u32 bits) { set(a, wagent::flags, get(a, wagent::flags) | bits); }

void stop_hooks(CpuContext& ctx, u32 a) {
    gcall_virtual(ctx, a, wagent::ON_STOP);
    gcall_virtual(ctx, a, wagent::ON_STOPPED);
}
}  // namespace

// a0 agent, a1 receiver: a kind-5 node whose controlled object is the receiver's owner.
GUEST_FUNCTION(agent_ctor, 0x0895A98C) {
    const u32 a = ctx.a0(), receiver = ctx.a1();
    gcall<entry::node_base_ctor>(ctx, a, wagent::KIND, receiver);
    set(a, logic_node::vtable, entry::agent_vtable);
    // Id 999 finds nothing.
    const u32 owner = get(receiver, msg_receiver::owner_id);
    set(a, wagent::controlled_object, id_table_find(entry::object_list, owner, true, Flavour::shared));
    set_defaults(a, false);
    // A new agent also starts with no frame time and at the first curve event; only a reset
    // keeps these two.
    set(a, wagent::dt, 0.0f);
    set(a, wagent::curve_event_index, 0);
}

// a0 agent: back to its start while the node lives on (the node base and the controlled object
// stay).
GUEST_FUNCTION(agent_reset, 0x0895B57C) {
    const u32 a = ctx.a0();
    // The state the agent had when the reset began (the finish below makes it 6): an agent
    // moving along a leg (state 1) gets no stop hook.
    const i32 was = get(a, wagent::state);
    gcall<entry::node_clear_children>(ctx, a, 0u);
    gcall<entry::agent_finish>(ctx, a);
    if (was != wagent::STATE_MOVING) gcall_virtual(ctx, a, wagent::ON_STOP);
    gcall_virtual(ctx, a, wagent::ON_STOPPED);
    set_defaults(a, true);
}

// a0 agent: lets go of everything it holds and ends the node as done.
GUEST_FUNCTION(agent_finish, 0x0895CF70) {
    const u32 a = ctx.a0();
    gcall<entry::agent_set_halted>(ctx, a);
    gcall<entry::agent_release_reserved>(ctx, a);
    gcall<entry::agent_release_held>(ctx, a);
    set(a, wagent::state, wagent::STATE_FINISHED);
    node_flags_set(a, logic_node::FLAG_DONE);
}

// a0 agent.
GUEST_FUNCTION(agent_stop_hooks, 0x0895B730) { stop_hooks(ctx, ctx.a0()); }

// a0 agent: the reach hook, then the current waypoint's option bit handed to the class.
GUEST_FUNCTION(agent_apply_option, 0x0895B76C) {
    const u32 a = ctx.a0();
    gcall_virtual(ctx, a, wagent::ON_REACH_OBJECT);
    const u32 block = get(a, wagent::params);
    const u32 option = block != 0 && (get(block, wparams::flags) & wparams::OPTION) != 0 ? 1u : 0u;
    gcall_virtual(ctx, a, wagent::SET_OPTION, option);
}

GUEST_FUNCTION(agent_nop, 0x0895C25C) {}

// a0 agent: finds the object of the current waypoint id; an id that names nothing (any more)
// fails the agent.
GUEST_FUNCTION(agent_resolve_waypoint, 0x0895B7C0) {
    const u32 a = ctx.a0();
    const i32 id = get(a, wagent::current_waypoint_id);
    if (id == wagent::ID_NONE || get(a, wagent::current_waypoint) != 0) return;
    const u32 w = id_table_find(entry::waypoint_object_table, (u32)id, true, Flavour::game);
    if (w != 0) {
        set(a, wagent::current_waypoint, w);
        const bool waypoint = gcall_virtual(ctx, w, wobject::IS_TYPE, wobject::WAYPOINT_TYPE) != 0;
        set(a, wagent::params, waypoint ? object_root_of(w, Flavour::shared) : 0u);
        return;
    }
    set(a, wagent::current_waypoint, 0u);
    set(a, wagent::current_waypoint_id, wagent::ID_NONE);
    node_flags_set(a, logic_node::FLAG_FAILED);
    gcall<entry::agent_finish>(ctx, a);
}

// a0 agent, f12 dt: the class's per-frame update. The first update after construction, reset or
// load re-enters the side-step state through the image's side-step table; every update then
// dispatches on the state through the image's state table. Both indexes are compared unsigned,
// so a negative value loaded from a save takes the path of the large ones. Entering at a later
// label from outside is fatal: nothing says what the registers hold there.
GUEST_REGION(agent_update, 0x0895B8C0, 0x0895B94C, 0x0895B95C, 0x0895B990, 0x0895B9EC, 0x0895B9F8, 0x0895BA44, 0x0895BA5C, 0x0895BA6C, 0x0895BA7C, 0x0895BA8C, 0x0895BA9C, 0x0895BAAC) {
    using L = agent_update_label;
    const L start = GUEST_LABEL(agent_update);
    if (start != L::at_0895B8C0) {
        label_fatal(ctx, start);
        return;
    }
    const u32 a = ctx.a0();
    const float dt = ctx.getf(12);
    if (node_has(a, logic_node::FLAG_ENDED)) return;

    if ((get(a, wagent::flags) & wagent::F_ACTIVE) == 0) {
        const i32 mode = get(a, wagent::motion_mode);
        if (get(a, wagent::current_waypoint) != 0 && mode >= 1 && mode <= 3)
            gcall<entry::agent_motion_send_state>(ctx, a);
        const u32 ss = (u32)get(a, wagent::sidestep_state);
        if (ss < wagent::SIDESTEP_TABLE_SIZE) {
            switch (const L at = GUEST_LABEL_AT(agent_update, entry::agent_sidestep_table, ss)) {
            case L::at_0895B94C: gcall<entry::sidestep_set_state>(ctx, a, 1); break;
            case L::at_0895BAAC: gcall<entry::sidestep_set_state>(ctx, a, 3); break;
            case L::at_0895B95C: break;
            case L::at_0895B8C0:
            case L::at_0895B990:
            case L::at_0895B9EC:
            case L::at_0895B9F8:
            case L::at_0895BA44:
            case L::at_0895BA5C:
            case L::at_0895BA6C:
            case L::at_0895BA7C:
            case L::at_0895BA8C:
            case L::at_0895BA9C:
                // Not a side-step target.
                label_fatal(ctx, at);
                return;
            }
        }
        flags_or(a, wagent::F_ACTIVE);
    }

    if ((get(a, wagent::flags) & wagent::F_EXIT_REQUESTED) != 0) {
        const u32 placed = gcall<entry::agent_place_nearby>(ctx, a);
        node_flags_set(a, placed != 0 ? logic_node::FLAG_DONE : logic_node::FLAG_FAILED);
        return;
    }

    set(a, wagent::dt, dt);
    set(a, wagent::orientation_level, 0);
    gcall_virtual(ctx, a, wagent::PRE_UPDATE);

    bool orient = true;  // the tail's orientation step
    const u32 state = (u32)get(a, wagent::state);
    if (state < wagent::STATE_TABLE_SIZE) {
        bool handled = true;  // the state is read again after these
        switch (const L at = GUEST_LABEL_AT(agent_update, entry::agent_state_table, state)) {
        case L::at_0895BA5C: gcall<entry::agent_state_at_object>(ctx, a); break;
        case L::at_0895BA6C: gcall<entry::agent_state_wait>(ctx, a); break;
        case L::at_0895BA7C: gcall<entry::agent_state_idle_tick>(ctx, a); break;
        case L::at_0895BA8C: gcall<entry::agent_state_recovery_watch>(ctx, a); break;
        case L::at_0895BA44: gcall_virtual(ctx, a, wagent::STATE_HOOK); break;
        case L::at_0895BA9C:
        case L::at_0895B9EC: break;
        case L::at_0895B9F8: handled = false; break;
        case L::at_0895B990: return;
        case L::at_0895B8C0:
        case L::at_0895B94C:
        case L::at_0895B95C:
        case L::at_0895BAAC:
            // Not a state target.
            label_fatal(ctx, at);
            return;
        }
        if (handled) orient = get(a, wagent::state) != wagent::STATE_MOVING;
    }

    set(a, wagent::leg_extra, get(a, wagent::leg_extra) + dt);
    if (orient) gcall_virtual(ctx, a, wagent::SET_ORIENTATION, a + wagent::orientation, get(a, wagent::orientation_level));
    GuestFrame frame(ctx, 12);
    const u32 pos = frame.base();
    gcall_virtual(ctx, a, wagent::GET_POSITION, pos);
    set(a, wagent::saved_height, get(pos, vec3f::y));
}
