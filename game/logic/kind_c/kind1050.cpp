// Kind 1050: reserves the nearest free path object of table G when it starts, then runs a
// kind-1160 child along that object's path. While the owner has not passed the path's start the
// brain looks at the object's linked object; the child's finish bits move the node on.
#include <cmath>
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/core/entries.h"
#include "game/logic/kind_c/path_walkers.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/session/messages/entries.h"

namespace {
using UL = kind1050_update_label;
using SL = kind1050_set_state_label;

namespace k {
constexpr Field<i32, 32> state;
constexpr Field<u32, 36> object_id;  // the reserved path object, 999 = none
constexpr Field<u32, 40> record;     // handed to the child with the object
constexpr u32 size = 44;
static_assert(fields_fit(size, state, object_id, record));
}  // namespace k

constexpr u32 STATES = 5;
constexpr i32 S_IDLE = 0, S_RUN = 1, S_DONE = 2, S_ARRIVED = 3;
constexpr u32 CHILD_KIND = 1160;
constexpr u16 MSG_ACTION_DONE = 0x8052;
constexpr u32 ACTION_HASH = 0x409B8404u;
constexpr u32 ACTION_PAYLOAD = 8;  // the name hash sits in the payload's second word
constexpr u32 FLAG_CHOOSABLE = 1u;  // of a path object's flag word
constexpr u32 BRAIN_ANNOUNCES = 4u;  // of the brain's word +16: the owner is stopped as well
constexpr u32 OWNER_WAITS = 2u;      // of the owner's word +676
constexpr VOff OWNER_SET_MOVE = 0x88_vb;  // (address of a vector)
constexpr Field<u32, 16> brain_word_16;
constexpr Field<float, 672> owner_672_value;  // the same word, written as a float or as a word
constexpr Field<u32, 672> owner_672_word;

u32 object_of(u32 node) { return path_walk::find(get(node, k::object_id)); }
u32 owner_of(u32 node) { return get(kind_c_brain(node), node_brain::owner); }
void set_state(CpuContext& ctx, u32 node, u32 s);

void owner_wait(u32 owner, bool waits, u32 word) {
    if (owner == 0) return;
    const u32 w = get(owner, node_entity::word_676);
    set(owner, node_entity::word_676, waits ? (w | OWNER_WAITS) : (w & ~OWNER_WAITS));
    set(owner, owner_672_word, word);
}

u32 start(CpuContext& ctx, u32 node) {
    const u32 brain = kind_c_brain(node), owner = get(brain, node_brain::owner);
    const Vec3 v = vec3_at(gcall_virtual(ctx, owner, node_entity::VELOCITY));
    {
        GuestFrame frame(ctx, 12);
        vec3_put(frame.base(), path_walk::owner_forward(ctx, owner));
        gcall<entry::brain_move_dir>(ctx, brain, frame.base(), 1u, 0u, std::sqrt(dot3(v, v)));
    }
    const Vec3 at = owner_position(ctx, owner);
    const float limit = entry::k1050_search_limit.get();
    float best = entry::k1050_search_start.get();
    u32 chosen = 0;
    {
        IdTableWalk walk(ctx, entry::type803c_objects_by_id, entry::id_table_iter_next_anon1);
        while (const u32 obj = walk.next()) {
            if (get(obj, path_object::path_kind) != 0 || (get(obj, path_object::flag_word) & FLAG_CHOOSABLE) == 0 ||
                get(obj, path_object::use) != path_object::USE_FREE)
                continue;
            const Vec3 d = vec3_at(obj + path_object::fallback_point) + vec3_at(obj + path_object::origin) - at;
            const float sq = dot3(d, d);
            if (sq > limit) continue;
            if (best > sq) {  // the first of equal candidates stays
                best = sq;
                chosen = obj;
            }
        }
    }
    if (chosen == 0) {
        set(node, k::object_id, OBJECT_ID_NONE);
        return 0;
    }
    set(node, k::object_id, get(chosen, path_object::id));
    set(chosen, path_object::use, path_object::USE_TAKEN);
    set(node, k::record, 0u);
    return 1;
}

void watch_child(CpuContext& ctx, u32 node) {
    const u32 c = get(node, logic_node::first_child);
    if (c == 0 || node_has(c, logic_node::FLAG_FAILED)) {
        node_flags_set(node, logic_node::FLAG_FAILED);
        set_state(ctx, node, S_IDLE);
    } else if (node_has(c, logic_node::FLAG_DONE)) {
        set_state(ctx, node, S_DONE);
    }
}

void update(CpuContext& ctx, u32 node) {
    const u32 s = (u32)get(node, k::state);
    if (s >= STATES) {
        node_flags_set(node, logic_node::FLAG_FAILED);
        return;
    }
    switch (const UL at = GUEST_LABEL_AT(kind1050_update, entry::kind1050_update_table, s)) {
    case UL::at_08996E84:
        if (get(node, k::object_id) == OBJECT_ID_NONE) {
            const u32 owner = owner_of(node);
            if (owner != 0) {
                set(owner, node_entity::word_676, get(owner, node_entity::word_676) | OWNER_WAITS);
                set(owner, owner_672_value, entry::k1050_word672_none.get());
            }
            set_state(ctx, node, S_ARRIVED);
        } else {
            set_state(ctx, node, S_RUN);
        }
        break;
    case UL::at_08996EE8:
        if (const u32 obj = object_of(node)) path_walk::focus_until_past_start(ctx, kind_c_brain(node), obj, get(node, k::record));
        watch_child(ctx, node);
        break;
    case UL::at_089971A0: node_flags_set(node, logic_node::FLAG_FAILED); break;
    case UL::at_08996EA0: break;
    case UL::at_08996E38: label_fatal(ctx, at);  // the routine itself is no case
    }
}

void release_child(CpuContext& ctx, u32 node) {
    const u32 c = gcall<entry::node_find_child>(ctx, node, node, CHILD_KIND, 0u);
    if (c == 0) return;
    gcall<entry::node_detach_child>(ctx, node, c);
    gcall<entry::node_propagate_state>(ctx, c);
    receiver_release_node(ctx, kind_c_brain(node), c);
}

void entry_action(CpuContext& ctx, u32 node, u32 s) {
    const u32 brain = kind_c_brain(node);
    switch (const SL at = GUEST_LABEL_AT(kind1050_set_state, entry::kind1050_entry_table, s)) {
    case SL::at_08997200: {
        const u32 c = gcall<entry::node_spawn_child>(ctx, node, CHILD_KIND, 0u, 1u);
        if (c != 0 && gcall<entry::kind1160_assign>(ctx, c, get(node, k::object_id), get(node, k::record)) != 0) break;
        node_flags_set(node, logic_node::FLAG_FAILED);
        owner_wait(owner_of(node), false, entry::k1050_word672_done.get());
        set_state(ctx, node, S_ARRIVED);
        break;
    }
    case SL::at_08997288: {
        gcall<entry::brain_move_vec>(ctx, brain, u32{entry::vec3_zero}, 0u, 0u);
        const u32 owner = owner_of(node);
        if (owner != 0) gcall_virtual(ctx, owner, OWNER_SET_MOVE, u32{entry::vec3_zero});
        owner_wait(owner, true, entry::k1050_word672_done.get());
        break;
    }
    case SL::at_089972F4: node_flags_set(node, logic_node::FLAG_DONE); break;
    case SL::at_08997274: break;
    case SL::at_089971B4:
    case SL::at_089971D8:
    case SL::at_08997304: label_fatal(ctx, at);  // the routine and its inner steps are no actions
    }
}

void set_state(CpuContext& ctx, u32 node, u32 s) {
    if (get(node, k::state) == S_RUN) release_child(ctx, node);
    set(node, k::state, (i32)s);
    if (s < STATES) entry_action(ctx, node, s);
}

void stop(CpuContext& ctx, u32 node) {
    const u32 brain = kind_c_brain(node);
    LoopBound bound("kind 1050 children", logic_node::WALK_LIMIT);
    for (u32 c = get(node, logic_node::first_child); c != 0; c = get(node, logic_node::first_child)) {
        bound.step();
        gcall<entry::node_detach_child>(ctx, node, c);
        receiver_release_node(ctx, brain, c);
    }
    gcall<entry::flyer_receiver_set_flock_id>(ctx, brain, OBJECT_ID_NONE);
    gcall<entry::brain_move_vec>(ctx, brain, u32{entry::vec3_zero}, 0u, 0u);
    const u32 owner = get(brain, node_brain::owner);
    if ((get(brain, brain_word_16) & BRAIN_ANNOUNCES) != 0 && owner != 0) gcall_virtual(ctx, owner, OWNER_SET_MOVE, u32{entry::vec3_zero});
    if (get(node, k::object_id) == OBJECT_ID_NONE) return;
    if (const u32 obj = object_of(node)) set(obj, path_object::use, path_object::USE_LET_GO);
}

u32 on_message(CpuContext& ctx, u32 node, u32 m) {
    if (get(m, netmsg::kind) != MSG_ACTION_DONE) return 0;
    // From the network: a payload too short to hold the action's name is not taken.
    const u32 body = get(m, netmsg::payload);
    if (body == 0 || get(m, netmsg::size) < ACTION_PAYLOAD || get(body, action_done::name_hash) != ACTION_HASH) return 0;
    if (get(node, k::state) != S_DONE) return 0;
    set_state(ctx, node, S_ARRIVED);
    return 1;
}
}  // namespace

// a0 node memory, a1 brain.
GUEST_FUNCTION(kind1050_ctor, 0x08996878) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_base_ctor>(ctx, node, ctx.a1(), 1050u);
    set(node, logic_node::vtable, u32{entry::kind1050_vtable});
    set(node, k::object_id, OBJECT_ID_NONE);
    set(node, k::record, 0u);
    set(node, k::state, 0);
}

// a0 node; v0 = 1 when a path object was reserved, else 0 (the node is refused).
GUEST_REGION(kind1050_start, 0x089968BC, 0x08996A50, 0x08996B18) {
    const auto at = GUEST_LABEL(kind1050_start);
    if (at != kind1050_start_label::at_089968BC) label_fatal(ctx, at);  // the walk's iterator and the best candidate live in registers
    ctx.v0() = start(ctx, ctx.a0());
}

// a0 node: children given back, the brain stopped, the reservation let go.
GUEST_REGION(kind1050_stop, 0x08996C74, 0x08996D1C, 0x08996D7C) {
    const auto at = GUEST_LABEL(kind1050_stop);
    if (at != kind1050_stop_label::at_08996C74) label_fatal(ctx, at);  // the brain is held in a register
    stop(ctx, ctx.a0());
}

// a0 node, a1 message; v0 = 1 when taken.
GUEST_REGION(kind1050_handle_msg, 0x08996DD8, 0x08996DF4) {
    const auto at = GUEST_LABEL(kind1050_handle_msg);
    if (at != kind1050_handle_msg_label::at_08996DD8) label_fatal(ctx, at);  // the payload is held in a register
    ctx.v0() = on_message(ctx, ctx.a0(), ctx.a1());
}

// a0 node; v0 = 1 once the node has failed.
GUEST_REGION(kind1050_update, 0x08996E38, 0x08996E84, 0x08996EA0, 0x08996EE8, 0x089971A0) {
    const UL at = GUEST_LABEL(kind1050_update);
    if (at == UL::at_08996EA0) return;  // the state without an action: nothing is left to do
    if (at != UL::at_08996E38) label_fatal(ctx, at);  // the cases hold the node in a register
    const u32 node = ctx.a0();
    if (node_has(node, logic_node::FLAG_FAILED)) {
        ctx.v0() = 1;
        return;
    }
    update(ctx, node);
}

// a0 node, a1 state: the child of state 1 given back, the state stored, its entry action.
GUEST_REGION(kind1050_set_state, 0x089971B4, 0x089971D8, 0x08997200, 0x08997274, 0x08997288, 0x089972F4, 0x08997304) {
    const SL at = GUEST_LABEL(kind1050_set_state);
    if (at == SL::at_08997274) return;  // the action that only returns
    if (at != SL::at_089971B4) label_fatal(ctx, at);  // the others hold the node in a register
    set_state(ctx, ctx.a0(), ctx.a1());
}
