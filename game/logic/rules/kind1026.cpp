// Strategy kind 1026: hands the group's goal to its leader with message 0x805C and keeps in the
// group only the members that run a live kind-1009 node; no mode chain.
#include "game/engine/engine.h"
#include "game/logic/pool/entries.h"
#include "game/logic/rules/kind_a.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"

namespace {
constexpr i32 KIND = 1026;
constexpr u16 MSG_GOAL = 0x805C;
constexpr u32 GOAL_PAYLOAD = 4;

// Whether the member runs a kind-1009 node that has neither finished nor failed.
bool has_active_1009(CpuContext& ctx, u32 m) {
    const u32 receiver = get(m, member::receiver);
    return receiver != 0 && gcall<entry::receiver_child_1009_ok>(ctx, receiver) != 0;
}
}  // namespace

// a0 node, a1 owner; v0 = the node.
GUEST_FUNCTION(kind1026_ctor, 0x089813A0) {
    const u32 node = ctx.a0();
    gcall<entry::kind_a_base_ctor>(ctx, node, ctx.a1(), KIND);
    set(node, logic_node::vtable, u32{entry::kind1026_vtable});
    ctx.v0() = node;
}

// a0 node; v0 = 1, or 0 without a group or a leader that resolves. The leader's receiver gets
// the goal id (999 too); a leader without a receiver gets nothing, and a node without an owner
// counts as having no group.
GUEST_FUNCTION(kind1026_activate, 0x089813D4) {
    const u32 node = ctx.a0();
    const u32 r = gcall<entry::kind_a_base_true>(ctx, node);
    const u32 list = kind_a_list(node);
    const u32 leader = list != 0 ? kind_a_resolve_member(ctx, node, 0) : 0u;
    if (leader == 0) {
        ctx.v0() = 0;
        return;
    }
    // Without a message from the pool the node has started all the same; its prune then lets the
    // group go when nobody takes the goal over.
    if (const u32 msg = gcall<entry::netmsg_acquire>(ctx, MSG_GOAL, GOAL_PAYLOAD, 0u, 0u)) {
        const u32 payload = get(msg, netmsg::payload);
        const u32 receiver = get(leader, member::receiver);
        if (payload != 0) {
            wr32(payload, get(list, member_list::goal_id));
            if (receiver != 0) gcall<entry::msg_receiver_post>(ctx, receiver, msg);
        }
        gcall<entry::netmsg_release>(ctx, msg);
    }
    ctx.v0() = r;
}
GUEST_FUNCTION(kind1026_release, 0x08981510) { gcall<entry::node_release_children>(ctx, ctx.a0()); }
GUEST_FUNCTION(kind1026_update, 0x0898152C) { gcall<entry::kind_a_update_common>(ctx, ctx.a0(), ctx.getf(12)); }

// a0 node: members without a live kind-1009 node leave.
GUEST_FUNCTION(kind1026_prune, 0x08981548) {
    kind_a_prune_members(ctx, ctx.a0(), [&](u32 m, u32) { return !has_active_1009(ctx, m); });
}
GUEST_FUNCTION(kind1026_empty, 0x08981614) {}

GUEST_STATIC_INIT(kind1026_statics, 0x0898161C, 0x089816DC, -) {
    if (construct) store_scaled_colours(entry::kind1026_colours, entry::kind1026_colour_scale);
}
