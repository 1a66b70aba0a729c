// Strategy kind 1015: forming up, then the group's main activity, in two modes of its chain;
// it counts its own lifetime and drops members that leave the group, and the leader when the
// team scan finds nothing for it.
#include "game/engine/engine.h"
#include "game/entities/companion/entries.h"
#include "game/logic/rules/kind_a.h"
#include "game/logic/planners/entries.h"
#include "game/sides/entries.h"

namespace {
constexpr i32 KIND = 1015;
constexpr i32 MODE_FORMING = 0, MODE_ACTIVE = 1;
constexpr u32 MODES = 2;
constexpr Field<float, 240> lifetime;
}  // namespace

// a0 node, a1 owner; v0 = the node.
GUEST_FUNCTION(kind1015_ctor, 0x08977568) {
    const u32 node = ctx.a0();
    kind_a_strategy_ctor(ctx, node, ctx.a1(), KIND, entry::kind1015_vtable, MODES);
    set(node, lifetime, 0.0f);
    ctx.v0() = node;
}
GUEST_FUNCTION(kind1015_dtor, 0x089775C4) { kind_a_derived_teardown(ctx, ctx.a0(), entry::kind1015_vtable, false); }
GUEST_FUNCTION(kind1015_delete, 0x089775EC) { kind_a_derived_teardown(ctx, ctx.a0(), entry::kind1015_vtable, true); }
GUEST_COPIES(kind1015_empty, 0x08977624, 0x0897762C, 0x0897769C) {}

// a0 node; v0 = 1: forming, held for the image's first hold.
GUEST_FUNCTION(kind1015_activate, 0x08977634) {
    gcall<entry::kind_a_set_mode>(ctx, ctx.a0(), 0u, 1u, entry::kind1015_first_hold.get());
    ctx.v0() = 1;
}
GUEST_FUNCTION(kind1015_release, 0x08977680) { gcall<entry::node_release_children>(ctx, ctx.a0()); }

// a0 node, f12 seconds: the base's step comes first in this class.
GUEST_FUNCTION(kind1015_update, 0x089776A4) {
    const u32 node = ctx.a0();
    const float dt = ctx.getf(12);
    gcall<entry::kind_a_update_common>(ctx, node, dt);
    set(node, lifetime, get(node, lifetime) + dt);
    kind_a_chain_tick(ctx, node, dt);
    gcall<entry::kind1015_run_mode>(ctx, node, (u32)get(get(node, kind_a::chain), mode_chain::mode));
    gcall<entry::kind1015_choose_mode>(ctx, node);
    gcall<entry::square_table_step>(ctx, get(node, kind_a::chain));
}

// a0 node: members marked as taken leave (an assignment alone does not count here); then the
// leader leaves when the team scan finds nothing for it, even if it has just been dropped.
GUEST_FUNCTION(kind1015_prune_members, 0x0897770C) {
    const u32 node = ctx.a0();
    const u32 list = kind_a_list(node);
    kind_a_prune_members(ctx, node, [&](u32 m, u32 i) {
        const bool taken = gcall<entry::id_in_high_range>(ctx, m) != 0 || gcall<entry::companion_hash_set_match>(ctx, m) != 0 ||
                           (get(m, member_state::flags) & member_state::LEAVES_GROUP) != 0 || get(m, member_state::detached) != 0;
        if (taken) gcall<entry::member_list_prune>(ctx, list, root_id(m, Flavour::id_vbase));
        return i == 0 && gcall<entry::team_mode_object_scan>(ctx, m) == 0;
    });
}

// a0 node, a1 mode: the class's operation for it (modes 0 and 1).
GUEST_FUNCTION(kind1015_run_mode, 0x089778C8) { kind_a_run_mode_slot(ctx, ctx.a0(), (i32)ctx.a1(), (i32)MODES); }

// a0 node: from forming to the main mode (at once when ordered or formed, else after the hold).
GUEST_FUNCTION(kind1015_choose_mode, 0x0897790C) {
    const u32 node = ctx.a0();
    const u32 list = kind_a_list(node);
    if (list == 0) return;
    const u32 chain = get(node, kind_a::chain);
    gcall<entry::square_table_clear>(ctx, chain);
    if (get(chain, mode_chain::mode) != MODE_FORMING) return;
    const bool ready = get(node, kind_a::destination_ordered) != 0 || gcall<entry::member_group_in_formation>(ctx, list) != 0;
    gcall<entry::kind_a_set_mode>(ctx, node, (u32)MODE_ACTIVE, ready ? 1u : 0u, entry::kind1015_hold.get());
}

// a0 node: the group's order state cleared.
GUEST_FUNCTION(kind1015_stop, 0x089779A0) { gcall<entry::kind_a_reset_group>(ctx, ctx.a0()); }

GUEST_STATIC_INIT(kind1015_statics, 0x089779BC, 0x08977A7C, -) {
    if (construct) store_scaled_colours(entry::kind1015_colours, entry::kind1015_colour_scale);
}
