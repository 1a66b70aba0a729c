// The game type 0 manager's plan: which of the side's groups goes to which objective. The active
// objectives of the manager's mode are listed (at most sixteen), groups that keep their orders are
// marked handled, and then three sweeps of five passes each give the nearest free group to one
// kind of target (an objective a linked object stands by, an own objective under threat, a
// neutral one, an opposing object, one opposing objective), and a last pass sends the groups left
// over to the listed objectives in turn.
#include "game/objects/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/managers/entries.h"
#include "game/logic/managers/manager.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/entries.h"
#include "game/logic/rules/kind_a.h"
#include "game/players/records/entries.h"
#include "game/sides/entries.h"

namespace {
constexpr u32 NO_ID = 999;
constexpr u32 TEAM_NONE = 4;
constexpr u32 OBJECTIVES = 16;
constexpr u32 SWEEPS = 3;
constexpr i32 ORDER_CAPTURE = 1014, ORDER_DEFEND = 1016, ORDER_COUNTER = 1018, ORDER_HOLD_TARGET = 1017;
constexpr u32 list_ids = manager::words_b;  // OBJECTIVES object ids
constexpr Field<u32, 220> objective_count;
constexpr u32 taken = 224;                  // OBJECTIVES bytes
constexpr u32 handled = manager::squad_marks;  // one byte per group slot
// An objective of table Q (its id on its id base) and an object of table E (its id on itself).
constexpr Field<u32, 4> holder_team;
constexpr Field<u32, 4> e_id;
constexpr Field<float, 40> strength;
constexpr Field<float, 156> threat_level;  // under threat while below the strength
constexpr Field<u32, 132> e_side;
constexpr Field<u32, 332> e_objective_id;
constexpr VOff ACTIVE = 0x3C_vb;
constexpr Field<u8, 74> group_requested;
constexpr Field<u8, 77> group_locked;

u32 count_of(u32 m) {
    const u32 n = get(m, objective_count);
    return n < OBJECTIVES ? n : OBJECTIVES;
}
u32 listed(u32 m, u32 k) { return rd32(m + list_ids + 4 * k); }
u32 side_of(u32 m) { return get(get(m, manager::commander), team_commander::team); }
u32 slots_of(u32 c) {
    const u32 n = get(c, team_commander::squad_count);
    return n < team_commander::SLOTS ? n : team_commander::SLOTS;
}
u32 objective(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_q>(ctx, u32{entry::objective_table}, id, 1u); }
bool all_handled(CpuContext& ctx, u32 m) { return gcall<entry::manager_all_squads_marked>(ctx, m) != 0; }
bool e_in_mode(CpuContext& ctx, u32 m, u32 x) {
    const u32 team = gcall<entry::object_team_get>(ctx, x, 0u);
    return (team & get(m, manager::mode_mask)) != 0;
}
// The entry of `id` in the list, or OBJECTIVES when it is not listed.
u32 entry_of(u32 m, u32 id) {
    for (u32 k = 0; k < count_of(m); ++k)
        if (listed(m, k) == id) return k;
    return OBJECTIVES;
}

// The nearest free group within `limit` of `position` gets the order; true when there was one.
bool assign(CpuContext& ctx, u32 m, u32 position, float limit, i32 order, u32 target) {
    GuestFrame frame(ctx, 4);
    const u32 slot_at = frame.at(0);
    if (gcall<entry::manager_nearest_free_squad>(ctx, m, position, slot_at, limit) == 0) return false;
    const u32 slot = rd32(slot_at);
    if (slot < team_commander::SLOTS) wr8(m + handled + slot, 1);
    switch (order) {
    case ORDER_CAPTURE: gcall<entry::squad_set_goal_1014>(ctx, m, slot, target); break;
    case ORDER_DEFEND: gcall<entry::squad_set_goal_1016>(ctx, m, slot, target); break;
    default: gcall<entry::squad_set_goal_1018>(ctx, m, slot, target); break;
    }
    return true;
}

template <typename Act>
void each_e(CpuContext& ctx, Act&& act) {
    kind_a_walk_table(
        ctx, u32{entry::player_table_e}, [&](u32 it) { gcall<entry::id_table_iter_next_e>(ctx, it, 1u); },
        [&](u32 t) { gcall<entry::id_table_purge_deleted_e>(ctx, t); }, act);
}

void pass_linked(CpuContext& ctx, u32 m) {
    each_e(ctx, [&](u32 x) {
        if (gcall_virtual(ctx, x, ACTIVE) == 0 || !e_in_mode(ctx, m, x)) return;
        const u32 o = objective(ctx, get(x, e_objective_id));
        if (o == 0 || !manager_mode_matches(ctx, m, o)) return;
        const u32 id = root_id(o, Flavour::id_vbase);
        if (gcall<entry::game_type0_objective_taken>(ctx, m, id) != 0) return;
        const i32 order = get(x, e_side) == side_of(m) ? ORDER_CAPTURE
                          : get(o, holder_team) == side_of(m) ? ORDER_DEFEND
                                                              : ORDER_CAPTURE;
        if (assign(ctx, m, member_position(ctx, o), entry::game_type0_limit_linked.get(), order, id))
            gcall<entry::game_type0_mark_objective_taken>(ctx, m, id);
    });
}

// The listed objectives in order, each resolved, with its entry index.
template <typename Act>
void each_listed(CpuContext& ctx, u32 m, Act&& act) {
    for (u32 k = 0; k < count_of(m); ++k) {
        const u32 o = objective(ctx, listed(m, k));
        if (o != 0 && !act(k, o)) return;
    }
}
}  // namespace

// a0 manager, a1 objective id: its entry's taken byte set, when it is listed.
GUEST_FUNCTION_DIRECT(game_type0_mark_objective_taken) {
    const u32 m = ctx.a0(), k = entry_of(m, ctx.a1());
    if (k < OBJECTIVES) wr8(m + taken + k, 1);
}
// a0 manager, a1 objective id; v0 = its entry's taken byte, 0 when it is not listed.
GUEST_FUNCTION_DIRECT(game_type0_objective_taken) {
    const u32 m = ctx.a0(), k = entry_of(m, ctx.a1());
    ctx.v0() = k < OBJECTIVES ? rd8(m + taken + k) : 0u;
}

// a0 manager: the active objectives of the manager's mode listed (the first sixteen the walk
// meets; later ones are neither listed nor taken), and every group slot marked handled unless
// its group is free for new orders.
GUEST_FUNCTION_DIRECT(game_type0_collect_objectives) {
    const u32 m = ctx.a0(), c = get(m, manager::commander);
    if (c == 0) return;
    set(m, objective_count, 0u);
    kind_a_walk_table(
        ctx, u32{entry::objective_table}, [&](u32 it) { gcall<entry::id_table_iter_next_q>(ctx, it, 1u); },
        [&](u32 t) { gcall<entry::id_table_purge_deleted_q>(ctx, t); },
        [&](u32 o) {
            const u32 n = get(m, objective_count);
            if (n >= OBJECTIVES) return;
            if (gcall_virtual(ctx, object_root_of(o, Flavour::id_vbase), ACTIVE) == 0 || !manager_mode_matches(ctx, m, o)) return;
            wr32(m + list_ids + 4 * n, root_id(o, Flavour::id_vbase));
            wr8(m + taken + n, 0);
            set(m, objective_count, n + 1);
        });
    for (u32 i = 0; i < slots_of(c); ++i) {
        const u32 g = gcall<entry::member_handle_at>(ctx, c, i);
        u8 done = 1;
        const u32 team = g != 0 ? gcall<entry::member_list_first_team>(ctx, g) : 0u;
        if (g != 0 && (team & get(m, manager::mode_mask)) != 0) {
            const u32 target = get(g, member_list::goal_id);
            if (get(g, member_list::tracked_kind) == ORDER_CAPTURE && target != NO_ID && objective(ctx, target) != 0) {
                gcall<entry::game_type0_mark_objective_taken>(ctx, m, target);
            } else {
                done = get(g, group_locked) != 0 || get(g, group_requested) != 0 ||
                               get(g, member_list::tracked_kind) == ORDER_HOLD_TARGET
                           ? 1
                           : 0;
            }
        }
        wr8(m + handled + i, done);
    }
}

// Each pass: a0 manager.
GUEST_FUNCTION_DIRECT(game_type0_pass_linked_objectives) { pass_linked(ctx, ctx.a0()); }

GUEST_FUNCTION_DIRECT(game_type0_pass_defend_threatened) {
    const u32 m = ctx.a0();
    each_listed(ctx, m, [&](u32 k, u32 o) {
        if (get(o, holder_team) != side_of(m) || rd8(m + taken + k) != 0 || !(get(o, threat_level) < get(o, strength))) return true;
        const u32 at = member_position(ctx, o);
        if (assign(ctx, m, at, entry::game_type0_limit_defend.get(), ORDER_DEFEND, listed(m, k)))
            wr8(m + taken + k, 1);
        return true;
    });
}

GUEST_FUNCTION_DIRECT(game_type0_pass_capture_neutral) {
    const u32 m = ctx.a0();
    each_listed(ctx, m, [&](u32 k, u32 o) {
        if (rd8(m + taken + k) != 0 || get(o, holder_team) != TEAM_NONE) return true;
        const u32 at = member_position(ctx, o);
        if (assign(ctx, m, at, entry::game_type0_limit_capture.get(), ORDER_CAPTURE, listed(m, k)))
            wr8(m + taken + k, 1);
        return true;
    });
}

GUEST_FUNCTION_DIRECT(game_type0_pass_counter_objects) {
    const u32 m = ctx.a0();
    each_e(ctx, [&](u32 x) {
        if (!e_in_mode(ctx, m, x) || get(x, e_side) == side_of(m)) return;
        // Where the object X's +60 names stands (the zero vector when it names none).
        const u32 at = gcall<entry::resolve_id60>(ctx, x);
        assign(ctx, m, at, entry::game_type0_limit_counter.get(), ORDER_COUNTER, get(x, e_id));
    });
}

GUEST_FUNCTION_DIRECT(game_type0_pass_attack_one) {
    const u32 m = ctx.a0();
    const u32 opposing = get(m, manager::opponent);
    each_listed(ctx, m, [&](u32 k, u32 o) {
        if (rd8(m + taken + k) != 0 || get(o, holder_team) != get(opposing, team_commander::team)) return true;
        const u32 at = member_position(ctx, o);
        if (!assign(ctx, m, at, entry::game_type0_limit_attack.get(), ORDER_CAPTURE, listed(m, k))) return true;
        wr8(m + taken + k, 1);
        return false;  // one order per pass
    });
}

GUEST_FUNCTION_DIRECT(game_type0_pass_fallback) {
    const u32 m = ctx.a0();
    each_listed(ctx, m, [&](u32 k, u32 o) {
        const u32 at = member_position(ctx, o);
        if (assign(ctx, m, at, entry::game_type0_limit_fallback.get(), ORDER_DEFEND, listed(m, k)))
            wr8(m + taken + k, 1);
        return !all_handled(ctx, m);
    });
}

// a0 manager: the plan, with a Controller that has groups and an opponent.
GUEST_FUNCTION_DIRECT(game_type0_manager_plan) {
    const u32 m = ctx.a0(), c = get(m, manager::commander);
    if (c == 0 || get(m, manager::opponent) == 0 || get(c, team_commander::squad_count) == 0) return;
    gcall<entry::game_type0_collect_objectives>(ctx, m);
    for (u32 sweep = 0; sweep < SWEEPS; ++sweep) {
        if (all_handled(ctx, m)) return;
        gcall<entry::game_type0_pass_linked_objectives>(ctx, m);
        if (all_handled(ctx, m)) return;
        gcall<entry::game_type0_pass_defend_threatened>(ctx, m);
        if (all_handled(ctx, m)) return;
        gcall<entry::game_type0_pass_capture_neutral>(ctx, m);
        if (all_handled(ctx, m)) return;
        gcall<entry::game_type0_pass_counter_objects>(ctx, m);
        if (all_handled(ctx, m)) return;
        gcall<entry::game_type0_pass_attack_one>(ctx, m);
        for (u32 k = 0; k < count_of(m); ++k) wr8(m + taken + k, 0);
    }
    gcall<entry::game_type0_pass_fallback>(ctx, m);
}
