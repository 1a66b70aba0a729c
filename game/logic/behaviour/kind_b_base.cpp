// The behaviour-node base: a node that counts the seconds it runs, reports to the receiver that
// controls it and sends move orders, either to its owner's receiver or as a kind-1001 child of
// its own. Its trivial table methods sit between the real ones in the image.
#include "game/engine/engine.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/pool/node_pool.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"

void kind_b_release_children(CpuContext& ctx, u32 node) {
    const u32 controller = get(node, kind_b::controller);
    LoopBound bound("behaviour node children", logic_node::WALK_LIMIT);
    for (u32 c = get(node, logic_node::first_child); c != 0; c = get(node, logic_node::first_child)) {
        bound.step();
        gcall<entry::node_detach_child>(ctx, node, c);
        receiver_release_node(ctx, controller, c);
    }
}

void kind_b_teardown(CpuContext& ctx, u32 node) {
    const u32 controller = get(node, kind_b::controller);
    kind_b_release_children(ctx, node);
    if ((get(controller, msg_receiver::flags) & kind_b::CONTROLLER_RESET_OWNER) == 0) return;
    if (const u32 owner = get(controller, logic_receiver::owner))
        gcall_virtual(ctx, owner, kind_b::OWNER_RESET, u32{entry::vec3_zero});
}

u32 move_order_new(CpuContext& ctx, u32 point, u8 hold, u8 fast, u32 object_id, float start_delay, float radius) {
    const u32 msg = gcall<entry::netmsg_acquire>(ctx, move_order::KIND, move_order::size, 0u, 0u);
    if (msg == 0) return 0;
    if (const u32 body = get(msg, netmsg::payload)) {
        vec3_copy(body + move_order::point, point);
        set(body, move_order::hold, hold);
        set(body, move_order::fast, fast);
        set(body, move_order::object_id, object_id);
        set(body, move_order::start_delay, start_delay);
        set(body, move_order::radius, radius);
    }
    return msg;
}

// a0 node, a1 controller, a2 kind.
GUEST_FUNCTION(kind_b_base_ctor, 0x08984074) {
    const u32 node = ctx.a0();
    gcall<entry::kind_c_base_ctor>(ctx, node, ctx.a1(), ctx.a2());
    set(node, logic_node::vtable, u32{entry::kind_b_base_vtable});
    set(node, kind_b::elapsed, 0.0f);
}

GUEST_FUNCTION(kind_b_base_true, 0x089840A8) { ctx.v0() = 1; }
GUEST_COPIES(kind_b_base_false, 0x08984194, 0x089883B4) { ctx.v0() = 0; }
GUEST_COPIES(kind_b_base_empty, 0x089840B0, 0x08984110, 0x0898419C, 0x089841A4, 0x089883D0) {}

// a0 node, f12 seconds: counted unless the node holds or has no controller.
GUEST_FUNCTION(kind_b_base_tick, 0x089840B8) {
    const u32 node = ctx.a0();
    if (node_has(node, kind_b::FLAG_HOLD) || get(node, kind_b::controller) == 0) return;
    set(node, kind_b::elapsed, get(node, kind_b::elapsed) + ctx.getf(12));
}

// a0 node, a1 value: a 4-byte report addressed to the controller's serial, when the pool has a
// message.
GUEST_FUNCTION(kind_b_base_report, 0x08984118) {
    const u32 node = ctx.a0(), value = ctx.a1();
    const u32 msg = gcall<entry::netmsg_acquire>(ctx, kind_b::MSG_REPORT, kind_b::REPORT_SIZE, 0u, 0u);
    if (msg == 0) return;
    if (const u32 body = get(msg, netmsg::payload)) wr32(body, value);
    set(msg, netmsg::route, netmsg::ROUTE_OBJECTS);
    // The controller's word +4 is the serial the report is addressed to.
    set(msg, netmsg::id, get(get(node, kind_b::controller), msg_receiver::owner_id));
    gcall<entry::netmsg_dispatch>(ctx, msg, 1u, 1u);  // released there, stamped with the clock
}

// a0 node; v0 = its controller.
GUEST_FUNCTION(kind_b_base_controller_get, 0x0898418C) { ctx.v0() = get(ctx.a0(), kind_b::controller); }

// a0 node, a1 position (three floats), a2 and a3 the mode bytes, t0 object id, t1 byte: as a
// child of this node; f12 and f13 the two parameters. v0 = 1 when the order went out (a posted
// order counts even if the receiver drops it), 0 without an owner, a message or a child.
GUEST_FUNCTION(kind_b_base_send_order, 0x089841AC) {
    const u32 node = ctx.a0(), position = ctx.a1(), object_id = ctx.r[R_T0];
    const u8 mode1 = (u8)ctx.a2(), mode2 = (u8)ctx.a3();
    const bool as_child = (ctx.r[R_T1] & 0xFFu) != 0;
    const float p1 = ctx.getf(12), p2 = ctx.getf(13);
    const u32 owner = get(get(node, kind_b::controller), logic_receiver::owner);
    if (owner == 0) {
        ctx.v0() = 0;
        return;
    }
    const u32 msg = move_order_new(ctx, position, mode1, mode2, object_id, p1, p2);
    if (msg == 0) {
        ctx.v0() = 0;
        return;
    }
    u32 result = 1;
    if (as_child) {
        result = gcall<entry::node_spawn_child>(ctx, node, move_order::MOVE_NODE_KIND, msg, 1u) != 0 ? 1u : 0u;
    } else {
        gcall<entry::msg_receiver_post>(ctx, get(owner, member::receiver), msg);
    }
    gcall<entry::netmsg_release>(ctx, msg);
    ctx.v0() = result;
}

// The source file's colour constants.
GUEST_STATIC_INIT(kind_b_base_statics) {
    if (construct) store_scaled_colours(entry::kind_b_colours, entry::kind_b_colour_scale);
}
