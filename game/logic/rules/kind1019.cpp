// Strategy kind 1019: three modes (forming, under way, pressing on) picked afresh every update.
// It does not switch modes itself: it fills one row of its chain's transition matrix and the
// chain's step moves there, so the mode it picks runs from the next update on.
#include "game/logic/rules/kind_a.h"
#include "game/logic/planners/entries.h"
#include "game/sides/entries.h"

namespace {
constexpr i32 KIND = 1019;
constexpr i32 ROW_FORMING = 0, ROW_UNDER_WAY = 1, ROW_PRESSING = 2;
constexpr u32 MODES = 3;
// The group's own threshold for the summed scores, next to its goal id.
constexpr Field<float, 80> score_limit;
}  // namespace

// a0 node, a1 owner; v0 = the node.
GUEST_FUNCTION(kind1019_ctor, 0x0897B2E8) {
    const u32 node = ctx.a0();
    kind_a_strategy_ctor(ctx, node, ctx.a1(), KIND, entry::kind1019_vtable, MODES);
    ctx.v0() = node;
}
GUEST_FUNCTION(kind1019_dtor, 0x0897B340) { kind_a_derived_teardown(ctx, ctx.a0(), entry::kind1019_vtable, false); }
GUEST_FUNCTION(kind1019_delete, 0x0897B368) { kind_a_derived_teardown(ctx, ctx.a0(), entry::kind1019_vtable, true); }

// a0 node; v0 = 1: the chain starts in mode 0 as made, nothing to set up.
GUEST_FUNCTION(kind1019_activate, 0x0897B3A0) { ctx.v0() = 1; }

// a0 node, f12 seconds: whatever kind the group tracks.
GUEST_FUNCTION(kind1019_update, 0x0897B3BC) {
    const u32 node = ctx.a0();
    const float dt = ctx.getf(12);
    kind_a_chain_tick(ctx, node, dt);
    gcall<entry::kind1019_run_mode>(ctx, node, (u32)get(get(node, kind_a::chain), mode_chain::mode));
    gcall<entry::kind1019_decide>(ctx, node);
    gcall<entry::square_table_step>(ctx, get(node, kind_a::chain));
    gcall<entry::kind_a_update_common>(ctx, node, dt);
}

// a0 node, a1 mode: the class's operation for it (modes 0..2).
GUEST_FUNCTION(kind1019_run_mode, 0x0897B5A0) { kind_a_run_mode_slot(ctx, ctx.a0(), (i32)ctx.a1(), (i32)MODES); }

// a0 node: the row of the matrix the chain should follow. Pressing on needs both a summed score
// above the group's limit and the leader close to the goal; without a group the last row stays.
GUEST_FUNCTION(kind1019_decide, 0x0897B604) {
    const u32 node = ctx.a0();
    const u32 list = kind_a_list(node);
    if (list == 0) return;
    const float limit = get(list, score_limit);
    const float score = gcall_f<entry::group_pressure_sum>(ctx, list);
    // The goal position, then the leader's.
    const u32 goal_at = gcall<entry::member_group_target_position>(ctx, list);
    const u32 leader_at = gcall<entry::member_list_first_call>(ctx, list);
    const float d2 = dist2(goal_at, leader_at);
    const u32 chain = get(node, kind_a::chain);
    gcall<entry::square_table_clear>(ctx, chain);
    i32 row = ROW_FORMING;
    if (score > limit && d2 < entry::kind1019_near_goal_dist2.get()) row = ROW_PRESSING;
    else if (get(node, kind_a::destination_ordered) != 0 || gcall<entry::member_group_in_formation>(ctx, list) != 0) row = ROW_UNDER_WAY;
    const u32 cells = rd32(get(chain, mode_chain::rows) + 4 * (u32)row);
    const float value = entry::kind1019_row_value.get();
    for (u32 i = 0; i < MODES; ++i) wrf(cells + 4 * i, value);
}

// a0 node: the group's order state cleared.
GUEST_FUNCTION(kind1019_stop, 0x0897B778) { gcall<entry::kind_a_reset_group>(ctx, ctx.a0()); }

// This file's colour constants and their scale are not located in the image yet, and nothing
// reads them: the initialiser leaves them alone until they are.
GUEST_STATIC_INIT(kind1019_statics, 0x0897B794, 0x0897B854, -) { (void)construct; }
