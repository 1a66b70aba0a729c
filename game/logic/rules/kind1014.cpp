// Strategy kind 1014: forming up, advancing, and a second state taken while the leader is away
// from the goal while the summed member scores run high, in four modes of its chain; the fourth
// mode rearranges the group once. Members that no longer belong to the group leave it.
#include "game/engine/engine.h"
#include "game/entities/companion/entries.h"
#include "game/logic/rules/kind_a.h"
#include "game/math/game_rng.h"
#include "game/logic/planners/entries.h"
#include "game/sides/entries.h"

namespace {
constexpr i32 KIND = 1014;
constexpr i32 MODE_FORMING = 0, MODE_ADVANCING = 1, MODE_AWAY = 2, MODE_REARRANGE = 3;
constexpr u32 MODES = 4;
constexpr u32 ID_NONE = 999;
constexpr u32 SHAPE_ROLES = 8;
constexpr Field<u8, 240> rearranged;
constexpr Field<u8, 176> formation_placed;  // byte +48 of the group's formation

void set_mode(CpuContext& ctx, u32 node, i32 mode, u32 force, float hold) {
    gcall<entry::kind_a_set_mode>(ctx, node, (u32)mode, force, hold);
}
}  // namespace

// a0 node, a1 owner; v0 = the node.
GUEST_FUNCTION(kind1014_ctor, 0x08976B9C) {
    const u32 node = ctx.a0();
    gcall<entry::kind_a_base_ctor>(ctx, node, ctx.a1(), KIND);
    set(node, logic_node::vtable, u32{entry::kind1014_vtable});
    set(node, rearranged, 0);
    set(node, kind_a::chain, kind_a_new_chain(ctx, MODES));
    ctx.v0() = node;
}
GUEST_FUNCTION(kind1014_dtor, 0x08976BF8) { kind_a_derived_teardown(ctx, ctx.a0(), entry::kind1014_vtable, false); }
GUEST_FUNCTION(kind1014_delete, 0x08976C20) { kind_a_derived_teardown(ctx, ctx.a0(), entry::kind1014_vtable, true); }
GUEST_COPIES(kind1014_empty, 0x08976C58, 0x08976C60, 0x08976CD0) {}

// a0 node; v0 = 1: forming, held for the image's first hold.
GUEST_FUNCTION(kind1014_activate, 0x08976C68) {
    gcall<entry::kind_a_set_mode>(ctx, ctx.a0(), 0u, 1u, entry::kind1014_first_hold.get());
    ctx.v0() = 1;
}
GUEST_FUNCTION(kind1014_release, 0x08976CB4) { gcall<entry::node_release_children>(ctx, ctx.a0()); }

// a0 node, f12 seconds.
GUEST_FUNCTION(kind1014_update, 0x08976CD8) {
    const u32 node = ctx.a0();
    const float dt = ctx.getf(12);
    kind_a_chain_tick(ctx, node, dt);
    gcall<entry::kind1014_run_mode>(ctx, node, (u32)get(get(node, kind_a::chain), mode_chain::mode));
    gcall<entry::kind1014_choose_mode>(ctx, node);
    gcall<entry::square_table_step>(ctx, get(node, kind_a::chain));
    gcall<entry::kind_a_update_common>(ctx, node, dt);
}

// a0 node: any one mark of a taken member makes it leave, in every game type (kinds 1016, 1019,
// 1027 and 1028 drop their members by the same rule).
GUEST_COPIES(kind1014_prune_members, 0x08976D38, 0x08977F2C, 0x08978B4C, 0x0897B41C, 0x0897BF48) {
    kind_a_prune_members(ctx, ctx.a0(), [&](u32 m, u32) {
        return gcall<entry::id_in_high_range>(ctx, m) != 0 || gcall<entry::companion_hash_set_match>(ctx, m) != 0 ||
               (get(m, member_state::flags) & member_state::LEAVES_GROUP) != 0 || get(m, member_state::detached) != 0 ||
               get(m, member_state::assignment) != ID_NONE;
    });
}

// a0 node, a1 mode: the class's operation for it (modes 0..2 by slot, mode 3 the rearrangement).
GUEST_FUNCTION(kind1014_run_mode, 0x08976EBC) {
    const u32 node = ctx.a0();
    const i32 mode = (i32)ctx.a1();
    if (mode == MODE_REARRANGE) gcall<entry::kind1014_rearrange>(ctx, node);
    else kind_a_run_mode_slot(ctx, node, mode, 3);
}

// a0 node: modes 1 and 2 by the leader's distance to the goal and the summed score.
GUEST_FUNCTION(kind1014_choose_mode, 0x08976F3C) {
    const u32 node = ctx.a0();
    const u32 list = kind_a_list(node);
    if (list == 0) return;
    // The leader's position, then the goal position.
    const u32 leader_at = gcall<entry::member_list_first_call>(ctx, list);
    const u32 goal_at = gcall<entry::member_group_target_position>(ctx, list);
    const float d2 = dist2(leader_at, goal_at);
    const float score = gcall_f<entry::group_pressure_sum>(ctx, list);
    const u32 chain = get(node, kind_a::chain);
    gcall<entry::square_table_clear>(ctx, chain);
    const float near2 = entry::kind1014_near_goal_dist2.get(), hold = entry::kind1014_hold.get();
    switch (get(chain, mode_chain::mode)) {
    case MODE_ADVANCING:
        if (d2 >= near2 && score >= entry::kind1014_score_limit.get()) set_mode(ctx, node, MODE_AWAY, 0, entry::kind1014_score_hold.get());
        break;
    case MODE_AWAY:
        set_mode(ctx, node, MODE_ADVANCING, d2 < near2 || score <= hold ? 1u : 0u, hold);
        break;
    case MODE_FORMING: {
        const bool ready = get(node, kind_a::destination_ordered) != 0 || gcall<entry::member_group_in_formation>(ctx, list) != 0;
        set_mode(ctx, node, MODE_ADVANCING, ready ? 1u : 0u, hold);
        break;
    }
    default: break;
    }
}

// a0 node: the one-off rearrangement. The scatter places it works out for the members are
// never ordered; only their two draws each remain, and they still move the generator.
GUEST_FUNCTION(kind1014_rearrange, 0x08977110) {
    const u32 node = ctx.a0();
    const u32 list = kind_a_list(node);
    if (get(node, rearranged) != 0 && (list == 0 || get(list, member_list::reform) == 0)) return;
    if (list != 0) {
        if (get(list, member_list::formation_shape) != SHAPE_ROLES) {
            gcall<entry::member_formation_init_kind8>(ctx, list + member_list::formation);
            set(list, formation_placed, 0);
        }
        if (get(node, rearranged) == 0) {
            LoopBound bound("group rearrangement", member_list::MAX_MEMBERS + 1);
            for (u32 i = 0; i < get(list, member_list::count) && i < member_list::MAX_MEMBERS; ++i) {
                bound.step();
                gcall<entry::member_group_target_position>(ctx, list);
                game_rng_step(entry::rng_main);
                game_rng_step(entry::rng_main);
            }
        }
    }
    gcall_virtual(ctx, node, kind_a::REPLAN);
    set(node, rearranged, 1);
}

// a0 node: the rearrangement may run again, and the group's order state is cleared.
GUEST_FUNCTION(kind1014_stop, 0x08977468) {
    set(ctx.a0(), rearranged, 0);
    gcall<entry::kind_a_reset_group>(ctx, ctx.a0());
}

GUEST_STATIC_INIT(kind1014_statics, 0x08977488, 0x08977548, -) {
    if (construct) store_scaled_colours(entry::kind1014_colours, entry::kind1014_colour_scale);
}
