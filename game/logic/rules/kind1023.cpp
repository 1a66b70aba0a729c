// Strategy kind 1023: makes sure every member of the group runs a kind-1008 behaviour somewhere
// in its logic tree, asking those without one with an empty 0x805B message; it keeps no mode
// chain and drops members that are taken elsewhere.
#include "game/engine/engine.h"
#include "game/entities/companion/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/kind_a.h"
#include "game/netlayer/messages/entries.h"

namespace {
constexpr i32 KIND = 1023;
constexpr i32 KIND_BEHAVIOUR = 1008;
constexpr u16 MSG_TAKE_BEHAVIOUR = 0x805B;
constexpr u32 ID_NONE = 999;
}  // namespace

// a0 node, a1 owner; v0 = the node.
GUEST_FUNCTION(kind1023_ctor, 0x08980F7C) {
    const u32 node = ctx.a0();
    gcall<entry::kind_a_base_ctor>(ctx, node, ctx.a1(), KIND);
    set(node, logic_node::vtable, u32{entry::kind1023_vtable});
    ctx.v0() = node;
}

// a0 node; v0 = 1, messages sent or not.
GUEST_FUNCTION(kind1023_activate, 0x08980FB0) {
    const u32 node = ctx.a0();
    const u32 r = gcall<entry::kind_a_base_true>(ctx, node);
    gcall<entry::kind1023_give_behaviour>(ctx, node);
    ctx.v0() = r;
}
GUEST_FUNCTION(kind1023_release, 0x08980FEC) { gcall<entry::node_release_children>(ctx, ctx.a0()); }
GUEST_FUNCTION(kind1023_update, 0x08981008) { gcall<entry::kind_a_update_common>(ctx, ctx.a0(), ctx.getf(12)); }

// a0 node: members that are taken, held by a companion rule, leaving or assigned elsewhere go.
GUEST_FUNCTION(kind1023_prune, 0x08981024) {
    kind_a_prune_members(ctx, ctx.a0(), [&](u32 m, u32) {
        return gcall<entry::id_in_high_range>(ctx, m) != 0 || gcall<entry::companion_hash_set_match>(ctx, m) != 0 ||
               (get(m, member_state::flags) & member_state::LEAVES_GROUP) != 0 || get(m, member_state::detached) != 0 ||
               get(m, member_state::assignment) != ID_NONE;
    });
}
GUEST_FUNCTION(kind1023_refresh, 0x089811A8) { gcall<entry::kind1023_give_behaviour>(ctx, ctx.a0()); }

// a0 node: 0x805B to every member whose tree has no kind-1008 node at any depth. A member
// without a receiver has nobody to ask and is passed over.
GUEST_FUNCTION(kind1023_give_behaviour, 0x089811C4) {
    const u32 node = ctx.a0();
    const u32 list = kind_a_list(node);
    if (get(node, logic_node::receiver) == 0 || list == 0) return;
    u32 n = get(list, member_list::count);
    if (n > member_list::MAX_MEMBERS) n = member_list::MAX_MEMBERS;
    for (u32 i = 0; i < n; ++i) {
        const u32 m = kind_a_resolve_member(ctx, node, i);
        if (m == 0) continue;
        const u32 receiver = get(m, member::receiver);
        if (receiver == 0) continue;
        if (gcall<entry::receiver_has_node_kind>(ctx, receiver, (u32)KIND_BEHAVIOUR, 1u, 0u) != 0) continue;
        const u32 msg = gcall<entry::netmsg_acquire>(ctx, MSG_TAKE_BEHAVIOUR, 0u, 0u, 0u);
        if (msg == 0) continue;
        gcall<entry::msg_receiver_post>(ctx, receiver, msg);
        gcall<entry::netmsg_release>(ctx, msg);
    }
}

GUEST_STATIC_INIT(kind1023_statics, 0x089812C0, 0x08981380, -) {
    if (construct) store_scaled_colours(entry::kind1023_colours, entry::kind1023_colour_scale);
}
