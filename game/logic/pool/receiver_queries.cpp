// Questions the node classes and the gameplay code ask a logic receiver about its node stack
// and its owner, and the messages about other objects they post to it. None of these changes
// the stack.
#include "game/logic/pool/logic_receiver.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/sides/entries.h"

namespace {
using logic_node::FLAG_DONE;
using logic_node::FLAG_ENDED;
using logic_node::FLAG_FAILED;

constexpr i32 KIND_FOLLOW = 1001, KIND_HOLD = 1005, KIND_GUARD = 1007, KIND_MOUNT = 1009, KIND_GUARD_B = 1010;
constexpr u16 MSG_LOOK_AT = 62;
constexpr u16 MSG_TARGET = 0x804F;
constexpr u16 MSG_STATION = 0x8057;
constexpr u32 LOOK_AT_SIZE = 8;
constexpr u32 ID_PAYLOAD_SIZE = 4;

// What the queries read of kind-specific nodes.
namespace follow_node {
constexpr u32 point = 56;  // three words
}
namespace guard_node {
constexpr Field<u8, 160> live;
}
// The owner's side bit.
constexpr Field<u32, 252> owner_state;
constexpr u32 OWNER_SIDE_BIT = 1u << 15;

u32 top_of(u32 r) { return get(r, msg_receiver::stack_top); }

bool kind_here(CpuContext& ctx, u32 node, i32 kind, u32 subtree) {
    return get(node, logic_node::kind) == kind || gcall<entry::node_find_child>(ctx, node, node, kind, subtree) != 0;
}

bool has_node_kind(CpuContext& ctx, u32 r, i32 kind, u32 subtree, bool whole_stack) {
    const u32 top = top_of(r);
    if (top == 0) return false;
    if (kind_here(ctx, top, kind, subtree)) return true;
    if (!whole_stack) return false;
    LoopBound bound("receiver node stack", logic_node::WALK_LIMIT);
    for (u32 n = get(top, logic_node::stack_next); n != 0; n = get(n, logic_node::stack_next)) {
        bound.step();
        if (kind_here(ctx, n, kind, subtree)) return true;
    }
    return false;
}

// The first direct child of the top node that `pick` accepts, or 0.
template <typename Pick>
u32 top_child(u32 r, Pick&& pick) {
    const u32 top = top_of(r);
    if (top == 0) return 0;
    LoopBound bound("node children", logic_node::WALK_LIMIT);
    for (u32 c = get(top, logic_node::first_child); c != 0; c = get(c, logic_node::next_sibling)) {
        bound.step();
        if (pick(c)) return c;
    }
    return 0;
}
u32 first_child_of_kind(u32 r, i32 kind) {
    return top_child(r, [&](u32 c) { return get(c, logic_node::kind) == kind; });
}

// Posts a message of `kind` whose payload word at `at` is `word`, when the pool has one.
void post_word(CpuContext& ctx, u32 r, u16 kind, u32 size, u32 at, u32 word) {
    const u32 msg = gcall<entry::netmsg_acquire>(ctx, kind, size, 0u, 0u);
    if (msg == 0) return;
    if (const u32 p = get(msg, netmsg::payload)) wr32(p + at, word);
    gcall<entry::msg_receiver_post>(ctx, r, msg);
    gcall<entry::netmsg_release>(ctx, msg);
}

bool live_in(u32 table, u32 id) { return id_table_find(table, id, true, Flavour::game) != 0; }
}  // namespace

// a0 receiver, a1 kind, a2 byte: search below the direct children, a3 byte: look further down
// the stack too; v0 = 1 when a node of that kind is found.
GUEST_FUNCTION(receiver_has_node_kind, 0x089B2BA8) {
    ctx.v0() = has_node_kind(ctx, ctx.a0(), (i32)ctx.a1(), ctx.a2() & 0xFFu, (ctx.a3() & 0xFFu) != 0) ? 1u : 0u;
}

// a0 receiver; v0 = 1 when its stack holds a node.
GUEST_FUNCTION(receiver_has_stack, 0x089B2C74) { ctx.v0() = top_of(ctx.a0()) != 0 ? 1u : 0u; }

// a0 receiver; v0 = its owner object.
GUEST_FUNCTION(node_owner_get, 0x089B34B8) { ctx.v0() = get(ctx.a0(), logic_receiver::owner); }

// a0 any record; v0 = its word +4.
GUEST_FUNCTION(node_word4_get, 0x089BEF64) { ctx.v0() = rd32(ctx.a0() + 4); }

// a0 receiver, a1 index; v0 = the id at that index of the owner's member list, 999 without one.
GUEST_FUNCTION(receiver_owner_list_id, 0x089B31F0) {
    const u32 owner = get(ctx.a0(), logic_receiver::owner);
    ctx.v0() = owner == 0 ? OBJECT_ID_NONE : gcall<entry::list_id_at>(ctx, owner, ctx.a1());
}

// a0 receiver; v0 = 1 when the owner's side bit equals this frame's parity byte (0 or 1).
GUEST_FUNCTION(receiver_owner_side_matches, 0x089B34C0) {
    const u32 owner = get(ctx.a0(), logic_receiver::owner);
    if (owner == 0) {
        ctx.v0() = 0;
        return;
    }
    const bool bit = (get(owner, owner_state) & OWNER_SIDE_BIT) != 0;
    const u8 parity = entry::g_sense_frame_parity.get();
    ctx.v0() = (bit && parity == 1) || (!bit && parity == 0) ? 1u : 0u;
}

// a0 receiver; v0 = 1 when a direct child of the top node is of kind 1005.
GUEST_FUNCTION(node_parent_has_kind_1005, 0x089B361C) { ctx.v0() = first_child_of_kind(ctx.a0(), KIND_HOLD) != 0 ? 1u : 0u; }

// a0 receiver, a1 out (three words); v0 = 1 when the top's first kind-1001 child has not ended
// (its point copied out).
GUEST_FUNCTION(receiver_child_1001_point, 0x089B365C) {
    const u32 c = first_child_of_kind(ctx.a0(), KIND_FOLLOW), out = ctx.a1();
    if (c == 0 || node_has(c, FLAG_ENDED)) {
        ctx.v0() = 0;
        return;
    }
    for (u32 i = 0; i < 3; ++i) wr32(out + 4 * i, rd32(c + follow_node::point + 4 * i));
    ctx.v0() = 1;
}

// a0 receiver; v0 = 1 when a direct child of the top of kind 1007 or 1010 has not ended and
// its flag byte is set.
GUEST_FUNCTION(receiver_has_live_1007_1010, 0x089B36E8) {
    ctx.v0() = top_child(ctx.a0(), [](u32 c) {
                   const i32 k = get(c, logic_node::kind);
                   return (k == KIND_GUARD || k == KIND_GUARD_B) && !node_has(c, FLAG_ENDED) && get(c, guard_node::live) != 0;
               }) != 0
                   ? 1u
                   : 0u;
}

// a0 receiver; v0 = 1 when the top's first kind-1009 child has neither finished nor failed.
GUEST_FUNCTION(receiver_child_1009_ok, 0x089B376C) {
    const u32 c = first_child_of_kind(ctx.a0(), KIND_MOUNT);
    ctx.v0() = c != 0 && !node_has(c, FLAG_DONE) && !node_has(c, FLAG_FAILED) ? 1u : 0u;
}

// a0 receiver, a1 object id: message 62 about a live game object, unless the receiver already
// runs a kind-5 node.
GUEST_FUNCTION(node_post_msg_62, 0x089B2AB0) {
    const u32 r = ctx.a0(), id = ctx.a1();
    if (gcall<entry::node_has_kind_5>(ctx, r) != 0) return;
    if (id == OBJECT_ID_NONE || !live_in(entry::object_table_a, id)) return;
    post_word(ctx, r, MSG_LOOK_AT, LOOK_AT_SIZE, 4, id);
}

// a0 receiver, a1 object: message 0x804F with the object's id.
GUEST_FUNCTION(receiver_post_msg_804f, 0x089B2CE8) {
    post_word(ctx, ctx.a0(), MSG_TARGET, ID_PAYLOAD_SIZE, 0, get(ctx.a1(), oroot::id));

}

// a0 receiver, a1 object id: message 0x8057 about a live station object.
GUEST_FUNCTION(receiver_post_msg_8057, 0x089B3530) {
    const u32 r = ctx.a0(), id = ctx.a1();
    if (id == OBJECT_ID_NONE || !live_in(entry::station_table, id)) return;
    post_word(ctx, r, MSG_STATION, ID_PAYLOAD_SIZE, 0, id);
}
