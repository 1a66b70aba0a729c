// The parameter message (type 0x18): a saved object holding four settings from its level record,
// which its send operation hands to everyone (route 8) as one 8-byte message.
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace pmsg {
constexpr Field<u32, 60> byte_value;
constexpr Field<float, 64> float_value;
constexpr Field<u32, 68> switch_word;
constexpr Field<float, 72> scaled;
constexpr u32 size = 76;
static_assert(fields_fit(size, byte_value, float_value, switch_word, scaled));
constexpr u16 TYPE_ID = 0x18;
constexpr u32 VERSION = 2, SWITCH_FROM = 1, SCALED_FROM = 2;
constexpr u32 OWN_BYTES = 20;
constexpr u32 KIND = 0x80, PAYLOAD = 8;
}  // namespace pmsg

void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::param_message_vtable);
    gcall<entry::saved_object_dtor>(ctx, obj);
}
// The scaled value as one byte: scaled and rounded away from zero by the image's two constants,
// truncated with the guest's saturation, then held to 0..255 (below 1 is 0).
u8 scaled_byte(float v) {
    const float product = v * entry::param_message_scale.get();
    const float offset = entry::param_message_round.get();
    const i32 n = f32_to_i32(product > 0.0f ? product + offset : product - offset);
    if (n < 1) return 0;
    if (n > 255) return 255;
    return (u8)n;
}
}  // namespace

// The class's table. Its record is read only by its constructor: the raw reader is the saved
// object's, which takes the saved object's part back and not the fields the raw writer adds.
GUEST_TABLE_SLOT(param_message_vtable, 0x00, param_message_dtor)
GUEST_TABLE_SLOT(param_message_vtable, 0x04, param_message_dtor_delete)
GUEST_TABLE_SLOT_UNKNOWN(param_message_vtable, 0x08)
GUEST_TABLE_SLOT(param_message_vtable, 0x0C, saved_object_handle_message)
GUEST_TABLE_SLOT_UNKNOWN(param_message_vtable, 0x10)
GUEST_TABLE_SLOT_UNKNOWN(param_message_vtable, 0x14)
GUEST_TABLE_SLOT_UNKNOWN(param_message_vtable, 0x18)
GUEST_TABLE_SLOT_UNKNOWN(param_message_vtable, 0x1C)
GUEST_TABLE_SLOT_UNKNOWN(param_message_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(param_message_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(param_message_vtable, 0x28)
GUEST_TABLE_SLOT(param_message_vtable, 0x2C, saved_object_load)
GUEST_TABLE_SLOT(param_message_vtable, 0x30, saved_object_save)
GUEST_TABLE_SLOT_UNKNOWN(param_message_vtable, 0x34)
GUEST_TABLE_SLOT_UNKNOWN(param_message_vtable, 0x38)
GUEST_TABLE_SLOT_UNKNOWN(param_message_vtable, 0x3C)
GUEST_TABLE_SLOT_UNKNOWN(param_message_vtable, 0x40)
GUEST_TABLE_SLOT_UNKNOWN(param_message_vtable, 0x44)
GUEST_TABLE_SLOT_UNKNOWN(param_message_vtable, 0x48)
GUEST_TABLE_SLOT_UNKNOWN(param_message_vtable, 0x4C)
GUEST_TABLE_SLOT(param_message_vtable, 0x50, param_message_saved_size)
GUEST_TABLE_SLOT(param_message_vtable, 0x54, param_message_serialise)
GUEST_TABLE_SLOT(param_message_vtable, 0x58, saved_object_read_raw)
GUEST_TABLE_SLOTS_UNKNOWN(param_message_vtable, 0x5C, 0x88)  // on to the saved object's hooks, +0x74 to +0x84

// a0 object, a1 object id, a2 cursor address: the saved object's record, then version, byte
// value and float value; the switch from version 1 on (else 1), the scaled value from version 2
// on (else the image's default).
GUEST_FUNCTION_ENTRY_UNKNOWN(param_message_create) {
    const u32 obj = ctx.a0(), cursor = ctx.a2();
    gcall<entry::saved_object_ctor_record>(ctx, obj, ctx.a1(), cursor);
    set(obj, oroot::vtable, entry::param_message_vtable);
    set(obj, oroot::flags, (get(obj, oroot::flags) & ~oroot::TYPE_MASK) | pmsg::TYPE_ID);
    const u32 version = cursor_take32(cursor);
    set(obj, pmsg::byte_value, cursor_take32(cursor));
    wr32(pmsg::float_value.at(obj), cursor_take32(cursor));
    set(obj, pmsg::switch_word, version >= pmsg::SWITCH_FROM ? cursor_take32(cursor) : 1u);
    if (version >= pmsg::SCALED_FROM) wr32(pmsg::scaled.at(obj), cursor_take32(cursor));
    else set(obj, pmsg::scaled, entry::param_message_scaled_default.get());
    ctx.v0() = obj;
}

// a0 object: float value, low byte of the byte value, switch bit, scaled byte. Nothing is sent
// when the pool has no message free.
GUEST_ENTRY_RULE(param_message_send, calls netmsg_acquire netmsg_dispatch)
GUEST_FUNCTION_ENTRY_UNKNOWN(param_message_send) {
    const u32 obj = ctx.a0();
    const u32 m = gcall<entry::netmsg_acquire>(ctx, pmsg::KIND, pmsg::PAYLOAD, 0u, 0u);
    if (m == 0) return;
    if (const u32 p = get(m, netmsg::payload)) {
        wrf(p, get(obj, pmsg::float_value));
        wr8(p + 4, (u8)get(obj, pmsg::byte_value));
        wr8(p + 5, (u8)(get(obj, pmsg::switch_word) & 1u));
        wr8(p + 6, scaled_byte(get(obj, pmsg::scaled)));
    }
    set(m, netmsg::route, netmsg::ROUTE_ALL);
    set(m, netmsg::id, get(obj, oroot::id));
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(param_message_saved_size) {
    ctx.v0() = gcall<entry::saved_object_saved_size>(ctx, ctx.a0()) + pmsg::OWN_BYTES;
}
// a0 object, a1 cursor address: the saved object's record, then the record in version 2.
GUEST_FUNCTION_ENTRY_UNKNOWN(param_message_serialise) {
    const u32 obj = ctx.a0(), cursor = ctx.a1();
    gcall<entry::saved_object_write_raw>(ctx, obj, cursor);
    cursor_put32(cursor, pmsg::VERSION);
    cursor_put32(cursor, get(obj, pmsg::byte_value));
    cursor_put32(cursor, rd32(pmsg::float_value.at(obj)));
    cursor_put32(cursor, get(obj, pmsg::switch_word));
    cursor_put32(cursor, rd32(pmsg::scaled.at(obj)));
}

GUEST_FUNCTION_ENTRY_UNKNOWN(param_message_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(param_message_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}
