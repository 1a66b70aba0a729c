// The order a node posts to the object it steers: a local message of kind 0x805a with an object
// id, two code bytes and a point, handed to the object's message receiver and released at once
// (the receiver keeps a copy when it queues). A missing target, receiver or message drops it.
#include "game/engine/engine.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/navigation/graph_query.h"
#include "game/logic/pool/node_pool.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"

namespace {
namespace state_order {
constexpr Field<u32, 0> object_id;
constexpr Field<u8, 4> first_code;
constexpr Field<u8, 5> second_code;
constexpr u32 position = 8;  // 3 x f32
constexpr u32 size = 20;
static_assert(fields_fit(size, object_id, first_code, second_code));
constexpr u16 KIND = 0x805A;
}  // namespace state_order

// The steered object's message receiver.
constexpr Field<u32, 200> object_receiver;

void send(CpuContext& ctx, u32 target, u32 position, u32 object_id, u8 first, u8 second) {
    if (target == 0) return;
    const u32 receiver = get(target, object_receiver);
    if (receiver == 0) return;
    const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)state_order::KIND, state_order::size, 0u, 0u);
    if (m == 0) return;
    const u32 p = get(m, netmsg::payload);
    set(p, state_order::object_id, object_id);
    set(p, state_order::first_code, first);
    set(p, state_order::second_code, second);
    vec3_put(p + state_order::position, vec3_at(position));
    gcall<entry::msg_receiver_post>(ctx, receiver, m);
    gcall<entry::netmsg_release>(ctx, m);
}
}  // namespace

// a0 sender node (not read), a1 target object, a2 position, a3 object id, t0 first code byte,
// t1 second code byte.
GUEST_FUNCTION_DIRECT(node_send_state_msg) {
    send(ctx, ctx.a1(), ctx.a2(), ctx.a3(), (u8)ctx.t0(), (u8)ctx.t1());
}

// a0 node; v0 = the agent it acts for.
GUEST_FUNCTION_DIRECT(node_agent_get) { ctx.v0() = get(ctx.a0(), logic_node::receiver); }

// The file's colours.
GUEST_STATIC_INIT(node_state_message_statics) {
    if (!construct) return;
    store_scaled_colours(entry::state_message_colours, entry::state_message_colour_scale);
}
