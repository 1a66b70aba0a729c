// The switch path node (type 63): an oriented node with an on/off bit that message 72 sets and
// clears. Construction into its registry, the destructors, the loader's factory, the message,
// the record, the kind test and the file's statics.
#include "game/objects/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/net_message.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/paths/paths.h"

namespace {
constexpr u32 SAVE_VERSION = 0;
constexpr u16 MSG_SWITCH = 72;
constexpr u32 CLEAR_BIT = 1u << 1, SET_BIT = 1u << 0;

namespace switch_message {
constexpr Field<u32, 0> word;
constexpr u32 size = 4;
}  // namespace switch_message

u32 table() { return entry::switch_node_table; }

void destroy(CpuContext& ctx, u32 node) {
    set(node, oroot::vtable, entry::switch_path_node_vtable);
    gcall<entry::switch_node_table_remove>(ctx, table(), node);
    set(node, oroot::vtable, entry::oriented_path_node_vtable);
    path_node_teardown(ctx, node);
}

// The payload comes from the network: its word is read only when the message holds it. The
// clear bit wins over the set bit.
u32 handle_message(CpuContext& ctx, u32 node, u32 m) {
    if (m == 0) return 0;
    if (get(m, netmsg::kind) != MSG_SWITCH) return gcall<entry::object_handle_base_message>(ctx, node, m);
    const u32 p = get(m, netmsg::payload);
    if (p == 0 || get(m, netmsg::size) < switch_message::size) return 1;
    const u32 w = get(p, switch_message::word), state = get(node, swnode::state);
    if (w & CLEAR_BIT) set(node, swnode::state, state & ~swnode::ON);
    else if (w & SET_BIT) set(node, swnode::state, state | swnode::ON);
    return 1;
}
}  // namespace

// a0 node, a1 id.
GUEST_FUNCTION(switch_path_node_ctor, 0x0886F908) {
    const u32 node = ctx.a0();
    oriented_path_node_construct(ctx, node, ctx.a1());
    set(node, oroot::vtable, entry::switch_path_node_vtable);
    set(node, pnode::type, swnode::TYPE_ID);
    set(node, swnode::state, 0u);
    gcall<entry::switch_node_table_insert>(ctx, table(), node);
}

// a0 node.
GUEST_FUNCTION(switch_path_node_dtor, 0x0886F954) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION(switch_path_node_delete, 0x0886F9A4) {
    const u32 node = ctx.a0();
    destroy(ctx, node);
    gcall<entry::cxx_operator_delete>(ctx, node);
}

// a0 node, a1 message or 0: v0 = 0 without a message, 1 for kind 72, else the base's answer.
GUEST_REGION(switch_path_node_handle_message, 0x0886F9FC, 0x0886FA28, 0x0886FA58) {
    using L = switch_path_node_handle_message_label;
    switch (const L at = GUEST_LABEL(switch_path_node_handle_message)) {
    case L::at_0886F9FC:
        ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1());
        break;
    // Inside the kind test: which registers hold the node and the payload word is not known.
    case L::at_0886FA28:
    case L::at_0886FA58:
        label_fatal(ctx, at);
    }
}

// a0 id, a1 the loader's argument, handed to the new node's record reader.
GUEST_REGION(switch_path_node_create, 0x0886FA78, 0x0886FABC) {
    using L = switch_path_node_create_label;
    switch (const L at = GUEST_LABEL(switch_path_node_create)) {
    case L::at_0886FA78: {
        const u32 id = ctx.a0(), arg = ctx.a1();
        const u32 node = gcall<entry::cxx_operator_new>(ctx, swnode::size);
        gcall<entry::switch_path_node_ctor>(ctx, node, id);
        gcall_virtual(ctx, node, path_slot::read_stream, arg);
        break;
    }
    case L::at_0886FABC:  // after the allocation: which register holds the node is not known
        label_fatal(ctx, at);
    }
}

// a0 node, a1 stream: a version of 0 or below carries the oriented node's record and the state;
// a positive one nothing more.
GUEST_REGION(switch_path_node_load, 0x0886FAE8, 0x0886FB20) {
    using L = switch_path_node_load_label;
    switch (const L at = GUEST_LABEL(switch_path_node_load)) {
    case L::at_0886FAE8: {
        const u32 node = ctx.a0(), s = ctx.a1();
        if ((i32)stream_word(ctx, s) > 0) break;
        gcall<entry::oriented_path_node_load>(ctx, node, s);
        gcall<entry::stream_read_u32>(ctx, s, swnode::state.at(node));
        break;
    }
    case L::at_0886FB20:  // past the version: where the node and the stream are kept is not known
        label_fatal(ctx, at);
    }
}

// a0 node, a1 stream.
GUEST_FUNCTION(switch_path_node_save, 0x0886FB4C) {
    const u32 node = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, SAVE_VERSION);
    gcall<entry::oriented_path_node_save>(ctx, node, s);
    gcall<entry::stream_write_u32>(ctx, s, get(node, swnode::state));
}

// a0 node, a1 type (low 16 bits).
GUEST_FUNCTION(switch_path_node_is_kind, 0x0886FB9C) {
    const u32 t = ctx.a1() & 0xFFFFu;
    ctx.v0() = t == swnode::TYPE_ID || t == opnode::TYPE_ID || t == pnode::TYPE_ID ? 1u : 0u;
}

// The colour copies and the switch table.
GUEST_STATIC_INIT(switch_path_node_file_statics, 0x0886FBD4, 0x0886FD8C, 0x0886FDAC, 0x0886FD18, 0x0886FD50) {
    if (construct) store_scaled_colours(entry::switch_path_node_colours, entry::switch_path_node_colour_scale);
    path_file_statics<entry::switch_node_table_init>(ctx, construct, table());
}
