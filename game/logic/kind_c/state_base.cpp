// The state base: a node with a current state, a state posted for its next update, and a flag
// saying whether it has reported to its group. Its message handler turns the group's events into
// state changes at once; its stop gives every child back and withdraws the report.
#include "game/logic/core/entries.h"
#include "game/logic/kind_c/kind_c.h"
#include "game/netlayer/messages/net_message.h"

namespace {
using L = mid_base_handle_event_label;

// The group event in `message` applied to `node`; the handler's result.
u32 handle_event(CpuContext& ctx, u32 node, u32 message) {
    if (get(message, netmsg::kind) != group_event::KIND) return 0;
    // The body comes from the network: a message without a whole body is taken and ignored.
    const u32 body = get(message, netmsg::payload);
    if (body == 0 || get(message, netmsg::size) < group_event::size) return 1;
    const u32 e = get(body, group_event::event);
    if (e >= group_event::EVENT_COUNT) return 1;
    switch (const L at = GUEST_LABEL_AT(mid_base_handle_event, entry::group_event_table, e)) {
    case L::at_089AB9A0: kind_c_set_state(ctx, node, 3, 0u); break;
    case L::at_089AB9C4: kind_c_set_state(ctx, node, 8, body); break;
    case L::at_089AB9D8: kind_c_set_state(ctx, node, 4, body); break;
    case L::at_089AB9E8: kind_c_set_state(ctx, node, 7, body); break;
    case L::at_089AB9F8: kind_c_set_state(ctx, node, 9, body); break;
    case L::at_089ABA08: kind_c_set_state(ctx, node, 10, body); break;
    case L::at_089ABA18: kind_c_set_state(ctx, node, 11, 0u); break;
    case L::at_089ABA28: kind_c_set_state(ctx, node, 12, 0u); break;
    case L::at_089ABA38: kind_c_set_state(ctx, node, 13, 0u); break;
    case L::at_089AB960: break;  // events the base leaves alone
    case L::at_089AB944: label_fatal(ctx, at);  // the handler's own entry is no case
    }
    return 1;
}
}  // namespace

// a0 node, a1 brain, a2 kind.
GUEST_FUNCTION(kind_c_mid_base_ctor, 0x089AB908) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_base_ctor>(ctx, node, ctx.a1(), ctx.a2());
    set(node, logic_node::vtable, u32{entry::kind_c_state_base_vtable});
    set(node, state_base::reported, 0);
    set(node, state_base::state, 0);
    set(node, state_base::pending, 0);
}

// a0 node, a1 message; v0 = 0 for a message that is no group event, else 1.
GUEST_REGION(mid_base_handle_event, 0x089AB944, 0x089AB960, 0x089AB9A0, 0x089AB9C4, 0x089AB9D8, 0x089AB9E8, 0x089AB9F8, 0x089ABA08, 0x089ABA18, 0x089ABA28, 0x089ABA38) {
    switch (const L at = GUEST_LABEL(mid_base_handle_event)) {
    case L::at_089AB944: ctx.v0() = handle_event(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_089AB960: ctx.v0() = 1; break;  // the ignored events' exit: only the result is left
    // The state cases hold the node and the body in registers nothing describes.
    case L::at_089AB9A0:
    case L::at_089AB9C4:
    case L::at_089AB9D8:
    case L::at_089AB9E8:
    case L::at_089AB9F8:
    case L::at_089ABA08:
    case L::at_089ABA18:
    case L::at_089ABA28:
    case L::at_089ABA38: label_fatal(ctx, at);
    }
}

// a0 node. The children were stopped by the walk that stops this node; they only go back here.
GUEST_FUNCTION(mid_base_stop, 0x089ABA48) {
    const u32 node = ctx.a0();
    const u32 brain = kind_c_brain(node);
    LoopBound bound("state base children", logic_node::WALK_LIMIT);
    for (u32 c = get(node, logic_node::first_child); c != 0; c = get(node, logic_node::first_child)) {
        bound.step();
        gcall<entry::node_detach_child>(ctx, node, c);
        receiver_release_node(ctx, brain, c);
    }
    set(node, state_base::state, 0);
    if (get(node, state_base::reported) != 0) {
        gcall<entry::resolve_id56>(ctx, brain, group_report::WITHDRAWN);
        set(node, state_base::reported, 0);
    }
}

// a0 node: the posted state, if any, through set_state; the post is cleared after the switch.
GUEST_FUNCTION(mid_base_deliver_pending, 0x089ABAD0) {
    const u32 node = ctx.a0();
    const i32 pending = get(node, state_base::pending);
    if (pending == 0) return;
    kind_c_set_state(ctx, node, pending, 0u);
    set(node, state_base::pending, 0);
}
