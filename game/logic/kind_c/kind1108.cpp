// Kind 1108: takes an object and one of its paths, runs a kind-1159 child along that path while
// the brain looks at the object's linked object until the unit is past the path's start, then
// stops the unit facing its heading, waits, and waits for the unit's action to end.
#include "game/objects/entries.h"
#include "game/entities/companion/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/kind_c/path_walkers.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/session/messages/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/flow/level/entries.h"

namespace {
using UL = kind1108_update_label;
using SL = kind1108_set_state_label;

namespace k1108 {
constexpr Field<i32, 32> state;
constexpr Field<float, 36> timer;
constexpr Field<u32, 40> object_id;  // 999 = none
constexpr Field<u32, 44> path_index;
}  // namespace k1108

constexpr u32 STATES = 6;
constexpr i32 S_FOLLOW = 1, S_WAIT = 2, S_WATCH = 3, S_END = 4;
constexpr u32 OBJECT_TAKEN = 1, OBJECT_RELEASED = 2;
constexpr u16 MSG_ACTION_DONE = 0x8052;
constexpr u32 ACTION_HASH = 0x409B8404u;
constexpr u32 BRAIN_HELD = 0x20u, BRAIN_STOPPED = 0x40u;
constexpr u32 OWNER_MARKS = 0xCu;  // of the owner's word +292
constexpr u32 TEAM_BIT = 4u, OWNER_192_BIT = 0x40u, LINKED_252_BIT = 0x20u;
constexpr VOff BRAIN_HEADING = 0x4C_vb;  // (address of three floats)
constexpr VOff OWNER_SET_ROTATION = 0x2C_vb;  // (address of a 3 x 3 basis)
constexpr VOff OWNER_SET_MOVE = 0x88_vb;      // (address of a vector)

namespace owner_words {
constexpr Field<u32, 192> word_192;
constexpr Field<u16, 290> flags_290;
constexpr Field<u32, 312> linked_id;
}  // namespace owner_words
// What the action watch reads of the unit's replicated object: its action record.
namespace action_chain {
constexpr Field<u32, 64> first;
constexpr Field<u32, 80> second;
constexpr Field<u32, 36> hash;
}  // namespace action_chain
constexpr Field<u32, 252> linked_word;

u32 object_of(u32 node) { return id_table_find(entry::type803c_objects_by_id, get(node, k1108::object_id), true, Flavour::game); }

void set_state(CpuContext& ctx, u32 node, i32 s) { kind_c_set_state(ctx, node, s, 0u); }

void watch_child(CpuContext& ctx, u32 node) {
    const u32 c = get(node, logic_node::first_child);
    if (c == 0 || node_has(c, logic_node::FLAG_FAILED)) {
        node_flags_set(node, logic_node::FLAG_FAILED);
        set_state(ctx, node, S_END);
    } else if (node_has(c, logic_node::FLAG_DONE)) {
        set_state(ctx, node, S_WAIT);
    }
}

bool action_running(u32 brain) {
    const u32 obj = id_table_find(entry::flyer_table, get(brain, node_brain::unit_id), true, Flavour::id_vbase);
    if (obj == 0) return false;
    const u32 r1 = get(obj, action_chain::first);
    if (r1 == 0) return false;
    const u32 r2 = get(r1, action_chain::second);
    return r2 != 0 && get(r2, action_chain::hash) == ACTION_HASH;
}

void update(CpuContext& ctx, u32 node, float dt) {
    set(node, k1108::timer, get(node, k1108::timer) + dt);
    const u32 s = (u32)get(node, k1108::state);
    if (s >= STATES) {
        node_flags_set(node, logic_node::FLAG_FAILED);
        return;
    }
    const u32 brain = kind_c_brain(node);
    switch (const UL at = GUEST_LABEL_AT(kind1108_update, entry::kind1108_update_table, s)) {
    case UL::at_089A2094:
        if (get(node, k1108::object_id) != OBJECT_ID_NONE) set_state(ctx, node, S_FOLLOW);
        break;
    case UL::at_089A20C4:
        if (const u32 obj = object_of(node)) path_walk::focus_until_past_start(ctx, brain, obj, get(node, k1108::path_index));
        watch_child(ctx, node);
        break;
    case UL::at_089A237C:
        if (get(node, k1108::timer) > entry::k1108_wait.get()) set_state(ctx, node, S_WATCH);
        break;
    case UL::at_089A23A4:
        if (!action_running(brain)) set_state(ctx, node, S_END);
        break;
    case UL::at_089A246C: node_flags_set(node, logic_node::FLAG_FAILED); break;
    case UL::at_089A20B0:
    case UL::at_089A20B4: break;
    case UL::at_089A2040: label_fatal(ctx, at);  // the update itself is no case
    }
}

void release_follower(CpuContext& ctx, u32 node) {
    const u32 c = gcall<entry::node_find_child>(ctx, node, node, 1159u, 0u);
    if (c == 0) return;
    gcall<entry::node_detach_child>(ctx, node, c);
    gcall<entry::node_propagate_state>(ctx, c);
    receiver_release_node(ctx, kind_c_brain(node), c);
}

void stop_and_face(CpuContext& ctx, u32 brain) {
    set(brain, node_brain::flags, get(brain, node_brain::flags) | BRAIN_STOPPED);
    gcall<entry::brain_move_vec>(ctx, brain, u32{entry::vec3_zero}, 0u, 0u);
    const u32 owner = get(brain, node_brain::owner);
    if (owner == 0) return;  // nothing to stop or turn
    gcall_virtual(ctx, owner, OWNER_SET_MOVE, u32{entry::vec3_zero});
    GuestFrame frame(ctx, 12 + 36);
    const u32 heading = frame.at(0), basis = frame.at(12);
    gcall_virtual(ctx, brain, BRAIN_HEADING, heading);
    set(heading, vec3f::y, 0.0f);
    gcall<entry::basis_from_direction>(ctx, basis, heading);
    gcall_virtual(ctx, owner, OWNER_SET_ROTATION, basis);
}

void mark_owner(CpuContext& ctx, u32 brain) {
    const u32 owner = get(brain, node_brain::owner);
    if (owner == 0) return;
    set(owner, node_entity::word_292, get(owner, node_entity::word_292) | OWNER_MARKS);
    const u32 linked = get(owner, owner_words::linked_id);
    if (linked != OBJECT_ID_NONE) {
        if (const u32 o = id_table_find(entry::member_table, linked, true, Flavour::id_vbase))
            set(o, linked_word, get(o, linked_word) & ~LINKED_252_BIT);
    }
    gcall<entry::companion_vehicle_delay_occupant_check>(ctx, owner, entry::k1108_word264.get());
}

void entry_action(CpuContext& ctx, u32 node, u32 s) {
    const u32 brain = kind_c_brain(node);
    switch (const SL at = GUEST_LABEL_AT(kind1108_set_state, entry::kind1108_entry_table, s)) {
    case SL::at_089A24D4: {
        const u32 c = gcall<entry::node_spawn_child>(ctx, node, 1159u, 0u, 1u);
        if (c == 0 || gcall<entry::kind_c_node_setup>(ctx, c, get(node, k1108::object_id), get(node, k1108::path_index)) == 0) {
            node_flags_set(node, logic_node::FLAG_FAILED);
            set_state(ctx, node, S_END);
        }
        break;
    }
    case SL::at_089A2538: stop_and_face(ctx, brain); break;
    case SL::at_089A25E0: gcall<entry::companion_state_flag8_update>(ctx, get(brain, node_brain::owner), OBJECT_ID_NONE); break;
    case SL::at_089A25FC: mark_owner(ctx, brain); break;
    case SL::at_089A2520:
    case SL::at_089A2524: break;
    case SL::at_089A2480:
    case SL::at_089A26C4: label_fatal(ctx, at);  // the routine and its exit step are no actions
    }
}
}  // namespace

// a0 node, a1 brain.
GUEST_FUNCTION(kind1108_ctor, 0x089A1D34) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_base_ctor>(ctx, node, ctx.a1(), 1108u);
    set(node, logic_node::vtable, u32{entry::kind1108_vtable});
    set(node, k1108::object_id, OBJECT_ID_NONE);
    set(node, k1108::path_index, 0u);
    set(node, k1108::state, 0);
    set(node, k1108::timer, 0.0f);
}

// a0 node, a1 object id, a2 path index; v0 = 1. A live object is marked taken.
GUEST_FUNCTION(kind1108_assign, 0x089A1D7C) {
    const u32 node = ctx.a0(), id = ctx.a1();
    set(node, k1108::path_index, ctx.a2());
    set(node, k1108::object_id, id);
    if (const u32 obj = object_of(node)) set(obj, path_object::use, OBJECT_TAKEN);
    ctx.v0() = 1;
}

// a0 node; v0 = 1.
GUEST_FUNCTION(kind1108_start, 0x089A1E10) {
    const u32 brain = kind_c_brain(ctx.a0());
    set(brain, node_brain::flags, get(brain, node_brain::flags) & ~BRAIN_HELD);
    const u32 owner = get(brain, node_brain::owner);
    if (owner != 0 && (get(owner, owner_words::flags_290) & 1u) != 0)
        set(owner, node_entity::word_292, get(owner, node_entity::word_292) & ~OWNER_MARKS);
    ctx.v0() = 1;
}

// a0 node: children given back, the focus cleared, the object released.
GUEST_FUNCTION(kind1108_stop, 0x089A1E70) {
    const u32 node = ctx.a0();
    const u32 brain = kind_c_brain(node);
    LoopBound bound("kind 1108 children", logic_node::WALK_LIMIT);
    for (u32 c = get(node, logic_node::first_child); c != 0; c = get(node, logic_node::first_child)) {
        bound.step();
        gcall<entry::node_detach_child>(ctx, node, c);
        receiver_release_node(ctx, brain, c);
    }
    gcall<entry::flyer_receiver_set_flock_id>(ctx, brain, OBJECT_ID_NONE);
    if (const u32 obj = object_of(node)) set(obj, path_object::use, OBJECT_RELEASED);
    const u32 owner = brain != 0 ? get(brain, node_brain::owner) : 0u;
    if (owner == 0 || !node_has(node, logic_node::FLAG_DONE)) return;
    if ((gcall<entry::object_team_get>(ctx, object_root_of(owner, Flavour::id_vbase), 0u) & TEAM_BIT) != 0)
        set(owner, owner_words::word_192, get(owner, owner_words::word_192) | OWNER_192_BIT);
}

// a0 node, a1 message; v0 = 1 when the message that names the unit's action ended the watch.
// The message comes from the network: a payload too short to hold the name is not taken.
GUEST_FUNCTION(kind1108_on_message, 0x089A1FE0) {
    const u32 node = ctx.a0(), m = ctx.a1();
    ctx.v0() = 0;
    if (get(m, netmsg::kind) != MSG_ACTION_DONE) return;
    const u32 body = get(m, netmsg::payload);
    if (body == 0 || get(m, netmsg::size) < 8 || get(body, action_done::name_hash) != ACTION_HASH || get(node, k1108::state) != S_WATCH) return;
    set_state(ctx, node, S_END);
    ctx.v0() = 1;
}

// a0 node, f12 frame time; v0 = 1 once the node has failed.
GUEST_REGION(kind1108_update, 0x089A2040, 0x089A2094, 0x089A20B0, 0x089A20B4, 0x089A20C4, 0x089A237C, 0x089A23A4, 0x089A246C) {
    switch (const UL at = GUEST_LABEL(kind1108_update)) {
    case UL::at_089A2040: {
        const u32 node = ctx.a0();
        if (node_has(node, logic_node::FLAG_FAILED)) {
            ctx.v0() = 1;
            break;
        }
        update(ctx, node, ctx.getf(12));
        break;
    }
    case UL::at_089A20B0:
    case UL::at_089A20B4: break;  // the states without an action: nothing is left to do
    case UL::at_089A2094:
    case UL::at_089A20C4:
    case UL::at_089A237C:
    case UL::at_089A23A4:
    case UL::at_089A246C: label_fatal(ctx, at);  // the cases hold the node in a register
    }
}

// a0 node, a1 state: the follower of state 1 given back, the state stored, its enter action.
GUEST_REGION(kind1108_set_state, 0x089A2480, 0x089A24D4, 0x089A2520, 0x089A2524, 0x089A2538, 0x089A25E0, 0x089A25FC, 0x089A26C4) {
    const SL at = GUEST_LABEL(kind1108_set_state);
    if (at == SL::at_089A2520 || at == SL::at_089A2524) return;  // the actions that only return
    if (at != SL::at_089A2480) label_fatal(ctx, at);             // the others hold the node in a register
    const u32 node = ctx.a0(), s = ctx.a1();
    if (get(node, k1108::state) == S_FOLLOW) release_follower(ctx, node);
    set(node, k1108::state, (i32)s);
    set(node, k1108::timer, 0.0f);
    if (s < STATES) entry_action(ctx, node, s);
}
