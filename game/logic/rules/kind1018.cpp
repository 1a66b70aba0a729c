// Strategy kind 1018: the group forms up, advances to its goal and stands there, in three modes
// of its chain, changing mode from where the leader stands against the goal or the live target
// its members perceive; members that no longer belong to the group leave it.
#include "game/engine/engine.h"
#include "game/entities/companion/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/rules/kind_a.h"
#include "game/objects/entries.h"
#include "game/logic/planners/entries.h"
#include "game/logic/pool/logic_receiver.h"
#include "game/logic/sensors/entries.h"
#include "game/sides/entries.h"

namespace {
constexpr i32 KIND = 1018;
constexpr i32 MODE_FORMING = 0, MODE_ADVANCING = 1, MODE_AT_GOAL = 2;
constexpr u32 MODES = 3;
constexpr i32 GAME_TYPE_KEEPS_MEMBERS = 3;
constexpr u32 ID_NONE = 999;

void set_mode(CpuContext& ctx, u32 node, i32 mode, u32 force) {
    gcall<entry::kind_a_set_mode>(ctx, node, (u32)mode, force, entry::kind1018_mode_hold.get());
}
}  // namespace

// a0 node, a1 owner; v0 = the node.
GUEST_FUNCTION(kind1018_ctor, 0x089762F0) {
    const u32 node = ctx.a0();
    kind_a_strategy_ctor(ctx, node, ctx.a1(), KIND, entry::kind1018_vtable, MODES);
    ctx.v0() = node;
}
GUEST_FUNCTION(kind1018_dtor, 0x08976348) { kind_a_derived_teardown(ctx, ctx.a0(), entry::kind1018_vtable, false); }
GUEST_FUNCTION(kind1018_delete, 0x08976370) { kind_a_derived_teardown(ctx, ctx.a0(), entry::kind1018_vtable, true); }
GUEST_COPIES(kind1018_empty, 0x089763A8, 0x089763B0, 0x08976420) {}

// a0 node; v0 = 1: forming, held for the image's first hold.
GUEST_FUNCTION(kind1018_activate, 0x089763B8) {
    gcall<entry::kind_a_set_mode>(ctx, ctx.a0(), 0u, 1u, entry::kind1018_first_hold.get());
    ctx.v0() = 1;
}
GUEST_FUNCTION(kind1018_release, 0x08976404) { gcall<entry::node_release_children>(ctx, ctx.a0()); }

// a0 node, f12 seconds.
GUEST_FUNCTION(kind1018_update, 0x08976428) {
    const u32 node = ctx.a0();
    const float dt = ctx.getf(12);
    kind_a_chain_tick(ctx, node, dt);
    gcall<entry::kind1018_run_mode>(ctx, node, (u32)get(get(node, kind_a::chain), mode_chain::mode));
    gcall<entry::kind1018_choose_mode>(ctx, node);
    gcall<entry::kind_a_update_common>(ctx, node, dt);
}

// a0 node: outside game type 3, a member whose id word, detach byte or assignment marks it as
// taken leaves the group when it is a companion of the given classes or flagged to leave.
GUEST_FUNCTION(kind1018_prune_members, 0x08976480) {
    const u32 node = ctx.a0();
    kind_a_prune_members(ctx, node, [&](u32 m, u32) {
        if (entry::session_game_type.get() == GAME_TYPE_KEEPS_MEMBERS) return false;
        const bool taken = gcall<entry::id_in_high_range>(ctx, m) != 0 || get(m, member_state::detached) != 0 ||
                           get(m, member_state::assignment) != ID_NONE;
        if (!taken) return false;
        return gcall<entry::companion_hash_set_match>(ctx, m) != 0 || (get(m, member_state::flags) & member_state::LEAVES_GROUP) != 0;
    });
}

// a0 node, a1 mode: the class's operation for it (modes 0..2).
GUEST_FUNCTION(kind1018_run_mode, 0x08976628) { kind_a_run_mode_slot(ctx, ctx.a0(), (i32)ctx.a1(), (i32)MODES); }

// a0 node: the mode change the leader's place asks for (every change forced and held, except
// the one that waits for the forming hold to end).
GUEST_FUNCTION(kind1018_choose_mode, 0x0897668C) {
    const u32 node = ctx.a0();
    const u32 list = kind_a_list(node);
    if (list == 0) return;
    const u32 chain = get(node, kind_a::chain);
    gcall<entry::square_table_clear>(ctx, chain);
    const u32 goal = get(list, member_list::goal_id);
    GuestFrame frame(ctx, 16);
    const u32 spot = frame.at(0);
    switch (get(chain, mode_chain::mode)) {
    case MODE_ADVANCING: {
        const u32 leader_at = gcall<entry::member_list_first_call>(ctx, list);
        if (goal == ID_NONE) {
            guest_fill(spot, 0, 12);
            if (gcall<entry::scan_live_members>(ctx, list, spot) == 0) set_mode(ctx, node, MODE_FORMING, 1);
            else if (dist2(spot, leader_at) <= entry::kind1018_near_spot_dist2.get()) set_mode(ctx, node, MODE_AT_GOAL, 1);
        } else if (const u32 obj = gcall<entry::id_table_find_j>(ctx, u32{entry::member_table}, goal, 1u)) {
            if (dist2(leader_at, member_position(ctx, obj)) > entry::kind1018_near_spot_dist2.get()) break;
            const u32 leader = kind_a_resolve_member(ctx, node, 0);
            // A leader without a receiver has no perception record: it sees nothing.
            const u32 receiver = leader != 0 ? get(leader, member::receiver) : 0u;
            if (receiver == 0) break;
            const u32 record = gcall<entry::node_word4_get>(ctx, get(receiver, logic_receiver::sensor_set));
            if (gcall<entry::can_see_object>(ctx, record, root_id(obj, Flavour::id_vbase)) != 0) set_mode(ctx, node, MODE_AT_GOAL, 1);
        } else if (dist2(gcall<entry::member_group_target_position>(ctx, list), leader_at) <= entry::kind1018_near_goal_dist2.get()) {
            set_mode(ctx, node, MODE_AT_GOAL, 1);
        }
        break;
    }
    case MODE_AT_GOAL: {
        const u32 leader_at = gcall<entry::member_list_first_call>(ctx, list);
        vec3_copy(spot, leader_at);
        if (goal == ID_NONE) gcall<entry::scan_live_members>(ctx, list, spot);
        else vec3_copy(spot, gcall<entry::member_group_target_position>(ctx, list));
        if (dist2(spot, leader_at) >= entry::kind1018_away_dist2.get())
            set_mode(ctx, node, MODE_ADVANCING, 1);
        break;
    }
    case MODE_FORMING: {
        const bool ready = get(node, kind_a::destination_ordered) != 0 || gcall<entry::member_group_in_formation>(ctx, list) != 0;
        set_mode(ctx, node, MODE_ADVANCING, ready ? 1u : 0u);
        break;
    }
    default: break;
    }
}

// a0 node: the group's order state cleared.
GUEST_FUNCTION(kind1018_stop, 0x08976AA0) { gcall<entry::kind_a_reset_group>(ctx, ctx.a0()); }

GUEST_STATIC_INIT(kind1018_statics, 0x08976ABC, 0x08976B7C, -) {
    if (construct) store_scaled_colours(entry::kind1018_colours, entry::kind1018_colour_scale);
}
