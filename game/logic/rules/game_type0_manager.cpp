// The game type 0 manager (mode flag 2): members marked to be grouped get a group of their own,
// the members' requests are served, nearby groups are balanced, free members are offered a
// place beside their leader, and at a fixed period the groups are planned onto the objectives.
// Every instance sits on the file's instance list.
#include "game/objects/entries.h"
#include "game/entities/companion/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/managers/entries.h"
#include "game/logic/managers/manager.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/rules/game_type_managers.h"
#include "game/logic/sensors/entries.h"
#include "game/math/dlist.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 MODE_SERVED = 2;
constexpr u32 NO_ID = 999;
constexpr u32 GROUP_ME = 0x80;  // in the member's flag word +192
constexpr i32 ORDER_OWN_GROUP = 1021, ORDER_DISPATCH = 1022;
constexpr u32 BALANCE_1017 = 3, BALANCE_OTHER = 2, BALANCE_C = 1;
constexpr u32 OBJECTIVES = 16;
constexpr Field<u32, 220> objective_count;
constexpr u32 taken = 224;  // OBJECTIVES bytes
constexpr Field<float, 240> plan_timer;
constexpr u32 SIZE = 244;
static_assert(fields_fit(SIZE, objective_count, plan_timer) && taken + OBJECTIVES <= plan_timer.at(0));
constexpr Field<u32, 288> leader_id;  // on a member: the member it follows, 999 = none
constexpr Field<u8, 77> group_locked;

bool mode_served(CpuContext& ctx) { return (gcall<entry::mode_flags_get>(ctx) & MODE_SERVED) != 0; }
u32 group_count(u32 g) {
    const u32 n = get(g, member_list::count);
    return n < member_list::MAX_MEMBERS ? n : member_list::MAX_MEMBERS;
}
void teardown(CpuContext& ctx, u32 m) {
    game_type_manager_teardown(ctx, m, entry::game_type0_manager_vtable, entry::game_type0_instances);
}
// A member that asks for a group of its own: free, of this side and mode, alive and active.
bool wants_own_group(CpuContext& ctx, u32 m, u32 obj) {
    if (get(obj, squad_member::busy) != 0) return false;
    if (gcall<entry::has_object_id>(ctx, obj) == 0 || gcall<entry::id_in_high_range>(ctx, obj) != 0) return false;
    const u32 r = get(obj, squad_member::receiver);
    if (r != 0 && gcall<entry::node_has_kind_5>(ctx, r) != 0) return false;
    if (!(object_health(obj) > 0.0f) || !member_active(ctx, obj)) return false;
    if (get(obj, squad_member::team) != get(get(m, manager::commander), team_commander::team)) return false;
    if (!manager_mode_matches(ctx, m, obj)) return false;
    return (get(obj, squad_member::flags) & GROUP_ME) != 0;
}
}  // namespace

// a0 manager (in place inside the rules node).
GUEST_FUNCTION_DIRECT(game_type0_manager_ctor) {
    const u32 m = ctx.a0();
    gcall<entry::manager_ctor>(ctx, m);
    set(m, manager::vtable, u32{entry::game_type0_manager_vtable});
    set(m, objective_count, 0u);
    for (u32 i = 0; i < OBJECTIVES; ++i) wr8(m + taken + i, 0);
    set(m, plan_timer, entry::game_type0_plan_first.get());
    gcall<entry::dlist_insert>(ctx, u32{entry::game_type0_instances}, m, 1u);
}

// a0 manager: off the instance list, its own table, then the base's; the deleting form frees the
// storage too.
GUEST_FUNCTION_ENTRY_UNKNOWN(game_type0_manager_dtor) { teardown(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(game_type0_manager_delete) {
    teardown(ctx, ctx.a0());
    gcall<entry::cxx_operator_delete>(ctx, ctx.a0());
}

// a0 manager, a1 owner (the LogicRoot): without an owner it stays inactive.
GUEST_FUNCTION_DIRECT(game_type0_manager_start) { game_type_manager_start(ctx, ctx.a0(), ctx.a1(), MODE_SERVED); }

// a0 manager: each member marked for grouping is put in a fresh group alone (order 1021,
// locked, no target), even beside an existing group; then the members' requests are served.
GUEST_FUNCTION_DIRECT(game_type0_manager_group_marked_members) {
    const u32 m = ctx.a0();
    if (!mode_served(ctx) || get(m, manager::commander) == 0) return;
    TableWalk walk(ctx, entry::member_table);
    walk.pass(member_table_advance, [&](u32 obj) {
        if (!wants_own_group(ctx, m, obj)) return true;
        if (const u32 g = gcall<entry::manager_new_squad_for>(ctx, m, obj)) {
            gcall<entry::set_tracked_value>(ctx, g, (u32)ORDER_OWN_GROUP);
            set(g, group_locked, 1);
            set(g, member_list::goal_id, NO_ID);
        }
        return true;
    });
    gcall<entry::manager_assign_vehicles>(ctx, m);
}

// a0 manager: the members counted; with a Controller, nearby groups balanced and the free
// members offered a place.
GUEST_FUNCTION_DIRECT(game_type0_manager_balance_groups) {
    const u32 m = ctx.a0();
    if (!mode_served(ctx)) return;
    gcall<entry::manager_count_available>(ctx, m);
    if (get(m, manager::commander) == 0) return;
    gcall<entry::manager_merge_pass>(ctx, m, BALANCE_1017, BALANCE_OTHER, BALANCE_C);
    gcall<entry::manager_offer_idle>(ctx, m);
}

// a0 manager; v0 = 1 when the plan timer is past its period (it starts over), else 0.
GUEST_FUNCTION_DIRECT(game_type0_plan_due) {
    const u32 m = ctx.a0();
    const bool due = get(m, plan_timer) > entry::game_type0_plan_period.get();
    if (due) set(m, plan_timer, 0.0f);
    ctx.v0() = due ? 1u : 0u;
}

// a0 manager: the plan timer advances by the frame time; past its period the groups are planned.
GUEST_FUNCTION_DIRECT(game_type0_manager_plan_timer) {
    const u32 m = ctx.a0();
    if (!mode_served(ctx)) return;
    set(m, plan_timer, get(m, plan_timer) + entry::game_delta.get());
    if (!(get(m, plan_timer) > entry::game_type0_plan_period.get())) return;
    set(m, plan_timer, 0.0f);
    gcall<entry::game_type0_manager_plan>(ctx, m);
}

// a0 manager, a1 free member: a member without a leader takes the base's default order; one whose
// leader has a group becomes that group's second member, the fifth member of a full group
// making room for it at the end.
GUEST_ENTRY_RULE(game_type0_offer_member, calls manager_goal_for_member id_table_find_j resolve_id300 member_list_insert_at list_id_at member_list_prune member_list_insert_at)
GUEST_FUNCTION_ENTRY_UNKNOWN(game_type0_offer_member) {
    const u32 m = ctx.a0(), obj = ctx.a1();
    if (get(obj, leader_id) == NO_ID) {
        gcall<entry::manager_goal_for_member>(ctx, m, obj);
        return;
    }
    const u32 leader = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, get(obj, leader_id), 1u);
    if (leader == 0) return;
    const u32 g = gcall<entry::resolve_id300>(ctx, leader);
    if (g == 0) return;
    const u32 id = root_id(obj, Flavour::id_vbase);
    if (get(g, member_list::count) < member_list::MAX_MEMBERS) {
        gcall<entry::member_list_insert_at>(ctx, g, id, 0u, 1u);
        return;
    }
    gcall<entry::member_list_prune>(ctx, g, gcall<entry::list_id_at>(ctx, g, member_list::MAX_MEMBERS - 1));
    gcall<entry::member_list_insert_at>(ctx, g, id, 0u, 0xFFFFFFFFu);
}

// a0 manager, a1 group A, a2 group B, a3 limit: two nearby groups, neither dispatching. Together
// within the limit A's members join B; beyond it the larger gives members to the smaller when
// their sizes differ by two or more.
GUEST_ENTRY_RULE(game_type0_pair_rule, calls squad_move_all squad_move_balanced squad_move_balanced)
GUEST_FUNCTION_ENTRY_UNKNOWN(game_type0_pair_rule) {
    const u32 m = ctx.a0(), a = ctx.a1(), b = ctx.a2(), limit = ctx.a3();
    if (get(a, member_list::tracked_kind) == ORDER_DISPATCH || get(b, member_list::tracked_kind) == ORDER_DISPATCH) return;
    const u32 na = group_count(a), nb = group_count(b);
    if (na == 0 || nb == 0) return;
    if (na + nb <= limit) {
        gcall<entry::squad_move_all>(ctx, m, a, b);
        return;
    }
    if ((na > nb ? na - nb : nb - na) < 2) return;
    if (na > nb) gcall<entry::squad_move_balanced>(ctx, m, a, b, limit, 1u);
    else gcall<entry::squad_move_balanced>(ctx, m, b, a, limit, 1u);
}

// The instance list starts empty; at the end the nodes still on it are freed.
GUEST_STATIC_INIT(game_type0_statics) {
    const u32 list = entry::game_type0_instances;
    if (construct) dlist_init(list, 0, 0);
    else dlist_free_all(ctx, list);
}

// The manager's class table is the image's: the pair rule and the idle-member offer the manager
// base calls through it.
GUEST_IMAGE_SLOT(game_type0_manager_vtable, 0x1C, game_type0_pair_rule)
GUEST_IMAGE_SLOT(game_type0_manager_vtable, 0x24, game_type0_offer_member)
