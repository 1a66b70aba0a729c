// Strategy kind 1016: a group that watches the ground around its goal and raises the alarm when
// its own side is outnumbered there. Four modes of its chain: mode 0 is its own start step (the
// group takes its role formation, the leader is signalled or the spot planner is handed the
// group), modes 1 to 3 belong to the class's slots, and every update pulls the chain back
// towards mode 0.
//
// Loops over the group stop at its five id words whatever its count word says.
#include "game/objects/entries.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/planners/planners.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/kind_a.h"
#include "game/math/game_rng.h"
#include "game/objects/registry/entries.h"
#include "game/sides/entries.h"

namespace {
constexpr i32 KIND = 1016;
constexpr u32 MODES = 4;
constexpr i32 MODE_START = 0;
constexpr u32 ID_NONE = 999;
constexpr u32 SHAPE_ROLES = 8;
constexpr u32 EVENT_OUTNUMBERED = 0x68308D6Bu;
constexpr Field<u8, 240> started;
constexpr Field<float, 244> alert_clock;
constexpr Field<u32, 64> list_team;
constexpr Field<u32, 4> team;  // on an object itself
}  // namespace

// a0 node, a1 owner; v0 = the node.
GUEST_FUNCTION(kind1016_ctor, 0x0897B874) {
    const u32 node = ctx.a0();
    gcall<entry::kind_a_base_ctor>(ctx, node, ctx.a1(), KIND);
    set(node, logic_node::vtable, u32{entry::kind1016_vtable});
    set(node, alert_clock, 0.0f);
    set(node, kind_a::chain, kind_a_new_chain(ctx, MODES));
    set(node, started, 0);
    ctx.v0() = node;
}
GUEST_FUNCTION(kind1016_dtor, 0x0897B8D4) { kind_a_derived_teardown(ctx, ctx.a0(), entry::kind1016_vtable, false); }
GUEST_FUNCTION(kind1016_delete, 0x0897B8FC) { kind_a_derived_teardown(ctx, ctx.a0(), entry::kind1016_vtable, true); }
GUEST_COPIES(kind1016_empty, 0x0897B934, 0x0897B93C) {}
// a0 node; v0 = 1: the chain starts in mode 0 as made.
GUEST_FUNCTION(kind1016_activate, 0x0897B944) { ctx.v0() = 1; }
GUEST_FUNCTION(kind1016_release, 0x0897B960) { gcall<entry::node_release_children>(ctx, ctx.a0()); }

// a0 node, f12 seconds: once a period has passed, the outnumbered test; when it holds every
// eligible member of the group hears of it.
GUEST_FUNCTION(kind1016_alert_hook, 0x0897B97C) {
    const u32 node = ctx.a0();
    const float t = get(node, alert_clock) + ctx.getf(12);
    set(node, alert_clock, t);
    if (!(t > entry::kind1016_alert_period.get())) return;
    set(node, alert_clock, 0.0f);
    if (gcall<entry::kind1016_outnumbered>(ctx, node) == 0) return;
    const u32 list = kind_a_list(node);
    if (get(node, logic_node::receiver) != 0 && list != 0) gcall<entry::member_group_send_event>(ctx, list, EVENT_OUTNUMBERED);
}

// a0 node; v0 = 1 when, around the goal the leader stands near, the live objects of the member
// table on the group's side are fewer than the others (the group's own members count too).
GUEST_FUNCTION(kind1016_outnumbered, 0x0897B9FC) {
    const u32 node = ctx.a0();
    const auto test = [&]() {
        const u32 list = kind_a_list(node);
        if (get(node, logic_node::receiver) == 0 || list == 0 || get(list, member_list::goal_id) == ID_NONE) return false;
        const u32 goal = gcall<entry::id_table_find_q>(ctx, u32{entry::objective_table}, get(list, member_list::goal_id), 1u);
        if (goal == 0) return false;
        const float radius2 = entry::kind1016_goal_dist2.get();
        GuestFrame frame(ctx, 12);
        const u32 g = frame.at(0);
        vec3_copy(g, member_position(ctx, goal));
        if (dist2(gcall<entry::member_list_first_call>(ctx, list), g) > radius2) return false;
        const u32 side = gcall<entry::team_to_side>(ctx, get(list, list_team));
        u32 friends = 0, others = 0;
        kind_a_walk_table(
            ctx, u32{entry::member_table}, [&](u32 it) { gcall<entry::id_table_iter_next_j>(ctx, it, 1u); },
            [&](u32 t) { id_table_purge_deleted(ctx, t); },
            [&](u32 o) {
                if (!kind_a_object_live(ctx, o) || dist2(g, member_position(ctx, o)) > radius2) return;
                if (gcall<entry::team_to_side>(ctx, get(o, team)) == side) ++friends;
                else ++others;
            });
        return friends < others;
    };
    ctx.v0() = test() ? 1u : 0u;
}

// a0 node, f12 seconds: whatever kind the group tracks.
GUEST_FUNCTION(kind1016_update, 0x0897BEE8) {
    const u32 node = ctx.a0();
    const float dt = ctx.getf(12);
    kind_a_chain_tick(ctx, node, dt);
    gcall<entry::kind1016_run_mode>(ctx, node, (u32)get(get(node, kind_a::chain), mode_chain::mode));
    gcall<entry::kind1016_pull_to_start>(ctx, node);
    gcall<entry::square_table_step>(ctx, get(node, kind_a::chain));
    gcall<entry::kind_a_update_common>(ctx, node, dt);
}

// a0 node, a1 mode: mode 0 the start step, modes 1..3 the class's slots.
GUEST_FUNCTION(kind1016_run_mode, 0x0897C0CC) {
    const u32 node = ctx.a0();
    const i32 mode = (i32)ctx.a1();
    if (mode == MODE_START) gcall<entry::kind1016_start_step>(ctx, node);
    else if (mode > MODE_START) kind_a_run_mode_slot(ctx, node, mode - 1, 3);
}

// a0 node: row 0 of the chain's matrix filled, so the next step can fall back to mode 0.
GUEST_FUNCTION(kind1016_pull_to_start, 0x0897C148) {
    const u32 node = ctx.a0();
    if (kind_a_list(ctx.a0()) == 0) return;
    square_table_fill_row(get(node, kind_a::chain), 0, entry::kind1016_row0_value.get());
}

// a0 node: the first run (and any run while the group asks to re-form) puts the group into its
// role formation, signals a marked leader (else moves the second generator once) and holds the
// chain; while the leader is not marked, the spot planner gets the group and runs a frame.
GUEST_FUNCTION(kind1016_start_step, 0x0897C188) {
    const u32 node = ctx.a0();
    const u32 list = kind_a_list(node);
    if (list == 0) return;
    const u32 first = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, gcall<entry::list_id_at>(ctx, list, 0u), 1u);
    const bool marked = first != 0 && gcall<entry::companion_hash_set_match>(ctx, first) != 0;
    if (get(node, started) == 0 || get(list, member_list::reform) != 0) {
        gcall_virtual(ctx, node, kind_a::REPLAN);
        set(list, member_list::byte_76, 1);
        set(node, started, 1);
        if (get(list, member_list::formation_shape) != SHAPE_ROLES)
            gcall<entry::member_formation_init_kind8>(ctx, list + member_list::formation);
        if (marked) {
            gcall<entry::kind_a_signal_leader>(ctx, node, 1u);
        } else if (first != 0) {
            game_rng_step(entry::rng_second);  // the draw is not used
        }
        gcall<entry::countdown_start>(ctx, get(node, kind_a::chain), entry::kind1016_start_hold.get());
    }
    if (marked) return;
    // The planner takes the members in list order; it keeps at most its five slots.
    GuestFrame frame(ctx, 4 * spot_planner::SLOTS);
    for (u32 i = 0; i < spot_planner::SLOTS; ++i) wr32(frame.at(4 * i), i);
    const u32 planner = node + kind_a::id_set;
    gcall<entry::spot_planner_assign>(ctx, planner, list, get(list, member_list::count), frame.base());
    gcall<entry::spot_planner_update>(ctx, planner);
}

// a0 node: the next run of mode 0 starts over; the group's order state is cleared.
GUEST_FUNCTION(kind1016_stop, 0x0897C328) {
    set(ctx.a0(), started, 0);
    gcall<entry::kind_a_reset_group>(ctx, ctx.a0());
}

// This file's colour constants and their scale are not located in the image yet, and nothing
// reads them: the initialiser leaves them alone until they are.
GUEST_STATIC_INIT(kind1016_statics, 0x0897C348, 0x0897C408, -) { (void)construct; }
