// The state-child class: a state node that hands each of its states to a single child. The kind of
// that child comes from the next-kind query (one shared mapping the derived classes extend), the
// child is made when the state is entered and given back when it is left, and the first child's
// end bits decide the next state. Which exit and entry action a state takes is data of the image.
#include "game/objects/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/vehicles/entries.h"
#include "game/netlayer/messages/net_message.h"

namespace {
using SL = state_child_set_state_label;
using KL = state_child_next_kind_label;
using UL = state_child_update_label;
using ML = state_child_handle_msg_label;

constexpr u32 ACTION_STATES = 15;  // the words of the exit and entry tables
constexpr u32 LAST_MAPPED = 13;    // the next-kind table's last state
constexpr u32 FALLBACK = 3;        // where a state that cannot be carried out leads
constexpr u32 TAG_MARKED = 4;
constexpr u16 MSG_MARK_BRAIN = 0x8093, MSG_FORCE_STATE = 63;
constexpr u32 FORCED_STATE = 10;

u32 next_kind(CpuContext& ctx, u32 node, u32 state) { return gcall_virtual(ctx, node, kind_c::NEXT_KIND, state); }

u32 spawn(CpuContext& ctx, u32 node, u32 state, u32 argument = 0) {
    return gcall<entry::node_spawn_child>(ctx, node, next_kind(ctx, node, state), argument, 1u);
}

// A state that could not be carried out leads to another. When that other state is the one that
// just failed, the node stays in it without a child: entering it again would only fail again,
// without end (a full node pool does this).
void fall_back(CpuContext& ctx, u32 node, u32 failed, u32 state = FALLBACK) {
    if (failed != state) kind_c_set_state(ctx, node, (i32)state, 0u);
}

// The child of the state being left, if it still hangs under the node, stopped and given back.
void release_child(CpuContext& ctx, u32 node, u32 state) {
    const u32 c = gcall<entry::node_find_child>(ctx, node, node, next_kind(ctx, node, state), 0u);
    if (c == 0) return;
    gcall<entry::node_detach_child>(ctx, node, c);
    gcall<entry::node_propagate_state>(ctx, c);
    receiver_release_node(ctx, kind_c_brain(node), c);
}

void exit_action(CpuContext& ctx, u32 node, u32 state) {
    if (state >= ACTION_STATES) return;
    switch (const SL at = GUEST_LABEL_AT(state_child_set_state, entry::state_child_exit_table, state)) {
    case SL::at_08997E60: release_child(ctx, node, state); break;
    case SL::at_08997E90: break;
    // An entry action or the routine itself in the exit table: the table is not the image's.
    case SL::at_08997E10:
    case SL::at_08997EB8:
    case SL::at_08997EE8:
    case SL::at_08997EEC:
    case SL::at_08997F04:
    case SL::at_08997F74:
    case SL::at_08997FC0:
    case SL::at_0899801C:
    case SL::at_08998070:
    case SL::at_089980C8:
    case SL::at_08998108: label_fatal(ctx, at);
    }
}

void entry_action(CpuContext& ctx, u32 node, u32 state, u32 record, u32 message) {
    const u32 brain = kind_c_brain(node);
    switch (const SL at = GUEST_LABEL_AT(state_child_set_state, entry::state_child_entry_table, state)) {
    case SL::at_08997EB8:  // report to the group
        gcall<entry::resolve_id56>(ctx, brain, group_report::REACHED);
        set(node, state_base::reported, u8{1});
        gcall<entry::brain_mode_set>(ctx, brain, 0u);
        break;
    case SL::at_08997F04: {  // spawn and tag: the record is optional (the class's own calls pass none)
        const u32 c = spawn(ctx, node, state);
        if (c == 0) {
            fall_back(ctx, node, state);
            break;
        }
        if (record != 0) set(c, spawned_child::value, get(record, arg_record::first));
        set(c, spawned_child::tagged, (u8)(record != 0 && get(record, arg_record::tag) == TAG_MARKED ? 1 : 0));
        break;
    }
    case SL::at_08997F74: {  // spawn with an id
        const u32 c = spawn(ctx, node, state);
        if (record != 0 && c != 0) set(c, spawned_child::value, get(record, arg_record::first));
        else fall_back(ctx, node, state);
        break;
    }
    case SL::at_08997FC0: {  // spawn and hand the record's two values to the child's set_state
        const u32 c = spawn(ctx, node, state);
        if (record != 0 && c != 0) kind_c_set_state(ctx, c, (i32)get(record, arg_record::first), get(record, arg_record::second));
        else fall_back(ctx, node, state);
        break;
    }
    case SL::at_0899801C: {  // spawn and bind the child to an object and a path
        const u32 c = spawn(ctx, node, state);
        if (record != 0 && c != 0)
            gcall<entry::kind1108_assign>(ctx, c, get(record, arg_record::first), get(record, arg_record::second));
        else fall_back(ctx, node, state);
        break;
    }
    case SL::at_08998070: {  // spawn a path follower on the object the owner holds
        const u32 c = spawn(ctx, node, state);
        if (c == 0) {
            fall_back(ctx, node, state);
            break;
        }
        // Without an owner there is no object: the follower then ends at once.
        const u32 owner = gcall<entry::kind_c_owner_get>(ctx, brain);
        const u32 id = owner != 0 ? get(owner, node_entity::object_692) : OBJECT_ID_NONE;
        gcall<entry::kind_c_node_setup>(ctx, c, id, 0u);
        break;
    }
    case SL::at_089980C8:  // spawn with the message, which the child takes as its first message
        if (spawn(ctx, node, state, message) == 0) fall_back(ctx, node, state, 0);
        break;
    case SL::at_08997EE8:
    case SL::at_08997EEC: break;
    // An exit action or the routine itself in the entry table: the table is not the image's.
    case SL::at_08997E10:
    case SL::at_08997E60:
    case SL::at_08997E90:
    case SL::at_08998108: label_fatal(ctx, at);
    }
}

void set_state(CpuContext& ctx, u32 node, u32 state, u32 record, u32 message) {
    exit_action(ctx, node, (u32)get(node, state_base::state));
    set(node, state_base::state, (i32)state);
    if (state >= ACTION_STATES) {
        kind_c_set_state(ctx, node, (i32)FALLBACK, 0u);
        return;
    }
    entry_action(ctx, node, state, record, message);
}

// The kind one case of the next-kind table gives.
u32 case_kind(CpuContext& ctx, KL at) {
    switch (at) {
    case KL::at_08997DB0: return 1158;
    case KL::at_08997DB8: return 0;
    case KL::at_08997DC0: return 1109;
    case KL::at_08997DC8: return 1104;
    case KL::at_08997DD0: return 1105;
    case KL::at_08997DD8: return 1106;
    case KL::at_08997DE0: return 1107;
    case KL::at_08997DE8: return 1108;
    case KL::at_08997DF0: return 1157;
    case KL::at_08997DF8: return 1110;
    case KL::at_08997E00: return 1159;
    case KL::at_08997E08: return 1111;
    case KL::at_08997D8C: label_fatal(ctx, at);  // the query itself is no case
    }
    return 0;
}

u32 mapped_kind(CpuContext& ctx, u32 state) {
    if (state > LAST_MAPPED) return 0;
    return case_kind(ctx, GUEST_LABEL_AT(state_child_next_kind, entry::state_child_kind_table, state));
}

bool in(i32 s, std::initializer_list<i32> states) {
    for (const i32 x : states) {
        if (s == x) return true;
    }
    return false;
}

void update(CpuContext& ctx, u32 node) {
    gcall<entry::mid_base_deliver_pending>(ctx, node);
    const u32 c = get(node, logic_node::first_child);
    if (c == 0) return;
    const u32 brain = kind_c_brain(node);
    const i32 s = get(node, state_base::state);
    if (node_has(c, logic_node::FLAG_FAILED)) {
        if (in(s, {2, 3, 7, 13})) {
            gcall<entry::resolve_id56>(ctx, brain, group_report::EVENT_TAKEN);
            kind_c_set_state(ctx, node, (i32)FALLBACK, 0u);
        } else {
            gcall<entry::resolve_id56>(ctx, brain, group_report::CHILD_ENDED);
        }
    } else if (node_has(c, logic_node::FLAG_DONE)) {
        if (in(s, {2, 10, 13})) kind_c_set_state(ctx, node, 1, 0u);
        else gcall<entry::resolve_id56>(ctx, brain, group_report::CHILD_ENDED);
    }
}

u32 handle_message(CpuContext& ctx, u32 node, u32 message) {
    const u32 brain = kind_c_brain(node);
    switch (get(message, netmsg::kind)) {
    case MSG_MARK_BRAIN: set(brain, node_brain::flags, get(brain, node_brain::flags) | node_brain::FLAG_MARKED); return 1;
    case MSG_FORCE_STATE:
        gcall<entry::resolve_id56>(ctx, brain, group_report::EVENT_TAKEN);
        set(node, state_base::reported, u8{0});
        kind_c_set_state(ctx, node, (i32)FORCED_STATE, 0u, message);
        return 1;
    default: return gcall<entry::mid_base_handle_event>(ctx, node, message);
    }
}
}  // namespace

void state_child_derived_ctor(CpuContext& ctx, u32 node, u32 brain, u32 kind, u32 vtable) {
    gcall<entry::state_child_ctor>(ctx, node, brain, kind);
    set(node, logic_node::vtable, vtable);
}

bool owner_holds_on_team_bit3(CpuContext& ctx, u32 owner) {
    constexpr u32 TEAM_BIT = 8u;
    return get(owner, node_entity::object_692) != OBJECT_ID_NONE &&
           (gcall<entry::object_team_get>(ctx, object_root_of(owner, Flavour::id_vbase), 0u) & TEAM_BIT) != 0;
}

// a0 node, a1 brain, a2 kind.
GUEST_FUNCTION(state_child_ctor, 0x08997BB4) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_mid_base_ctor>(ctx, node, ctx.a1(), ctx.a2());
    set(node, logic_node::vtable, u32{entry::state_child_vtable});
}

// a0 node, a1 message; v0 = 1 for the two messages taken here, else the state base's answer.
GUEST_REGION(state_child_handle_msg, 0x08997BE4, 0x08997C20) {
    switch (const ML at = GUEST_LABEL(state_child_handle_msg)) {
    case ML::at_08997BE4: ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); break;
    case ML::at_08997C20: label_fatal(ctx, at);  // inside the kind tests: nothing says what is held
    }
}

// a0 node: the posted state first, then the first child's end bits.
GUEST_REGION(state_child_update, 0x08997C90, 0x08997D00, 0x08997D2C) {
    switch (const UL at = GUEST_LABEL(state_child_update)) {
    case UL::at_08997C90: update(ctx, ctx.a0()); break;
    case UL::at_08997D00:
    case UL::at_08997D2C: label_fatal(ctx, at);  // the child's tests hold it in registers
    }
}

// a0 node, a1 state; v0 = the kind of the child that carries the state out, 0 for none. Each
// case of the image's table is a small tail of its own that only gives its kind.
GUEST_REGION(state_child_next_kind, 0x08997D8C, 0x08997DB0, 0x08997DB8, 0x08997DC0, 0x08997DC8, 0x08997DD0, 0x08997DD8, 0x08997DE0, 0x08997DE8, 0x08997DF0, 0x08997DF8, 0x08997E00, 0x08997E08) {
    const KL at = GUEST_LABEL(state_child_next_kind);
    ctx.v0() = at == KL::at_08997D8C ? mapped_kind(ctx, ctx.a1()) : case_kind(ctx, at);
}

// a0 node, a1 state, a2 record or 0, a3 message or 0: the old state's exit action, the new state,
// then its entry action; a state past the tables leads to state 3.
GUEST_REGION(state_child_set_state, 0x08997E10, 0x08997E60, 0x08997E90, 0x08997EB8, 0x08997EE8, 0x08997EEC, 0x08997F04, 0x08997F74, 0x08997FC0, 0x0899801C, 0x08998070, 0x089980C8, 0x08998108) {
    switch (const SL at = GUEST_LABEL(state_child_set_state)) {
    case SL::at_08997E10: set_state(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); break;
    case SL::at_08997EE8:
    case SL::at_08997EEC: break;  // the entry actions that only return: the work is done
    // The actions keep the node, the state and the record in registers nothing describes.
    case SL::at_08997E60:
    case SL::at_08997E90:
    case SL::at_08997EB8:
    case SL::at_08997F04:
    case SL::at_08997F74:
    case SL::at_08997FC0:
    case SL::at_0899801C:
    case SL::at_08998070:
    case SL::at_089980C8:
    case SL::at_08998108: label_fatal(ctx, at);
    }
}
