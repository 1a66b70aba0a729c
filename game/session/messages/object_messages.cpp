// The base payloads most message classes build on, and the classes that carry nothing more:
// the generic class (the object's ObjectRef pair and team code), the saved-object part (one
// more byte: the disabled flag) and the class of type 0x33, whose records are headers alone.
//
// A class read takes its whole payload off the stream whether or not an object was found, so
// the next record starts where it should; values land only in an object that exists.
#include "game/objects/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/level/entries.h"
#include "game/players/entries.h"
#include "game/session/messages/session_messages.h"
#include "game/sides/objects/entries.h"

// The class header of an object, built in a scratch record and written.
void msg_write_object_header(CpuContext& ctx, u32 stream, u32 obj) {
    GuestFrame frame(ctx, msghdr::size);
    gcall<entry::msg_write_header>(ctx, frame.base(), obj);
    gcall<entry::msg_write_fields>(ctx, stream, frame.base());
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
        const u32 name = stream_word(ctx, stream, obj != 0 ? get(obj, oroot::ref_name) : 0u);
        const u32 category = stream_word(ctx, stream, obj != 0 ? get(obj, oroot::ref_category) : 0u);
        if (obj != 0) {
            set(obj, oroot::ref_name, name);
            set(obj, oroot::ref_category, category);
        }
    }
    if (obj != 0) gcall<entry::ref_resolve_call>(ctx, obj);
    if (gcall<entry::type_has_team>(ctx, type) != 0) {
        const u32 code = stream_word(ctx, stream, 0u);
        if (obj != 0) gcall<entry::object_team_set>(ctx, obj, code);
    }
}

// The generic class's table methods: a0 this, a1 stream, a2 id / header.
GUEST_FUNCTION(object_msg_write_by_id, 0x08BF97B8) { msg_write_by_id_with<entry::object_msg_write>(ctx, MSG_ALL_OBJECTS); }
GUEST_FUNCTION(object_msg_read_by_header, 0x08BF9804) { msg_read_by_header_with<entry::object_msg_read>(ctx, MSG_ALL_OBJECTS); }

// ---- SavedObjectMessage -----------------------------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header. The generic part, then the disabled flag.
// The further entries are the class writes of the kinds whose records hold nothing more (types
// 0x14, 0x20, 0x2f, 0x46, 0x3e, 0x0e, 0x1f, 0x1c, 0x18, 0x8023 and 0x801c).
GUEST_COPIES(saved_object_msg_write, 0x08B3DEE0, 0x08B3DFD4, 0x08B42D70, 0x08B421A0, 0x08B42120, 0x08B420A0, 0x08B42020, 0x08B41FA0, 0x08B41F20, 0x08B41EA0, 0x08B42A64, 0x08B41E20) {
    const u32 stream = ctx.a0(), obj = ctx.a1();
    if ((ctx.a2() & 0xFFu) != 0) msg_write_object_header(ctx, stream, obj);
    gcall<entry::object_msg_write>(ctx, stream, obj, 0u);
    gcall<entry::stream_write_u8>(ctx, stream, saved_disabled_bit(obj));
}

// a0 stream, a1 object or 0, a2 header. A flag equal to the object's leaves it alone; a changed
// one is stored and the object is switched on or off to match. The further entries are the class
// reads of the same kinds as the write's.
GUEST_COPIES(saved_object_msg_read, 0x08B3DF58, 0x08B3E038, 0x08B42DD4, 0x08B42204, 0x08B42184, 0x08B42104, 0x08B42084, 0x08B42004, 0x08B41F84, 0x08B41F04, 0x08B42AC8, 0x08B41E84) {
    const u32 stream = ctx.a0(), obj = ctx.a1(), header = ctx.a2();
    gcall<entry::object_msg_read>(ctx, stream, obj, header);
    GuestFrame frame(ctx, 4);
    wr8(frame.base(), obj != 0 ? (u8)saved_disabled_bit(obj) : (u8)0);
    const u32 disabled = stream_flag_in(ctx, stream, frame.base()) != 0 ? 1u : 0u;
    if (obj == 0 || disabled == saved_disabled_bit(obj)) return;
    const u32 flags = get(obj, savedobj::flags) & ~savedobj::DISABLED;
    set(obj, savedobj::flags, flags | (disabled << savedobj::DISABLED_SHIFT));
    gcall<entry::object_set_enabled>(ctx, obj, disabled == 0 ? 1u : 0u);
}

// ---- HeaderOnlyMessage (type 0x33) ------------------------------------------------------------------

// a0 stream, a1 object, a2 low byte: with the header, which is all the record holds (type 0x33,
// and the type-0x8009 records at the second entry).
GUEST_COPIES(header_only_msg_write, 0x08B3DD64, 0x08B42A14) {
    if ((ctx.a2() & 0xFFu) != 0) msg_write_object_header(ctx, ctx.a0(), ctx.a1());
}
// The record has no payload to read.
GUEST_COPIES(header_only_msg_read, 0x08B3DDAC, 0x08B42A5C) {}

// Both header-only classes keep their objects in the object model's table (the second entries
// are the type-0x8009 class's).
GUEST_COPIES(header_only_msg_write_by_id, 0x08BF904C, 0x08BF787C) { msg_write_by_id_with<entry::header_only_msg_write>(ctx, MSG_ALL_OBJECTS); }
GUEST_COPIES(header_only_msg_read_by_header, 0x08BF9098, 0x08BF78C8) { msg_read_by_header_with<entry::header_only_msg_read>(ctx, MSG_ALL_OBJECTS); }
// a0 this, a1 header: a new 60-byte type-0x33 object with the header's id.
GUEST_FUNCTION(header_only_msg_create, 0x08BF9110) { msg_create_sized<entry::type33_ctor>(ctx, 60u); }
// a0 this, a1 header: a new type-0x8009 object with the header's id.
GUEST_FUNCTION(type8009_msg_create, 0x08BF7940) {
    msg_create_with(ctx, [](CpuContext& c, u32 id) { return gcall<entry::session_settings_create>(c, id); });
}
