// The team-mode manager (game types 1 to 3): built and torn down in place inside the rules node.
#include "game/libcxx/cxx_new.h"
#include "game/engine/entries.h"
#include "game/flow/session/entries.h"
#include "game/math/entries.h"
#include "game/session/messages/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/managers/entries.h"
#include "game/logic/rules/rules_node.h"

namespace {
using namespace team_mode;
constexpr u32 NO_ID = 999;

void reset_ids(u32 m) {
    for (u32 i = 0; i < IDS; ++i) wr32(m + other_holdable.offset + 4 * i, NO_ID);
}
void reset_vectors(u32 m) {
    for (u32 i = 0; i < POSITIONS; ++i) vec3_copy(m + other_holdable_pos + 12 * i, entry::vec3_zero);
}
void teardown(CpuContext& ctx, u32 m) {
    set(m, manager::vtable, u32{entry::team_mode_manager_vtable});
    gcall<entry::manager_dtor_a>(ctx, m);
}
}  // namespace

// a0 manager.
GUEST_FUNCTION_DIRECT(team_mode_manager_ctor) {
    const u32 m = ctx.a0();
    gcall<entry::manager_ctor>(ctx, m);
    set(m, manager::vtable, u32{entry::team_mode_manager_vtable});
    reset_vectors(m);
    reset_ids(m);
    set(m, other_held_by_us, u8{0});
    set(m, own_held_by_us, u8{0});
    set(m, holders_changed, u8{0});
    set(m, replan_timer, 0.0f);
}

// a0 manager: its own table, then the base's; the deleting form frees the storage too.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_mode_manager_dtor) { teardown(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(team_mode_manager_delete) {
    teardown(ctx, ctx.a0());
    gcall<entry::cxx_operator_delete>(ctx, ctx.a0());
}

namespace {
constexpr u32 MODE_SERVED = 2;     // the team bit the manager serves, and the mode flag of its group work
constexpr u32 MODE_NO_PLANS = 4;   // the mode flag under which it neither locates nor replans
constexpr u32 BALANCE_LIMIT = 3;   // the most members two nearby groups are merged into
constexpr i32 ORDER_GATHER = 1015, ORDER_1028 = 1028;

bool mode_flag(CpuContext& ctx, u32 bit) { return (gcall<entry::mode_flags_get>(ctx) & bit) != 0; }

// The timer runs on while no replan is due; a due one resets it and the changed byte.
bool replan_due(u32 m) {
    if (!(get(m, replan_timer) > entry::team_mode_replan_period.get()) && get(m, holders_changed) == 0) return false;
    set(m, replan_timer, 0.0f);
    set(m, holders_changed, u8{0});
    return true;
}
}  // namespace

// a0 manager, a1 owner node (the LogicRoot).
GUEST_FUNCTION_DIRECT(team_mode_manager_start) {
    const u32 m = ctx.a0(), root = ctx.a1();
    set(m, manager::mode_mask, MODE_SERVED);
    gcall<entry::manager_attach>(ctx, m, root);
    gcall<entry::team_mode_locate_markers>(ctx, m);
}

// a0 manager: the members' outstanding requests are served.
GUEST_FUNCTION_DIRECT(team_mode_step_requests) {
    if (mode_flag(ctx, MODE_SERVED)) gcall<entry::manager_assign_vehicles>(ctx, ctx.a0());
}

// a0 manager: the free members are counted; with a Controller, nearby groups are balanced and
// the idle members offered a group.
GUEST_FUNCTION_DIRECT(team_mode_step_groups) {
    const u32 m = ctx.a0();
    if (!mode_flag(ctx, MODE_SERVED)) return;
    gcall<entry::manager_count_available>(ctx, m);
    if (get(m, manager::commander) == 0) return;
    gcall<entry::manager_merge_pass>(ctx, m, BALANCE_LIMIT, BALANCE_LIMIT);
    gcall<entry::manager_offer_idle>(ctx, m);
}

// a0 manager: the replan timer advances by the frame time; when it has run past the period, or
// a holder changed, the groups are given new orders.
GUEST_FUNCTION_DIRECT(team_mode_step_replan) {
    const u32 m = ctx.a0();
    if (mode_flag(ctx, MODE_NO_PLANS)) return;
    set(m, replan_timer, get(m, replan_timer) + entry::game_delta.get());
    if (replan_due(m)) gcall<entry::team_mode_replan>(ctx, m);
}

// a0 manager; v0 = 1 when a replan is due (the timer and the changed byte then start over).
GUEST_FUNCTION_DIRECT(team_mode_replan_due) { ctx.v0() = replan_due(ctx.a0()) ? 1u : 0u; }

// a0 manager, a1 idle member: a member carrying a holdable (and free to lead) gets a group of its
// own, told to gather where it stands; any other takes the base's default order.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_mode_offer_member) {
    const u32 m = ctx.a0(), obj = ctx.a1();
    const bool carrying = gcall<entry::team_mode_object_scan>(ctx, obj) != 0;
    if (!carrying || (get(obj, squad_member::flags) & squad_member::FLAG_NOT_AVAILABLE) != 0 ||
        gcall<entry::companion_hash_set_match>(ctx, obj) != 0) {
        gcall<entry::manager_goal_for_member>(ctx, m, obj);
        return;
    }
    const u32 g = gcall<entry::manager_new_squad_for>(ctx, m, obj);
    if (g == 0) return;
    gcall<entry::set_tracked_value>(ctx, g, (u32)ORDER_GATHER);
    vec3_copy(g + member_list::goal_position, member_position(ctx, obj));
    set(g, member_list::order_word, NO_ID);
    set(g, member_list::goal_id, NO_ID);
}

// a0 manager, a1 group A, a2 group B, a3 limit: two nearby groups. Together within the limit they
// merge (into A when A gathers, or holds 1028 while B does not gather; else into B); beyond it
// the larger gives members to the smaller when their sizes differ by two or more.
GUEST_FUNCTION_ENTRY_UNKNOWN(team_mode_pair_rule) {
    const u32 m = ctx.a0(), a = ctx.a1(), b = ctx.a2(), limit = ctx.a3();
    const u32 na = get(a, member_list::count), nb = get(b, member_list::count);
    if (na == 0 || nb == 0) return;
    if (na + nb > limit) {
        if ((na > nb ? na - nb : nb - na) < 2) return;
        if (na > nb) gcall<entry::squad_move_balanced>(ctx, m, a, b, limit, 1u);
        else gcall<entry::squad_move_balanced>(ctx, m, b, a, limit, 1u);
        return;
    }
    const i32 ka = get(a, member_list::tracked_kind), kb = get(b, member_list::tracked_kind);
    if (ka == ORDER_GATHER || (ka == ORDER_1028 && kb != ORDER_GATHER)) gcall<entry::squad_move_all>(ctx, m, b, a);
    else gcall<entry::squad_move_all>(ctx, m, a, b);
}
