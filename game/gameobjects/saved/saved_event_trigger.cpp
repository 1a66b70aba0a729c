// SavedEventTrigger: the saved object that holds five level event ids (0xFFFF for none), with the
// stored forms of those ids; and the destructors of the timed message class, which lie with it.
// Its frame update, firing, enable and disable methods are the game-object handler code's.
#include "game/engine/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr VOff VT_FIRE = 0x94_vb;
constexpr u32 FIRE_ON_TRIGGER = 4, FIRE_SECOND = 2;
constexpr i32 FIVE_IDS_FROM = 3, FILL_FROM = 4;
constexpr u32 OLD_ID_COUNT = 4;
constexpr u32 RAW_FILL_BYTES = 2;

// The timed message's owned buffer and the two words cleared with it.
constexpr Field<u32, 68> tm_buffer;
constexpr Field<u32, 72> tm_word_a;
constexpr Field<u32, 76> tm_word_b;

void ids_clear(u32 obj) {
    for (u32 i = 0; i < saved_slots::EVENT_COUNT; ++i) wr16(obj + saved_slots::id_at(i), saved_slots::NO_EVENT);
}
u32 align_pad(u32 s) { return (0u - get(s, stream_base::transferred)) & 3u; }

void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::saved_slots_vtable);
    gcall<entry::saved_object_dtor>(ctx, obj);
}
void timed_message_destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::timed_message_vtable);
    if (const u32 buffer = get(obj, tm_buffer)) {
        // Queued lines showing these characters go first: nothing may read them once freed.
        gcall<entry::message_lines_forget>(ctx, buffer);
        gcall<entry::cxx_operator_delete_array>(ctx, buffer);
        set(obj, tm_buffer, 0u);
    }
    set(obj, oroot::vtable, entry::saved_slots_vtable);
    set(obj, tm_word_a, 0u);
    set(obj, tm_word_b, 0u);
    gcall<entry::saved_object_dtor>(ctx, obj);
}
}  // namespace

// a0 object, a1 object id: a saved object with no events.
GUEST_ENTRY_RULE(saved_slots_ctor, call condition_latch_ctor 1, call condition_latch_ctor -3, calls * objmgr_idset_erase)
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_slots_ctor) {
    const u32 obj = ctx.a0();
    gcall<entry::saved_object_ctor>(ctx, obj, ctx.a1());
    set(obj, oroot::vtable, entry::saved_slots_vtable);
    ids_clear(obj);
    gcall<entry::objmgr_idset_erase>(ctx, obj);
}
// a0 object, a1 object id, a2 cursor address: the saved object's part of the record, then the
// version and the ids: five from version 3 on (and 2 fill bytes from 4 on); else four, and in
// version 1 the enabled flag that the saved object's part of that version lacks.
GUEST_ENTRY_RULE(saved_slots_ctor_record, call placed_object_create_12 1, call placed_object_create_12 -6)
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_slots_ctor_record) {
    const u32 obj = ctx.a0(), cursor = ctx.a2();
    gcall<entry::saved_object_ctor_record>(ctx, obj, ctx.a1(), cursor);
    set(obj, oroot::vtable, entry::saved_slots_vtable);
    const i32 version = static_cast<i32>(cursor_take32(cursor));
    if (version >= FIVE_IDS_FROM) {
        for (u32 i = 0; i < saved_slots::EVENT_COUNT; ++i) {
            const u16 id = cursor_take16(cursor);
            wr16(obj + saved_slots::id_at(i), id);
        }
        if (version >= FILL_FROM) cursor_skip(cursor, RAW_FILL_BYTES);
    } else {
        for (u32 i = 0; i < OLD_ID_COUNT; ++i) {
            const u16 id = cursor_take16(cursor);
            wr16(obj + saved_slots::id_at(i), id);
        }
        wr16(obj + saved_slots::id_at(OLD_ID_COUNT), saved_slots::NO_EVENT);
        if (version == saved::NO_FLAG_VERSION) {
            const bool on = cursor_take32(cursor) != 0;
            const u32 w = get(obj, saved::flags);
            set(obj, saved::flags, on ? w | saved::ENABLED : w & ~saved::ENABLED);
            gcall<entry::object_set_enabled>(ctx, obj, on ? 0u : 1u);
        }
    }
    gcall<entry::objmgr_idset_erase>(ctx, obj);
}
// a0 object, a1 stream: the saved object, version 4, the five ids, fill to the next 4 bytes.
GUEST_ENTRY_RULE(saved_slots_save, calls * stream_write_u32 stream_write_u16 stream_write_bytes)
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_slots_save) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::saved_object_save>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, saved_slots::STREAM_VERSION);
    for (u32 i = 0; i < saved_slots::EVENT_COUNT; ++i) gcall<entry::stream_write_u16>(ctx, s, static_cast<u32>(rd16(obj + saved_slots::id_at(i))));
    gcall<entry::stream_write_bytes>(ctx, s, align_pad(s), static_cast<u32>(entry::stream_pad_byte.get()));
}
// a0 object, a1 stream: the same read back (the version word is not looked at).
GUEST_ENTRY_RULE(saved_slots_load, call condition_latch_load 2, call condition_latch_load -5)
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_slots_load) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::saved_object_load>(ctx, obj, s);
    stream_word(ctx, s);  // the version, not looked at
    for (u32 i = 0; i < saved_slots::EVENT_COUNT; ++i) gcall<entry::stream_read_u16>(ctx, s, obj + saved_slots::id_at(i));
    gcall<entry::stream_slot3_if_nonzero>(ctx, s, align_pad(s));
}
// a0 object, a1 cursor address: the saved object, version 4, the five ids, two zero bytes.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_slots_write_raw) {
    const u32 obj = ctx.a0(), cursor = ctx.a1();
    gcall<entry::saved_object_write_raw>(ctx, obj, cursor);
    cursor_put32(cursor, saved_slots::STREAM_VERSION);
    for (u32 i = 0; i < saved_slots::EVENT_COUNT; ++i) cursor_put(cursor, rd16(obj + saved_slots::id_at(i)), 2);
    cursor_put(cursor, 0u, RAW_FILL_BYTES);
}
// a0 object; v0 the bytes of its raw form.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_slots_saved_size) {
    ctx.v0() = gcall<entry::object_base_saved_size>(ctx, ctx.a0()) + saved::FIXED_BYTES + saved_slots::OWN_BYTES;
}
// a0 object: its own firing method with event 4 (the trigger action derived classes replace),
// or with event 2.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_slots_on_trigger) { gcall_virtual(ctx, ctx.a0(), VT_FIRE, FIRE_ON_TRIGGER); }
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_slots_fire_2) { gcall_virtual(ctx, ctx.a0(), VT_FIRE, FIRE_SECOND); }

// a0 object: the class's table back, then the saved object's destructor.
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_slots_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(saved_slots_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    if (obj != 0) gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 timed message: its buffer released, the event trigger's table and two cleared words, then
// the saved object's destructor.
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_message_dtor) { timed_message_destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_message_dtor_delete) {
    const u32 obj = ctx.a0();
    timed_message_destroy(ctx, obj);
    if (obj != 0) gcall<entry::cxx_operator_delete>(ctx, obj);
}
// The small method that shares the timed message's destructor code: answers 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_message_answer_1) { ctx.v0() = 1; }

// The words of the two classes' tables at the game object's interface positions that they
// override.
GUEST_IMAGE_SLOT(saved_slots_vtable, 0x00, saved_slots_dtor)
GUEST_IMAGE_SLOT(saved_slots_vtable, 0x04, saved_slots_dtor_delete)
GUEST_IMAGE_SLOT(saved_slots_vtable, 0x2C, saved_slots_load)
GUEST_IMAGE_SLOT(saved_slots_vtable, 0x30, saved_slots_save)
GUEST_IMAGE_SLOT(saved_slots_vtable, 0x50, saved_slots_saved_size)
GUEST_IMAGE_SLOT(saved_slots_vtable, 0x54, saved_slots_write_raw)
GUEST_IMAGE_SLOT(timed_message_vtable, 0x00, timed_message_dtor)
GUEST_IMAGE_SLOT(timed_message_vtable, 0x04, timed_message_dtor_delete)
