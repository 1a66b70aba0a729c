// The event relay object (type 76): a small placed game object that passes events of kinds 3 and
// 4 on to the network layer as a message of kind 156, together with one word loaded from its
// level record.
#include "game/engine/streams.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/sound/objects/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace relay {
constexpr Field<u32, 60> target;  // sent with every relayed event
constexpr u32 size = 64;
static_assert(fields_fit(size, target));
constexpr u32 TYPE_ID = 76;
}  // namespace relay

// The message it sends: kind 156 to route 8, from the object's id. Its reader is the ambience
// zone handler, which takes the words as (clear mask, value, zone id): the target word names
// the zone, an event of kind 3 switches its enabled bit on and one of kind 4 off. (Word +0 was
// the relayed event record's address, which the reader would use as the mask of the zone flags
// to clear: arbitrary bits of the zone, its region bits among them.)
namespace relay_payload {
constexpr Field<u32, 0> mask;    // the zone flags the message sets to `was_on`
constexpr Field<u32, 4> was_on;  // 1 for an event of kind 3, 0 for kind 4
constexpr Field<u32, 8> target;
constexpr u32 size = 12;
static_assert(fields_fit(size, mask, was_on, target));
constexpr u32 ZONE_ENABLED = 0x1;  // the zone flag the ambience decks play a zone by
}  // namespace relay_payload

constexpr u16 MSG_RELAY = 156;
constexpr u32 ROUTE_RELAY = 8;
constexpr u16 EVENT_ON = 3, EVENT_OFF = 4;
constexpr u32 SAVE_VERSION = 0;
constexpr VOff VT_READ_STREAM = 0x2C_vb;  // (stream): the object's fields from its level record
}  // namespace

// a0 object, a1 id: a game object of type 76 with no target word yet, enabled.
GUEST_ENTRY_RULE(relay_object_construct, calls object_base_ctor objmgr_idset_erase object_set_enabled)
GUEST_FUNCTION_ENTRY_UNKNOWN(relay_object_construct) {
    const u32 o = ctx.a0();
    gcall<entry::object_base_ctor>(ctx, o, ctx.a1());
    set(o, oroot::vtable, entry::relay_object_vtable);
    set(o, oroot::flags, (get(o, oroot::flags) & ~oroot::TYPE_MASK) | relay::TYPE_ID);
    set(o, relay::target, 0u);
    gcall<entry::objmgr_idset_erase>(ctx, o);
    gcall<entry::object_set_enabled>(ctx, o, 1u);
}

// a0 id, a1 stream over the level record: v0 the new object, its fields read from the record.
// Its one direct call besides operator new is the constructor (the record is read through the
// object's table).
GUEST_ENTRY_RULE(placed_object_create_36, calls cxx_operator_new relay_object_construct)
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_create_36) {
    const u32 id = ctx.a0(), record = ctx.a1();
    const u32 o = gcall<entry::cxx_operator_new>(ctx, relay::size);
    gcall<entry::relay_object_construct>(ctx, o, id);
    gcall_virtual(ctx, o, VT_READ_STREAM, record);
    ctx.v0() = o;
}

// a0 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(relay_object_destroy) {
    const u32 o = ctx.a0();
    set(o, oroot::vtable, entry::relay_object_vtable);
    gcall<entry::object_dtor>(ctx, o);
    ctx.v0() = o;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(relay_object_delete) {
    const u32 o = ctx.a0();
    gcall<entry::relay_object_destroy>(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
    ctx.v0() = o;
}

// a0 object, a1 stream: a version word (ignored), the base record, the target word.
GUEST_FUNCTION_ENTRY_UNKNOWN(relay_object_load) {
    const u32 o = ctx.a0(), s = ctx.a1();
    stream_word(ctx, s);
    gcall<entry::object_base_read>(ctx, o, s);
    gcall<entry::stream_read_u32>(ctx, s, relay::target.at(o));
}

GUEST_ENTRY_RULE(relay_object_save, calls stream_write_u32 * stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(relay_object_save) {
    const u32 o = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, SAVE_VERSION);
    gcall<entry::object_base_write>(ctx, o, s);
    gcall<entry::stream_write_u32>(ctx, s, get(o, relay::target));
}

// a0 object, a1 event record (its kind at +16): v0 1 when a message went out. Nothing goes out
// while the object's first flag bit is set, for other kinds, or when the network layer has no
// message to give (then the answer is 0).
GUEST_ENTRY_RULE(relay_object_on_event, calls netmsg_acquire netmsg_dispatch)
GUEST_FUNCTION_ENTRY_UNKNOWN(relay_object_on_event) {
    const u32 o = ctx.a0(), e = ctx.a1();
    ctx.v0() = 0;
    if ((get(o, oroot::flags) & oroot::REMOVING) != 0 || e == 0) return;
    const u16 k = get(e, netmsg::kind);
    if (k != EVENT_ON && k != EVENT_OFF) return;
    const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)MSG_RELAY, relay_payload::size, 0u, 0u);
    if (m == 0) return;
    set(m, netmsg::route, ROUTE_RELAY);
    set(m, netmsg::id, get(o, oroot::id));
    const u32 p = get(m, netmsg::payload);
    set(p, relay_payload::mask, relay_payload::ZONE_ENABLED);
    set(p, relay_payload::was_on, k == EVENT_ON ? 1u : 0u);
    set(p, relay_payload::target, get(o, relay::target));
    gcall<entry::netmsg_dispatch>(ctx, m, 1u, 1u);
    ctx.v0() = 1;
}
