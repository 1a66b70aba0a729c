// The value signal object (type 43): a level object holding a target word, a selector and a
// level, which it passes on in one network message (kind 139); message 26 changes the selector
// and the level. Construction, the record, the message handler, the send, the refresh and the
// file's statics.
#include "game/engine/engine.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/gameobjects/model/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace vsig {
constexpr Field<u32, 60> target;  // sent first; 0 = nothing to send
constexpr Field<u32, 64> selector;
constexpr Field<float, 68> level;
constexpr u32 size = 72;
constexpr u32 TYPE_ID = 43;
static_assert(fields_fit(size, target, selector, level));
}  // namespace vsig

// Message 26 (from the network): flags, then the new selector and the new level.
namespace set_message {
constexpr Field<u32, 0> flags;
constexpr Field<u32, 4> selector;
constexpr Field<float, 8> level;
constexpr u32 size = 12;
constexpr u32 NEW_SELECTOR = 1u << 0, NEW_LEVEL = 1u << 1;
}  // namespace set_message

// Message 139 (sent): the target, the scaled level and the selector's low byte.
namespace signal_message {
constexpr Field<u32, 0> target;
constexpr Field<u16, 4> level;
constexpr Field<u8, 6> selector;
constexpr u32 size = 8;
}  // namespace signal_message

constexpr u16 MSG_SET = 26;
constexpr u16 MSG_SIGNAL = 139;
constexpr u32 SIGNAL_ROUTE = 8;
constexpr u32 RECORD_HAS_BASE = 1;
constexpr u32 OWN_RECORD_BYTES = 16;  // the flag word and the three fields
constexpr VOff VT_CHANGED = 0x70_vb;

u32 cursor_take(u32 cursor) {
    const u32 at = rd32(cursor);
    wr32(cursor, at + 4);
    return rd32(at);
}
void cursor_put(u32 cursor, u32 v) {
    const u32 at = rd32(cursor);
    wr32(at, v);
    wr32(cursor, at + 4);
}

// The payload is outside input: a kind-26 message too short for its three words changes nothing.
u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    if (m == 0) return 0;
    if (get(m, netmsg::kind) != MSG_SET) return gcall<entry::object_handle_base_message>(ctx, obj, m);
    const u32 p = get(m, netmsg::payload);
    if (p == 0 || get(m, netmsg::size) < set_message::size) return 1;
    const u32 flags = get(p, set_message::flags);
    if (flags & set_message::NEW_SELECTOR) set(obj, vsig::selector, get(p, set_message::selector));
    if (flags & set_message::NEW_LEVEL) set(obj, vsig::level, get(p, set_message::level));
    gcall_virtual(ctx, obj, VT_CHANGED);
    return 1;
}

// The level as a whole number of scale units, halves away from zero.
i32 scaled_level(float level) {
    const float p = level * entry::value_signal_level_scale.get();
    const float half = entry::value_signal_round_offset.get();
    return f32_to_i32(p > 0.0f ? p + half : p - half);
}

void send(CpuContext& ctx, u32 obj) {
    const u32 target = get(obj, vsig::target);
    if (target == 0) return;
    const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)MSG_SIGNAL, signal_message::size, 0u, 0u);
    // An empty pool gives no message; a message without room for the payload is not sent.
    if (m == 0) return;
    const u32 p = get(m, netmsg::payload);
    if (p == 0) return;
    set(p, signal_message::target, target);
    set(p, signal_message::level, (u16)scaled_level(get(obj, vsig::level)));
    set(p, signal_message::selector, (u8)get(obj, vsig::selector));
    set(m, netmsg::route, SIGNAL_ROUTE);
    set(m, netmsg::id, get(obj, oroot::id));
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}
}  // namespace

// a0 object, a1 id (999 = a new one).
GUEST_FUNCTION(value_signal_ctor, 0x08868694) {
    const u32 obj = ctx.a0();
    gcall<entry::object_base_ctor>(ctx, obj, ctx.a1());
    set(obj, oroot::vtable, u32{entry::value_signal_vtable});
    set(obj, oroot::flags, (get(obj, oroot::flags) & ~oroot::TYPE_MASK) | vsig::TYPE_ID);
    set(obj, vsig::level, entry::value_signal_default_level.get());
    set(obj, vsig::target, 0u);
    set(obj, vsig::selector, 0u);
    gcall<entry::objmgr_schedule_restore>(ctx, obj, 0u);
}

// a0 object, a1 address of the record cursor: a flag word (above 0: the base record follows),
// then the target, the selector and the level.
GUEST_FUNCTION(value_signal_load, 0x088686EC) {
    const u32 obj = ctx.a0(), cursor = ctx.a1();
    if ((i32)cursor_take(cursor) > 0) gcall<entry::object_base_read_at>(ctx, obj, cursor);
    set(obj, vsig::target, cursor_take(cursor));
    set(obj, vsig::selector, cursor_take(cursor));
    wr32(vsig::level.at(obj), cursor_take(cursor));
}

// a0 object, a1 address of the record cursor.
GUEST_FUNCTION(value_signal_save, 0x088687E8) {
    const u32 obj = ctx.a0(), cursor = ctx.a1();
    cursor_put(cursor, RECORD_HAS_BASE);
    gcall<entry::object_base_write_at>(ctx, obj, cursor);
    cursor_put(cursor, get(obj, vsig::target));
    cursor_put(cursor, get(obj, vsig::selector));
    cursor_put(cursor, rd32(vsig::level.at(obj)));
}

// a0 object. v0 = the bytes value_signal_save writes.
GUEST_FUNCTION(value_signal_record_size, 0x08868900) {
    ctx.v0() = gcall<entry::object_base_saved_size>(ctx, ctx.a0()) + OWN_RECORD_BYTES;
}

// a0 object, a1 message or 0. v0 = 1 handled, 0 not.
GUEST_REGION(value_signal_handle_message, 0x08868920, 0x0886894C) {
    switch (const value_signal_handle_message_label at = GUEST_LABEL(value_signal_handle_message)) {
    case value_signal_handle_message_label::at_08868920:
        break;
    case value_signal_handle_message_label::at_0886894C:  // past the null test: its registers are not described
        label_fatal(ctx, at);
    }
    const u32 obj = ctx.a0(), m = ctx.a1();
    ctx.v0() = handle_message(ctx, obj, m);
}

// a0 object: sends message 139 when there is a target.
GUEST_REGION(value_signal_send, 0x088689A0, 0x088689CC, 0x08868A1C) {
    switch (const value_signal_send_label at = GUEST_LABEL(value_signal_send)) {
    case value_signal_send_label::at_088689A0:
        break;
    case value_signal_send_label::at_088689CC:
    case value_signal_send_label::at_08868A1C:  // inside the routine: the registers' roles are not described
        label_fatal(ctx, at);
    }
    send(ctx, ctx.a0());
}

// a0 object: brings its state bit up to date, then tells it that it changed.
GUEST_FUNCTION(value_signal_refresh, 0x08868A68) {
    const u32 obj = ctx.a0();
    gcall<entry::object_state_bit_refresh>(ctx, obj);
    gcall_virtual(ctx, obj, VT_CHANGED);
}

// The file's statics: its colour copies.
GUEST_STATIC_INIT(value_signal_file_statics, 0x08868A9C, 0x08868B5C, -) {
    if (construct) store_scaled_colours(entry::value_signal_colours, entry::value_signal_colour_scale);
}
