// The mode-8 manager's planning: when a plan is due (its timer, or a change of the home alarm or
// the away flag), the home plan defends our objectives and regions (or, without a home alarm,
// idle groups at home are dissolved and their members sent to stations), and the away plan
// attacks the other side's objectives and its members and groups abroad.
#include "game/objects/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/managers/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/rules_node.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"

namespace {
using namespace mode8;
constexpr u32 NO_ID = 999;
constexpr u32 SLOTS = 3;  // the slots of fixed role in each side's table
constexpr u32 PASSES = 4;
constexpr u32 MSG_USE = 0x8035, USE_PAYLOAD = 8;
constexpr Field<u32, 4> use_target;  // the use message's second payload word
constexpr VOff MEMBER_MESSAGE = 0x04_vb;  // on a member's own table: (message)
constexpr i32 ORDER_FOLLOW = 1017, ORDER_STATION = 1022, ORDER_1014 = 1014, ORDER_1016 = 1016;
constexpr Field<float, 40> objective_hold;
constexpr Field<float, 156> objective_hold_limit;
constexpr Field<u32, 60> linked_member;  // of an object of table E
constexpr Field<u32, 276> member_station;

u32 controller_of(u32 m) { return get(m, manager::commander); }
u32 opponent_of(u32 m) { return get(m, manager::opponent); }
u32 side_word(u32 c) { return get(c, team_commander::team); }
bool in_own_region(CpuContext& ctx, u32 m, u32 point) { return gcall<entry::mode8_point_in_own_region>(ctx, m, point) != 0; }
bool all_handled(CpuContext& ctx, u32 m) { return gcall<entry::manager_all_squads_marked>(ctx, m) != 0; }
void mark(u32 m, u32 i) { wr8(m + manager::squad_marks + i, 1); }
u32 group_position(CpuContext& ctx, u32 g) { return gcall<entry::member_list_first_call>(ctx, g); }
bool of_mode(CpuContext& ctx, u32 m, u32 g) {
    const u32 team = gcall<entry::member_list_first_team>(ctx, g);
    return (team & get(m, manager::mode_mask)) != 0;
}
u32 find_objective(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_q>(ctx, u32{entry::objective_table}, id, 1u); }

// Slot k of a side's table (none while the table is not allocated), and its served byte.
u32 slot_id(u32 m, Field<u32, 244>, u32 k) { return get(m, own_ids) != 0 ? rd32(get(m, own_ids) + 4 * k) : NO_ID; }
u32 slot_id(u32 m, Field<u32, 248>, u32 k) { return get(m, opposing_ids) != 0 ? rd32(get(m, opposing_ids) + 4 * k) : NO_ID; }
void clear_served(u32 table) {
    if (table == 0) return;
    for (u32 k = 0; k < SLOTS; ++k) wr8(table + k, 0);
}
bool served(u32 table, u32 k) { return table != 0 && rd8(table + k) != 0; }

// The nearest free group to the point within the squared bound; home orders go to points in our
// regions (with our side word as the team), away orders to points outside them.
bool nearest_free(CpuContext& ctx, u32 m, u32 point, u32 team, float bound, u32& slot) {
    GuestFrame frame(ctx, 4);
    if (gcall<entry::mode8_nearest_free_group>(ctx, m, point, frame.base(), team, bound) == 0) return false;
    slot = rd32(frame.base());
    return slot < team_commander::SLOTS;
}

void advance_e(CpuContext& c, u32 it) { gcall<entry::id_table_iter_next_e>(c, it, 1u); }

// Marks each group free (0) or handled for one side's plan: free when it is neither requested
// nor locked, follows no leader and stands where the plan works (in our regions or outside);
// a group on an objective order whose target still stands is handled and its slot served.
void prepare_pass(CpuContext& ctx, u32 m, bool home) {
    const u32 c = controller_of(m);
    if (c == 0) return;
    clear_served(rd32(home ? own_served.at(m) : opposing_served.at(m)));
    for (u32 i = 0; i < controller_group_count(c); ++i) {
        const u32 g = gcall<entry::member_handle_at>(ctx, c, i);
        if (g == 0) {
            mark(m, i);
            continue;
        }
        const i32 kind = get(g, member_list::tracked_kind);
        const bool free = get(g, group_locked) == 0 && get(g, group_request) == 0 && kind != ORDER_FOLLOW &&
                          in_own_region(ctx, m, group_position(ctx, g)) == home;
        wr8(m + manager::squad_marks + i, free ? 0 : 1);
        if (kind != ORDER_1014 && kind != ORDER_1016) continue;
        if (const u32 t = find_objective(ctx, get(g, member_list::goal_id))) {
            gcall<entry::mode8_mark_slot_served>(ctx, m, root_id(t, Flavour::id_vbase));
            mark(m, i);
        } else {
            wr8(m + manager::squad_marks + i, 0);
        }
    }
}
}  // namespace

// a0 manager, a1 point, a2 out slot, a3 team, f12 squared bound; v0 = 1 when a free group is
// nearer than the bound (the lower slot on a tie). Points in our regions draw groups only for
// our own side word, points outside only for another.
GUEST_FUNCTION_DIRECT(mode8_nearest_free_group) {
    const u32 m = ctx.a0(), point = ctx.a1(), out = ctx.a2(), team = ctx.a3();
    float best = ctx.getf(12);
    const u32 c = controller_of(m);
    bool found = false;
    // Whether the point lies in the own region is asked before the side word is read.
    const auto candidates = [&] {
        const bool inside = in_own_region(ctx, m, point);
        return inside == (side_word(c) == team);
    };
    if (c != 0 && get(c, team_commander::squad_count) != 0 && candidates()) {
        for (u32 i = 0; i < controller_group_count(c); ++i) {
            if (rd8(m + manager::squad_marks + i) != 0) continue;
            const u32 g = gcall<entry::member_handle_at>(ctx, c, i);
            if (g == 0) continue;
            const float d = dist2(group_position(ctx, g), point);
            if (d < best) {
                best = d;
                wr32(out, i);
                found = true;
            }
        }
    }
    ctx.v0() = found ? 1u : 0u;
}

// a0 manager, a1 objective id: the first slot holding it (our 0, their 0, our 1, their 1, our 2,
// their 2) is served.
GUEST_FUNCTION_DIRECT(mode8_mark_slot_served) {
    const u32 m = ctx.a0(), id = ctx.a1();
    for (u32 k = 0; k < SLOTS; ++k) {
        if (slot_id(m, own_ids, k) == id) {
            wr8(get(m, own_served) + k, 1);
            return;
        }
        if (slot_id(m, opposing_ids, k) == id) {
            wr8(get(m, opposing_served) + k, 1);
            return;
        }
    }
}

// a0 manager; v0 = 1 when one of their groups of the mode stands in our regions while our slot-0
// objective stands (the home alarm is raised).
GUEST_FUNCTION_DIRECT(mode8_check_enemy_at_home) {
    const u32 m = ctx.a0(), opp = opponent_of(m);
    bool alarm = false;
    if (opp != 0 && find_objective(ctx, slot_id(m, own_ids, 0)) != 0) {
        for (u32 i = 0; i < controller_group_count(opp) && !alarm; ++i) {
            const u32 g = gcall<entry::member_handle_at>(ctx, opp, i);
            alarm = g != 0 && of_mode(ctx, m, g) && in_own_region(ctx, m, group_position(ctx, g));
        }
    }
    if (alarm) set(m, home_alarm, u8{1});
    ctx.v0() = alarm ? 1u : 0u;
}

// a0 manager; v0 = 1 when one of our groups of the mode stands outside our regions while their
// slot-0 objective stands (a lone follower does not count); the away flag is raised.
GUEST_FUNCTION_DIRECT(mode8_check_groups_abroad) {
    const u32 m = ctx.a0(), c = controller_of(m);
    bool away = false;
    if (c != 0 && find_objective(ctx, slot_id(m, opposing_ids, 0)) != 0) {
        for (u32 i = 0; i < controller_group_count(c) && !away; ++i) {
            const u32 g = gcall<entry::member_handle_at>(ctx, c, i);
            if (g == 0 || !of_mode(ctx, m, g) || in_own_region(ctx, m, group_position(ctx, g))) continue;
            if (get(g, member_list::tracked_kind) == ORDER_FOLLOW && get(g, member_list::count) < 2) continue;
            away = true;
        }
    }
    if (away) set(m, away_needed, u8{1});
    ctx.v0() = away ? 1u : 0u;
}

// a0 manager, a1 address of the changed byte: each of our objectives held by the other side (or
// over its hold limit) raises its alarm and the home alarm, slot 2 excepted; a flip of an alarm
// sets the changed byte. An objective of theirs standing in our regions raises the intruder byte
// and the home alarm.
GUEST_FUNCTION_DIRECT(mode8_check_own_objectives) {
    const u32 m = ctx.a0(), changed = ctx.a1(), c = controller_of(m);
    if (c == 0 || get(m, own_ids) == 0) return;
    const u32 alarms = get(m, own_alarms);
    for (u32 k = 0; k < get(m, own_count); ++k) {
        const u32 o = find_objective(ctx, slot_id(m, own_ids, k));
        if (o == 0) continue;
        const bool danger = get(o, team_mode::team_word) != side_word(c) || get(o, objective_hold) > get(o, objective_hold_limit);
        if (danger) {
            if (k == 2) continue;
            if (rd8(alarms + k) == 0) wr8(changed, 1);
            wr8(alarms + k, 1);
            set(m, home_alarm, u8{1});
        } else {
            if (rd8(alarms + k) == 1) wr8(changed, 1);
            wr8(alarms + k, 0);
        }
    }
    const u32 intruding = find_objective(ctx, slot_id(m, own_ids, 2));
    if (intruding != 0 && member_active(ctx, intruding) && in_own_region(ctx, m, member_position(ctx, intruding))) {
        set(m, intruder, u8{1});
        set(m, home_alarm, u8{1});
    }
}

// a0 manager; v0 = 1 when a plan is due: the timer has run out (the flags stand as they are), or
// a fresh look changes the home alarm or the away flag; either restarts the timer.
GUEST_FUNCTION_DIRECT(mode8_plan_due) {
    const u32 m = ctx.a0();
    if (get(m, plan_timer) >= entry::mode8_plan_interval.get()) {
        set(m, plan_timer, 0.0f);
        ctx.v0() = 1;
        return;
    }
    const u8 was_home = get(m, home_alarm), was_away = get(m, away_needed);
    GuestFrame frame(ctx, 4);
    const u32 changed = frame.base();
    wr8(changed, 0);
    set(m, intruder, u8{0});
    set(m, home_alarm, u8{0});
    set(m, away_needed, u8{0});
    gcall<entry::mode8_check_enemy_at_home>(ctx, m);
    gcall<entry::mode8_check_groups_abroad>(ctx, m);
    gcall<entry::mode8_check_own_objectives>(ctx, m, changed);
    const bool due = rd8(changed) != 0 || get(m, home_alarm) != was_home || get(m, away_needed) != was_away;
    if (due) set(m, plan_timer, 0.0f);
    ctx.v0() = due ? 1u : 0u;
}

GUEST_FUNCTION_DIRECT(mode8_prepare_home_pass) { prepare_pass(ctx, ctx.a0(), true); }
GUEST_FUNCTION_DIRECT(mode8_prepare_away_pass) { prepare_pass(ctx, ctx.a0(), false); }

// a0 manager, a1 home (1) or away (0): each member of theirs linked from table E, standing where
// the plan works, draws the nearest free group.
GUEST_FUNCTION_DIRECT(mode8_order_against_linked) {
    const u32 m = ctx.a0(), c = controller_of(m), opp = opponent_of(m);
    const bool home = ctx.a1() != 0;
    if (c == 0 || opp == 0) return;
    TableWalk walk(ctx, entry::player_table_e);
    walk.pass(advance_e, [&](u32 e) {
        const u32 id = get(e, linked_member);
        if (id == NO_ID) return true;
        const u32 target = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, id, 1u);
        if (target == 0 || !member_active(ctx, target) || get(target, squad_member::team) != side_word(opp)) return true;
        const u32 pos = member_position(ctx, target);
        if (in_own_region(ctx, m, pos) != home) return true;
        u32 slot = 0;
        if (!nearest_free(ctx, m, pos, side_word(home ? c : opp), entry::mode8_member_bound.get(), slot)) return true;
        mark(m, slot);
        gcall<entry::squad_set_goal_1018>(ctx, m, slot, root_id(target, Flavour::id_vbase));
        return true;
    });
}

// a0 manager, a1 home (1) or away (0): each group of theirs standing where the plan works draws
// the nearest free group against its first member, until every group of ours is handled.
GUEST_FUNCTION_DIRECT(mode8_order_against_groups) {
    const u32 m = ctx.a0(), c = controller_of(m), opp = opponent_of(m);
    const bool home = ctx.a1() != 0;
    if (c == 0 || opp == 0 || get(opp, team_commander::squad_count) == 0) return;
    for (u32 i = 0; i < controller_group_count(opp); ++i) {
        const u32 g = gcall<entry::member_handle_at>(ctx, opp, i);
        if (g == 0 || get(g, member_list::tracked_kind) == ORDER_FOLLOW) continue;
        const u32 pos = group_position(ctx, g);
        if (in_own_region(ctx, m, pos) != home) continue;
        u32 slot = 0;
        if (!nearest_free(ctx, m, pos, side_word(home ? c : opp), entry::mode8_group_bound.get(), slot)) continue;
        mark(m, slot);
        gcall<entry::squad_set_goal_1018>(ctx, m, slot, gcall<entry::list_id_at>(ctx, g, 0u));
        if (all_handled(ctx, m)) return;
    }
}

// a0 manager, a1 objective id, a2 team: the nearest free group takes the objective (1016 when
// it is ours, 1014 when theirs; against their slot-0 objective the group's leader is told about
// their kind-7 object) and the objective's slot is served.
GUEST_FUNCTION_DIRECT(mode8_order_for_objective) {
    const u32 m = ctx.a0(), id = ctx.a1(), team = ctx.a2(), c = controller_of(m);
    if (c == 0) return;
    const u32 o = find_objective(ctx, id);
    if (o == 0 || !member_active(ctx, o)) return;
    u32 slot = 0;
    if (!nearest_free(ctx, m, member_position(ctx, o), team, entry::mode8_objective_bound.get(), slot)) return;
    mark(m, slot);
    if (side_word(c) == get(o, team_mode::team_word)) {
        gcall<entry::squad_set_goal_1016>(ctx, m, slot, id);
    } else {
        gcall<entry::squad_set_goal_1014>(ctx, m, slot, id);
        if (id == slot_id(m, opposing_ids, 0))
            if (const u32 g = gcall<entry::member_handle_at>(ctx, c, slot)) gcall<entry::mode8_send_use_message>(ctx, m, g);
    }
    gcall<entry::mode8_mark_slot_served>(ctx, m, id);
}

// a0 manager, a1 group: the group's leader (its second member in a follow group) is handed a
// message naming the other side's kind-7 object. The member's own table takes it in its slot +4,
// the message slot of a member's primary table; it is handed over at once, never queued or sent.
GUEST_FUNCTION_DIRECT(mode8_send_use_message) {
    const u32 m = ctx.a0(), g = ctx.a1();
    const u32 target = get(m, opposing_kind7), n = g != 0 ? get(g, member_list::count) : 0u;
    if (g == 0 || target == NO_ID || n == 0) return;
    const bool follow = get(g, member_list::tracked_kind) == ORDER_FOLLOW;
    if (follow && n < 2) return;
    const u32 lead = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, gcall<entry::list_id_at>(ctx, g, follow ? 1u : 0u), 1u);
    if (lead == 0 || object_health(lead) <= 0.0f || !member_active(ctx, lead)) return;  // no number is alive
    const u32 msg = gcall<entry::netmsg_acquire>(ctx, MSG_USE, USE_PAYLOAD, 0u, 0u);
    if (msg == 0) return;
    if (const u32 payload = get(msg, netmsg::payload)) {
        set(payload, use_target, target);

        gcall_virtual(ctx, lead, MEMBER_MESSAGE, msg);
    }
    gcall<entry::netmsg_release>(ctx, msg);
}

// a0 manager: each of our follow groups of the mode has its leader told about their kind-7 object.
GUEST_FUNCTION_DIRECT(mode8_notify_kind1017_groups) {
    const u32 m = ctx.a0(), c = controller_of(m);
    if (c == 0) return;
    for (u32 i = 0; i < controller_group_count(c); ++i) {
        const u32 g = gcall<entry::member_handle_at>(ctx, c, i);
        if (g != 0 && of_mode(ctx, m, g) && get(g, member_list::tracked_kind) == ORDER_FOLLOW) gcall<entry::mode8_send_use_message>(ctx, m, g);
    }
}

// a0 manager, a1 member; v0 = 1 when the member is given a station: the stations are tried in
// turn from the cursor, at most once round and one more, the first with a live entry taken.
GUEST_FUNCTION_DIRECT(mode8_assign_station) {
    const u32 m = ctx.a0(), obj = ctx.a1(), ids = get(m, station_ids), n = get(m, station_count);
    ctx.v0() = 0;
    if (ids == 0 || n == 0) return;
    u32 at = get(m, station_cursor);
    if (at >= n) {
        at = 0;
        set(m, station_cursor, 0u);
    }
    for (u32 failed = 0; failed <= n;) {
        const u32 id = rd32(ids + 4 * at);
        const u32 s = id != NO_ID ? gcall<entry::id_table_find_h>(ctx, u32{entry::station_table}, id, 1u) : 0u;
        const bool taken = s != 0 && gcall<entry::id_list_any_live>(ctx, s) != 0;
        at = at + 1 < n ? at + 1 : 0;
        set(m, station_cursor, at);
        if (taken) {
            set(obj, member_station, root_id(s, Flavour::game));
            ctx.v0() = 1;
            return;
        }
        ++failed;
    }
    ctx.v0() = 0;
}

// a0 manager: our idle groups of the mode standing in our regions are dissolved, last member
// first, each member sent to a station (the empty groups go with the rules node's pruning).
GUEST_FUNCTION_DIRECT(mode8_release_home_groups) {
    const u32 m = ctx.a0(), c = controller_of(m);
    if (c == 0 || get(c, team_commander::squad_count) == 0) return;
    for (u32 i = 0; i < controller_group_count(c); ++i) {
        const u32 g = gcall<entry::member_handle_at>(ctx, c, i);
        if (g == 0 || !of_mode(ctx, m, g) || !in_own_region(ctx, m, group_position(ctx, g))) continue;
        const i32 kind = get(g, member_list::tracked_kind);
        if (get(g, group_locked) != 0 || get(g, group_request) != 0 || kind == ORDER_FOLLOW || kind == ORDER_STATION) continue;
        const u32 n = get(g, member_list::count);
        for (u32 j = n < member_list::MAX_MEMBERS ? n : member_list::MAX_MEMBERS; j-- > 0;) {
            const u32 obj = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, gcall<entry::list_id_at>(ctx, g, j), 1u);
            if (obj == 0) continue;
            gcall<entry::member_list_prune>(ctx, g, root_id(obj, Flavour::id_vbase));
            gcall<entry::mode8_assign_station>(ctx, m, obj);
        }
    }
}

// a0 manager: our objectives and regions are defended in up to four passes, each ending as soon
// as every group is handled.
GUEST_FUNCTION_DIRECT(mode8_plan_home_passes) {
    const u32 m = ctx.a0(), c = controller_of(m);
    if (c == 0) return;
    gcall<entry::mode8_prepare_home_pass>(ctx, m);
    for (u32 pass = 0; pass < PASSES; ++pass) {
        if (all_handled(ctx, m)) return;
        gcall<entry::mode8_order_against_linked>(ctx, m, 1u);
        for (u32 k = 0; k < SLOTS; ++k) {
            if (all_handled(ctx, m)) return;
            const u32 id = slot_id(m, own_ids, k);
            if (!served(get(m, own_served), k) && id != NO_ID) gcall<entry::mode8_order_for_objective>(ctx, m, id, side_word(c));
        }
        if (all_handled(ctx, m)) return;
        gcall<entry::mode8_order_against_groups>(ctx, m, 1u);
    }
}

// a0 manager: their objectives (slot 1 first), their members and their groups abroad are
// attacked in up to four passes; our follow groups hear of their kind-7 object first.
GUEST_FUNCTION_DIRECT(mode8_plan_away_passes) {
    const u32 m = ctx.a0(), opp = opponent_of(m);
    if (opp == 0) return;
    gcall<entry::mode8_prepare_away_pass>(ctx, m);
    gcall<entry::mode8_notify_kind1017_groups>(ctx, m);
    for (u32 pass = 0; pass < PASSES; ++pass) {
        for (const u32 k : {1u, 0u}) {
            if (all_handled(ctx, m)) return;
            const u32 id = slot_id(m, opposing_ids, k);
            if (!served(get(m, opposing_served), k) && id != NO_ID) gcall<entry::mode8_order_for_objective>(ctx, m, id, side_word(opp));
        }
        if (all_handled(ctx, m)) return;
        gcall<entry::mode8_order_against_linked>(ctx, m, 0u);
        if (all_handled(ctx, m)) return;
        gcall<entry::mode8_order_against_groups>(ctx, m, 0u);
    }
}

// a0 manager: the plan timer runs; with both sides present and a plan due, the home plan (or
// the release of idle groups at home) and, when needed, the away plan.
GUEST_FUNCTION_DIRECT(mode8_plan_step) {
    const u32 m = ctx.a0(), c = controller_of(m);
    if (!mode8_host_steps_run(ctx)) return;
    set(m, plan_timer, get(m, plan_timer) + entry::game_delta.get());
    if (c == 0 || get(c, team_commander::squad_count) == 0 || opponent_of(m) == 0) return;
    if (gcall<entry::mode8_plan_due>(ctx, m) == 0) return;
    if (get(m, home_alarm) != 0) gcall<entry::mode8_plan_home_passes>(ctx, m);
    else gcall<entry::mode8_release_home_groups>(ctx, m);
    if (get(m, away_needed) != 0) gcall<entry::mode8_plan_away_passes>(ctx, m);
}
