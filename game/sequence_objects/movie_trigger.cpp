// The movie trigger (type 28): an event-slot object with a movie name and a flag word. Playing
// it shows the named movie when its flags ask for that and fires its third event slot; its frame
// step can run outcome A once by itself, and the flags remember that it did, across saves too.
#include "game/engine/streams.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libc/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace movtrig {
constexpr u32 name = 68;  // text, length, size
constexpr Field<u32, 80> flags;
constexpr u32 size = 84;
static_assert(fields_fit(size, flags));
static_assert(saved_slots::size == name, "the trigger's fields follow the event slots");
constexpr u16 TYPE_ID = 28;
constexpr u32 AUTO_ASK = 0x100, AUTO_RAN = 0x200, AUTO_MASK = AUTO_ASK | AUTO_RAN;
constexpr u32 NO_TEXT = 0x00FFFF00u;
constexpr u32 OWN_FIXED_BYTES = 8;  // version, flags
// The longest name taken from a record, terminator included; a record without a terminator
// within it gives a name without text.
constexpr u32 NAME_MAX = 1024;
constexpr u32 SLOT_PLAYED = 2;
}  // namespace movtrig
constexpr VOff VT_ON_CHECK_A = 0x7C_vb, VT_FIRE_SLOT = 0x94_vb;

bool running(u32 obj) { return (get(obj, saved::flags) & saved::ENABLED) != 0; }
u32 name_rec(u32 obj) { return obj + movtrig::name; }
u32 padded(u32 size) { return size == 0 ? 4u : (size + 3u) & ~3u; }

void name_free(CpuContext& ctx, u32 rec) {
    if (const u32 old = get(rec, padded_string::data)) gcall<entry::cxx_operator_delete_array>(ctx, old);
    set(rec, padded_string::data, 0u);
    set(rec, padded_string::length, 0u);
    set(rec, padded_string::size, 0u);
}
// The name from a text of `len` bytes: the text it holds already is kept; else a copy is made
// (none when the allocation fails).
void name_set(CpuContext& ctx, u32 rec, u32 text, u32 len) {
    if (get(rec, padded_string::data) == text) return;
    name_free(ctx, rec);
    const u32 copy = gcall<entry::cxx_operator_new_array>(ctx, len + 1);
    if (copy == 0) return;
    for (u32 i = 0; i < len; ++i) wr8(copy + i, rd8(text + i));
    wr8(copy + len, 0);
    set(rec, padded_string::data, copy);
    set(rec, padded_string::length, len);
    set(rec, padded_string::size, len + 1);
}
void name_read(CpuContext& ctx, u32 rec, u32 cursor) {
    const u32 at = rd32(cursor);
    if (cursor_take32(cursor) == movtrig::NO_TEXT) return name_free(ctx, rec);
    wr32(cursor, at);
    const u32 room = guest_clip_len(at, movtrig::NAME_MAX);
    const u32 len = guest_strnlen(at, room);
    if (len >= room) {
        log_printf("movie trigger: name without an end in its record; none kept");
        name_free(ctx, rec);
        cursor_skip(cursor, 4);
        return;
    }
    name_set(ctx, rec, at, len);
    cursor_skip(cursor, padded(len + 1));
}
void name_write(u32 rec, u32 cursor) {
    const u32 text = get(rec, padded_string::data);
    if (text == 0) return cursor_put32(cursor, movtrig::NO_TEXT);
    const u32 size = get(rec, padded_string::size), words = padded(size) / 4;
    const u32 at = rd32(cursor);
    for (u32 i = 0; i < words; ++i) wr32(at + 4 * i, 0u);
    for (u32 i = 0; i < get(rec, padded_string::length); ++i) wr8(at + i, rd8(text + i));
    cursor_skip(cursor, 4 * words);
}
void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::movie_trigger_vtable);
    name_free(ctx, name_rec(obj));
    gcall<entry::saved_slots_dtor>(ctx, obj);
}
}  // namespace

// The class's table: its own operations where the event slots' interface puts them (outcomes A
// and B are the event slots' moments of slots 2 and 4, its two conditions never hold, its reset
// does nothing; its stream save and load are the event slots' own, as it keeps its fields in the
// raw form only; its record is read only by its constructor, so the raw reader is the event slots',
// as their table in the image holds it), and stubs where the operation the image has there is not
// known.
GUEST_TABLE_SLOT(movie_trigger_vtable, 0x00, movie_trigger_dtor)
GUEST_TABLE_SLOT(movie_trigger_vtable, 0x04, movie_trigger_dtor_delete)
GUEST_TABLE_SLOT_UNKNOWN(movie_trigger_vtable, 0x08)
GUEST_TABLE_SLOT(movie_trigger_vtable, 0x0C, saved_object_handle_message)
GUEST_TABLE_SLOT(movie_trigger_vtable, 0x10, movie_trigger_step)
GUEST_TABLE_SLOT_UNKNOWN(movie_trigger_vtable, 0x14)
GUEST_TABLE_SLOT_UNKNOWN(movie_trigger_vtable, 0x18)
GUEST_TABLE_SLOT_UNKNOWN(movie_trigger_vtable, 0x1C)
GUEST_TABLE_SLOT_UNKNOWN(movie_trigger_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(movie_trigger_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(movie_trigger_vtable, 0x28)
GUEST_TABLE_SLOT(movie_trigger_vtable, 0x2C, saved_slots_load)
GUEST_TABLE_SLOT(movie_trigger_vtable, 0x30, saved_slots_save)
GUEST_TABLE_SLOT_UNKNOWN(movie_trigger_vtable, 0x34)
GUEST_TABLE_SLOT_UNKNOWN(movie_trigger_vtable, 0x38)
GUEST_TABLE_SLOT_UNKNOWN(movie_trigger_vtable, 0x3C)
GUEST_TABLE_SLOT_UNKNOWN(movie_trigger_vtable, 0x40)
GUEST_TABLE_SLOT_UNKNOWN(movie_trigger_vtable, 0x44)
GUEST_TABLE_SLOT_UNKNOWN(movie_trigger_vtable, 0x48)
GUEST_TABLE_SLOT_UNKNOWN(movie_trigger_vtable, 0x4C)
GUEST_TABLE_SLOT(movie_trigger_vtable, 0x50, movie_trigger_saved_size)
GUEST_TABLE_SLOT(movie_trigger_vtable, 0x54, movie_trigger_serialise)
GUEST_TABLE_SLOT_FROM_BASE(movie_trigger_vtable, 0x58, saved_slots_vtable)
GUEST_TABLE_SLOT_UNKNOWN(movie_trigger_vtable, 0x5C)
GUEST_TABLE_SLOT_UNKNOWN(movie_trigger_vtable, 0x60)
GUEST_TABLE_SLOT_UNKNOWN(movie_trigger_vtable, 0x64)
GUEST_TABLE_SLOT_UNKNOWN(movie_trigger_vtable, 0x68)
GUEST_TABLE_SLOT_UNKNOWN(movie_trigger_vtable, 0x6C)
GUEST_TABLE_SLOT_UNKNOWN(movie_trigger_vtable, 0x70)
GUEST_TABLE_SLOT_UNKNOWN(movie_trigger_vtable, 0x74)
GUEST_TABLE_SLOT_UNKNOWN(movie_trigger_vtable, 0x78)
GUEST_TABLE_SLOT(movie_trigger_vtable, 0x7C, saved_slots_fire_2)
GUEST_TABLE_SLOT(movie_trigger_vtable, 0x80, saved_slots_on_trigger)
GUEST_TABLE_SLOT_UNKNOWN(movie_trigger_vtable, 0x84)
GUEST_TABLE_SLOT(movie_trigger_vtable, 0x88, sensor_false)
GUEST_TABLE_SLOT(movie_trigger_vtable, 0x8C, sensor_false)
GUEST_TABLE_SLOT(movie_trigger_vtable, 0x90, sensor_noop)
GUEST_TABLE_SLOT(movie_trigger_vtable, 0x94, saved_slots_fire)
GUEST_TABLE_SLOT_UNKNOWN(movie_trigger_vtable, 0x98)
GUEST_TABLE_SLOT_UNKNOWN(movie_trigger_vtable, 0x9C)

// a0 object, a1 object id, a2 cursor address: the event slots' record, then a version word not
// looked at, the flags and the name.
GUEST_FUNCTION_ENTRY_UNKNOWN(movie_trigger_ctor_record) {
    const u32 obj = ctx.a0(), cursor = ctx.a2();
    gcall<entry::saved_slots_ctor_record>(ctx, obj, ctx.a1(), cursor);
    set(obj, oroot::vtable, entry::movie_trigger_vtable);
    set(obj, oroot::flags, (get(obj, oroot::flags) & ~oroot::TYPE_MASK) | movtrig::TYPE_ID);
    guest_fill(name_rec(obj), 0, padded_string::record_size);
    cursor_skip(cursor, 4);
    set(obj, movtrig::flags, cursor_take32(cursor));
    name_read(ctx, name_rec(obj), cursor);
    ctx.v0() = obj;
}

// a0 object: the movie when the flags ask for it, then event slot 2.
GUEST_FUNCTION_ENTRY_UNKNOWN(movie_trigger_play) {
    const u32 obj = ctx.a0();
    gcall<entry::object_movie_trigger>(ctx, obj);
    gcall_virtual(ctx, obj, VT_FIRE_SLOT, movtrig::SLOT_PLAYED);
}

// a0 object: outcome A once when asked for, then the event slots' evaluation.
GUEST_FUNCTION_ENTRY_UNKNOWN(movie_trigger_step) {
    const u32 obj = ctx.a0();
    if ((get(obj, oroot::flags) & oroot::REMOVING) != 0) return;
    if (running(obj) && (get(obj, movtrig::flags) & movtrig::AUTO_MASK) == movtrig::AUTO_ASK) {
        gcall_virtual(ctx, obj, VT_ON_CHECK_A);
        set(obj, movtrig::flags, get(obj, movtrig::flags) | movtrig::AUTO_RAN);
    }
    gcall<entry::saved_slots_update>(ctx, obj);
}

// a0 object; v0 the bytes of its record. A name without text, or an empty one, first takes the
// image's default name.
GUEST_FUNCTION_ENTRY_UNKNOWN(movie_trigger_saved_size) {
    const u32 obj = ctx.a0(), rec = name_rec(obj);
    if (get(rec, padded_string::data) == 0 || get(rec, padded_string::length) == 0) {
        const u32 text = entry::movie_trigger_default_name.get();
        name_set(ctx, rec, text, gcall<entry::libc_strlen>(ctx, text));
    }
    const u32 base = gcall<entry::saved_slots_saved_size>(ctx, obj);
    ctx.v0() = base + movtrig::OWN_FIXED_BYTES + padded(get(rec, padded_string::size));
}

// a0 object, a1 cursor address: the event slots' record, version 0, the flags, the name.
GUEST_FUNCTION_ENTRY_UNKNOWN(movie_trigger_serialise) {
    const u32 obj = ctx.a0(), cursor = ctx.a1();
    gcall<entry::saved_slots_write_raw>(ctx, obj, cursor);
    cursor_put32(cursor, 0u);
    cursor_put32(cursor, get(obj, movtrig::flags));
    name_write(name_rec(obj), cursor);
}

GUEST_FUNCTION_ENTRY_UNKNOWN(movie_trigger_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(movie_trigger_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}
