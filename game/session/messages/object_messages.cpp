// The base payloads most message classes build on, and the classes that carry nothing more:
// the generic class (the object's ObjectRef pair and team code), the saved-object part (one
// more byte: the disabled flag) and the class of type 0x33, whose records are headers alone.
//
// A class read takes its whole payload off the stream whether or not an object was found, so
// the next record starts where it should; values land only in an object that exists.
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/session/messages/session_messages.h"

namespace {
// The objects of these classes: the object model's table of every object by id.
const MsgObjects ALL_OBJECTS{entry::game_objects_by_id, Flavour::game};
}  // namespace

// The class header of an object, built in a scratch record and written.
void msg_write_object_header(CpuContext& ctx, u32 stream, u32 obj) {
    GuestFrame frame(ctx, msghdr::size);
    gcall<entry::msg_write_header>(ctx, frame.base(), obj);
    gcall<entry::msg_write_fields>(ctx, stream, frame.base());
}

// One word off the stream; `fallback` stays when the stream has no more.
u32 msg_read_word(CpuContext& ctx, u32 stream, u32 fallback) {
    GuestFrame frame(ctx, 4);
    wr32(frame.base(), fallback);
    gcall<entry::stream_read_u32>(ctx, stream, frame.base());
    return rd32(frame.base());
}

namespace {
u32 saved_disabled_bit(u32 obj) { return (get(obj, savedobj::flags) & savedobj::DISABLED) >> savedobj::DISABLED_SHIFT; }
}  // namespace

// ---- ObjectMessage ---------------------------------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header. Which fields follow depends on the
// object's own type.
GUEST_FUNCTION(object_msg_write, 0x08B3DBE4) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    if ((ctx.a2() & 0xFFu) != 0) msg_write_object_header(ctx, stream, obj);
    const u32 type = get(obj, oroot::flags) & oroot::TYPE_MASK;
    if (gcall<entry::type_has_object_ref>(ctx, type) != 0) {
        gcall<entry::stream_write_u32>(ctx, stream, get(obj, oroot::ref_name));
        gcall<entry::stream_write_u32>(ctx, stream, get(obj, oroot::ref_category));
    }
    if (gcall<entry::type_has_team>(ctx, type) != 0) {
        gcall<entry::stream_write_u32>(ctx, stream, gcall<entry::object_team_get>(ctx, obj, 0u));
    }
}

// a0 stream, a1 object or 0, a2 header. The header's type decides what the payload holds, so a
// record for a missing object is consumed just as one for a listed object.
GUEST_FUNCTION(object_msg_read, 0x08B3DCA0) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    const u32 type = get(header, msghdr::type);
    if (gcall<entry::type_has_object_ref>(ctx, type) != 0) {
        const u32 name = msg_read_word(ctx, stream, obj != 0 ? get(obj, oroot::ref_name) : 0u);
        const u32 category = msg_read_word(ctx, stream, obj != 0 ? get(obj, oroot::ref_category) : 0u);
        if (obj != 0) {
            set(obj, oroot::ref_name, name);
            set(obj, oroot::ref_category, category);
        }
    }
    if (obj != 0) gcall<entry::ref_resolve_call>(ctx, obj);
    if (gcall<entry::type_has_team>(ctx, type) != 0) {
        const u32 code = msg_read_word(ctx, stream, 0u);
        if (obj != 0) gcall<entry::object_team_set>(ctx, obj, code);
    }
}

// The generic class's table methods: a0 this, a1 stream, a2 id / header.
GUEST_FUNCTION(object_msg_write_by_id, 0x08BF97B8) { msg_write_by_id_with<entry::object_msg_write>(ctx, ALL_OBJECTS); }
GUEST_FUNCTION(object_msg_read_by_header, 0x08BF9804) { msg_read_by_header_with<entry::object_msg_read>(ctx, ALL_OBJECTS); }

// ---- SavedObjectMessage -----------------------------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header. The generic part, then the disabled flag.
GUEST_FUNCTION(saved_object_msg_write, 0x08B3DEE0) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    if ((ctx.a2() & 0xFFu) != 0) msg_write_object_header(ctx, stream, obj);
    gcall<entry::object_msg_write>(ctx, stream, obj, 0u);
    gcall<entry::stream_write_u8>(ctx, stream, saved_disabled_bit(obj));
}

// a0 stream, a1 object or 0, a2 header. A flag equal to the object's leaves it alone; a changed
// one is stored and the object is switched on or off to match.
GUEST_FUNCTION(saved_object_msg_read, 0x08B3DF58) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    gcall<entry::object_msg_read>(ctx, stream, obj, header);
    GuestFrame frame(ctx, 4);
    wr8(frame.base(), obj != 0 ? (u8)saved_disabled_bit(obj) : (u8)0);
    gcall<entry::stream_read_bool>(ctx, stream, frame.base());
    const u32 disabled = rd8(frame.base()) != 0 ? 1u : 0u;
    if (obj == 0 || disabled == saved_disabled_bit(obj)) return;
    const u32 flags = get(obj, savedobj::flags) & ~savedobj::DISABLED;
    set(obj, savedobj::flags, flags | (disabled << savedobj::DISABLED_SHIFT));
    gcall<entry::object_set_enabled>(ctx, obj, disabled == 0 ? 1u : 0u);
}

// ---- HeaderOnlyMessage (type 0x33) ------------------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header, which is all the record holds.
GUEST_FUNCTION(header_only_msg_write, 0x08B3DD64) {
    if ((ctx.a2() & 0xFFu) != 0) msg_write_object_header(ctx, ctx.a0(), ctx.a1());
}
// The record has no payload to read.
GUEST_FUNCTION(header_only_msg_read, 0x08B3DDAC) {}

GUEST_FUNCTION(header_only_msg_write_by_id, 0x08BF904C) { msg_write_by_id_with<entry::header_only_msg_write>(ctx, ALL_OBJECTS); }
GUEST_FUNCTION(header_only_msg_read_by_header, 0x08BF9098) { msg_read_by_header_with<entry::header_only_msg_read>(ctx, ALL_OBJECTS); }
// a0 this, a1 header: a new 60-byte type-0x33 object with the header's id.
GUEST_FUNCTION(header_only_msg_create, 0x08BF9110) { msg_create_sized<entry::type33_ctor>(ctx, 60u); }
