// Kind 1112: sends the unit to a goal object. It picks the goal from the objective table and the
// player table (team first, then kind and range), has a kind-1152 child take it there, and when the
// trip is over chooses one of two final states from the unit's state and class; one of the final
// states marks the unit.
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/core/entries.h"
#include "game/logic/kind_c/id_walk.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/logic/kind_c/kind_c_children.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"

namespace {
using HL = kind1112_handle_msg_label;
using UL = kind1112_update_label;
using SL = kind1112_set_state_label;
using PL = kind1112_pick_goal_label;

namespace k {
constexpr Field<i32, 32> state;
}  // namespace k

constexpr u32 STATES = 5;
constexpr i32 S_START = 0, S_TRAVEL = 1, S_WAIT_ACTION = 2, S_DONE = 3;
constexpr u32 TRAVEL_KIND = 1152;
constexpr u16 MSG_ACTION_DONE = 0x8052;
constexpr u32 ACTION_DONE_PAYLOAD = 8;
constexpr u32 ACTION_HASH = 0x409B8404u;
constexpr u32 PROP_FINAL_WAIT = 0x11145057u;  // a class with this reference waits for the action
constexpr u32 GOAL_KIND = 4;                  // the candidates' word +4 that the first pass wants
constexpr u32 UNIT_BUSY = 8u, UNIT_MARKS = 4u;  // of the unit's word +292
constexpr u32 LINKED_252_BIT = 0x40u;
constexpr VOff CANDIDATE_LIVE = 0x3C_vb;  // on a candidate's id base: () -> non-zero when it may be a goal

// What the node reads of its unit and of the goal tables' objects.
constexpr Field<u32, 4> word_4;             // of the unit and of the candidates
constexpr Field<u32, 260> unit_properties;  // the unit's class definition
constexpr Field<u32, 312> unit_linked_id;   // in the member table, 999 = none
constexpr Field<u32, 252> linked_word;
constexpr Field<u32, 132> player_unit;      // of a player-table object: the unit it belongs to
constexpr Field<u32, 332> player_goal;      // its goal's id in the objective table, 999 = none
constexpr Field<float, 116> travel_word_116;  // of the travel child

void set_state(CpuContext& ctx, u32 node, u32 s);

void release_all(CpuContext& ctx, u32 node, bool stop) {
    const u32 brain = kind_c_brain(node);
    LoopBound bound("kind 1112 children", logic_node::WALK_LIMIT);
    for (u32 c = get(node, logic_node::first_child); c != 0; c = get(node, logic_node::first_child)) {
        bound.step();
        gcall<entry::node_detach_child>(ctx, node, c);
        if (stop) gcall<entry::node_propagate_state>(ctx, c);
        receiver_release_node(ctx, brain, c);
    }
}

// The goal search: the objective table's candidates of the goal kind, then the goals that the
// unit's players name, then every other candidate not of the unit's own word.
class GoalSearch {
public:
    GoalSearch(CpuContext& ctx, u32 node, u32 child)
        : ctx_(ctx), child_(child), unit_(kind_c_entity(node)),
          unit_team_(gcall<entry::object_team_get>(ctx, object_root_of(unit_, Flavour::id_vbase), 0u)),
          unit_at_(owner_position(ctx, unit_)) {}

    u32 run() {
        if (const u32 g = objectives(true)) return g;
        if (const u32 g = named_by_players()) return g;
        return objectives(false);
    }

private:
    bool try_goal(u32 obj) {
        const u32 at = gcall_virtual(ctx_, object_root_of(obj, Flavour::shared), node_entity::POSITION);
        return gcall<entry::kind1152_go_to>(ctx_, child_, at) != 0;
    }
    bool shared_team_and_far(u32 obj) {
        const u32 team = gcall<entry::object_team_get>(ctx_, object_root_of(obj, Flavour::id_vbase), 0u);
        if ((team & unit_team_) == 0) return false;
        const Vec3 d = owner_position(ctx_, obj) - unit_at_;
        return dot3(d, d) >= entry::k1112_goal_min_sq.get();
    }
    u32 objectives(bool goal_kind) {
        KindIdWalk walk(ctx_, entry::objective_table, true, Flavour::id_vbase);
        for (u32 obj = walk.next(); obj != 0; obj = walk.next()) {
            if (gcall_virtual(ctx_, object_root_of(obj, Flavour::id_vbase), CANDIDATE_LIVE) == 0) continue;
            const u32 w = get(obj, word_4);
            if (goal_kind ? w != GOAL_KIND : (w == GOAL_KIND || w == get(unit_, word_4))) continue;
            if (shared_team_and_far(obj) && try_goal(obj)) return obj;
        }
        return 0;
    }
    u32 named_by_players() {
        KindIdWalk walk(ctx_, entry::player_table_e, false, Flavour::game);
        for (u32 p = walk.next(); p != 0; p = walk.next()) {
            if (get(p, player_unit) != get(unit_, word_4)) continue;
            const u32 id = get(p, player_goal);
            if (id == OBJECT_ID_NONE) continue;
            const u32 obj = id_table_find(entry::objective_table, id, true, Flavour::id_vbase);
            if (obj != 0 && try_goal(obj)) return obj;
        }
        return 0;
    }

    CpuContext& ctx_;
    u32 child_, unit_, unit_team_;
    Vec3 unit_at_;
};

void travel(CpuContext& ctx, u32 node) {
    const u32 c = gcall<entry::node_spawn_child>(ctx, node, TRAVEL_KIND, 0u, 1u);
    if (c == 0) return set_state(ctx, node, S_DONE);
    // The search tried the trip to the goal it returns; the trip is set off once more from here.
    if (const u32 goal = GoalSearch(ctx, node, c).run()) {
        const u32 at = gcall_virtual(ctx, object_root_of(goal, Flavour::shared), node_entity::POSITION);
        if (gcall<entry::kind1152_go_to>(ctx, c, at) != 0) {
            set(c, travel_word_116, entry::k1112_travel_word.get());
            return;
        }
    }
    behaviour_release_child(ctx, node, TRAVEL_KIND);
    set_state(ctx, node, S_DONE);
}

void mark_unit(CpuContext& ctx, u32 node) {
    const u32 unit = kind_c_entity(node);
    set(unit, node_entity::word_292, get(unit, node_entity::word_292) | UNIT_MARKS | UNIT_BUSY);
    const u32 linked = get(unit, unit_linked_id);
    if (linked != OBJECT_ID_NONE) {
        if (const u32 o = id_table_find(entry::member_table, linked, true, Flavour::id_vbase))
            set(o, linked_word, get(o, linked_word) & ~LINKED_252_BIT);
    }
    gcall<entry::companion_vehicle_delay_occupant_check>(ctx, unit, entry::k1112_unit_word264.get());
}

void set_state(CpuContext& ctx, u32 node, u32 s) {
    if (get(node, k::state) == S_TRAVEL) release_all(ctx, node, true);
    set(node, k::state, (i32)s);
    if (s >= STATES) return;
    switch (const SL at = GUEST_LABEL_AT(kind1112_set_state, entry::kind1112_entry_table, s)) {
    case SL::at_089A9D58: travel(ctx, node); break;
    case SL::at_089A9E38: gcall<entry::companion_state_flag8_update>(ctx, kind_c_entity(node), OBJECT_ID_NONE); break;
    case SL::at_089A9E54: mark_unit(ctx, node); break;
    case SL::at_089A9DF8: set_state(ctx, node, S_DONE); break;
    case SL::at_089A9DC4:
    case SL::at_089A9DC8: break;
    // The routine's entry, its exit step and its end are no actions.
    case SL::at_089A9D0C:
    case SL::at_089A9D34:
    case SL::at_089A9F04: label_fatal(ctx, at);
    }
}

void update(CpuContext& ctx, u32 node) {
    if (node_has(node, logic_node::FLAG_FAILED)) return;
    switch (get(node, k::state)) {
    case S_START: set_state(ctx, node, S_TRAVEL); break;
    case S_TRAVEL: {
        const u32 c = get(node, logic_node::first_child);
        if (c != 0 && !node_has(c, logic_node::FLAG_ENDED)) return;  // still on the way
        const u32 unit = kind_c_entity(node);
        if ((get(unit, node_entity::word_292) & UNIT_BUSY) != 0) return set_state(ctx, node, S_DONE);
        const u32 wait = gcall<entry::param_get_ref>(ctx, get(unit, unit_properties), PROP_FINAL_WAIT, 0u);
        set_state(ctx, node, wait != 0 ? S_WAIT_ACTION : S_DONE);
        break;
    }
    default: break;
    }
}

u32 handle_msg(CpuContext& ctx, u32 node, u32 m) {
    if (get(m, netmsg::kind) != MSG_ACTION_DONE) return 0;
    // From the network: a payload too short to hold the action's name is not taken.
    const u32 body = get(m, netmsg::payload);
    if (body == 0 || get(m, netmsg::size) < ACTION_DONE_PAYLOAD) return 0;
    if (get(body, action_done::name_hash) != ACTION_HASH || get(node, k::state) != S_WAIT_ACTION) return 0;
    set_state(ctx, node, S_DONE);
    return 1;
}
}  // namespace

// a0 node memory, a1 navigation brain.
GUEST_FUNCTION(kind1112_ctor, 0x089A9B4C) {
    const u32 node = ctx.a0();
    gcall<entry::second_base_ctor>(ctx, node, ctx.a1(), 1112u);
    set(node, logic_node::vtable, u32{entry::kind1112_vtable});
    set(node, k::state, 0);
}

// a0 node: every child goes back to the brain (they were stopped by the walk that stops the node).
GUEST_FUNCTION(kind1112_release_children, 0x089A9B84) { release_all(ctx, ctx.a0(), false); }

// a0 node, a1 message; v0 = 1 when taken.
GUEST_REGION(kind1112_handle_msg, 0x089A9BE4, 0x089A9C00) {
    const HL at = GUEST_LABEL(kind1112_handle_msg);
    if (at != HL::at_089A9BE4) label_fatal(ctx, at);  // the step holds the payload in a register
    ctx.v0() = handle_msg(ctx, ctx.a0(), ctx.a1());
}

// a0 node; no time step is read.
GUEST_REGION(kind1112_update, 0x089A9C44, 0x089A9C7C, 0x089A9C94) {
    const UL at = GUEST_LABEL(kind1112_update);
    if (at != UL::at_089A9C44) label_fatal(ctx, at);  // the state steps hold the node and child in registers
    update(ctx, ctx.a0());
}

// a0 node, a1 state: the travel state's children given back, the state stored, its entry action.
GUEST_REGION(kind1112_set_state, 0x089A9D0C, 0x089A9D34, 0x089A9D58, 0x089A9DC4, 0x089A9DC8, 0x089A9DF8, 0x089A9E38, 0x089A9E54, 0x089A9F04) {
    const SL at = GUEST_LABEL(kind1112_set_state);
    if (at == SL::at_089A9DC4 || at == SL::at_089A9DC8) return;  // the states without an action
    if (at != SL::at_089A9D0C) label_fatal(ctx, at);  // the other actions hold the node in a register
    set_state(ctx, ctx.a0(), ctx.a1());
}

// a0 node, a1 travel child; v0 = the goal the child set off to, or 0.
GUEST_REGION(kind1112_pick_goal, 0x089A9F9C, 0x089AA1BC, 0x089AA1DC, 0x089AA1E4, 0x089AA2D4, 0x089AA3C0, 0x089AA480, 0x089AA50C, 0x089AA52C, 0x089AA534) {
    const PL at = GUEST_LABEL(kind1112_pick_goal);
    if (at != PL::at_089A9F9C) label_fatal(ctx, at);  // the passes' loop heads hold the walks in frame slots
    ctx.v0() = GoalSearch(ctx, ctx.a0(), ctx.a1()).run();
}
