// The team-mode manager (game types 1 to 3): built and torn down in place inside the rules node.
#include "game/objects/entries.h"
#include "game/entities/companion/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/registry/entries.h"
#include "game/flow/session/entries.h"
#include "game/math/entries.h"
#include "game/session/messages/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/managers/entries.h"
#include "game/logic/rules/rules_node.h"
#include "game/sides/entries.h"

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
GUEST_FUNCTION_ENTRY_UNKNOWN(team_mode_manager_delete) { delete_after_teardown(ctx, teardown); }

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
    if (!pair_fits(ctx, m, a, b, limit)) return;
    const i32 ka = get(a, member_list::tracked_kind), kb = get(b, member_list::tracked_kind);
    if (ka == ORDER_GATHER || (ka == ORDER_1028 && kb != ORDER_GATHER)) gcall<entry::squad_move_all>(ctx, m, b, a);
    else gcall<entry::squad_move_all>(ctx, m, a, b);
}

// ---- Markers and holdables ---------------------------------------------------------------------
namespace {
constexpr u32 MSG_HOLDER_NOTICE = 0x8056;
constexpr i32 ORDER_FOLLOW = 1017;
constexpr i32 KIND_CARRY_A = 1004, KIND_CARRY_B = 1006;  // logic kinds a carrying member may already run
constexpr i32 SESSION_ONE_HOLDABLE = 1, SESSION_NOTIFY_HOLDER = 3;

void advance_t(CpuContext& c, u32 it) { gcall<entry::id_table_iter_next_t>(c, it, 1u); }
void advance_q(CpuContext& c, u32 it) { gcall<entry::id_table_iter_next_q>(c, it, 1u); }
void advance_r(CpuContext& c, u32 it) { gcall<entry::id_table_iter_next_r>(c, it, 1u); }
void advance_y(CpuContext& c, u32 it) { gcall<entry::id_table_iter_next_y>(c, it, 1u); }

bool checked(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, object_root_of(obj, Flavour::id_vbase), OBJECT_CHECK) != 0; }
bool checked_direct(CpuContext& ctx, u32 obj) { return gcall_virtual(ctx, obj, OBJECT_CHECK) != 0; }
u32 object_id(u32 obj) { return root_id(obj, Flavour::id_vbase); }
u32 side_of(u32 m) { return get(get(m, manager::commander), team_commander::team); }

// Every object of a table whose entries carry their id on the virtual base, in the table's order;
// `act` answers false to end the walk.
template <typename Act>
void each_object(CpuContext& ctx, u32 table, void (*advance)(CpuContext&, u32), Act&& act) {
    TableWalk walk(ctx, table);
    walk.pass(advance, act);
}

// The first region of the table that passes its check and holds the position, or 0.
u32 region_holding(CpuContext& ctx, u32 table, u32 pos) {
    u32 found = 0;
    each_object(ctx, table, advance_y, [&](u32 r) {
        if (!checked_direct(ctx, r) || gcall_virtual(ctx, r, REGION_CONTAINS, pos) == 0) return true;
        found = r;
        return false;
    });
    return found;
}
}  // namespace

// a0 manager: the seven positions back to the image's origin vector, the ids to none, the holder
// bytes and the member count to 0 (the replan timer and the changed byte keep their values).
GUEST_FUNCTION_DIRECT(team_mode_reset_positions) {
    const u32 m = ctx.a0();
    reset_vectors(m);
    reset_ids(m);
    set(m, other_held_by_us, u8{0});
    set(m, own_held_by_us, u8{0});
    set(m, manager::available_count, 0u);
}

// a0 manager: where both sides' home and stand markers are and where the own objective object
// stands; run once, at the start.
GUEST_FUNCTION_DIRECT(team_mode_locate_markers) {
    const u32 m = ctx.a0();
    if (mode_flag(ctx, MODE_NO_PLANS) || get(m, manager::commander) == 0) return;
    gcall<entry::team_mode_reset_positions>(ctx, m);
    const u32 team = side_of(m);
    const u32 own = gcall<entry::team_to_side>(ctx, team);
    each_object(ctx, entry::home_marker_table, advance_t, [&](u32 h) {
        if (!checked(ctx, h)) return true;
        const u32 side = get(h, home_side);
        if (side == SIDE_NEUTRAL) return true;
        const bool mine = side == own;
        vec3_copy(m + (mine ? own_home_pos : other_home_pos), member_position(ctx, h));
        wr32(mine ? own_home.at(m) : other_home.at(m), object_id(h));
        return true;
    });
    each_object(ctx, entry::stand_marker_table, advance_t, [&](u32 s) {
        if (checked(ctx, s)) {
            // The marker's side word, then its position.
            const u32 to = m + (get(s, stand_side) == own ? own_stand_pos : other_stand_pos);
            vec3_copy(to, member_position(ctx, s));
        }
        return true;
    });
    each_object(ctx, entry::objective_table, advance_q, [&](u32 o) {
        if (!checked(ctx, o) || get(o, team_word) != team) return true;
        vec3_copy(m + own_objective_pos, member_position(ctx, o));
        return false;
    });
    if (entry::session_game_type.get() == SESSION_ONE_HOLDABLE) vec3_copy(m + own_stand_pos, m + other_stand_pos);
}

// a0 member: the ids of the first region of each of the two region tables that holds it.
GUEST_FUNCTION_DIRECT(team_mode_note_holder_regions) {
    const u32 obj = ctx.a0();
    const u32 pos = member_position(ctx, obj);
    if (const u32 r = region_holding(ctx, entry::area_table_a, pos)) set(obj, member_region_a, root_id(r, Flavour::game));
    if (const u32 r = region_holding(ctx, entry::area_table_b, pos)) set(obj, member_region_b, root_id(r, Flavour::game));
}

// a0 manager, a1 holdable, a2 address of the holder id to fill, a3 address of its side byte.
// A live holder is recorded; one of ours in the notifying variant is told (and its regions
// noted) unless it already runs a carrying node; otherwise a holder in a follow group leaves it.
GUEST_FUNCTION_DIRECT(team_mode_note_holder) {
    const u32 m = ctx.a0(), o = ctx.a1(), id_at = ctx.a2(), side_at = ctx.a3();
    const u32 h = rd32(object_root_of(o, Flavour::shared) + holdable_holder.offset);
    if (h == NO_ID) return;
    const u32 holder = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, h, 1u);
    if (holder == 0) return;
    const u32 hid = object_id(holder);
    wr32(id_at, hid);
    const bool ours = get(holder, squad_member::team) == side_of(m);
    wr8(side_at, ours ? 1 : 0);
    if (entry::session_game_type.get() == SESSION_NOTIFY_HOLDER && ours) {
        const u32 node = get(holder, squad_member::receiver);
        if ((get(holder, squad_member::flags) & squad_member::FLAG_NOT_AVAILABLE) == 0 || node == 0) return;
        if (gcall<entry::receiver_has_node_kind>(ctx, node, (u32)KIND_CARRY_A, 1u, 0u) != 0 ||
            gcall<entry::receiver_has_node_kind>(ctx, node, (u32)KIND_CARRY_B, 1u, 0u) != 0)
            return;
        const u32 msg = gcall<entry::netmsg_acquire>(ctx, MSG_HOLDER_NOTICE, 0u, 0u, 0u);
        if (msg == 0) return;
        gcall<entry::msg_receiver_post>(ctx, node, msg);
        gcall<entry::netmsg_release>(ctx, msg);
        gcall<entry::team_mode_note_holder_regions>(ctx, holder);
        return;
    }
    if (gcall<entry::id_in_high_range>(ctx, holder) != 0) return;
    const u32 g = gcall<entry::resolve_id300>(ctx, holder);
    if (g != 0 && get(g, member_list::tracked_kind) == ORDER_FOLLOW) gcall<entry::member_list_prune>(ctx, g, hid);
}

// a0 manager: who holds the two holdables now; a change of either holder's side byte asks for a
// replan.
GUEST_FUNCTION_DIRECT(team_mode_step_track) {
    const u32 m = ctx.a0();
    if (!mode_flag(ctx, MODE_SERVED) || get(m, manager::commander) == 0) return;
    const u8 own_before = get(m, own_held_by_us), other_before = get(m, other_held_by_us);
    set(m, other_holder, NO_ID);
    set(m, other_holdable, NO_ID);
    set(m, own_holdable, NO_ID);
    set(m, own_holder, NO_ID);
    set(m, own_held_by_us, u8{0});
    set(m, other_held_by_us, u8{0});
    const u32 team = side_of(m);
    each_object(ctx, entry::type8018_objects_by_id, advance_r, [&](u32 o) {
        const bool mine = get(o, team_word) == team;
        wr32(mine ? own_holdable.at(m) : other_holdable.at(m), object_id(o));
        vec3_copy(m + (mine ? own_holdable_pos : other_holdable_pos), member_position(ctx, o));
        if (mine) gcall<entry::team_mode_note_holder>(ctx, m, o, own_holder.at(m), own_held_by_us.at(m));
        else gcall<entry::team_mode_note_holder>(ctx, m, o, other_holder.at(m), other_held_by_us.at(m));
        return true;
    });
    if (get(m, own_held_by_us) != own_before || get(m, other_held_by_us) != other_before) set(m, holders_changed, u8{1});
}
