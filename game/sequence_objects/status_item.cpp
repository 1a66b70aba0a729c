// The status item (type 0x4f): a game object with a state 0 to 4 and two value words from the
// level data. Messages 95 to 112 move it on through its states (through an action table of the
// image); each accepted change marks it for the object manager's state distribution, which runs
// its state sender: a kind-108 message carrying the state and both words to route 2.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace sitem {
constexpr Field<u32, 60> state;
constexpr Field<u32, 64> first;
constexpr Field<u32, 68> second;
constexpr u32 size = 72;
static_assert(fields_fit(size, state, first, second));
constexpr u16 TYPE_ID = 0x4f;
constexpr u32 VERSION = 0;
constexpr u32 PAYLOAD_SIZE = 12;
}  // namespace sitem

constexpr u32 KIND_STATE = 108, KIND_FIRST = 95, KIND_LAST = 112;
constexpr u32 LINKS_FAILED = 13, LINKS_DONE = 14;  // the link keys fired on entering states 2 and 3
constexpr u32 ROUTE_STATE = 2;
constexpr u32 SCHEMA_KIND_WORD = 5, SCHEMA_BITS = 32;

void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::status_item_vtable);
    gcall<entry::object_dtor>(ctx, obj);
}
void mark_changed(CpuContext& ctx, u32 obj) {
    // The object's update predicate sits at a slot the image's table gives.
    if (gcall_virtual_at(ctx, obj, entry::status_item_update_predicate_slot.get()) != 0) gcall<entry::objmgr_idset_add>(ctx, obj);
}
}  // namespace

GUEST_TABLE_SLOT(status_item_vtable, 0x00, status_item_dtor)
GUEST_TABLE_SLOT(status_item_vtable, 0x04, status_item_dtor_delete)
GUEST_TABLE_SLOT_UNKNOWN(status_item_vtable, 0x08)
GUEST_TABLE_SLOT(status_item_vtable, 0x0C, status_item_handle_message)
GUEST_TABLE_SLOT_UNKNOWN(status_item_vtable, 0x10)
GUEST_TABLE_SLOT_UNKNOWN(status_item_vtable, 0x14)
GUEST_TABLE_SLOT_UNKNOWN(status_item_vtable, 0x18)
GUEST_TABLE_SLOT_UNKNOWN(status_item_vtable, 0x1C)
GUEST_TABLE_SLOT_UNKNOWN(status_item_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(status_item_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(status_item_vtable, 0x28)
GUEST_TABLE_SLOT(status_item_vtable, 0x2C, status_item_load)
GUEST_TABLE_SLOT(status_item_vtable, 0x30, status_item_save)
GUEST_TABLE_SLOT_UNKNOWN(status_item_vtable, 0x34)
GUEST_TABLE_SLOT_UNKNOWN(status_item_vtable, 0x38)
GUEST_TABLE_SLOT(status_item_vtable, 0x3C, game_object_update_predicate)
GUEST_TABLE_SLOT_UNKNOWN(status_item_vtable, 0x40)
// Slot 0x44 of a game object's table is its broadcast query, which link firing asks; which
// routine answers it for this class is not known. The state sending sits at the image's
// replicate slot (game_object_replicate_slot), found only at start-up, so it has no word here.
GUEST_TABLE_SLOT_UNKNOWN(status_item_vtable, 0x44)

// a0 object, a1 object id: state 1, both words 0, not run each frame, marked for distribution.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_ctor) {
    const u32 obj = ctx.a0();
    gcall<entry::object_base_ctor>(ctx, obj, ctx.a1());
    set(obj, oroot::vtable, entry::status_item_vtable);
    set(obj, sitem::state, 1u);
    set(obj, oroot::type_id, sitem::TYPE_ID);
    set(obj, sitem::first, 0u);
    set(obj, sitem::second, 0u);
    gcall<entry::object_set_enabled>(ctx, obj, 1u);
    gcall<entry::idset32_add>(ctx, entry::replication_schedule, obj, 0u);
    ctx.v0() = obj;
}

// a0 object id, a1 the loader's record cursor word: v0 the item, read through a cursor stream.
GUEST_FUNCTION_ENTRY_UNKNOWN(placed_object_create_38) {
    const u32 id = ctx.a0(), cursor = ctx.a1();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, sitem::size);
    gcall<entry::status_item_ctor>(ctx, obj, id);
    GuestFrame frame(ctx, cursorstream::size);
    cursor_stream_make(frame.at(0), cursor, true);
    gcall_virtual(ctx, obj, 0x2C_vb, frame.at(0));
    gcall<entry::stream_dtor>(ctx, frame.at(0));
    ctx.v0() = obj;
}

// a0 object, a1 stream: only a version-0 record carries the fields; any other leaves them.
GUEST_ENTRY_RULE(status_item_load, calls stream_read_u32 * stream_read_u32 stream_read_u32 stream_read_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_load) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    if (stream_word(ctx, s, 0xFFFFFFFFu) != sitem::VERSION) return;
    gcall<entry::object_base_read>(ctx, obj, s);
    gcall<entry::stream_read_u32>(ctx, s, sitem::state.at(obj));
    gcall<entry::stream_read_u32>(ctx, s, sitem::first.at(obj));
    gcall<entry::stream_read_u32>(ctx, s, sitem::second.at(obj));
}

// a0 object, a1 stream.
GUEST_ENTRY_RULE(status_item_save, calls stream_write_u32 * stream_write_u32 stream_write_u32 stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_save) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, sitem::VERSION);
    gcall<entry::object_base_write>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, get(obj, sitem::state));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, sitem::first));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, sitem::second));
}

// a0 object, a1 new state. State 1 follows only 0; states 2, 3 and 4 follow 0 or 1 and are final
// (entering 2 or 3 fires the links of its key first). 0 and anything past 4 are refused.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_set_state) {
    const u32 obj = ctx.a0(), n = ctx.a1();
    const u32 now = get(obj, sitem::state);
    const bool accepted = n == 1 ? now == 0 : (n >= 2 && n <= 4 && now <= 1);
    if (!accepted) return;
    if (n == 2) gcall<entry::object_fire_links>(ctx, obj, LINKS_FAILED);
    if (n == 3) gcall<entry::object_fire_links>(ctx, obj, LINKS_DONE);
    set(obj, sitem::state, n);
    mark_changed(ctx, obj);
}

// a0 payload, a1 object: the state and both words, in that order.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_fill_words) {
    const u32 p = ctx.a0(), obj = ctx.a1();
    wr32(p, get(obj, sitem::state));
    wr32(p + 4, get(obj, sitem::first));
    wr32(p + 8, get(obj, sitem::second));
}

// a0 object: a kind-108 message of the item's type to route 2 (nothing when the pool has none).
GUEST_ENTRY_RULE(status_item_send_state, calls netmsg_acquire * object_send_message)
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_send_state) {
    const u32 obj = ctx.a0();
    object_message_send(ctx, KIND_STATE, sitem::PAYLOAD_SIZE, (u32)sitem::TYPE_ID, obj, ROUTE_STATE, [&](u32, u32 p) {
        gcall<entry::status_item_fill_words>(ctx, p, obj);
    });
}

// a0 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_refresh) {
    const u32 obj = ctx.a0();
    mark_changed(ctx, obj);
    gcall<entry::object_state_bit_refresh>(ctx, obj);
}

// a0 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_trigger) {
    const u32 obj = ctx.a0();
    gcall<entry::objmgr_idset_add>(ctx, obj);
    gcall<entry::object_trigger>(ctx, obj);
}

// a0 object: v0 the class's type hash (the replica answers the same).
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_type_hash) { ctx.v0() = 0x05df63c0u; }

// a0 schema: the payload's three words.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_schema) {
    const u32 s = ctx.a0();
    for (const u32 off : {0u, 4u, 8u}) gcall<entry::netschema_add>(ctx, s, 0u, SCHEMA_KIND_WORD, off, SCHEMA_BITS, 1u, 1u, 0.0f);
}

// a0 object, a1 message: v0 = 1 when taken. Kinds 95 to 112 go to the action the image's table
// names for the kind (a word not filled in, like every other kind, goes to the base handling).
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_handle_message) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    const u32 kind = m != 0 ? get(m, netmsg::kind) : 0u;
    const u32 action = m != 0 && kind >= KIND_FIRST && kind <= KIND_LAST ? rd32(entry::status_item_message_actions + 4 * (kind - KIND_FIRST)) : 0u;
    ctx.v0() = action != 0 ? gcall_addr(ctx, action, obj, m) : gcall<entry::object_handle_base_message>(ctx, obj, m);
}

// The actions: a0 object, a1 message.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_msg_state_1) {
    gcall<entry::status_item_set_state>(ctx, ctx.a0(), 1u);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_msg_state_2) {
    gcall<entry::status_item_set_state>(ctx, ctx.a0(), 2u);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_msg_state_3) {
    gcall<entry::status_item_set_state>(ctx, ctx.a0(), 3u);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_msg_state_4) {
    gcall<entry::status_item_set_state>(ctx, ctx.a0(), 4u);
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_msg_send) {
    gcall<entry::status_item_send_state>(ctx, ctx.a0());
    ctx.v0() = 1;
}
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_msg_base) { ctx.v0() = gcall<entry::object_handle_base_message>(ctx, ctx.a0(), ctx.a1()); }

// a0 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(status_item_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// The file's colour constants, scaled by the image's factor.
GUEST_STATIC_INIT(status_item_statics) {
    if (construct) store_scaled_colours(entry::status_item_colours, entry::status_item_colour_scale.get());
}
