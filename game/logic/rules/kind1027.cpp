// Strategy kinds 1027 and 1028: twin classes that bring the group to its goal object and keep it
// there, in four modes of their chain (start, approach, arrived, at the goal). At the goal the
// leader is ordered onto it and the followers told to follow; now and then the members whose
// team differs from that of the goal's linked object hear about that object. The two differ in
// their class table, their constants, the choice they make once arrived, and what the followers
// hear at the goal; one body serves both, each entry naming its class.
//
// Loops over the group stop at its five id words whatever its count word says.
#include "game/objects/entries.h"
#include "game/entities/companion/entries.h"
#include "game/logic/behaviour/entries.h"
#include "game/logic/planners/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/kind_a.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"

namespace {
constexpr u32 ID_NONE = 999;
constexpr u32 MODES = 4;
constexpr i32 MODE_START = 0, MODE_APPROACH = 1, MODE_ARRIVED = 2, MODE_AT_GOAL = 3;
constexpr u32 SHAPE_ROLES = 8;
constexpr u16 MSG_NOTICE = 0x8035;
constexpr u32 NOTICE_SIZE = 8;
constexpr u32 NOTICE_OBJECT = 4;  // the linked object's id in the notice's body
constexpr VOff MEMBER_RECEIVE = 0x04_vb;  // on a member: (message)
constexpr VOff MEMBER_ALERT = 0x98_vb;    // on a member: (0 or 1)
constexpr Field<float, 240> notice_countdown;
constexpr Field<u32, 4> team;       // on an object itself
constexpr Field<u32, 52> link_id;   // on the goal's first base: the linked object, 999 = none
constexpr Field<u8, 176> formation_placed;  // byte +48 of the group's formation

// What sets the two classes apart.
struct Approach {
    i32 kind;
    u32 vtable;
    const GuestVar<float>& activation_hold;
    const GuestVar<float>& notice_period;
    const GuestVar<float>& mode1_hold;  // also the hold at the goal and the bar for the summed scores
    const GuestVar<float>& arrival_dist2;
    const GuestVar<float>& mode2_hold;
    const GuestVar<float>& holding_dist2;
    const GuestVar<float>& reorder_dist2;  // also the radius of the leader's move order
    bool first_twin;                      // 1027: its own arrived and at-goal choices, 0x805D to followers
};
const Approach K1027{1027, entry::kind1027_vtable, entry::kind1027_activation_hold, entry::kind1027_notice_period,
                     entry::kind1027_mode1_hold, entry::kind1027_arrival_dist2, entry::kind1027_mode2_hold,
                     entry::kind1027_holding_dist2, entry::kind1027_reorder_dist2, true};
const Approach K1028{1028, entry::kind1028_vtable, entry::kind1028_activation_hold, entry::kind1028_notice_period,
                     entry::kind1028_mode1_hold, entry::kind1028_arrival_dist2, entry::kind1028_mode2_hold,
                     entry::kind1028_holding_dist2, entry::kind1028_reorder_dist2, false};

u32 count_of(u32 list) {
    const u32 n = get(list, member_list::count);
    return n < member_list::MAX_MEMBERS ? n : member_list::MAX_MEMBERS;
}
// The group, while its strategy is this node's kind, else 0.
u32 tracked_list(u32 node) {
    const u32 list = kind_a_list(node);
    return list != 0 && get(list, member_list::tracked_kind) == get(node, logic_node::kind) ? list : 0u;
}
u32 find_goal(CpuContext& ctx, u32 list) {
    return gcall<entry::id_table_find_table_r>(ctx, u32{entry::type8018_objects_by_id}, get(list, member_list::goal_id), 1u);
}
u32 goal_link(u32 goal) { return get(object_root_of(goal, Flavour::shared), link_id); }
void set_mode(CpuContext& ctx, u32 node, i32 mode, u32 force, float hold) {
    gcall<entry::kind_a_set_mode>(ctx, node, (u32)mode, force, hold);
}

void make_node(CpuContext& ctx, const Approach& k) {
    const u32 node = ctx.a0();
    gcall<entry::kind_a_base_ctor>(ctx, node, ctx.a1(), k.kind);
    set(node, logic_node::vtable, k.vtable);
    set(node, notice_countdown, 0.0f);
    set(node, kind_a::chain, kind_a_new_chain(ctx, MODES));
    ctx.v0() = node;
}

void activate(CpuContext& ctx, const Approach& k) {
    set_mode(ctx, ctx.a0(), MODE_START, 1u, k.activation_hold.get());
    ctx.v0() = 1;
}

// Once a period, members whose team differs from the goal's linked object hear about it.
void notice_pass(CpuContext& ctx, const Approach& k) {
    const u32 node = ctx.a0();
    const float dt = ctx.getf(12);
    const u32 list = tracked_list(node);
    if (list == 0) return;
    const float left = get(node, notice_countdown) - dt;
    set(node, notice_countdown, left);
    if (left >= 0.0f) return;
    set(node, notice_countdown, k.notice_period.get());
    if (get(list, member_list::goal_id) == ID_NONE) return;
    const u32 goal = find_goal(ctx, list);
    if (goal == 0 || goal_link(goal) == ID_NONE) return;
    const u32 linked = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, goal_link(goal), 1u);
    if (linked == 0) return;
    const u32 n = count_of(list);
    for (u32 i = 0; i < n; ++i) {
        const u32 m = kind_a_resolve_member(ctx, node, i);
        if (m == 0 || !kind_a_object_live(ctx, m) || get(m, team) == get(linked, team)) continue;
        const u32 msg = gcall<entry::netmsg_acquire>(ctx, (u32)MSG_NOTICE, NOTICE_SIZE, 0u, 0u);
        if (msg == 0) continue;  // an empty pool: this member hears nothing
        if (const u32 body = get(msg, netmsg::payload)) {
            wr32(body + NOTICE_OBJECT, root_id(linked, Flavour::id_vbase));
            gcall_virtual(ctx, m, MEMBER_RECEIVE, msg);
        }
        gcall<entry::netmsg_release>(ctx, msg);
    }
}

void decide(CpuContext& ctx, const Approach& k) {
    const u32 node = ctx.a0();
    const u32 list = kind_a_list(node);
    if (list == 0) return;
    const u32 goal = find_goal(ctx, list);
    if (goal == 0) return;
    // The leader's position, then the goal's.
    const u32 leader_at = gcall<entry::member_list_first_call>(ctx, list);
    const u32 goal_at = member_position(ctx, goal);
    const float d2 = dist2(leader_at, goal_at);
    const float score = k.first_twin ? gcall_f<entry::group_pressure_sum>(ctx, list) : 0.0f;
    u32 linked = 0;
    if (goal_link(goal) != ID_NONE) linked = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, goal_link(goal), 1u);
    const u32 chain = get(node, kind_a::chain);
    gcall<entry::square_table_clear>(ctx, chain);
    const float hold1 = k.mode1_hold.get(), hold2 = k.mode2_hold.get(), holding = k.holding_dist2.get();
    switch (get(chain, mode_chain::mode)) {
    case MODE_START: {
        const bool ready = get(node, kind_a::destination_ordered) != 0 || gcall<entry::member_group_in_formation>(ctx, list) != 0;
        set_mode(ctx, node, MODE_APPROACH, ready ? 1u : 0u, hold1);
        break;
    }
    case MODE_APPROACH:
        if (d2 <= k.arrival_dist2.get()) set_mode(ctx, node, MODE_ARRIVED, 1u, hold2);
        break;
    case MODE_ARRIVED:
        if (d2 < holding && linked == 0) set_mode(ctx, node, MODE_AT_GOAL, k.first_twin ? 1u : 0u, hold1);
        else if (k.first_twin) set_mode(ctx, node, MODE_START, 0u, hold2);
        else if (d2 > holding) set_mode(ctx, node, MODE_APPROACH, 1u, hold1);
        break;
    case MODE_AT_GOAL:
        if (k.first_twin) {
            if (d2 > holding || linked != 0) set_mode(ctx, node, hold1 < score ? MODE_ARRIVED : MODE_APPROACH, 1u, hold1);
        } else if (d2 > holding) {
            set_mode(ctx, node, MODE_APPROACH, 1u, hold1);
        } else if (linked != 0) {
            set_mode(ctx, node, MODE_ARRIVED, 1u, hold2);
        }
        break;
    default: break;
    }
}

// At the goal: the first live member is ordered onto it unless it already heads there; the
// followers are told to follow, every update.
void at_goal(CpuContext& ctx, const Approach& k) {
    const u32 node = ctx.a0();
    const u32 list = kind_a_list(node);
    if (list == 0) return;
    const u32 goal = find_goal(ctx, list);
    if (goal == 0) return;
    const u32 g = member_position(ctx, goal);
    if (get(list, member_list::formation_shape) != SHAPE_ROLES) {
        gcall<entry::member_formation_init_kind8>(ctx, list + member_list::formation);
        set(list, formation_placed, 0);
    }
    const float reorder = k.reorder_dist2.get();
    const u32 n = count_of(list);
    bool leader_done = false;
    for (u32 i = 0; i < n; ++i) {
        const u32 m = kind_a_resolve_member(ctx, node, i);
        if (m == 0 || !kind_a_object_live(ctx, m)) continue;
        if (!leader_done) {
            leader_done = true;
            // A leader without a receiver has no move target; the order then stops at the
            // receiver test of its own.
            const u32 receiver = get(m, member::receiver);
            GuestFrame frame(ctx, 12);
            const bool going = receiver != 0 && gcall<entry::receiver_child_1001_point>(ctx, receiver, frame.at(0)) != 0;
            if (!going || dist2(frame.at(0), g) > reorder)
                gcall<entry::kind_a_order_member>(ctx, node, 0u, g, 0u, ID_NONE, 1u, 0.0f, reorder);
            continue;
        }
        if (k.first_twin) gcall<entry::soldier_companion_post_805d>(ctx, m);
        gcall_virtual(ctx, m, MEMBER_ALERT, 1u);
    }
}

void update(CpuContext& ctx, const Approach& k) {
    const u32 node = ctx.a0();
    const float dt = ctx.getf(12);
    if (tracked_list(node) == 0) return;
    kind_a_chain_tick(ctx, node, dt);
    const i32 mode = get(get(node, kind_a::chain), mode_chain::mode);
    if (k.first_twin) gcall<entry::kind1027_run_mode>(ctx, node, (u32)mode);
    else gcall<entry::kind1028_run_mode>(ctx, node, (u32)mode);
    if (k.first_twin) gcall<entry::kind1027_decide>(ctx, node);
    else gcall<entry::kind1028_decide>(ctx, node);
    gcall<entry::square_table_step>(ctx, get(node, kind_a::chain));
    gcall<entry::kind_a_update_common>(ctx, node, dt);
}

void run_mode(CpuContext& ctx, const Approach& k) {
    const u32 node = ctx.a0();
    const i32 mode = (i32)ctx.a1();
    if (mode != MODE_AT_GOAL) kind_a_run_mode_slot(ctx, node, mode, 3);
    else if (k.first_twin) gcall<entry::kind1027_at_goal>(ctx, node);
    else gcall<entry::kind1028_at_goal>(ctx, node);
}
}  // namespace

// Each: a0 node, a1 owner; v0 = the node.
GUEST_FUNCTION(kind1027_ctor, 0x08977A9C) { make_node(ctx, K1027); }
GUEST_FUNCTION(kind1028_ctor, 0x089786BC) { make_node(ctx, K1028); }
GUEST_FUNCTION(kind1027_dtor, 0x08977AF8) { kind_a_derived_teardown(ctx, ctx.a0(), entry::kind1027_vtable, false); }
GUEST_FUNCTION(kind1028_dtor, 0x08978718) { kind_a_derived_teardown(ctx, ctx.a0(), entry::kind1028_vtable, false); }
GUEST_FUNCTION(kind1027_delete, 0x08977B20) { kind_a_derived_teardown(ctx, ctx.a0(), entry::kind1027_vtable, true); }
GUEST_FUNCTION(kind1028_delete, 0x08978740) { kind_a_derived_teardown(ctx, ctx.a0(), entry::kind1028_vtable, true); }
GUEST_COPIES(kind1027_empty, 0x08977B58, 0x08977B60, 0x08978778, 0x08978780) {}
// Each: a0 node; v0 = 1, the start mode forced with the class's first hold.
GUEST_FUNCTION(kind1027_activate, 0x08977B68) { activate(ctx, K1027); }
GUEST_FUNCTION(kind1028_activate, 0x08978788) { activate(ctx, K1028); }
GUEST_COPIES(kind1027_release, 0x08977BB4, 0x089787D4) { gcall<entry::node_release_children>(ctx, ctx.a0()); }
// Each: a0 node, f12 seconds.
GUEST_FUNCTION(kind1027_notice_hook, 0x08977BD0) { notice_pass(ctx, K1027); }
GUEST_FUNCTION(kind1028_notice_hook, 0x089787F0) { notice_pass(ctx, K1028); }
// Each: a0 node, f12 seconds: nothing while the group follows another strategy.
GUEST_FUNCTION(kind1027_update, 0x08977EA0) { update(ctx, K1027); }
GUEST_FUNCTION(kind1028_update, 0x08978AC0) { update(ctx, K1028); }
// Each: a0 node, a1 mode: modes 0..2 by the class's slots, mode 3 the step at the goal.
GUEST_FUNCTION(kind1027_run_mode, 0x08978030) { run_mode(ctx, K1027); }
GUEST_FUNCTION(kind1028_run_mode, 0x08978C50) { run_mode(ctx, K1028); }
// Each: a0 node: the next mode by the leader's distance to the goal and the goal's link.
GUEST_FUNCTION(kind1027_decide, 0x089780B0) { decide(ctx, K1027); }
GUEST_FUNCTION(kind1028_decide, 0x08978CD0) { decide(ctx, K1028); }
GUEST_FUNCTION(kind1027_at_goal, 0x0897834C) { at_goal(ctx, K1027); }
GUEST_FUNCTION(kind1028_at_goal, 0x08978F28) { at_goal(ctx, K1028); }
// Each: a0 node: the group's order state cleared.
GUEST_COPIES(kind1027_stop, 0x089785C0, 0x08979190) { gcall<entry::kind_a_reset_group>(ctx, ctx.a0()); }

// These files' colour constants and their scale are not located in the image yet, and nothing
// reads them: the initialisers leave them alone until they are.
GUEST_STATIC_INIT(kind1027_statics, 0x089785DC, 0x0897869C, -) { (void)construct; }
GUEST_STATIC_INIT(kind1028_statics, 0x089791AC, 0x0897926C, -) { (void)construct; }
