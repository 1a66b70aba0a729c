// Strategy kind 1024: the group pursues its goal object. On one countdown every member is sent
// to the target's position, on a second one the members that see the target leave the group;
// a separate check lets the group go once the target is lost, and release frees the members'
// assignments.
#include "game/engine/engine.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/rules/kind_a.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/sides/entries.h"

namespace {
constexpr i32 KIND = 1024;
constexpr u32 ID_NONE = 999;
constexpr VOff TARGET_ACTIVE = 0x3C_vb;  // on the target's id base: non-zero while active
constexpr Field<float, 40> target_life;  // on the target's first base
constexpr Field<float, 240> move_countdown;
constexpr Field<float, 244> sight_countdown;
constexpr Field<u32, 248> target_id;

u32 list_count(u32 list) {
    const u32 n = get(list, member_list::count);
    return n < member_list::MAX_MEMBERS ? n : member_list::MAX_MEMBERS;
}
u32 find_target(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_p>(ctx, u32{entry::entity_id_table}, id, 1u); }
}  // namespace

// a0 node, a1 owner; v0 = the node.
GUEST_FUNCTION(kind1024_ctor, 0x08981F74) {
    const u32 node = ctx.a0();
    gcall<entry::kind_a_base_ctor>(ctx, node, ctx.a1(), KIND);
    set(node, target_id, ID_NONE);
    set(node, logic_node::vtable, u32{entry::kind1024_vtable});
    set(node, move_countdown, 0.0f);
    set(node, sight_countdown, 0.0f);
    ctx.v0() = node;
}

// a0 node; v0 = 1: the group's goal becomes the target.
GUEST_FUNCTION(kind1024_ready, 0x08981FB8) {
    const u32 node = ctx.a0();
    const u32 r = gcall<entry::kind_a_base_true>(ctx, node);
    if (const u32 list = kind_a_list(node)) set(node, target_id, get(list, member_list::goal_id));
    ctx.v0() = r;
}

// a0 node: every member that resolves is free again; the children go back in any case.
GUEST_FUNCTION(kind1024_release, 0x08981FFC) {
    const u32 node = ctx.a0();
    if (const u32 list = kind_a_list(node)) {
        const u32 n = list_count(list);
        for (u32 i = 0; i < n; ++i)
            if (const u32 m = kind_a_resolve_member(ctx, node, i)) set(m, member_state::assignment, ID_NONE);
    }
    gcall<entry::node_release_children>(ctx, node);
}
GUEST_FUNCTION(kind1024_update, 0x08982114) {
    gcall<entry::kind_a_update_common>(ctx, ctx.a0(), ctx.getf(12));
}

// a0 node: without a live target the group is let go; with one, members that take no group
// orders leave.
GUEST_FUNCTION(kind1024_check_target, 0x08982130) {
    const u32 node = ctx.a0();
    const u32 list = kind_a_list(node);
    if (get(node, logic_node::receiver) == 0 || list == 0) return;
    const u32 id = get(node, target_id);
    const u32 t = id != ID_NONE ? find_target(ctx, id) : 0u;
    const bool live = t != 0 && gcall_virtual(ctx, object_root_of(t, Flavour::id_vbase), TARGET_ACTIVE) != 0 &&
                      get(object_root_of(t, Flavour::shared), target_life) > 0.0f;
    if (!live) {
        gcall<entry::member_list_drop_members>(ctx, list);
        return;
    }
    kind_a_prune_members(ctx, node, [&](u32 m, u32) { return gcall<entry::id_in_high_range>(ctx, m) != 0; });
}

// The sight test is the soldier's own routine: the fourth call of the pursuit step (after the
// target's lookup and the member's two), and the fourth from its end (before the prune, the
// position read through the target's table and the move order).
GUEST_ENTRY_RULE(member_sees_target, call kind1024_pursue 4, call kind1024_pursue -4)
// a0 node, f12 seconds: the sight check first, then the move orders to the target's position.
GUEST_FUNCTION(kind1024_pursue, 0x089822F4) {
    const u32 node = ctx.a0();
    const float dt = ctx.getf(12);
    set(node, move_countdown, get(node, move_countdown) - dt);
    set(node, sight_countdown, get(node, sight_countdown) - dt);
    const u32 t = find_target(ctx, get(node, target_id));
    const u32 list = kind_a_list(node);
    if (t == 0 || list == 0) return;
    if (get(node, sight_countdown) <= 0.0f) {
        set(node, sight_countdown, entry::kind1024_sight_period.get());
        const u32 n = list_count(list);
        for (u32 i = 0; i < n; ++i) {
            const u32 m = kind_a_resolve_member(ctx, node, i);
            if (m != 0 && gcall<entry::member_sees_target>(ctx, m, get(node, target_id)) != 0)
                gcall<entry::member_list_prune>(ctx, list, root_id(m, Flavour::id_vbase));
        }
    }
    if (get(node, move_countdown) > 0.0f) return;
    set(node, move_countdown, entry::kind1024_move_period.get());
    const u32 n = list_count(kind_a_list(node));
    for (u32 i = 0; i < n; ++i) {
        const u32 p = member_position(ctx, t);
        gcall<entry::kind_a_order_member>(ctx, node, i, p, 0u, ID_NONE, 1u, 0.0f, entry::kind1024_sight_period.get());
    }
}

GUEST_STATIC_INIT(kind1024_statics, 0x089824C0, 0x08982580, -) {
    if (construct) store_scaled_colours(entry::kind1024_colours, entry::kind1024_colour_scale);
}
